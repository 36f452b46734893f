#pragma once

// What the IRCv3 test servers share beyond ServerProcess: a temporary folder of their own,
// configuration files filled in from the templates in tests/fixtures/servers, and the
// unprivileged user they run as when the suite runs as root.

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tavlo::test {

/// One `@KEY@` of a configuration template and what replaces it.
using TemplateValue = std::pair<const char*, QString>;

/// A world-traversable temporary folder for one server run, removed with its contents.
class ServerFolder {
public:
    /// Creates /tmp/<prefix>-XXXXXX (check isValid()).
    explicit ServerFolder(const char* prefix);
    ~ServerFolder();
    ServerFolder(const ServerFolder&) = delete;
    ServerFolder& operator=(const ServerFolder&) = delete;

    bool isValid() const { return !path_.isEmpty(); }
    const QString& path() const { return path_; }
    /// The path of `name` inside the folder.
    QString file(const char* name) const;
    QByteArray nativeFile(const char* name) const;

    /// Writes tests/fixtures/servers/<templateName> to `name` in the folder with `@DIR@` and
    /// every one of `values` replaced. False when the template is missing or a `@KEY@` is left.
    bool writeFromTemplate(const char* templateName, const char* name,
                           std::initializer_list<TemplateValue> values) const;
    /// Creates the sub folder `name`, owned by the user the servers run as.
    bool makeServerOwnedFolder(const char* name) const;
    /// The named files of the folder one after the other (for failure messages).
    std::string readFiles(std::initializer_list<const char*> names) const;

private:
    QString path_;
};

/// True when the test runs as root.
bool runningAsRoot();

/// The command line before a server's own: setpriv, so the server gets SIGTERM when the
/// thread that started it ends (a test that crashed leaves nothing running; start servers
/// from the test's own thread).
std::vector<QByteArray> parentDeathPrefix();

/// parentDeathPrefix(), and run as root, the drop to user nobody (some servers refuse root,
/// ZNC waits 30 s first); run as anyone else, the server keeps the test's user.
std::vector<QByteArray> unprivilegedPrefix();

/// The uid and gid the servers run as (the test's own when not root).
std::pair<unsigned, unsigned> serverUser();

/// True when `path` is an executable file.
bool isExecutable(const char* path);

/// A random printable token (link passwords, account passwords).
QString randomToken(int length = 16);

} // namespace tavlo::test
