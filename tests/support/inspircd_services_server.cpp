/*
 * Brings up inspircd and Atheme as a linked pair and makes accounts on them. start() picks three
 * ports, issues the server certificate, writes both configurations with a shared link password,
 * then launches inspircd before the services that connect to it. The pair counts as running only
 * once a probe client is offered `sasl`. If an attempt fails, the constructor stops both processes
 * before trying again. Client certificates come from the same CA as the server's, so `ca_` must
 * exist before they are issued.
 */
#include "support/inspircd_services_server.h"

#include "support/ngircd_server.h"

#include <QFile>

#include <thread>

namespace tavlo::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int StartAttempts = 3;
constexpr auto StartTimeout = 20s;
// Separate from StartTimeout: both processes can be up well before they are linked.
constexpr auto LinkTimeout = 20s;
constexpr auto LinkPollInterval = 50ms;

} // namespace

std::string InspircdServicesServer::missingReason()
{
    // Reports the first missing binary only; with both absent the text names inspircd.
    for (const char* binary : {IrcdBinary, ServicesBinary}) {
        if (!isExecutable(binary)) {
            return std::string(binary) + " is not installed";
        }
    }
    return {};
}

InspircdServicesServer::InspircdServicesServer()
{
    if (!folder_.isValid() || !missingReason().empty()) {
        return;
    }
    // Made once, outside start(), so retries issue their certificates from the same CA. It stays
    // null after the early return above, which is why other methods test it.
    ca_ = std::make_unique<TestCertificateAuthority>(folder_.file("tls"),
                                                     QStringLiteral("Tavlo IRCv3 Test CA"));
    // A port taken between the probe and the server's bind gets one more try.
    for (int attempt = 0; attempt < StartAttempts && !start(); ++attempt) {
        // An attempt can fail with inspircd already up, for instance when the link never comes.
        // Stopping both keeps an old process from running beside the next attempt's. This also
        // runs after the last failed attempt.
        services_.stop();
        ircd_.stop();
    }
}

InspircdServicesServer::~InspircdServicesServer()
{
    // The services are stopped before the server they are linked to.
    services_.stop();
    ircd_.stop();
}

std::string InspircdServicesServer::log() const
{
    return folder_.readFiles(
        {"ircd-output.log", "inspircd.log", "services-output.log", "var/atheme.log"});
}

LineClientTls InspircdServicesServer::tlsClientOptions() const
{
    LineClientTls tls;
    tls.caFile = ca_ ? ca_->caFile() : QString();
    // The client connects to an address, so it has to be told the name to expect; start() puts
    // this one into the server certificate.
    tls.serverName = ServerName;
    return tls;
}

// The suffix keeps a client's files apart from those of the "server" certificate: "alice" is
// issued as "alice-client". Without a CA the result has empty paths.
CertificateFiles InspircdServicesServer::issueClientCertificate(const QString& name)
{
    return ca_ ? ca_->issue(name + QStringLiteral("-client"), {name}) : CertificateFiles{};
}

QString InspircdServicesServer::writeCertificateWithKey(const CertificateFiles& files)
{
    QFile cert(files.certFile);
    QFile key(files.keyFile);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString path = files.certFile;
    // The new file lies beside the old one: "alice.pem" gives "alice-with-key.pem". The
    // certificate is written ahead of the key.
    path.replace(QStringLiteral(".pem"), QStringLiteral("-with-key.pem"));
    return writeReadableFile(path, cert.readAll() + key.readAll()) ? path : QString();
}

