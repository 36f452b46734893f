#include "platform/secret_store.h"

#include "platform/app_paths.h"
#include "platform/unique_fd.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo {

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

/// Reads exactly `size` bytes; false on a short read or error.
bool readExactly(int fd, unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

enum class KeyRead { Ok, Missing, Unusable };

/// Reads a key file that is a regular file of exactly KeySize bytes, owned by this user and
/// neither readable nor writable by anyone else. A file that breaks one of these rules is
/// not used: a key others can read protects nothing, and replacing it would orphan the
/// passwords stored under it.
KeyRead readKeyFile(const QByteArray& path, unsigned char* key)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno == ENOENT ? KeyRead::Missing : KeyRead::Unusable;
    }
    unique_fd file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0 || info.st_size != SecretStore::KeySize) {
        return KeyRead::Unusable;
    }
    unsigned char extra = 0;
    if (!readExactly(fd, key, SecretStore::KeySize) || ::read(fd, &extra, 1) != 0) {
        OPENSSL_cleanse(key, SecretStore::KeySize);
        return KeyRead::Unusable;
    }
    return KeyRead::Ok;
}

/// Writes a fresh random key to `path` so that the file appears complete or not at all:
/// the key goes to a private temporary file first, which is then linked under the final
/// name (link fails rather than replace a key another process made at the same moment).
bool createKeyFile(const QByteArray& path)
{
    unsigned char key[SecretStore::KeySize];
    if (RAND_bytes(key, sizeof key) != 1) {
        return false;
    }
    unsigned char suffix[6];
    if (RAND_bytes(suffix, sizeof suffix) != 1) {
        OPENSSL_cleanse(key, sizeof key);
        return false;
    }
    const QByteArray temporary =
        path + ".new-" + QByteArray(reinterpret_cast<const char*>(suffix), sizeof suffix).toHex();
    unique_fd file(
        ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0) {
        OPENSSL_cleanse(key, sizeof key);
        return false;
    }
    const bool written = writeAll(file.get(), key, sizeof key) && ::fsync(file.get()) == 0;
    OPENSSL_cleanse(key, sizeof key);
    const bool closed = file.close();
    const bool linked = written && closed && ::link(temporary.constData(), path.constData()) == 0;
    const int linkError = errno;
    ::unlink(temporary.constData());
    // Another process that won the race leaves its key in place; reading it is fine.
    return linked || (written && closed && linkError == EEXIST);
}

constexpr int MinimumPayload = SecretStore::NonceSize + SecretStore::TagSize;

} // namespace

SecretStore::SecretStore() : SecretStore(defaultKeyFile()) {}

SecretStore::SecretStore(QString keyFile) : m_keyFile(std::move(keyFile)) {}

SecretStore::~SecretStore()
{
    OPENSSL_cleanse(m_key.data(), m_key.size());
}

QString SecretStore::defaultKeyFile()
{
    return paths::dataFolder() + QStringLiteral("/secret.key");
}

QString SecretStore::keyFile() const
{
    return m_keyFile;
}

bool SecretStore::isProtected(const QString& stored)
{
    return stored.startsWith(QLatin1String(Tag));
}

bool SecretStore::loadKey(bool create)
{
    if (m_haveKey) {
        return true;
    }
    const QByteArray path = QFile::encodeName(m_keyFile);
    KeyRead read = readKeyFile(path, m_key.data());
    if (read == KeyRead::Missing && create) {
        if (!paths::makePrivateFolder(QFileInfo(m_keyFile).absolutePath()) ||
            !createKeyFile(path)) {
            return false;
        }
        read = readKeyFile(path, m_key.data());
    }
    if (read == KeyRead::Unusable && !m_warned) {
        // Said once, so a bad key does not pass unnoticed; names the file, never a secret.
        qWarning("Tavlo: the key file %s is not used: it must be a 32-byte file of this user "
                 "with mode 0600; saved server passwords cannot be read or stored",
                 path.constData());
        m_warned = true;
    }
    m_haveKey = read == KeyRead::Ok;
    return m_haveKey;
}

QString SecretStore::protect(const QString& plain, SecretStatus* status)
{
    auto report = [status](SecretStatus s) {
        if (status != nullptr) {
            *status = s;
        }
    };
    if (plain.isEmpty()) {
        report(SecretStatus::Ok);
        return QString();
    }
    if (!loadKey(true)) {
        report(SecretStatus::NoKey);
        return QString();
    }
    QByteArray clear = plain.toUtf8();
    QByteArray payload(NonceSize + clear.size() + TagSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(payload.data());
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int outLength = 0;
    int finalLength = 0;
    const bool ok =
        ctx && RAND_bytes(bytes, NonceSize) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, m_key.data(), bytes) == 1 &&
        EVP_EncryptUpdate(ctx.get(), bytes + NonceSize, &outLength,
                          reinterpret_cast<const unsigned char*>(clear.constData()),
                          static_cast<int>(clear.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), bytes + NonceSize + outLength, &finalLength) == 1 &&
        outLength + finalLength == clear.size() &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize,
                            bytes + NonceSize + clear.size()) == 1;
    OPENSSL_cleanse(clear.data(), static_cast<std::size_t>(clear.size()));
    if (!ok) {
        report(SecretStatus::CryptoError);
        return QString();
    }
    report(SecretStatus::Ok);
    return QLatin1String(Tag) + QString::fromLatin1(payload.toBase64());
}

QString SecretStore::unprotect(const QString& stored, SecretStatus* status)
{
    auto report = [status](SecretStatus s) {
        if (status != nullptr) {
            *status = s;
        }
    };
    if (!isProtected(stored)) {
        report(SecretStatus::Ok);
        return stored; // written by hand or before protection: the plain password
    }
    const QByteArray encoded = QStringView(stored).mid(qsizetype(std::strlen(Tag))).toLatin1();
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < MinimumPayload) {
        report(SecretStatus::BadValue);
        return QString();
    }
    if (!loadKey(false)) {
        report(SecretStatus::NoKey);
        return QString();
    }
    const QByteArray& payload = decoded.decoded;
    const auto* bytes = reinterpret_cast<const unsigned char*>(payload.constData());
    const int cipherLength = static_cast<int>(payload.size()) - MinimumPayload;
    QByteArray clear(cipherLength + 1, '\0'); // + 1: EVP wants a non-null buffer
    auto* out = reinterpret_cast<unsigned char*>(clear.data());
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int outLength = 0;
    int finalLength = 0;
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, m_key.data(), bytes) == 1 &&
        EVP_DecryptUpdate(ctx.get(), out, &outLength, bytes + NonceSize, cipherLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize,
                            const_cast<unsigned char*>(bytes + NonceSize + cipherLength)) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), out + outLength, &finalLength) == 1;
    if (!ok) {
        // The tag check failed (wrong key, tampered value): nothing of the text is trusted.
        OPENSSL_cleanse(clear.data(), static_cast<std::size_t>(clear.size()));
        report(SecretStatus::BadValue);
        return QString();
    }
    QString plain = QString::fromUtf8(clear.constData(), outLength + finalLength);
    OPENSSL_cleanse(clear.data(), static_cast<std::size_t>(clear.size()));
    report(SecretStatus::Ok);
    return plain;
}

} // namespace tavlo
