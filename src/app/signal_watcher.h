#pragma once

// SIGTERM, SIGINT and SIGHUP as a Qt signal on the UI thread, so that a session logout or Ctrl+C
// ends the client the way Quit does.

#include <QObject>

class QSocketNotifier;

namespace tavlo {

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    /// Blocks SIGTERM, SIGINT and SIGHUP for the calling thread and every thread it starts later;
    /// call first thing in main(), before any thread exists.
    static void blockTerminationSignals();

    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

Q_SIGNALS:
    void terminationRequested();

private:
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace tavlo
