/*
 * Checks how a version reply is built from two raw strings, a kernel release and the contents of
 * an os-release file. The first test covers the joined text; the two table tests then take the
 * parsers one at a time, parseKernelRelease for the numbers and osPrettyName for the name in
 * brackets. The last test asks the running system, whose kernel and name are not known beforehand,
 * so it checks only the fixed frame of the text.
 */
#include "presentation/version_reply.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

// NAME and PRETTY_NAME differ here on purpose of the lookup: a match on the bare ending "NAME="
// could give the name without its version.
constexpr auto DebianOsRelease = u"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                 u"NAME=\"Debian GNU/Linux\"\n"
                                 u"VERSION_ID=\"12\"\n"
                                 u"ID=debian\n"
                                 u"HOME_URL=\"https://www.debian.org/\"\n";

TEST(VersionReply, CatalogueTextWithKernelAndOsName)
{
    EXPECT_EQ(versionReplyText(u"6.1.0-18-amd64", DebianOsRelease),
              QStringLiteral("Tavlo for Windows Mobile, running on Windows CE 6.1 "
                             "(Debian GNU/Linux 12 (bookworm))"));
}

struct KernelCase {
    const char16_t* release;
    int major;
    int minor;
};

TEST(VersionReply, KernelReleaseMajorAndMinor)
{
    // A part that is missing or has no digits counts as 0, so "4." gives 4 and 0. A major number
    // too big for an int is held at 2147483647, and the minor number after it is still read as 3.
    const KernelCase cases[] = {
        {u"6.1.0-18-amd64", 6, 1},
        {u"5.15.153.1-microsoft-standard-WSL2", 5, 15},
        {u"6.8", 6, 8},
        {u"4", 4, 0},
        {u"4.", 4, 0},
        {u"", 0, 0},
        {u"custom", 0, 0},
        {u"99999999999999999999.3", 2147483647, 3},
    };
    for (const KernelCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.release).toStdString());
        const KernelVersion version = parseKernelRelease(c.release);
        EXPECT_EQ(version.major, c.major);
        EXPECT_EQ(version.minor, c.minor);
    }
}

struct OsCase {
    const char* name;
    const char16_t* osRelease;
    const char16_t* expected;
};

TEST(VersionReply, PrettyNameOfOsRelease)
{
    // Without a usable name the result is "Linux". A carriage return ends a message in IRC, so it
    // is dropped along with \x01 and the rest of the name stays on one line.
    const OsCase cases[] = {
        {"Debian", DebianOsRelease, u"Debian GNU/Linux 12 (bookworm)"},
        {"no file", u"", u"Linux"},
        {"no PRETTY_NAME", u"NAME=Foo\nID=foo\n", u"Linux"},
        {"empty PRETTY_NAME", u"PRETTY_NAME=\"\"\n", u"Linux"},
        {"bare word", u"PRETTY_NAME=Arch\n", u"Arch"},
        {"single quotes", u"PRETTY_NAME='Fedora Linux 40 (Workstation Edition)'",
         u"Fedora Linux 40 (Workstation Edition)"},
        {"escapes inside double quotes", u"PRETTY_NAME=\"A \\\"quoted\\\" \\$name\"",
         u"A \"quoted\" $name"},
        {"CR LF line ends", u"ID=x\r\nPRETTY_NAME=\"Alpine Linux v3.20\"\r\n",
         u"Alpine Linux v3.20"},
        {"comment and indented key", u"# PRETTY_NAME=no\n  PRETTY_NAME=\"Yes\"\n", u"Yes"},
        {"not a PRETTY_NAME prefix", u"PRETTY_NAME_X=\"no\"\n", u"Linux"},
        {"the last assignment holds", u"PRETTY_NAME=one\nPRETTY_NAME=two\n", u"two"},
        {"control characters dropped", u"PRETTY_NAME=\"evil\rPRIVMSG #x :hi\x01\"",
         u"evilPRIVMSG #x :hi"},
        {"unterminated quote", u"PRETTY_NAME=\"Open", u"Open"},
    };
    for (const OsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(osPrettyName(c.osRelease), QString::fromUtf16(c.expected));
    }
}

TEST(VersionReply, RunningSystemGivesTheCatalogueFormFilledIn)
{
    const QString text = systemVersionReplyText();
    EXPECT_TRUE(text.startsWith(u"Tavlo for Windows Mobile, running on Windows CE "))
        << text.toStdString();
    // A percent sign left in the text would be a place marker that was not filled in.
    EXPECT_FALSE(text.contains(u'%'));
    EXPECT_TRUE(text.endsWith(u')'));
    for (const QChar c : text) {
        EXPECT_GE(c.unicode(), 0x20);
    }
}

} // namespace
} // namespace tavlo
