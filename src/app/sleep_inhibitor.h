#pragma once

// Keeps the desktop from going idle (screen blank, suspend) while PreventSuspend is on:
// logind's "idle" inhibitor, or the session's ScreenSaver inhibit where logind is absent.
// Without D-Bus it does nothing and reports nothing. UI thread only.

#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <cstdint>

namespace tavlo {

class SleepInhibitor : public QObject {
    Q_OBJECT
public:
    explicit SleepInhibitor(QObject* parent = nullptr);
    ~SleepInhibitor() override;

    /// Holds the inhibitor when `on`, releases it when not. Asynchronous; never blocks.
    void setActive(bool on);
    /// True while an inhibitor is held (granted by one of the services).
    bool isHeld() const;
    /// True while a request to one of the services is under way.
    bool isPending() const { return m_pending; }

private:
    void requestLogind();
    void requestScreenSaver();
    void release();

    bool m_wanted = false;
    bool m_pending = false;
    QDBusUnixFileDescriptor m_logindLock; ///< closing it releases the logind inhibitor
    std::uint32_t m_screenSaverCookie = 0;
    bool m_screenSaverHeld = false;
};

} // namespace tavlo
