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
    /// another one of this user runs and was asked to come forward. A name held by another
    /// user is passed over for the next one (said on standard error).
    bool claim(const QString& settingsFolder);
    /// The name this instance listens on; empty before claim() or when it runs unguarded.
    QString name() const { return m_name; }

Q_SIGNALS:
    /// A second start asked this instance to show itself.
    void raiseRequested();

private:
    enum class NameOutcome { Listening, OurInstance, Foreign, Unguarded };
    /// Listens on `name`, or finds out who holds it (`holder`: their uid).
    NameOutcome tryName(const QString& name, unsigned* holder);
    void acceptClients();
    /// Reads a waiting client's request once it has come; never blocks the window.
    void readClient(int client);

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    int m_pending = 0; ///< clients that connected and have not been answered yet
    QString m_name;
};

} // namespace tavlo
