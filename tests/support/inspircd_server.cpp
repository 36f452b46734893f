/*
 * Starts inspircd with a configuration generated for each attempt and removes its folder
 * afterwards. The constructor makes the folder once and calls start() until it succeeds or the
 * attempts run out; each call picks a new port and rewrites the files before launching. The chosen
 * limits change only the flood and queue settings of the connect block.
 */
#include "support/inspircd_server.h"

#include "support/ngircd_server.h"

#include <QDir>
#include <QFile>

#include <stdlib.h>
#include <sys/stat.h>

namespace tavlo::test {

namespace {

using namespace std::chrono_literals;

// Counts every call of start(), the first one included, so at most two retries follow.
constexpr int StartAttempts = 3;
constexpr auto StartTimeout = 20s;

} // namespace

InspircdServer::InspircdServer(Limits limits) : m_limits(limits)
{
    QByteArray pattern =
        QFile::encodeName(QDir::tempPath() + QStringLiteral("/tavlo-inspircd-XXXXXX"));
    // mkdtemp() replaces the X's inside `pattern` itself, so the buffer must be writable and holds
    // the real path afterwards. It creates the folder with mode 0700; chmod opens it for other
    // users to read and enter. m_folder is set only after both succeed.
    if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.constData(), 0755) != 0) {
        return;
    }
    m_folder = QFile::decodeName(pattern);
    // A port taken between the probe and the server's bind gets one more try.
    for (int attempt = 0; attempt < StartAttempts && !start(); ++attempt) {
    }
}

InspircdServer::~InspircdServer()
{
    // The server goes first, because it keeps its log and PID file in the folder that is removed
    // next.
    m_process.stop();
    // The check is essential: QDir takes an empty path as the current directory, and
    // removeRecursively() would then delete the folder the tests run in.
    if (!m_folder.isEmpty()) {
        QDir(m_folder).removeRecursively();
    }
}

std::string InspircdServer::log() const
{
    std::string text;
    // Console output comes first, then the server's own log. A file that can't be opened is
    // skipped, so a failed start still gives what there is.
    for (const char* name : {"/output.log", "/inspircd.log"}) {
        QFile file(m_folder + QLatin1String(name));
        if (file.open(QIODevice::ReadOnly)) {
            text += file.readAll().toStdString();
        }
    }
    return text;
}

bool InspircdServer::start()
{
    m_port = freeLoopbackPort();
    if (m_port == 0) {
        return false;
    }
    const QString motdPath = m_folder + QStringLiteral("/inspircd.motd");
    const QString confPath = m_folder + QStringLiteral("/inspircd.conf");
    // Debian's /etc/inspircd/inspircd.conf sets threshold 10, softsendq 8192, hardsendq
    // 262144 and recvq 8192, and leaves the command rate and the fake lag at their defaults.
    const QString limits =
        m_limits == Limits::Stock
            ? QStringLiteral("threshold=\"10\" hardsendq=\"262144\" softsendq=\"8192\" "
                             "recvq=\"8192\"")
            : QStringLiteral("threshold=\"1000\" commandrate=\"100000\" fakelag=\"no\"");
    // One arg() call with five strings fills the markers in a single pass, so a "%" inside a path
    // is not taken for a marker. The halfop prefix "%" stays as it is, because no digit follows
    // it.
    const QString conf =
        QStringLiteral(
            "<server name=\"%1\" description=\"Tavlo test server\" network=\"TavloTest\">\n"
            "<admin name=\"Tavlo tests\" nick=\"tavlo\" email=\"tests@tavlo.invalid\">\n"
            "<bind address=\"127.0.0.1\" port=\"%2\" type=\"clients\">\n"
            "<connect allow=\"*\" timeout=\"60\" pingfreq=\"120\" localmax=\"1000\" "
            "globalmax=\"1000\" %5 resolvehostnames=\"no\" useident=\"no\">\n"
            "<files motd=\"%3\">\n"
            "<dns server=\"127.0.0.1\" timeout=\"1\">\n"
            "<pid file=\"%4/inspircd.pid\">\n"
            "<log method=\"file\" type=\"* -USERINPUT -USEROUTPUT\" level=\"default\" "
            "target=\"%4/inspircd.log\">\n"
            "<module name=\"customprefix\">\n"
            "<customprefix name=\"halfop\" letter=\"h\" prefix=\"%\" rank=\"20000\" "
            "ranktoset=\"30000\">\n")
            .arg(QLatin1String(ServerName), QString::number(m_port), motdPath, m_folder, limits);
    // Both files have to be complete before the launch, as the server reads them while starting.
    if (!writeReadableFile(motdPath, "Tavlo test server\n") ||
        !writeReadableFile(confPath, conf.toUtf8())) {
        return false;
    }
    const QByteArray logPath = QFile::encodeName(m_folder + QStringLiteral("/output.log"));
    // --runasroot: the test machines run the suite as root; the server only listens on
    // 127.0.0.1 and writes only into its own folder.
    return m_process.start(
        {Binary, "--nofork", "--runasroot", "--nopid", "--config=" + QFile::encodeName(confPath)},
        logPath, {m_port}, StartTimeout);
}

} // namespace tavlo::test
