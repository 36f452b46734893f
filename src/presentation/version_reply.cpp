/*
 * Builds the version answer from two texts, the kernel release and the contents of os-release.
 * systemVersionReplyText() reads both from the running system and hands them to
 * versionReplyText(), which parses them and fills in the catalogue's message. The parsing takes
 * plain text and does no reading of its own, and a missing source ends in default values instead
 * of an error.
 */
#include "presentation/version_reply.h"

#include "catalogue/catalogue.h"

#include <QFile>

#include <limits>
#include <sys/utsname.h>

namespace tavlo {

namespace {

/// The leading decimal number of `text` from `pos`; moves `pos` past it.
int readNumber(QStringView text, qsizetype& pos)
{
    // The value is held at the largest int after each digit, so a long run of digits can't
    // overflow. The digits are still consumed, which leaves `pos` at the first character after the
    // number.
    long long value = 0;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        value = value * 10 + (text[pos].unicode() - u'0');
        if (value > std::numeric_limits<int>::max()) {
            value = std::numeric_limits<int>::max();
        }
        ++pos;
    }
    return static_cast<int>(value);
}

/// A shell-style value of os-release: double quotes with backslash escapes, single quotes
/// taken literally, or a bare word.
QString unquote(QStringView value)
{
    QString out;
    // A null `quote` means outside quotes. Quoted and bare parts join up, so a"b c" gives ab c,
    // and a # opens a comment only at the start or after a space: a#b stays whole.
    QChar quote;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quote.isNull()) {
            if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'\\' && i + 1 < value.size()) {
                out += value[++i];
            } else if (c == u'#' && (i == 0 || value[i - 1].isSpace())) {
                break; // a comment after the value
            } else {
                out += c;
            }
        } else if (c == quote) {
            quote = QChar();
        } else if (quote == u'"' && c == u'\\' && i + 1 < value.size()) {
            out += value[++i];
        } else {
            out += c;
        }
    }
    return out;
}

QString readSmallFile(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // os-release is a few hundred bytes; a bigger file is not one.
    return QString::fromUtf8(file.read(64 * 1024));
}

} // namespace

KernelVersion parseKernelRelease(QStringView release)
{
    KernelVersion version;
    qsizetype pos = 0;
    // In "6.1.0" the first call stops at the dot with `pos` 1, and the second reads from 2.
    // Without leading digits the result is 0.
    version.major = readNumber(release, pos);
    if (pos < release.size() && release[pos] == u'.') {
        ++pos;
        version.minor = readNumber(release, pos);
    }
    return version;
}

QString osPrettyName(QStringView osRelease)
{
    QString name;
    for (QStringView line : osRelease.split(u'\n')) {
        line = line.trimmed();
        if (!line.startsWith(u"PRETTY_NAME=")) {
            continue;
        }
        // Each assignment starts afresh, so an empty last one leads to DefaultOsName even after an
        // earlier one with a name.
        name.clear();
        for (const QChar c : unquote(line.mid(12).trimmed())) {
            // Control characters are dropped after unquoting; among them is 0x01, which marks the
            // end of a CTCP message.
            if (c.unicode() >= 0x20 && c.unicode() != 0x7F) {
                name += c;
            }
        }
        name = name.trimmed(); // the last assignment holds, as in a shell
    }
    return name.isEmpty() ? QString::fromUtf16(DefaultOsName) : name;
}

QString versionReplyText(QStringView release, QStringView osRelease)
{
    const KernelVersion version = parseKernelRelease(release);
    return catalogue::format(Msg::VersionReply,
                             {version.major, version.minor, osPrettyName(osRelease)});
}

QString systemVersionReplyText()
{
    struct utsname names {};
    QString release;
    // If uname() fails, the release stays empty and the answer carries 0 and 0 as version numbers.
    if (::uname(&names) == 0) {
        release = QString::fromLocal8Bit(names.release);
    }
    QString osRelease = readSmallFile("/etc/os-release");
    // An empty first file counts like one that can't be opened, and the second is tried.
    if (osRelease.isEmpty()) {
        osRelease = readSmallFile("/usr/lib/os-release");
    }
    return versionReplyText(release, osRelease);
}

} // namespace tavlo
