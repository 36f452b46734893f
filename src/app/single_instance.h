#pragma once

// One running client per settings folder: the first start listens on a local socket named
// after the folder (in the abstract namespace, so a crashed instance leaves nothing behind);
// a later start with the same folder asks it to come forward and ends.

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace tavlo {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    /// The socket name for a settings folder (per user, per folder).
    static QString serverName(const QString& settingsFolder);

    /// True when this is the only instance for `settingsFolder` (it now listens); false when
    /// another one runs and was asked to come forward.
    bool claim(const QString& settingsFolder);

Q_SIGNALS:
    /// A second start asked this instance to show itself.
    void raiseRequested();

private:
    void acceptClients();
    /// Reads a waiting client's request once it has come; never blocks the window.
    void readClient(int client);

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    int m_pending = 0; ///< clients that connected and have not been answered yet
};

} // namespace tavlo
