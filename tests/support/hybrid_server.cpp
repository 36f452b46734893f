/*
 * Runs ircd-hybrid from its unpacked package inside a network namespace. The constructor writes
 * the configuration into the server's folder, describes the namespace and starts the process
 * there; if a step fails it returns early and nothing is started. Clients connect to the port that
 * the process object reports, not to the fixed one in the configuration.
 */
#include "support/hybrid_server.h"

#include "support/server_process.h"

#include <QFile>

namespace tavlo::test {

namespace {

using namespace std::chrono_literals;

constexpr auto StartTimeout = 20s;
// Inside its own namespace the port is always free.
constexpr std::uint16_t InnerPort = 6667;

QByteArray binary()
{
    return HybridServer::unpackedRoot() + "/usr/sbin/ircd-hybrid";
}

} // namespace

QByteArray HybridServer::unpackedRoot()
{
    return QByteArray(TAVLO_BINARY_DIR "/test-servers/ircd-hybrid");
}

// The binary is checked first, so a missing package is reported ahead of what the namespace itself
// lacks.
std::string HybridServer::missingReason()
{
    if (!isExecutable(binary().constData())) {
        return binary().toStdString() + " is not unpacked (scripts/test does that)";
    }
    return NamespacedServerProcess::missingReason();
}

HybridServer::HybridServer()
{
    // Short-circuit order matters: the folder must be valid before files go into it, and the
    // configuration comes last.
    if (!folder_.isValid() || !missingReason().empty() || !folder_.makeServerOwnedFolder("var") ||
        !writeReadableFile(folder_.file("motd.txt"), "Tavlo hybrid test server\n") ||
        !writeReadableFile(folder_.file("resolv.conf"), "nameserver 127.0.0.1\n") ||
        !folder_.writeFromTemplate("ircd-hybrid.conf.in", "ircd.conf",
                                   {{"PORT", QString::number(InnerPort)}})) {
        return;
    }
    // Its modules are looked for where the package installs them: the unpacked /usr/lib is
    // laid under the namespace's own.
    NamespaceSetup setup;
    setup.extraUsrLib = unpackedRoot() + "/usr/lib";
    setup.resolvConf = folder_.nativeFile("resolv.conf");
    std::vector<QByteArray> argv = unprivilegedPrefix();
    // The PID file lies in var/, the folder made for the server's user, since the prefix takes
    // away root's rights.
    argv.insert(argv.end(),
                {binary(), "-foreground", "-configfile", folder_.nativeFile("ircd.conf"),
                 "-pidfile", folder_.nativeFile("var/ircd.pid")});
    process_.start(argv, folder_.nativeFile("output.log"), setup, InnerPort, StartTimeout);
}

HybridServer::~HybridServer()
{
    process_.stop();
}

std::string HybridServer::log() const
{
    return folder_.readFiles({"output.log", "var/user.log"});
}

} // namespace tavlo::test
