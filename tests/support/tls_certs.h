#pragma once

// Throwaway certificates for TLS tests: a test CA and certificates it issues, written as
// PEM files. Point SSL_CERT_FILE at caFile() so the client trusts only this CA.

#include <QString>
#include <QStringList>

#include <memory>

namespace tavlo::test {

/// Paths of one issued certificate and its private key (PEM, unencrypted).
struct CertificateFiles {
    QString certFile;
    QString keyFile;
};

/// When an issued certificate is valid, relative to now.
enum class Validity {
    Current,     ///< from an hour ago for 30 days
    Expired,     ///< ended a day ago
    NotYetValid, ///< begins in a day
};

/// A certificate authority made at run time (EC P-256 keys, valid for 30 days).
/// Every file it writes is world-readable (0644) and its folder 0755, so a server that
/// drops to user nobody can read them; the folders above must be traversable as well.
class TestCertificateAuthority {
public:
    /// Makes the CA and writes "<commonName>-ca.pem"-style files into `folder` (created).
    TestCertificateAuthority(const QString& folder, const QString& commonName);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    /// False when making or writing the CA failed.
    bool isValid() const;
    /// The CA certificate (PEM).
    QString caFile() const;

    /// Issues a server certificate for `names` (DNS names, or IP literals such as
    /// "127.0.0.1" and "::1", which go in as IP addresses); the first name is also the
    /// common name. Files are "<baseName>.pem" and "<baseName>-key.pem". Empty paths on
    /// failure.
    CertificateFiles issue(const QString& baseName, const QStringList& names,
                           Validity validity = Validity::Current);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tavlo::test
