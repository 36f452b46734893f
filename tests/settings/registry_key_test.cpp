/*
 * Checks a settings key against real INI files in temporary folders. A test either plants raw
 * bytes in the file or lets the key write values, then looks at the result through the key,
 * through a separate QSettings or as plain bytes. Keys mostly live in an inner block, so that they
 * are gone before the file is inspected. The tests pin down which reads store their default, which
 * texts count as numbers, how awkward strings and lists survive the INI format, and what happens
 * when the file is damaged or cannot be created.
 */
#include "settings/registry_key.h"

#include "platform/app_paths.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <optional>

namespace tavlo {
namespace {

// Only builds a path: neither the Tavlo folder nor the file is made here, so a key opened on it
// starts from nothing. Tests that need content call writeRaw first.
QString freshFile()
{
    return test::makeTempDir(QStringLiteral("key")) + QStringLiteral("/Tavlo/Tavlo.conf");
}

// Replaces the whole file, making its folder first. A failed ASSERT_TRUE returns from this helper
// alone; the calling test goes on.
void writeRaw(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A file that cannot be opened gives the same empty array as an empty one.
QByteArray readRaw(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// What another reader of the file sees for `name`.
QVariant storedValue(const QString& path, const QString& name)
{
    QSettings settings(path, QSettings::IniFormat);
    // A missing name gives an invalid QVariant, while a stored empty text gives a valid one; tests
    // use isValid() to tell the two apart.
    return settings.value(name);
}

TEST(RegistryKey, DefaultFileFollowsXdgConfigHome)
{
    // Relies on the test environment setting XDG_CONFIG_HOME: unset, it would read as empty and
    // the expected path would become /Tavlo/Tavlo.conf at the root.
    const QString expected =
        QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Tavlo/Tavlo.conf");
    EXPECT_EQ(paths::settingsFile(), expected);
    RegistryKey key;
    EXPECT_TRUE(key.isOpen());
    EXPECT_EQ(QFileInfo(key.filePath()).absoluteFilePath(), QFileInfo(expected).absoluteFilePath());
}

TEST(RegistryKey, MissingDwordIsCreatedWithItsDefault)
{
    const QString path = freshFile();
    {
        RegistryKey key(path);
        ASSERT_TRUE(key.isOpen());
        EXPECT_EQ(key.readDword(u"IDPort", 113), 113u);
        // The first read stored 113, so a different default must no longer matter.
        EXPECT_EQ(key.readDword(u"IDPort", 999), 113u) << "the stored value wins";
    }
    EXPECT_EQ(storedValue(path, QStringLiteral("IDPort")).toString(), QStringLiteral("113"));
}

TEST(RegistryKey, DefaultOf57072IsNotWritten)
{
    const QString path = freshFile();
    {
        RegistryKey key(path);
        EXPECT_EQ(key.readDword(u"Special", RegistryKey::UnwrittenDefault), 57072u);
        EXPECT_FALSE(key.contains(u"Special"));
        // The direct neighbour of the special default is stored as usual, which shows that the
        // exact value counts and not a threshold.
        EXPECT_EQ(key.readDword(u"Other", 57071), 57071u);
    }
    EXPECT_FALSE(storedValue(path, QStringLiteral("Special")).isValid());
    EXPECT_TRUE(storedValue(path, QStringLiteral("Other")).isValid());
}

TEST(RegistryKey, DwordTextsThatReadAsNumbers)
{
    // Signed texts wrap modulo 2^32: -1 becomes 4294967295 and -2147483648 becomes 2147483648.
    // 65558 comes back whole, so cutting a port to 16 bits is not this layer's job.
    struct Case {
        const char* stored;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"0", 0},
        {"7", 7},
        {"4294967295", 0xFFFFFFFFu},
        {"-1", 0xFFFFFFFFu}, // a value written as signed
        {"-2147483648", 0x80000000u},
        {"65558", 65558},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const QString path = freshFile();
        writeRaw(path, QByteArray("[General]\nv=") + c.stored + "\n");
        {
            RegistryKey key(path);
            // The default 12 is none of the expected values, so falling back to it would show as a
            // failure.
            EXPECT_EQ(key.readDword(u"v", 12), c.expected);
        }
        // Compares the text and not the number: "-1" must stay "-1" and not turn into 4294967295.
        EXPECT_EQ(storedValue(path, QStringLiteral("v")).toString(), QString::fromLatin1(c.stored))
            << "a readable value must not be rewritten";
    }
}

TEST(RegistryKey, UnreadableDwordIsOverwrittenWithTheDefault)
{
    // 4294967296 is one above the largest 32-bit value and -2147483649 one below the smallest
    // signed one. Hex, a leading plus and trailing letters are refused as well. The last two
    // differ for QSettings: the quoted text is one string, the unquoted one a list of two.
    const char* stored[] = {"abc",  "",   "4294967296", "-2147483649", "1.5",
                            "0x10", "+5", "5x",         "\"1, 2\"",    "1, 2"};
    for (const char* text : stored) {
        SCOPED_TRACE(text);
        const QString path = freshFile();
        writeRaw(path, QByteArray("[General]\nv=") + text + "\n");
        {
            RegistryKey key(path);
            EXPECT_EQ(key.readDword(u"v", 42), 42u);
        }
        // The bad text is gone from the file too, so the next reader gets 42 whatever default it
        // passes.
        EXPECT_EQ(storedValue(path, QStringLiteral("v")).toString(), QStringLiteral("42"));
    }
}

TEST(RegistryKey, MissingStringIsCreatedWithItsDefault)
{
    const QString path = freshFile();
    {
        RegistryKey key(path);
        EXPECT_EQ(key.readString(u"Nick", QStringLiteral("tavlo")), QStringLiteral("tavlo"));
        EXPECT_EQ(key.readString(u"Nick", QStringLiteral("other")), QStringLiteral("tavlo"));
        EXPECT_EQ(key.readString(u"Empty", QString()), QString());
    }
    EXPECT_EQ(storedValue(path, QStringLiteral("Nick")).toString(), QStringLiteral("tavlo"));
    // An empty default is also stored; isValid() separates that from a name that was not written.
    EXPECT_TRUE(storedValue(path, QStringLiteral("Empty")).isValid());
}

TEST(RegistryKey, StringsRoundTripExactly)
{
    // Texts that clash with INI syntax: an unquoted comma makes a list, a leading @ marks a typed
    // value, a semicolon starts a comment, and outer spaces are dropped unless quoted.
    const QString texts[] = {
        QStringLiteral("a, b"),          QStringLiteral("\"quoted\""),
        QStringLiteral("@at"),           QStringLiteral("back\\slash"),
        QStringLiteral(" spaced "),      QStringLiteral("ünïcødé 🎉"),
        QStringLiteral("semi;colon=eq"), QStringLiteral("line\r\nnext"),
        QStringLiteral("#hash"),         QStringLiteral("123"),
    };
    const QString path = freshFile();
    {
        RegistryKey key(path);
        int i = 0;
        for (const QString& text : texts) {
            EXPECT_TRUE(key.writeString(QStringLiteral("s%1").arg(i++), text));
        }
    }
    // A new key reads the texts back, after the writing one has been destroyed.
    RegistryKey key(path);
    int i = 0;
    for (const QString& text : texts) {
        SCOPED_TRACE(i);
        EXPECT_EQ(key.readString(QStringLiteral("s%1").arg(i++), QStringLiteral("default")), text);
    }
}

TEST(RegistryKey, StringIsReadUpToItsFirstNul)
{
    const QString path = freshFile();
    RegistryKey key(path);
    // Five characters go in and two come out: the text ends at the NUL, as a C string would.
    key.writeString(u"s", QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"));
    EXPECT_EQ(key.readString(u"s", QString()), QStringLiteral("ab"));
}

TEST(RegistryKey, HandEditedTextWithCommasReadsWhole)
{
    const QString path = freshFile();
    // To QSettings the unquoted comma makes this a list of "John" and "Smith"; the key has to
    // return one text with the comma and space in place.
    writeRaw(path, "[General]\nFullName=John, Smith\n");
    RegistryKey key(path);
    EXPECT_EQ(key.readString(u"FullName", QString()), QStringLiteral("John, Smith"));
}

TEST(RegistryKey, EveryValueLivesAtTheTopLevel)
{
    const QString path = freshFile();
    {
        RegistryKey key(path);
        key.writeString(u"Nick", QStringLiteral("me"));
        key.writeDword(u"aserv", 3);
    }
    QSettings settings(path, QSettings::IniFormat);
    // QSettings writes keys without a group under [General] and reports no group for them when
    // reading, so an empty group list and a file starting with [General] agree.
    EXPECT_TRUE(settings.childGroups().isEmpty());
    EXPECT_EQ(settings.childKeys(), (QStringList{QStringLiteral("Nick"), QStringLiteral("aserv")}));
    EXPECT_TRUE(readRaw(path).startsWith("[General]"));
}

TEST(RegistryKey, MultiStringsRoundTrip)
{
    // A list of one and an entry holding a comma are where a list and a single text are easiest to
    // confuse; the other entries repeat the quoting hazards of plain strings.
    const QStringList lists[] = {
        {QStringLiteral("/join #one")},
        {QStringLiteral("a"), QStringLiteral("b")},
        {QStringLiteral("with, comma"), QStringLiteral("@at"), QStringLiteral("\"q\""),
         QStringLiteral("ünï"), QStringLiteral("/msg nick hi there")},
    };
    const QString path = freshFile();
    int i = 0;
    for (const QStringList& list : lists) {
        SCOPED_TRACE(i);
        const QString name = QStringLiteral("m%1").arg(i++);
        {
            RegistryKey key(path);
            EXPECT_TRUE(key.writeMultiString(name, list));
        }
        RegistryKey key(path);
        EXPECT_EQ(key.readMultiString(name), list);
    }
}

TEST(RegistryKey, EmptyOrMissingMultiStringIsAnEmptyList)
{
    const QString path = freshFile();
    {
        RegistryKey key(path);
        EXPECT_TRUE(key.readMultiString(u"macros").isEmpty());
        EXPECT_FALSE(key.contains(u"macros")) << "reading a list creates nothing";
        // A list stored empty must read like a missing one, not as a list with one empty text.
        key.writeMultiString(u"emptied", {});
    }
    RegistryKey key(path);
    EXPECT_TRUE(key.readMultiString(u"emptied").isEmpty());
}

TEST(RegistryKey, KeyThatCannotBeOpenedReturnsDefaultsAndWritesNothing)
{
    // A regular file where the folder should be: nothing can be created there, even as root.
    const QString folder = test::makeTempDir(QStringLiteral("key"));
    writeRaw(folder + QStringLiteral("/Tavlo"), "not a folder");
    const QString path = folder + QStringLiteral("/Tavlo/Tavlo.conf");
    RegistryKey key(path);
    EXPECT_FALSE(key.isOpen());
    // On an unopened key, reads hand back the caller's default or an empty list and writes return
    // false, so a caller sees failure only through isOpen() or a write's result.
    EXPECT_EQ(key.readDword(u"IDPort", 113), 113u);
    EXPECT_EQ(key.readString(u"Nick", QStringLiteral("tavlo")), QStringLiteral("tavlo"));
    EXPECT_TRUE(key.readMultiString(u"macros").isEmpty());
    EXPECT_FALSE(key.writeDword(u"IDPort", 1));
    EXPECT_FALSE(key.writeString(u"Nick", QStringLiteral("x")));
    EXPECT_FALSE(key.writeMultiString(u"macros", {QStringLiteral("x")}));
    EXPECT_FALSE(key.sync());
    EXPECT_EQ(readRaw(folder + QStringLiteral("/Tavlo")), QByteArray("not a folder"));
}

TEST(RegistryKey, FolderInThePlaceOfTheFileIsSetAsideAsAnUnreadableFile)
{
    // It used to leave the key unopened without a word; now it goes as an unparsable file
    // goes: kept under the set-aside name, and a new file takes the settings.
    const QString path = freshFile();
    // The subfolder serves as a marker: finding it under the new name proves that the folder was
    // moved with its content and not recreated.
    QDir().mkpath(path + QStringLiteral("/inside"));
    testing::internal::CaptureStderr();
    RegistryKey key(path);
    // Capture has to end before the checks, so that their own failure messages are not swallowed.
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(key.isOpen());
    EXPECT_EQ(key.setAsidePath(), path + QStringLiteral(".unreadable"));
    EXPECT_TRUE(QFileInfo(key.setAsidePath() + QStringLiteral("/inside")).isDir());
    EXPECT_NE(said.find("is not a plain file"), std::string::npos) << said;
    EXPECT_EQ(key.readDword(u"x", 5), 5u);
    EXPECT_TRUE(key.sync());
    EXPECT_TRUE(QFileInfo(path).isFile());
}

TEST(RegistryKey, PeeksReadWithoutCreatingAnything)
{
    const QString path = freshFile();
    const QByteArray text("[General]\nn=7\nbad=x\ns=text\nlist=a, b\n");
    writeRaw(path, text);
    {
        RegistryKey key(path);
        EXPECT_EQ(key.peekDword(u"n"), std::optional<std::uint32_t>(7));
        // readDword would overwrite this unreadable value with its default; a peek reports nothing
        // and leaves it.
        EXPECT_EQ(key.peekDword(u"bad"), std::nullopt);
        EXPECT_EQ(key.peekDword(u"missing"), std::nullopt);
        EXPECT_EQ(key.peekString(u"s"), std::optional<QString>(QStringLiteral("text")));
        EXPECT_EQ(key.peekString(u"list"), std::optional<QString>(QStringLiteral("a, b")));
        EXPECT_EQ(key.peekString(u"missing"), std::nullopt);
        EXPECT_FALSE(key.contains(u"missing"));
    }
    // Byte for byte the same after the key is destroyed, so closing it did not rewrite the file
    // either.
    EXPECT_EQ(readRaw(path), text);
    RegistryKey closed(test::makeTempDir(QStringLiteral("key")) + QStringLiteral("/Tavlo"));
    EXPECT_EQ(closed.peekString(u"s"), std::nullopt);
}

TEST(RegistryKey, UnparsableFileIsMovedAsideBeforeAnythingIsWritten)
{
    const QString path = freshFile();
    // Bytes that are no INI text: a section without its closing bracket and lines without an
    // equals sign.
    const QByteArray damaged("\x7f\x45\x4c\x46 binary\n[x\n\x01\x02 no equals\n");
    writeRaw(path, damaged);
    testing::internal::CaptureStderr();
    {
        RegistryKey key(path);
        ASSERT_TRUE(key.isOpen());
        EXPECT_EQ(key.setAsidePath(), path + QStringLiteral(".unreadable"));
        EXPECT_EQ(key.readDword(u"IDPort", 113), 113u);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readRaw(path + QStringLiteral(".unreadable")), damaged);
    EXPECT_EQ(storedValue(path, QStringLiteral("IDPort")).toString(), QStringLiteral("113"));
    // Opening the replacement file reports nothing set aside, so the move is announced once and
    // not at each later opening.
    RegistryKey good(path);
    EXPECT_TRUE(good.setAsidePath().isEmpty());
}

TEST(RegistryKey, TwoKeysOnTheSameFileKeepEachOthersValues)
{
    // The traffic totals are written through their own key while the settings use another.
    const QString path = freshFile();
    RegistryKey settings(path);
    RegistryKey traffic(path);
    settings.writeString(u"Nick", QStringLiteral("me"));
    traffic.writeDword(u"send", 1234);
    // Both keys were opened before either wrote. The second sync must merge its value into the
    // file and not put back the state it knew at opening, which had no "send".
    EXPECT_TRUE(traffic.sync());
    EXPECT_TRUE(settings.sync());
    RegistryKey reader(path);
    EXPECT_EQ(reader.readString(u"Nick", QString()), QStringLiteral("me"));
    EXPECT_EQ(reader.readDword(u"send", 0), 1234u);
}

} // namespace
} // namespace tavlo
