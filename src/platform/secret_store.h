#pragma once

// The protected form of stored server passwords: AES-256-GCM under a random per-user key
// kept in a 0600 file. Stored form: "tavlo-gcm1:" + base64(nonce | ciphertext | tag).

#include <QString>

#include <array>
#include <cstdint>

namespace tavlo {

/// Why a protect() or unprotect() did not give the password.
enum class SecretStatus {
    Ok,
    NoKey,      ///< the key file is missing, or cannot be made or used (wrong size, mode, owner)
    BadValue,   ///< a tagged value that does not decrypt: wrong key, tampered or cut
    CryptoError ///< the cipher library failed
};

/// Protects and recovers passwords. The key is read or made on first need and kept in
/// memory (wiped on destruction). One instance per thread; the key file itself may be
/// shared.
class SecretStore {
public:
    /// Tag that starts every protected value.
    static constexpr const char* Tag = "tavlo-gcm1:";
    static constexpr int KeySize = 32;
    static constexpr int NonceSize = 12;
    static constexpr int TagSize = 16;

    /// The key file at keyFilePath() under the data folder.
    SecretStore();
    /// The key file at `keyFile` (tests, tools).
    explicit SecretStore(QString keyFile);
    ~SecretStore();
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    /// $XDG_DATA_HOME/Tavlo/secret.key.
    static QString defaultKeyFile();
    QString keyFile() const;

    /// The stored form of `plain`; empty for an empty password. When no key can be read or
    /// made, gives an empty text (the password is never stored in the clear) and sets
    /// `status` to NoKey.
    QString protect(const QString& plain, SecretStatus* status = nullptr);

    /// The password in `stored`: a value without the tag is the plain password itself; a
    /// tagged value that cannot be decrypted gives an empty text, never garbage.
    QString unprotect(const QString& stored, SecretStatus* status = nullptr);

    /// True for a value in the protected form (by its tag only).
    static bool isProtected(const QString& stored);

private:
    /// Reads the key, making it first when `create` and it is missing.
    bool loadKey(bool create);

    QString m_keyFile;
    std::array<unsigned char, KeySize> m_key{};
    bool m_haveKey = false;
    bool m_warned = false;
};

} // namespace tavlo
