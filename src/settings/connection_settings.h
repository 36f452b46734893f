#pragma once

// What one connection attempt needs from the settings, as a plain copy the worker owns.

#include <QString>

#include <cstdint>
#include <mutex>

namespace tavlo {

/// A consistent copy of the settings one connection attempt reads. Taken on the UI thread
/// (Settings::connectionSettings()); the password is plain and lives in memory only.
struct ConnectionSettings {
    QString host;
    std::uint16_t port = 6667;
    QString password;
    std::uint32_t codePage = 0;
    std::uint32_t fallbackCodePage = 1252; ///< `FallbackCodePage`, for an entry on UTF-8
    bool tls = false;
    std::uint32_t sasl = 0; ///< `SASL%i`: 0 none, 1 PLAIN, 2 EXTERNAL
    QString saslUser;
    QString saslPassword; ///< plain, in memory only
    QString clientCert;   ///< a PEM file's path, or empty
    bool saslRequired = false;
    bool saslWithoutTls = false; ///< `SASLNoTLS%i`
    QString nick;
    QString user;
    QString fullName;
    bool identEnabled = false;
    QString identUserId;           ///< `UserID`
    QString identSystem;           ///< `UNIX`
    std::uint16_t identPort = 113; ///< low 16 bits of `IDPort`
};

/// Hands the latest ConnectionSettings from the UI thread to the worker. Safe from any
/// thread.
class ConnectionSettingsSlot {
public:
    /// Replaces the held copy.
    void store(ConnectionSettings settings)
    {
        std::lock_guard lock(m_mutex);
        m_settings = std::move(settings);
        m_stored = true;
    }

    /// A copy of the latest store() (kept for a retry); default values before the first.
    ConnectionSettings take() const
    {
        std::lock_guard lock(m_mutex);
        return m_settings;
    }

    /// True once store() was called.
    bool hasValue() const
    {
        std::lock_guard lock(m_mutex);
        return m_stored;
    }

private:
    mutable std::mutex m_mutex;
    ConnectionSettings m_settings;
    bool m_stored = false;
};

} // namespace tavlo
