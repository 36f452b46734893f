// Entry point of the Tavlo client.

#include "app/app.h"
#include "app/signal_watcher.h"
#include "app/single_instance.h"
#include "platform/app_paths.h"

#include <QApplication>
#include <QFileInfo>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitUsage = 2;
/// The shortest retry wait a test may ask for: a retry loop never hammers a server.
constexpr int MinTestReconnectDelayMs = 100;

std::optional<tavlo::AppOptions> parseOptions(int argc, char** argv)
{
    tavlo::AppOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--trace-lines") == 0 && i + 1 < argc) {
            options.traceLinesFile = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strncmp(arg, "--trace-lines=", 14) == 0) {
            options.traceLinesFile = QString::fromLocal8Bit(arg + 14);
        } else if (std::strcmp(arg, "--test-reconnect-delay") == 0 && i + 1 < argc) {
            // For tests only, so not in the usage line; at least 100 ms, at most the usual.
            const int ms = QByteArray(argv[++i]).toInt();
            if (ms < MinTestReconnectDelayMs || ms > tavlo::ReconnectDelayMs) {
                return std::nullopt;
            }
            options.reconnectDelayMs = ms;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread exists, so that only the watcher sees SIGTERM, SIGINT and SIGHUP.
    tavlo::SignalWatcher::blockTerminationSignals();
    std::setlocale(LC_ALL, "");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tavlo"));

    // Qt takes its own options (-platform, ...) out of argv; what is left is ours.
    const QStringList arguments = QApplication::arguments();
    std::vector<QByteArray> bytes;
    std::vector<char*> rest;
    for (const QString& argument : arguments) {
        bytes.push_back(argument.toLocal8Bit());
    }
    for (QByteArray& b : bytes) {
        rest.push_back(b.data());
    }
    const auto options = parseOptions(static_cast<int>(rest.size()), rest.data());
    if (!options) {
        std::fprintf(stderr, "usage: tavlo [--trace-lines FILE]\n");
        return ExitUsage;
    }

    tavlo::SingleInstance instance;
    if (!instance.claim(QFileInfo(tavlo::paths::settingsFile()).absolutePath())) {
        return ExitOk; // the running one comes forward
    }

    tavlo::App app(*options);
    if (!app.start()) {
        std::fprintf(stderr, "tavlo: cannot open the trace file %s\n",
                     options->traceLinesFile.toLocal8Bit().constData());
        return ExitUsage;
    }
    tavlo::SignalWatcher signals;
    QObject::connect(&signals, &tavlo::SignalWatcher::terminationRequested, &app,
                     [&app] { app.quit(); });
    QObject::connect(&instance, &tavlo::SingleInstance::raiseRequested, &app,
                     [&app] { app.raiseWindow(); });
    application.exec();
    app.shutdown();
    return ExitOk;
}
