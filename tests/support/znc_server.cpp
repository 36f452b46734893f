#include "support/znc_server.h"

#include "support/ngircd_server.h"

#include <QCryptographicHash>
#include <QFile>

#include <unistd.h>

namespace tavlo::test {

namespace {

using namespace std::chrono_literals;

constexpr int StartAttempts = 3;
// Enough for ZNC's start; as root it would need 30 s more, which is why it never runs as root.
constexpr auto StartTimeout = 20s;

} // namespace

std::string ZncServer::missingReason()
{
    return isExecutable(Binary) ? std::string() : std::string(Binary) + " is not installed";
}

ZncServer::ZncServer(std::uint16_t upstreamPort)
{
    if (!folder_.isValid() || !missingReason().empty() || !folder_.makeServerOwnedFolder("znc") ||
        !folder_.makeServerOwnedFolder("znc/configs")) {
        return;
    }
    password_ = randomToken().toStdString();
    // A port taken between the probe and the server's bind gets one more try.
    for (int attempt = 0; attempt < StartAttempts && !start(upstreamPort); ++attempt) {
    }
}

ZncServer::~ZncServer()
{
    process_.stop();
}

std::string ZncServer::log() const
{
    return folder_.readFiles({"output.log"});
}

std::string ZncServer::loginPassword() const
{
    return std::string(User) + '/' + Network + ':' + password_;
}

bool ZncServer::start(std::uint16_t upstreamPort)
{
    port_ = freeLoopbackPort();
    if (port_ == 0) {
        return false;
    }
    // ZNC's sha256 method: the hex digest of the password followed by the salt.
    const QString salt = randomToken(20);
    const QByteArray hash = QCryptographicHash::hash(
        QByteArray::fromStdString(password_) + salt.toUtf8(), QCryptographicHash::Sha256);
    if (!folder_.writeFromTemplate("znc.conf.in", "znc/configs/znc.conf",
                                   {{"ZNCPORT", QString::number(port_)},
                                    {"UPSTREAMPORT", QString::number(upstreamPort)},
                                    {"HASH", QString::fromLatin1(hash.toHex())},
                                    {"SALT", salt}})) {
        return false;
    }
    // ZNC rewrites its configuration, so the file is its user's too.
    const auto [uid, gid] = serverUser();
    if (runningAsRoot() &&
        ::chown(folder_.nativeFile("znc/configs/znc.conf").constData(), uid, gid) != 0) {
        return false;
    }
    std::vector<QByteArray> argv = unprivilegedPrefix();
    argv.insert(argv.end(), {Binary, "--foreground", "--datadir", folder_.nativeFile("znc")});
    return process_.start(argv, folder_.nativeFile("output.log"), {port_}, StartTimeout);
}

} // namespace tavlo::test