bool InspircdServicesServer::start()
{
    linked_ = false;
    port_ = freeLoopbackPort();
    tlsPort_ = freeLoopbackPort();
    linkPort_ = freeLoopbackPort();
    // The three ports are probed one after another and nothing here holds them, so the same number
    // could come up twice. Each listener needs its own; a clash fails this attempt and the next
    // one probes again.
    if (port_ == 0 || tlsPort_ == 0 || linkPort_ == 0 || port_ == tlsPort_ || port_ == linkPort_ ||
        tlsPort_ == linkPort_ || !ca_ || !ca_->isValid()) {
        return false;
    }
    const CertificateFiles serverCert = ca_->issue(
        QStringLiteral("server"), {QLatin1String(ServerName), QStringLiteral("127.0.0.1")});
    if (serverCert.certFile.isEmpty()) {
        return false;
    }
    // Goes into both configurations below; the link is accepted only if the two sides hold the
    // same password.
    const QString linkPassword = randomToken();
    const bool written =
        folder_.writeFromTemplate(
            "inspircd.conf.in", "inspircd.conf",
            {{"PORT", QString::number(port_)},
             {"TLSPORT", QString::number(tlsPort_)},
             {"LINKPORT", QString::number(linkPort_)},
             {"LINKPASS", linkPassword},
             {"CERTFILE", serverCert.certFile},
             {"KEYFILE", serverCert.keyFile},
             {"DHFILE", QStringLiteral(TAVLO_FIXTURES_DIR "/servers/ffdhe2048.pem")}}) &&
        folder_.writeFromTemplate(
            "atheme.conf.in", "atheme.conf",
            {{"LINKPORT", QString::number(linkPort_)}, {"LINKPASS", linkPassword}}) &&
        writeReadableFile(folder_.file("motd.txt"), "Tavlo IRCv3 test server\n");
    // A retry finds var/ from the attempt before, so the folder is made only when it is absent.
    if (!written ||
        (!QFile::exists(folder_.file("var")) && !folder_.makeServerOwnedFolder("var"))) {
        return false;
    }
    // --runasroot: the suite runs as root on the test machines; the server only listens on
    // 127.0.0.1 and writes only into its own folder.
    // prlimit: with ssl_gnutls loaded, inspircd 3.15 crashes in its exit path on SIGTERM,
    // and the core file would land in the test's working folder.
    std::vector<QByteArray> ircdArgv = {"/usr/bin/prlimit", "--core=0", "--"};
    // These words follow prlimit's "--", so they belong to the command it runs and are not read as
    // its own options.
    for (const QByteArray& arg : parentDeathPrefix()) {
        ircdArgv.push_back(arg);
    }
    ircdArgv.insert(ircdArgv.end(), {IrcdBinary, "--nofork", "--runasroot",
                                     "--config=" + folder_.nativeFile("inspircd.conf")});
    // inspircd has to come first, since Atheme connects to its link port.
    if (!ircd_.start(ircdArgv, folder_.nativeFile("ircd-output.log"), {port_, tlsPort_, linkPort_},
                     StartTimeout)) {
        return false;
    }
    // Atheme keeps its database, log and PID in var/, the only folder it may write.
    std::vector<QByteArray> argv = unprivilegedPrefix();
    for (const QByteArray& arg :
         {QByteArray(ServicesBinary), QByteArray("-n"), QByteArray("-c"),
          folder_.nativeFile("atheme.conf"), QByteArray("-D"), folder_.nativeFile("var"),
          QByteArray("-l"), folder_.nativeFile("var/atheme.log"), QByteArray("-p"),
          folder_.nativeFile("var/atheme.pid")}) {
        argv.push_back(arg);
    }
    // The port list is empty because the services connect out and listen on none. Their start
    // alone therefore says nothing about the link, which waitForLink() checks.
    if (!services_.start(argv, folder_.nativeFile("services-output.log"), {}, StartTimeout)) {
        return false;
    }
    linked_ = waitForLink();
    return linked_;
}

bool InspircdServicesServer::waitForLink()
{
    // inspircd offers `sasl` only while the services it names are linked.
    const auto deadline = Clock::now() + LinkTimeout;
    while (Clock::now() < deadline) {
        // A new client for each probe asks for the capability list afresh. The deadline is tested
        // between probes, so one already under way may end after it.
        LineClient probe;
        if (probe.connectPlain(port_)) {
            const auto caps = probe.capLs();
            if (caps && findCap(*caps, "sasl") != nullptr) {
                return true;
            }
        }
        std::this_thread::sleep_for(LinkPollInterval);
    }
    return false;
}

bool InspircdServicesServer::registerAccount(const std::string& account,
                                             const std::string& password,
                                             const CertificateFiles* certificate,
                                             std::string* transcript)
{
    LineClient client;
    bool ok = false;
    if (certificate != nullptr) {
        LineClientTls tls = tlsClientOptions();
        tls.certFile = certificate->certFile;
        tls.keyFile = certificate->keyFile;
        ok = client.connectTls(tlsPort_, tls);
    } else {
        ok = client.connectPlain(port_);
    }
    // The account name enters the pattern unescaped, so it should hold no characters with a
    // meaning in regular expressions. Each step runs only if the one before succeeded; a refusal
    // shows up as a wait that times out.
    ok = ok && client.registerAs(account) &&
         client.send("PRIVMSG NickServ :REGISTER " + password + " " + account + "@tavlo.invalid") &&
         client.waitFor("^:NickServ!\\S+ NOTICE " + account + " :.*registered").has_value();
    // CERT ADD without a fingerprint takes the one of the certificate on this connection, which is
    // why the client connected over TLS with it.
    if (ok && certificate != nullptr) {
        ok =
            client.send("PRIVMSG NickServ :CERT ADD") &&
            client.waitFor("^:NickServ!\\S+ NOTICE " + account + " :Added fingerprint").has_value();
    }
    if (transcript != nullptr) {
        *transcript = client.transcript();
    }
    // Sent after a failure too; with no connection, send() just returns false.
    client.send("QUIT");
    return ok;
}

} // namespace tavlo::test
