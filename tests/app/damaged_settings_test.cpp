// The whole application on a settings file whose active entry names no server, while its
// password is there: nothing may connect, least of all to a built-in public server. Every
// name lookup is caught, so no case can reach the network even when it fails.

#include "app/app.h"
#include "irc/stalled_resolver.h"
#include "platform/app_paths.h"
#include "settings/preferences/preferences_sheet.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo {
namespace {

using namespace std::chrono_literals;

// Writes a settings file, starts the whole App on it and checks which host names it looks up, what
// it writes to its trace file and what it leaves on disk. The resolver is replaced after start()
// but before events are processed, because the automatic connect runs from the event loop. Events
// then run for a fixed time before the results are read.
void writeSettingsFile(const QByteArray& bytes)
{
    const QString path = paths::settingsFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A leftover beside the settings file would carry over from one case to the next.
    QFile::remove(path + QStringLiteral(".unreadable"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Keeps processing events until the time is up, even when none are waiting, so timers that fall
// due within it get their turn. A slow handler can make it run longer than ms.
void runEventsFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// A file that cannot be opened reads as empty, so a missing trace shows up as a text not found or
// a count of 0.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray NoServerLine =
    "System\t<font color=\"red\">* The active server entry names no server; set one on the "
    "Server page of Preferences.</font>\n";

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct DamagedCase {
    const char* name;
    QByteArray file;
};

class DamagedSettings : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedSettings, NothingConnectsAndConnectOpensTheServerPage)
{
    writeSettingsFile(GetParam().file);
    const QString trace =
        test::makeTempDir(QStringLiteral("damaged")) + QStringLiteral("/trace.txt");
    // Declared before the App so that it is destroyed after it and outlives the session that uses
    // it.
    test::StalledResolver names;
    App app(AppOptions{trace});
    ASSERT_TRUE(app.start());
    // Before the event loop runs: AutoConnect acts only once the window is up.
    app.session().setResolver(names.resolver());

    runEventsFor(300);
    // False is the good result: no lookup came within 200 ms. hosts()[0] is evaluated just when
    // the check fails, so the empty list is never indexed.
    EXPECT_FALSE(names.waitForLookups(1, 200ms)) << "looked up " << names.hosts()[0].constData();
    EXPECT_FALSE(app.connection().connecting);
    EXPECT_TRUE(app.settings().activeServer().pwd.isEmpty())
        << "the password is kept from a host the entry does not name";
    EXPECT_TRUE(readAll(trace).contains(NoServerLine)) << readAll(trace).constData();

    // Connect shows the Server page instead of trying anything.
    bool sheetOnServerPage = false;
    // connect() shows a modal sheet and returns once that closes. The timer is queued first and
    // fires inside the sheet's own event loop, where it notes the page and closes the sheet;
    // without the reject() the test would hang.
    QTimer::singleShot(0, [&] {
        auto* sheet = qobject_cast<PreferencesSheet*>(QApplication::activeModalWidget());
        if (sheet != nullptr) {
            // The sheet opens on the User page unless told otherwise.
            sheetOnServerPage = sheet->pageShown(PreferencesPageId::Server);
            sheet->reject();
        }
    });
    app.connect();
    EXPECT_TRUE(sheetOnServerPage);
    runEventsFor(200);
    EXPECT_FALSE(names.waitForLookups(1, 200ms));
    EXPECT_FALSE(app.connection().connecting);
    // Two in all: one from the automatic connect at the start, one from the connect() above.
    EXPECT_EQ(readAll(trace).count(NoServerLine), 2);
    app.shutdown();
}

// Each case has a password but no usable host for the active entry. The first spells the key in
// lower case, the second leaves it out, and the third starts the value with a backslash and a
// zero. The last makes entry 2 active, which has pwd2 but no Server2, so entry 0's host must not
// be borrowed.
INSTANTIATE_TEST_SUITE_P(
    ActiveEntry, DamagedSettings,
    ::testing::Values(
        DamagedCase{"Misspelled", "[General]\nserver0=127.0.0.1\npwd0=secret\nNick=victim\n"
                                  "AutoConnect=1\n"},
        DamagedCase{"Missing", "[General]\npwd0=secret\nPort0=6667\nNick=victim\nAutoConnect=1\n"},
        DamagedCase{"NulFirst", "[General]\nServer0=\\0irc.example.net\npwd0=secret\n"
                                "Nick=victim\nAutoConnect=1\n"},
        DamagedCase{"OtherEntryActive", "[General]\naserv=2\nServer0=127.0.0.1\npwd2=secret\n"
                                        "Nick=victim\nAutoConnect=1\n"}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// The counterpart to the cases above: with a host named, the lookup happens and the password is
// kept. This also shows that their lack of lookups is not due to a resolver that misses them. The
// .invalid ending is reserved and never names a real host.
TEST(NamedServer, AutoConnectLooksUpOnlyTheHostTheEntryNames)
{
    // The catch works: a named host is looked up through it, and only that one.
    writeSettingsFile("[General]\nServer0=tavlo-test.invalid\npwd0=secret\nAutoConnect=1\n");
    test::StalledResolver names;
    App app(AppOptions{});
    ASSERT_TRUE(app.start());
    app.session().setResolver(names.resolver());
    runEventsFor(100);
    ASSERT_TRUE(names.waitForLookups(1, 5s));
    EXPECT_EQ(names.hosts(), std::vector<QByteArray>{"tavlo-test.invalid"});
    EXPECT_EQ(app.settings().activeServer().pwd, QStringLiteral("secret"));
    app.shutdown();
}

TEST(ForeignLogFolder, IsRefusedAndSaidOnce)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand a folder to another user";
    }
    const QString folder = test::makeTempDir(QStringLiteral("theirs")) + QStringLiteral("/Logs");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    // Open to everyone, so the refusal has to come from the folder's owner and not from a lack of
    // write permission.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    writeSettingsFile("[General]\nServer0=127.0.0.1\nPort0=1\nLogging=1\nLogPath=" +
                      QFile::encodeName(folder) + "\n");
    const QString trace =
        test::makeTempDir(QStringLiteral("foreign")) + QStringLiteral("/trace.txt");
    App app(AppOptions{trace});
    ASSERT_TRUE(app.start());
    const LineFields line{.nick = QStringLiteral("pal"), .text = QStringLiteral("private")};
    app.printer().print(LineKind::Message, QStringLiteral("#chan"), line);
    // The same line again: both prints would write to the log, but the refusal must be shown once.
    app.printer().print(LineKind::Message, QStringLiteral("#chan"), line);
    runEventsFor(50);
    const QByteArray refused = "System\t<font color=\"red\">* Chat logs are not written to " +
                               QFile::encodeName(folder) + ": it belongs to another user";
    EXPECT_EQ(readAll(trace).count(refused), 1) << readAll(trace).constData();
    // Nothing may be created in the folder, not even an empty log file.
    EXPECT_TRUE(QDir(folder).isEmpty());
    app.shutdown();
}

} // namespace
} // namespace tavlo
