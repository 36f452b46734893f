#include "support/bitlbee_server.h"

#include "support/line_client.h"
#include "support/ngircd_server.h"

#include <QFile>

namespace tavlo::test {

namespace {

using namespace std::chrono_literals;

constexpr int StartAttempts = 3;
constexpr auto StartTimeout = 20s;

} // namespace

std::string BitlbeeServer::missingReason()
{
    return isExecutable(Binary) ? std::string() : std::string(Binary) + " is not installed";
}

BitlbeeServer::BitlbeeServer()
{
    // Accounts, its PID file: var/ is the only folder it writes.
    if (!folder_.isValid() || !missingReason().empty() || !folder_.makeServerOwnedFolder("var") ||
        !writeReadableFile(folder_.file("motd.txt"), "Tavlo BitlBee test server\n")) {
        return;
    }
    // A port taken between the probe and the server's bind gets one more try.
    for (int attempt = 0; attempt < StartAttempts && !start(); ++attempt) {
    }
}

BitlbeeServer::~BitlbeeServer()
{
    process_.stop();
}

std::string BitlbeeServer::log() const
{
    return folder_.readFiles({"output.log"});
}

bool BitlbeeServer::start()
{
    port_ = freeLoopbackPort();
    if (port_ == 0 || !folder_.writeFromTemplate("bitlbee.conf.in", "bitlbee.conf",
                                                 {{"PORT", QString::number(port_)}})) {
        return false;
    }
    // BitlBee looks the client's address up through the C library, which finds 127.0.0.1
    // in /etc/hosts at once: no resolver is asked.
    std::vector<QByteArray> argv = unprivilegedPrefix();
    argv.insert(argv.end(), {Binary, "-n", "-c", folder_.nativeFile("bitlbee.conf"), "-d",
                             folder_.nativeFile("var")});
    return process_.start(argv, folder_.nativeFile("output.log"), {port_}, StartTimeout);
}

bool BitlbeeServer::registerAccount(const std::string& nick, const std::string& password,
                                    std::string* transcript)
{
    LineClient client;
    const bool ok =
        client.connectPlain(port_) && client.registerAs(nick) &&
        client.send("PRIVMSG &bitlbee :register " + password) &&
        client.waitFor("^:\\S+ PRIVMSG &bitlbee :Account successfully created").has_value();
    if (transcript != nullptr) {
        *transcript = client.transcript();
    }
    client.send("QUIT");
    return ok;
}

} // namespace tavlo::test
