/*
 * Termination signals, once blocked, wait on a signalfd, and a socket notifier turns their arrival
 * into terminationRequested() from the event loop. Blocking has to come first, or a signal's
 * default action ends the process.
 */
#include "app/signal_watcher.h"

#include <QSocketNotifier>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tavlo {

namespace {

sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // The terminal closed or the session is ending: the same orderly Quit.
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void SignalWatcher::blockTerminationSignals()
{
    const sigset_t set = terminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent)
{
    const sigset_t set = terminationSignals();
    m_fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_fd < 0) {
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info;
        // Reads until the non-blocking descriptor is empty: SIGINT and SIGTERM pending together
        // give one emission, and no leftover record fires the notifier again.
        while (::read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        Q_EMIT terminationRequested();
    });
}

SignalWatcher::~SignalWatcher()
{
    // Goes before the close, so the notifier never watches a closed or reused descriptor.
    delete m_notifier;
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

} // namespace tavlo
