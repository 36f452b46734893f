/*
 * Builds a small certificate chain with OpenSSL: a self-signed CA, then server certificates signed
 * by its key. The constructor makes the CA and keeps its certificate only once the PEM file is
 * written, and issue() refuses to work without it. Both go through makeCertificate(), where a null
 * issuer selects the CA form, and writePem(). Keys and certificates are held by unique_ptr, so the
 * early returns free them.
 */
#include "tls_certs.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdio>

namespace tavlo::test {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// The value is text in OpenSSL's configuration syntax. The context names issuer and subject
// because "hash" and "keyid" are computed from those certificates.
bool addExtension(X509* cert, X509* issuer, int nid, const QByteArray& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
    if (ext == nullptr) {
        return false;
    }
    // X509_add_ext stores a copy, so the extension is freed here whether or not adding worked; -1
    // appends it at the end.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

bool isIpLiteral(const QByteArray& name)
{
    // Sixteen bytes hold an IPv6 address, the larger of the two forms.
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.constData(), buffer) == 1 ||
           inet_pton(AF_INET6, name.constData(), buffer) == 1;
}

/// A certificate for `key`, signed by `issuerKey` (self-signed when issuer is null).
CertPtr makeCertificate(EVP_PKEY* key, const QByteArray& commonName, X509* issuer,
                        EVP_PKEY* issuerKey, long serial, const QByteArray& altNames,
                        Validity validity = Validity::Current)
{
    CertPtr cert(X509_new());
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    if (!cert || X509_set_version(cert.get(), 2) != 1) {
        return nullptr;
    }
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    constexpr long Day = 24 * 3600;
    // Offsets in seconds from now. Expired spans two days ago to one day ago; NotYetValid spans
    // day 1 to day 30. The hour before now lets a peer whose clock runs slightly behind accept a
    // current certificate.
    const long notBefore = validity == Validity::Expired       ? -2 * Day
                           : validity == Validity::NotYetValid ? Day
                                                               : -3600;
    const long notAfter = validity == Validity::Expired ? -Day : 30 * Day;
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.constData()), -1,
                               -1, 0);
    // For the CA the signer is the certificate itself, so its subject must be filled in before it
    // is copied as the issuer.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

    const bool ca = issuer == nullptr;
    // The key identifier is a hash of the public key, so the key has to be set by now.
    bool ok = addExtension(cert.get(), signer, NID_basic_constraints,
                           ca ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
              addExtension(cert.get(), signer, NID_key_usage,
                           ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature") &&
              addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (!ca) {
        // "always" makes this fail if the issuer has no subject key identifier, which is why the
        // CA gets one too.
        ok = ok && addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always") &&
             addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             (altNames.isEmpty() ||
              addExtension(cert.get(), signer, NID_subject_alt_name, altNames));
    }
    // Signing comes last because the signature covers every field and extension set above.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) {
        return nullptr;
    }
    return cert;
}

bool writePem(const QString& path, X509* cert, EVP_PKEY* key)
{
    const QByteArray native = QFile::encodeName(path);
    std::FILE* file = std::fopen(native.constData(), "w");
    if (file == nullptr) {
        return false;
    }
    // A non-null certificate is written and the key ignored; otherwise the key is written with no
    // cipher, hence unencrypted.
    const bool ok = cert != nullptr ? PEM_write_X509(file, cert) == 1
                                    : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr,
                                                           nullptr) == 1;
    // Closing flushes buffered data, so a full disk may show up only here.
    const bool closed = std::fclose(file) == 0;
    // World-readable on purpose: a test server may run as another user.
    return ok && closed && ::chmod(native.constData(), 0644) == 0;
}

} // namespace

struct TestCertificateAuthority::Impl {
    QString folder;
    QString caFile;
    KeyPtr key;
    CertPtr cert;
    // The CA itself takes serial 1.
    long nextSerial = 2;
};

TestCertificateAuthority::TestCertificateAuthority(const QString& folder, const QString& commonName)
    : d(std::make_unique<Impl>())
{
    d->folder = folder;
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    d->key.reset(EVP_EC_gen("P-256"));
    if (!d->key) {
        return;
    }
    d->cert = makeCertificate(d->key.get(), commonName.toUtf8(), nullptr, d->key.get(), 1, {});
    // A common name "My Test" gives the file my-test-ca.pem.
    const QString path = folder + QLatin1Char('/') + commonName.toLower().replace(' ', '-') +
                         QStringLiteral("-ca.pem");
    if (d->cert && writePem(path, d->cert.get(), nullptr)) {
        d->caFile = path;
    } else {
        // Dropping the certificate makes isValid() false when just the writing failed.
        d->cert.reset();
    }
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

bool TestCertificateAuthority::isValid() const
{
    return d->cert != nullptr;
}

QString TestCertificateAuthority::caFile() const
{
    return d->caFile;
}

CertificateFiles TestCertificateAuthority::issue(const QString& baseName, const QStringList& names,
                                                 Validity validity)
{
    if (!isValid() || names.isEmpty()) {
        return {};
    }
    QByteArray altNames;
    for (const QString& name : names) {
        const QByteArray bytes = name.toUtf8();
        if (!altNames.isEmpty()) {
            altNames += ',';
        }
        altNames += (isIpLiteral(bytes) ? "IP:" : "DNS:") + bytes;
    }
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) {
        return {};
    }
    // The serial advances even if making the certificate fails, so a number is not handed out
    // twice.
    CertPtr cert = makeCertificate(key.get(), names.first().toUtf8(), d->cert.get(), d->key.get(),
                                   d->nextSerial++, altNames, validity);
    if (!cert) {
        return {};
    }
    CertificateFiles files;
    files.certFile = d->folder + QLatin1Char('/') + baseName + QStringLiteral(".pem");
    files.keyFile = d->folder + QLatin1Char('/') + baseName + QStringLiteral("-key.pem");
    if (!writePem(files.certFile, cert.get(), nullptr) ||
        !writePem(files.keyFile, nullptr, key.get())) {
        return {};
    }
    return files;
}

} // namespace tavlo::test
