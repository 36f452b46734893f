/*
 * Gives a test server a temporary folder, configuration files filled in from templates, and the
 * command prefix that decides which user it runs as. The folder lives as long as its ServerFolder
 * object, and an empty path_ marks one that could not be created. serverUser() ties the parts
 * together: both the folders handed to the server and the prefix that drops root take their ids
 * from it.
 */
#include "support/server_folder.h"

#include "support/server_process.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo::test {

namespace {

constexpr const char* ServerUserName = "nobody";
constexpr const char* Setpriv = "/usr/bin/setpriv";

} // namespace

ServerFolder::ServerFolder(const char* prefix)
{
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') +
                                           QLatin1String(prefix) + QStringLiteral("-XXXXXX"));
    // mkdtemp creates the folder with mode 0700; 0755 lets a server running as another user reach
    // its files. path_ is set only when both calls succeed.
    if (::mkdtemp(pattern.data()) != nullptr && ::chmod(pattern.constData(), 0755) == 0) {
        path_ = QFile::decodeName(pattern);
    }
}

ServerFolder::~ServerFolder()
{
    if (!path_.isEmpty()) {
        QDir(path_).removeRecursively();
    }
}

QString ServerFolder::file(const char* name) const
{
    return path_ + QLatin1Char('/') + QLatin1String(name);
}

QByteArray ServerFolder::nativeFile(const char* name) const
{
    return QFile::encodeName(file(name));
}

bool ServerFolder::writeFromTemplate(const char* templateName, const char* name,
                                     std::initializer_list<TemplateValue> values) const
{
    QFile source(QStringLiteral(TAVLO_FIXTURES_DIR "/servers/") + QLatin1String(templateName));
    if (!isValid() || !source.open(QIODevice::ReadOnly)) {
        return false;
    }
    QString text = QString::fromUtf8(source.readAll());
    // Replacements run in order over the whole text: {"PORT", "6667"} turns each `@PORT@` into
    // `6667`. A value that itself contains a later key in @ signs is therefore replaced too.
    text.replace(QStringLiteral("@DIR@"), path_);
    for (const auto& [key, value] : values) {
        text.replace(QLatin1Char('@') + QLatin1String(key) + QLatin1Char('@'), value);
    }
    // A placeholder left over means the fixture and its template disagree.
    static const QRegularExpression leftOver(QStringLiteral("@[A-Z]+@"));
    // Only capital letters between the signs count as a placeholder, so keys must be spelled that
    // way for this check to notice a missing one. The check runs before writing, so no half-filled
    // file appears.
    if (text.contains(leftOver)) {
        return false;
    }
    return writeReadableFile(file(name), text.toUtf8());
}

bool ServerFolder::makeServerOwnedFolder(const char* name) const
{
    const QByteArray native = nativeFile(name);
    // An existing folder of that name counts as failure.
    if (::mkdir(native.constData(), 0755) != 0) {
        return false;
    }
    const auto [uid, gid] = serverUser();
    // Only root may give a folder away; for anyone else, the server runs as the test's user, who
    // already owns it.
    return !runningAsRoot() || ::chown(native.constData(), uid, gid) == 0;
}

std::string ServerFolder::readFiles(std::initializer_list<const char*> names) const
{
    std::string text;
    for (const char* name : names) {
        QFile log(file(name));
        // Files that can't be opened are skipped, so a server that never wrote its log doesn't
        // hide the others.
        if (log.open(QIODevice::ReadOnly)) {
            text += "--- ";
            text += name;
            text += '\n';
            text += log.readAll().toStdString();
        }
    }
    return text;
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

std::vector<QByteArray> parentDeathPrefix()
{
    // The `--` ends setpriv's own options, so those of the server's command line that follows are
    // left alone. setpriv then replaces itself with the server, which keeps the PID.
    return {Setpriv, "--pdeathsig", "TERM", "--"};
}

std::vector<QByteArray> unprivilegedPrefix()
{
    if (!runningAsRoot()) {
        return parentDeathPrefix();
    }
    // The group is passed as a number because the user's group need not share its name. Without
    // --clear-groups the server would keep root's supplementary groups.
    return {Setpriv,
            "--pdeathsig",
            "TERM",
            QByteArray("--reuid=") + ServerUserName,
            QByteArray("--regid=") + QByteArray::number(serverUser().second),
            "--clear-groups",
            "--"};
}

std::pair<unsigned, unsigned> serverUser()
{
    if (!runningAsRoot()) {
        return {::getuid(), ::getgid()};
    }
    const passwd* entry = ::getpwnam(ServerUserName);
    return entry != nullptr ? std::pair<unsigned, unsigned>{entry->pw_uid, entry->pw_gid}
                            : std::pair<unsigned, unsigned>{65534, 65534};
}

bool isExecutable(const char* path)
{
    return ::access(path, X_OK) == 0;
}

QString randomToken(int length)
{
    // sizeof counts the terminating NUL, hence the minus one: 37 - 1 = 36, and bounded(36) gives
    // indexes 0 to 35.
    static constexpr char Alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString token;
    for (int i = 0; i < length; ++i) {
        token += QLatin1Char(
            Alphabet[QRandomGenerator::global()->bounded(static_cast<int>(sizeof Alphabet - 1))]);
    }
    return token;
}

} // namespace tavlo::test
