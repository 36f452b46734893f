// How soon one line from the server is on screen when the client is idle: a loopback server
// sends a channel line every 20 ms to the whole client in this process (offscreen), and the
// time from its send to the first paint of the channel's view that holds it is taken, line
// by line. Prints the median, the 90th percentile and the worst, with the cores usable (run
// it under taskset for fewer).

#include "app/app.h"
#include "chatview/chat_view.h"
#include "loopback_client_bench.h"
#include "tabs/tab_list.h"

#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Lines = 200;
constexpr auto Spacing = std::chrono::milliseconds(20);
constexpr double GoalMedianMs = 5.0;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// Notes the first paint of the view after each line reached it.
class PaintWatch : public QObject {
public:
    PaintWatch(tavlo::ChatView& view, std::array<std::atomic<std::int64_t>, Lines>& painted)
        : m_view(view), m_painted(painted)
    {
    }
    qsizetype base = -1; ///< the view's lines before the first measured one

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_view && event->type() == QEvent::Paint && base >= 0) {
            const std::int64_t at = nowNs();
            const qsizetype shown = m_view.model().lines().size() - base;
            for (qsizetype k = 0; k < std::min<qsizetype>(shown, Lines); ++k) {
                if (m_painted[static_cast<std::size_t>(k)].load() == 0) {
                    m_painted[static_cast<std::size_t>(k)].store(at);
                }
            }
        }
        return false;
    }

private:
    tavlo::ChatView& m_view;
    std::array<std::atomic<std::int64_t>, Lines>& m_painted;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", (folder.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (folder.path() + QStringLiteral("/data")).toUtf8());
    QApplication application(argc, argv);

    const tavlo::bench::LoopbackListener loopback = tavlo::bench::listenOnLoopback();
    if (loopback.fd < 0) {
        return 1;
    }
    const int listener = loopback.fd;
    tavlo::bench::savePlainLoopbackSettings(loopback.port);
    tavlo::App app(tavlo::AppOptions{});
    if (!app.start()) {
        return 1;
    }

    std::array<std::atomic<std::int64_t>, Lines> sent{};
    std::array<std::atomic<std::int64_t>, Lines> painted{};
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    int client = -1;
    std::thread server([&] {
        client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (!tavlo::bench::readRegistration(client)) {
            return;
        }
        const std::string welcome = ":bench.test 001 tavlo :Welcome\r\n:tavlo!u@h JOIN #c\r\n"
                                    ":bench.test 353 tavlo = #c :tavlo bob\r\n"
                                    ":bench.test 366 tavlo #c :End of NAMES list\r\n";
        ::send(client, welcome.data(), welcome.size(), MSG_NOSIGNAL);
        while (!go.load()) {
            if (stop.load()) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int k = 0; k < Lines && !stop.load(); ++k) {
            std::this_thread::sleep_for(Spacing);
            const std::string line =
                ":bob!u@h PRIVMSG #c :line " + std::to_string(k) + " of the quiet channel\r\n";
            sent[static_cast<std::size_t>(k)].store(nowNs());
            ::send(client, line.data(), line.size(), MSG_NOSIGNAL);
        }
    });

    PaintWatch* watch = nullptr;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (watch == nullptr) {
            auto* view = dynamic_cast<tavlo::ChatView*>(app.tabs().currentView());
            if (view == nullptr || app.tabs().currentTabName() != QStringLiteral("#c")) {
                return;
            }
            // The joins and names are in; from now on every new line is a measured one.
            watch = new PaintWatch(*view, painted);
            watch->base = view->model().lines().size();
            view->installEventFilter(watch);
            go.store(true);
            // The poll stops: an idle client has no timer of ours running.
            poll.stop();
        }
    });
    poll.start();
    QTimer::singleShot(2000 + Lines * 20 + 3000, &application, [&] { application.quit(); });
    app.connect();
    application.exec();
    stop.store(true);

    std::vector<double> ms;
    for (int k = 0; k < Lines; ++k) {
        const std::int64_t s = sent[static_cast<std::size_t>(k)].load();
        const std::int64_t p = painted[static_cast<std::size_t>(k)].load();
        if (s != 0 && p != 0) {
            ms.push_back(std::max<std::int64_t>(0, p - s) / 1e6);
        }
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    ::sched_getaffinity(0, sizeof cpus, &cpus);
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, std::size_t(q * ms.size()))];
    };
    std::printf("one line every %lld ms to an idle client, %d cores usable: %zu of %d painted\n",
                static_cast<long long>(Spacing.count()), CPU_COUNT(&cpus), ms.size(), Lines);
    std::printf("from send to paint: median %.2f ms, 90th percentile %.2f ms, worst %.2f ms "
                "(goal: median within %.0f ms) %s\n",
                at(0.5), at(0.9), ms.empty() ? 0.0 : ms.back(), GoalMedianMs,
                !ms.empty() && at(0.5) <= GoalMedianMs ? "met" : "NOT met");
    app.shutdown();
    if (client >= 0) {
        ::shutdown(client, SHUT_RDWR);
    }
    server.join();
    ::close(listener);
    delete watch;
    return ms.size() == Lines ? 0 : 1;
}
