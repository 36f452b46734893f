/*
 * Tests how the settings travel between memory and disk: loading from a key and a secret store,
 * correcting what was read, saving, and copying the active server entry for a connection. The
 * fixture gives a test its own settings file and key file, and its load and save open both anew,
 * as a separate start of the program would. Many tests plant raw text, load it, compare memory
 * with the file, then save and compare again, since some corrections reach the file only at the
 * save. Others cover password protection, damaged files, a leftover lock, and the stored policies
 * that turn a plain connection into a TLS one.
 */
#include "settings/settings.h"

#include "platform/app_paths.h"
#include "platform/codepage.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "support/test_env.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>

#include <set>
#include <sys/stat.h>

namespace tavlo {
namespace {

// Passwords are compared with EXPECT_TRUE(a == b) so that a failure never prints one.

/// A settings file and a key file of its own for each test.
class SettingsFile : public ::testing::Test {
protected:
    // Only computes paths and creates neither file. Table tests call it again for each case, so
    // that a case does not see the file or key of the one before.
    void SetUp() override
    {
        folder = test::makeTempDir(QStringLiteral("settings"));
        path = folder + QStringLiteral("/config/Tavlo/Tavlo.conf");
        keyFile = folder + QStringLiteral("/data/Tavlo/secret.key");
    }

    // Replaces the whole file and makes its folder first, since SetUp does not. A failed assertion
    // in here ends the helper, not the calling test.
    void writeRaw(const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // A file that cannot be opened reads as empty, just like one without content.
    QByteArray readRaw() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /// A value as another reader of the file sees it.
    QString stored(const QString& name) const
    {
        QSettings settings(path, QSettings::IniFormat);
        return settings.value(name).toString();
    }

    // Changes one value behind the back of Settings; the destructor of the local QSettings writes
    // it out before this returns.
    void setStored(const QString& name, const QString& value)
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(name, value);
    }

    // The key and the secret store last for this one call, so whatever the load created is on disk
    // when the test looks, and nothing cached in them reaches the next load.
    bool load(Settings& s)
    {
        RegistryKey key(path);
        SecretStore secrets(keyFile);
        return s.load(key, secrets);
    }

    // Opens the file afresh, so damage done since the last load is noticed here. The settings are
    // const: corrections happen at a load, not at a save.
    bool save(const Settings& s)
    {
        RegistryKey key(path);
        SecretStore secrets(keyFile);
        return s.save(key, secrets);
    }

    QString folder;
    // The settings file and the key file sit in separate folders below `folder`, so a test can
    // block or remove one and leave the other usable.
    QString path;
    QString keyFile;
};

// The index is not checked; callers pass 0 to ServerCount - 1.
QString hostOf(int i)
{
    return QString::fromLatin1(BuiltInHosts[static_cast<std::size_t>(i)]);
}

TEST_F(SettingsFile, FirstStartStoresEveryValueWithItsDefault)
{
    Settings s;
    ASSERT_TRUE(load(s));

    struct Expected {
        QString name;
        QString value;
    };
    // Values are given as the text in the file, with switches as 0 or 1. AltNick is drawn at
    // random, so its expected value comes from the loaded settings.
    std::vector<Expected> table = {
        {"FullName", "tavlo_username"},
        {"Email", "user@example.com"},
        {"Nick", "tavlo"},
        {"AltNick", s.AltNick},
        {"User", "tavlo_user"},
        {"ByeMsg", ""},
        {"ff", "0"},
        {"FontFace", ""},
        {"fs", "0"},
        {"Theme", "0"},
        {"TouchSizes", "0"},
        {"NewMsgSound", "0"},
        {"PvtMsgSound", "0"},
        {"Vibrate", "0"},
        {"PvtVibrate", "0"},
        {"PvtBalloon", "0"},
        {"MOTD", "0"},
        {"PreventSuspend", "0"},
        {"SndFile", ""},
        {"PvtSndFile", ""},
        {"Logging", "0"},
        {"LogPath", ""},
        {"UserID", "tavlo_user"},
        {"UNIX", "UNIX"},
        {"IDPort", "113"},
        {"Identd", "0"},
        {"aserv", "0"},
        {"AutoConnect", "0"},
        {"SendPace", "2000"},
        {"Highlights", ""},
        {"TimeStampFormat", "HH:mm"},
        {"HighlightSound", "0"},
        {"HighlightBalloon", "0"},
        {"NickColours", "1"},
        {"TypingNotices", "1"},
        {"StsPolicies", ""},
    };
    for (int i = 0; i < ServerCount; ++i) {
        const QString n = QString::number(i);
        table.push_back({"Server" + n, hostOf(i)});
        table.push_back({"pwd" + n, ""});
        // The built-in hosts start on TLS where their network takes it.
        const bool tls = BuiltInHostsTakeTls[static_cast<std::size_t>(i)];
        table.push_back({"Port" + n, tls ? "6697" : "6667"});
        table.push_back({"CodePage" + n, "65001"});
        table.push_back({"FallbackCodePage" + n, "1252"});
        table.push_back({"SSL" + n, tls ? "1" : "0"});
        table.push_back({"jcmd" + n, ""});
        table.push_back({"SASL" + n, "0"});
        table.push_back({"SASLUser" + n, ""});
        table.push_back({"SASLPwd" + n, ""});
        table.push_back({"ClientCert" + n, ""});
        table.push_back({"SASLRequired" + n, "0"});
        table.push_back({"SASLNoTLS" + n, "0"});
    }

    QSettings file(path, QSettings::IniFormat);
    // Starts with all names in the file and loses each one the table accounts for. What remains
    // was written without being expected, so a new setting must be added to the table.
    std::set<QString> keys;
    for (const QString& k : file.allKeys()) {
        keys.insert(k);
    }
    for (const Expected& e : table) {
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_TRUE(file.contains(e.name));
        EXPECT_EQ(file.value(e.name).toString(), e.value);
        keys.erase(e.name);
    }
    // The message is evaluated only when the check fails, which means the set is not empty;
    // begin() is therefore not dereferenced on an empty set.
    EXPECT_TRUE(keys.empty()) << "unexpected value " << keys.begin()->toStdString();
    EXPECT_TRUE(file.childGroups().isEmpty());

    // In memory, the empty sound files and log folder have their computed values.
    EXPECT_EQ(s.SndFile, QStringLiteral("message.wav"));
    EXPECT_EQ(s.PvtSndFile, QStringLiteral("message.wav"));
    EXPECT_EQ(s.LogPath, Settings::defaultLogPath());
    EXPECT_EQ(Settings::defaultLogPath(),
              QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Tavlo/Logs"));
    // absolutePath() of .../Tavlo/Logs is .../Tavlo. Only that parent is required to exist; the
    // Logs folder itself is not checked.
    EXPECT_TRUE(QFileInfo(QFileInfo(Settings::defaultLogPath()).absolutePath()).isDir())
        << "the log folder's parent must exist";
}

TEST_F(SettingsFile, SaveThenLoadGivesEveryValueBack)
{
    // Values mostly differ from their defaults, so a field left out of save or load comes back
    // with the wrong value.
    Settings out;
    out.FullName = QStringLiteral("Full, Name");
    out.Email = QStringLiteral("me@example.org");
    out.Nick = QStringLiteral("nick");
    out.AltNick = QStringLiteral("alt");
    out.User = QStringLiteral("user");
    out.ByeMsg = QStringLiteral("bye \"all\"");
    out.ff = 2;
    out.fs = 1;
    out.NewMsgSound = true;
    out.PvtMsgSound = true;
    out.Vibrate = true;
    out.PvtVibrate = true;
    out.PvtBalloon = true;
    out.MOTD = true;
    out.PreventSuspend = true;
    out.SndFile = QStringLiteral("/sounds/a.wav");
    out.PvtSndFile = QStringLiteral("/sounds/b.wav");
    out.Logging = true;
    out.LogPath = QStringLiteral("/tmp/logs here");
    out.UserID = QStringLiteral("uid");
    out.UNIX = QStringLiteral("OTHER");
    out.IDPort = 1113;
    out.Identd = true;
    for (int i = 0; i < ServerCount; ++i) {
        ServerEntry& e = out.servers[static_cast<std::size_t>(i)];
        e.Server = QStringLiteral("host%1.test").arg(i);
        // Odd entries get a password with a non-ASCII letter and even ones none, covering the
        // protected and the empty form in one save.
        e.pwd = i % 2 ? QStringLiteral("pässword %1").arg(i) : QString();
        e.Port = static_cast<std::uint16_t>(7000 + i);
        // With five entries the offsets 1 and 6 pick table rows 1 to 5 and 6 to 10, so an entry's
        // two code pages come from different rows and a mix-up would show.
        e.CodePage = codepage::TableCodePages[static_cast<std::size_t>(i + 1)];
        e.FallbackCodePage = codepage::TableCodePages[static_cast<std::size_t>(i + 6)];
        e.SSL = i % 2 == 0;
        // The line break inside the command must survive as part of one value and not end the line
        // in the file.
        e.jcmd = QStringLiteral("/join #c%1\r\n/msg x y").arg(i);
    }
    out.aserv = 3;
    out.Highlights = QStringLiteral("release, tavlo-dev");
    out.TimeStampFormat = QStringLiteral("HH:mm:ss");
    out.HighlightSound = true;
    out.HighlightBalloon = true;
    // These two are on by default, so off is the value that proves they were stored.
    out.NickColours = false;
    out.TypingNotices = false;
    ASSERT_TRUE(save(out));

    Settings in;
    ASSERT_TRUE(load(in));
    EXPECT_EQ(in.FullName, out.FullName);
    EXPECT_EQ(in.Email, out.Email);
    EXPECT_EQ(in.Nick, out.Nick);
    EXPECT_EQ(in.AltNick, out.AltNick);
    EXPECT_EQ(in.User, out.User);
    EXPECT_EQ(in.ByeMsg, out.ByeMsg);
    EXPECT_EQ(in.ff, 2u);
    EXPECT_EQ(in.fs, 1u);
    // Pointers to members let one loop check the switches set to true above. A new switch that is
    // off by default belongs in both places.
    const bool Settings::*switches[] = {
        &Settings::NewMsgSound,    &Settings::PvtMsgSound,     &Settings::Vibrate,
        &Settings::PvtVibrate,     &Settings::PvtBalloon,      &Settings::MOTD,
        &Settings::Logging,        &Settings::PreventSuspend,  &Settings::Identd,
        &Settings::HighlightSound, &Settings::HighlightBalloon};
    for (auto field : switches) {
        EXPECT_TRUE(in.*field);
    }
    EXPECT_EQ(in.SndFile, out.SndFile);
    EXPECT_EQ(in.PvtSndFile, out.PvtSndFile);
    EXPECT_EQ(in.LogPath, out.LogPath);
    EXPECT_EQ(in.UserID, out.UserID);
    EXPECT_EQ(in.UNIX, out.UNIX);
    EXPECT_EQ(in.IDPort, 1113u);
    for (int i = 0; i < ServerCount; ++i) {
        SCOPED_TRACE(i);
        const ServerEntry& a = in.servers[static_cast<std::size_t>(i)];
        const ServerEntry& b = out.servers[static_cast<std::size_t>(i)];
        EXPECT_EQ(a.Server, b.Server);
        EXPECT_TRUE(a.pwd == b.pwd);
        EXPECT_EQ(a.Port, b.Port);
        EXPECT_EQ(a.CodePage, b.CodePage);
        EXPECT_EQ(a.FallbackCodePage, b.FallbackCodePage);
        EXPECT_EQ(a.SSL, b.SSL);
        EXPECT_EQ(a.jcmd, b.jcmd);
    }
    EXPECT_EQ(in.aserv, 3u);
    // Compares addresses: the active server is the entry in the list itself, not a copy.
    EXPECT_EQ(&in.activeServer(), &in.servers[3]);
    EXPECT_EQ(in.Highlights, out.Highlights);
    EXPECT_EQ(in.TimeStampFormat, out.TimeStampFormat);
    EXPECT_FALSE(in.NickColours);
    EXPECT_FALSE(in.TypingNotices);
}

TEST_F(SettingsFile, OutOfRangeFontAndServerIndexesLoadAsZero)
{
    struct Case {
        const char* name;
        const char* value;
        std::uint32_t expected;
        // The member to inspect, so that one loop can serve several settings.
        std::uint32_t Settings::*field;
    };
    // Values on both sides of the limits. -1 is read as 4294967295 and so fails the same way as a
    // number that is too large. Server index 4 is the last valid one, and 5 falls back to 0.
    const Case cases[] = {
        {"ff", "3", 0, &Settings::ff},
        {"ff", "-1", 0, &Settings::ff},
        {"ff", "2", 2, &Settings::ff},
        {"fs", "3", 0, &Settings::fs},
        {"fs", "-1", 0, &Settings::fs},
        {"fs", "1", 1, &Settings::fs},
        {"Theme", "3", 0, &Settings::Theme},
        {"Theme", "2", 2, &Settings::Theme},
        {"TouchSizes", "3", 0, &Settings::TouchSizes},
        {"TouchSizes", "1", 1, &Settings::TouchSizes},
        {"aserv", "5", 0, &Settings::aserv},
        {"aserv", "-1", 0, &Settings::aserv},
        {"aserv", "4", 4, &Settings::aserv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Gives this case a new folder; otherwise the values saved by the previous case would be
        // loaded along with it.
        SetUp();
        writeRaw(QByteArray("[General]\n") + c.name + "=" + c.value + "\n");
        Settings s;
        ASSERT_TRUE(load(s));
        EXPECT_EQ(s.*c.field, c.expected);
        // Corrected in memory; the file keeps its value until the next save.
        EXPECT_EQ(stored(QString::fromLatin1(c.name)), QString::fromLatin1(c.value));
        // The save is what carries the corrected number to the file: a stored ff=3 loads as 0,
        // stays 3 on disk and becomes 0 here.
        ASSERT_TRUE(save(s));
        EXPECT_EQ(stored(QString::fromLatin1(c.name)), QString::number(c.expected));
    }
}

TEST_F(SettingsFile, EntryWithoutHostKeepsItsBuiltInValues)
{
    writeRaw("[General]\nServer2=\npwd2=secret\nPort2=1234\nCodePage2=1251\nSSL2=1\n"
             "jcmd2=/join #x\nServer3=my.host\nPort3=7000\n");
    Settings s;
    ASSERT_TRUE(load(s));
    const ServerEntry& e = s.servers[2];
    // No aserv is stored, so entry 0 is active and entry 2 is merely listed. Its empty host brings
    // back the whole built-in entry; port 1234, page 1251 and the rest of the stored values are
    // ignored together.
    EXPECT_EQ(e.Server, hostOf(2));
    EXPECT_TRUE(e.pwd.isEmpty());
    EXPECT_EQ(e.Port, 6667);
    EXPECT_EQ(e.CodePage, codepage::Utf8);
    EXPECT_EQ(e.FallbackCodePage, 1252u);
    EXPECT_FALSE(e.SSL);
    EXPECT_TRUE(e.jcmd.isEmpty());
    EXPECT_EQ(s.servers[3].Server, QStringLiteral("my.host"));
    EXPECT_EQ(s.servers[3].Port, 7000);
    // Nothing more of the empty entry was read, so nothing of it was created.
    EXPECT_EQ(stored(QStringLiteral("Server2")), QString());
    EXPECT_EQ(stored(QStringLiteral("Port2")), QStringLiteral("1234"));
}

// The ways in which an active entry can lack a host. Names are case-sensitive, so server0 is not
// Server0. A host that starts with NUL reads as empty, because texts end at the first NUL. In the
// last case aserv=2 makes entry 2 active, and the host of entry 0 does not help it.
TEST_F(SettingsFile, ActiveEntryWithoutHostNamesNoServerAndKeepsItsPasswordUnread)
{
    // A built-in host in its place would get the password (and the nick) of the file.
    const struct {
        const char* name;
        QByteArray file;
        int entry;
    } cases[] = {
        {"misspelled", "[General]\nserver0=my.host\npwd0=secret\n", 0},
        {"missing", "[General]\nNick=me\npwd0=secret\n", 0},
        {"empty", "[General]\nServer0=\npwd0=secret\n", 0},
        {"NUL first", "[General]\nServer0=\\0my.host\npwd0=secret\n", 0},
        {"other entry", "[General]\naserv=2\nServer0=h\npwd2=secret\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        writeRaw(c.file);
        Settings s;
        ASSERT_TRUE(load(s));
        // Entry 0 must not step in for an active entry without a host; the index stays where the
        // file put it.
        EXPECT_EQ(&s.activeServer(), &s.servers[static_cast<std::size_t>(c.entry)]);
        EXPECT_TRUE(s.activeServer().Server.isEmpty());
        EXPECT_FALSE(s.activeEntryNamesServer());
        EXPECT_TRUE(s.activeServer().pwd.isEmpty());
        // An empty host in the copy tells the connecting side that there is no server to connect
        // to.
        EXPECT_EQ(s.connectionSettings().host, QString());
        // Not filled in with a built-in host either.
        EXPECT_FALSE(readRaw().contains(hostOf(c.entry).toLatin1()));
    }
}

TEST_F(SettingsFile, InactiveEntryWithoutHostGetsItsBuiltInHostButNotThePassword)
{
    // Entry 0 has a host and is active by default, which makes entry 3 an inactive one. Its stored
    // port 7000 is dropped along with the password, as both belonged to a host that is not named.
    writeRaw("[General]\nServer0=h\npwd3=secret\nPort3=7000\n");
    Settings s;
    ASSERT_TRUE(load(s));
    EXPECT_EQ(s.servers[3].Server, hostOf(3));
    EXPECT_TRUE(s.servers[3].pwd.isEmpty());
    EXPECT_EQ(s.servers[3].Port, ServerEntry::defaults(3).Port);
    EXPECT_TRUE(s.activeEntryNamesServer());
}

TEST_F(SettingsFile, EntryWithoutHostIgnoresEarlierValuesInMemory)
{
    Settings s;
    // Leftovers from an earlier use of the object. An entry with an empty host has to be reset as
    // a whole, or port 1 and the old password would end up next to the built-in host.
    s.servers[1].Port = 1;
    s.servers[1].pwd = QStringLiteral("p");
    s.servers[1].SSL = !ServerEntry::defaults(1).SSL; // the opposite of the built-in value
    writeRaw("[General]\nServer1=\n");
    ASSERT_TRUE(load(s));
    EXPECT_EQ(s.servers[1].Server, hostOf(1));
    EXPECT_EQ(s.servers[1].Port, ServerEntry::defaults(1).Port);
    EXPECT_TRUE(s.servers[1].pwd.isEmpty());
    EXPECT_EQ(s.servers[1].SSL, ServerEntry::defaults(1).SSL);
}

TEST_F(SettingsFile, PortKeepsItsLow16Bits)
{
    // The number is cut and not refused: 65558 is 65536 + 22 and gives 22, 65536 gives 0, and
    // 4294967295 gives 65535.
    const std::pair<const char*, std::uint16_t> cases[] = {
        {"65558", 22}, {"65536", 0}, {"65535", 65535}, {"4294967295", 65535}, {"6697", 6697}};
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        SetUp();
        // The host is needed: without one the entry's port is not read at all.
        writeRaw(QByteArray("[General]\nServer0=h\nPort0=") + value + "\n");
        Settings s;
        ASSERT_TRUE(load(s));
        EXPECT_EQ(s.servers[0].Port, expected);
    }
}

TEST_F(SettingsFile, ACodePageOutsideTheTableLoadsAsZero)
{
    // 950 and 1250 are real code pages, but not in the table, so they become 0 just like a
    // nonsense number.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"950", 0}, {"1250", 0}, {"4294967295", 0}, {"1251", 1251}, {"932", 932}, {"65001", 65001}};
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        SetUp();
        writeRaw(QByteArray("[General]\nServer0=h\nCodePage0=") + value + "\n");
        Settings s;
        ASSERT_TRUE(load(s));
        EXPECT_EQ(s.servers[0].CodePage, expected);
        // Entry 0 is active here, so the corrected page also has to reach the connection's copy.
        EXPECT_EQ(s.connectionSettings().codePage, expected);
    }
}

TEST_F(SettingsFile, AnEntryWithoutACodePageGetsUtf8AndOneWithAPageKeepsIt)
{
    // Entry 0 was saved before it had a code page; 1 chose the locale's, 2 CP1251.
    writeRaw("[General]\nServer0=a.test\nServer1=b.test\nCodePage1=0\n"
             "Server2=c.test\nCodePage2=1251\n");
    Settings s;
    s.servers[0].CodePage = 1251; // what memory held does not count for a missing key
    ASSERT_TRUE(load(s));
    EXPECT_EQ(s.servers[0].CodePage, codepage::Utf8);
    // A stored 0 is a choice and is kept, while a missing key is filled with 65001. Treating 0 as
    // missing would change what entry 1 sends.
    EXPECT_EQ(s.servers[1].CodePage, 0u);
    EXPECT_EQ(s.servers[2].CodePage, 1251u);
    EXPECT_EQ(stored(QStringLiteral("CodePage0")), QStringLiteral("65001"));
    EXPECT_EQ(stored(QStringLiteral("CodePage1")), QStringLiteral("0"));
    // Holds for all entries, including the ones without a host in the file, which take it from
    // their built-in values.
    for (const ServerEntry& e : s.servers) {
        EXPECT_EQ(e.FallbackCodePage, 1252u);
    }
    EXPECT_EQ(stored(QStringLiteral("FallbackCodePage2")), QStringLiteral("1252"));
}

TEST_F(SettingsFile, AFallbackCodePageThatCannotReadEveryByteLoadsAs1252)
{
    // UTF-8 is what failed, and 0 is UTF-8 on most systems: neither can be the fallback.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"1251", 1251}, {"932", 932},   {"20866", 20866},     {"28597", 28597}, {"65001", 1252},
        {"0", 1252},    {"1250", 1252}, {"4294967295", 1252}, {"abc", 1252},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        SetUp();
        writeRaw(QByteArray("[General]\nServer3=h\nFallbackCodePage3=") + value + "\n");
        Settings s;
        ASSERT_TRUE(load(s));
        EXPECT_EQ(s.servers[3].FallbackCodePage, expected);
        // The connection's copy takes its values from the active entry, so entry 3 must be made
        // active before looking at it.
        s.aserv = 3;
        EXPECT_EQ(s.connectionSettings().fallbackCodePage, expected);
        ASSERT_TRUE(save(s));
        // After the save the file holds the page in use: a stored 65001 has become 1252, while
        // 1251 is unchanged.
        EXPECT_EQ(stored(QStringLiteral("FallbackCodePage3")), QString::number(expected));
    }
}

TEST_F(SettingsFile, UnreadableNumbersAreOverwrittenWithTheirDefault)
{
    // The host keeps entry 0 from being replaced by its built-in values, so the empty port really
    // is read and judged.
    writeRaw("[General]\nff=abc\nIDPort=xyz\nPort0=\nMOTD=1.5\nServer0=h\n");
    Settings s;
    ASSERT_TRUE(load(s));
    EXPECT_EQ(s.ff, 0u);
    EXPECT_EQ(s.IDPort, 113u);
    // The fallback for a stored entry is the plain port 6667, not the 6697 with which the built-in
    // entry 0 starts.
    EXPECT_EQ(s.servers[0].Port, 6667);
    EXPECT_FALSE(s.MOTD);
    EXPECT_EQ(stored(QStringLiteral("ff")), QStringLiteral("0"));
    EXPECT_EQ(stored(QStringLiteral("IDPort")), QStringLiteral("113"));
    EXPECT_EQ(stored(QStringLiteral("Port0")), QStringLiteral("6667"));
    EXPECT_EQ(stored(QStringLiteral("MOTD")), QStringLiteral("0"));
}

TEST_F(SettingsFile, AnyNonZeroSwitchIsOn)
{
    // -1 reads as 4294967295 and is therefore on, as are 7 and 2.
    writeRaw("[General]\nMOTD=7\nLogging=-1\nIdentd=0\nServer0=h\nSSL0=2\n");
    Settings s;
    ASSERT_TRUE(load(s));
    EXPECT_TRUE(s.MOTD);
    EXPECT_TRUE(s.Logging);
    EXPECT_FALSE(s.Identd);
    EXPECT_TRUE(s.servers[0].SSL);
    ASSERT_TRUE(save(s));
    // The save writes a plain 1 in place of the 7, so the original number does not outlive it.
    EXPECT_EQ(stored(QStringLiteral("MOTD")), QStringLiteral("1"));
}

TEST_F(SettingsFile, SwitchesReadAsPeopleWriteThemAndTlsFailsClosed)
{
    // What a hand-edited file may hold. A switch nobody can read keeps its default (off),
    // except the TLS switch, which then counts as on: off would send the password in clear.
    struct Case {
        const char* stored;
        bool on;               // as any switch reads it
        bool tlsOn;            // as SSL%i reads it
        const char* rewritten; // what the load leaves in the file; null: the value as it was
    };
    // Words count in any letter case, and quoted spaces around them are ignored. A near miss such
    // as "truee", a fraction, an empty text or a number beyond 32 bits is unreadable: the ordinary
    // switches then load as off, and the TLS switch as on.
    const Case cases[] = {
        {"1", true, true, nullptr},         {"0", false, false, nullptr},
        {"2", true, true, nullptr},         {"-1", true, true, nullptr},
        {"true", true, true, nullptr},      {"TRUE", true, true, nullptr},
        {"Yes", true, true, nullptr},       {"on", true, true, nullptr},
        {"false", false, false, nullptr},   {"No", false, false, nullptr},
        {"OFF", false, false, nullptr},     {"\" yes \"", true, true, nullptr},
        {"", false, true, "0/1"},           {"maybe", false, true, "0/1"},
        {"1.5", false, true, "0/1"},        {"truee", false, true, "0/1"},
        {"4294967296", false, true, "0/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The same text goes into the TLS switch and two ordinary ones, so a single load shows
        // both rules side by side.
        writeRaw(QByteArray("[General]\nServer0=h\nSSL0=") + c.stored + "\nLogging=" + c.stored +
                 "\nPvtBalloon=" + c.stored + "\n");
        // Taken through QSettings before the load, because the quoted case loses its quotes when
        // read and could not be compared with the raw text.
        const QString before = stored(QStringLiteral("SSL0"));
        Settings s;
        ASSERT_TRUE(load(s));
        EXPECT_EQ(s.servers[0].SSL, c.tlsOn);
        EXPECT_EQ(s.Logging, c.on);
        EXPECT_EQ(s.PvtBalloon, c.on);
        // Only null or not null matters here. For an unreadable text the load itself repairs the
        // file, before any save: TLS to 1, the ordinary switch to 0.
        if (c.rewritten == nullptr) {
            EXPECT_EQ(stored(QStringLiteral("SSL0")), before) << "a readable switch is kept";
        } else {
            EXPECT_EQ(stored(QStringLiteral("SSL0")), QStringLiteral("1"));
            EXPECT_EQ(stored(QStringLiteral("Logging")), QStringLiteral("0"));
        }
        // A save writes what the load understood, never off for a TLS switch that was on.
        ASSERT_TRUE(save(s));
        EXPECT_EQ(stored(QStringLiteral("SSL0")),
                  c.tlsOn ? QStringLiteral("1") : QStringLiteral("0"));
        // Loads what the save wrote, so the decision has to stay the same over a full round.
        Settings again;
        ASSERT_TRUE(load(again));
        EXPECT_EQ(again.servers[0].SSL, c.tlsOn);
    }
}

TEST_F(SettingsFile, MissingTlsSwitchOfANamedServerIsOff)
{
    writeRaw("[General]\nServer2=h\n");
    Settings s;
    ASSERT_TRUE(load(s));
    // Missing is not the same as unreadable: without the key the TLS switch is off and stored as
    // 0, while a text that cannot be read would turn it on.
    EXPECT_FALSE(s.servers[2].SSL);
    EXPECT_EQ(stored(QStringLiteral("SSL2")), QStringLiteral("0"));
}

TEST_F(SettingsFile, UnparsableFileIsSetAsideAndNeverWrittenOver)
{
    // A section without its "]" and a line without "=": QSettings can read neither, and
    // would write what it understood over the rest at the next save.
    const QByteArray damaged("[General\nNick=mine\nServer0=my.host\nthis line has no equals\n");
    writeRaw(damaged);
    testing::internal::CaptureStderr();
    Settings s;
    const bool loaded = load(s);
    // The capture ends before the checks, so their failure messages still reach the terminal. The
    // load's result was kept in a variable for the same reason.
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded) << "the client runs on the built-in settings";
    const QString aside = path + QStringLiteral(".unreadable");
    EXPECT_EQ(s.unreadableFileSetAside, aside);
    // The message must name both the original path and the new one, so the user can find the old
    // content.
    EXPECT_NE(said.find(QFile::encodeName(path).toStdString()), std::string::npos) << said;
    EXPECT_NE(said.find(QFile::encodeName(aside).toStdString()), std::string::npos) << said;
    EXPECT_EQ(s.Nick, QStringLiteral("tavlo"));
    EXPECT_EQ(s.servers[0].Server, hostOf(0));

    // A save after the move goes to the new file. The copy set aside is read again below to show
    // that it was not touched.
    s.Nick = QStringLiteral("changed");
    ASSERT_TRUE(save(s));
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged) << "the user's bytes are kept as they were";
    EXPECT_EQ(stored(QStringLiteral("Nick")), QStringLiteral("changed"));

    // The next start loads the new file and reports nothing.
    Settings next;
    // unreadableFileSetAside is filled by the load that moved the file; with a readable file it
    // stays empty.
    ASSERT_TRUE(load(next));
    EXPECT_EQ(next.Nick, QStringLiteral("changed"));
    EXPECT_TRUE(next.unreadableFileSetAside.isEmpty());

    // A second damaged file never replaces the first copy.
    const QByteArray again("[General]\nno equals here either\n");
    writeRaw(again);
    Settings third;
    testing::internal::CaptureStderr();
    const bool thirdLoaded = load(third);
    said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(thirdLoaded) << said;
    // The name is taken by the first copy, so the second one gets ".2" appended and both remain
    // readable.
    EXPECT_EQ(third.unreadableFileSetAside, aside + QStringLiteral(".2"));
    QFile first(aside);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), damaged);
    QFile second(aside + QStringLiteral(".2"));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), again);
}

TEST_F(SettingsFile, FileDamagedWhileRunningIsSetAsideAtTheNextSave)
{
    writeRaw("[General]\nNick=mine\n");
    Settings s;
    ASSERT_TRUE(load(s));
    EXPECT_EQ(s.Nick, QStringLiteral("mine"));
    // The section without a closing bracket makes the whole file unreadable, even though the Nick
    // line before it is well formed.
    const QByteArray damaged("[General]\nNick=edited by hand\n[broken section\n");
    writeRaw(damaged);
    testing::internal::CaptureStderr();
    // The save opens the file anew, finds it damaged, moves it away and then writes from memory.
    // That is why Nick ends up as "mine" and the hand-made edit survives only in the copy.
    ASSERT_TRUE(save(s));
    testing::internal::GetCapturedStderr();
    QFile kept(path + QStringLiteral(".unreadable"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_EQ(stored(QStringLiteral("Nick")), QStringLiteral("mine"));
}

TEST_F(SettingsFile, StoredSoundFilesAndLogPathAreKept)
{
    // Each sound file gets its default on its own: an empty PvtSndFile becomes message.wav and
    // does not borrow /a.wav.
    writeRaw("[General]\nSndFile=/a.wav\nPvtSndFile=\nLogPath=/var/tmp/mylogs\n");
    Settings s;
    ASSERT_TRUE(load(s));
    EXPECT_EQ(s.SndFile, QStringLiteral("/a.wav"));
    EXPECT_EQ(s.PvtSndFile, QStringLiteral("message.wav"));
    EXPECT_EQ(s.LogPath, QStringLiteral("/var/tmp/mylogs"));
}

TEST_F(SettingsFile, PasswordIsNeverStoredInTheClear)
{
    const QString password = QStringLiteral("Sup3r-s3cret ünïcode");
    Settings s;
    s.servers[0].pwd = password;
    // The same password in two entries must give two different stored texts, or the file would
    // reveal that they are equal.
    s.servers[4].pwd = password;
    ASSERT_TRUE(save(s));

    const QByteArray raw = readRaw();
    EXPECT_FALSE(raw.contains(password.toUtf8()));
    // The INI format may escape the non-ASCII letters, which would hide the full password from the
    // search above. The plain ASCII start would still be found.
    EXPECT_FALSE(raw.contains("Sup3r"));
    EXPECT_FALSE(raw.contains(password.toUtf8().toBase64()));
    // The tag at the front marks a protected value. Text without it is taken as a password in the
    // clear.
    EXPECT_TRUE(stored(QStringLiteral("pwd0")).startsWith(QLatin1String(SecretStore::Tag)));
    EXPECT_NE(stored(QStringLiteral("pwd0")), stored(QStringLiteral("pwd4")));
    EXPECT_EQ(stored(QStringLiteral("pwd1")), QString()) << "an empty password is stored empty";

    Settings in;
    ASSERT_TRUE(load(in));
    EXPECT_TRUE(in.servers[0].pwd == password);
    EXPECT_TRUE(in.servers[4].pwd == password);
    EXPECT_TRUE(in.servers[1].pwd.isEmpty());

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &info), 0);
    // 0777 keeps the permission bits and drops the file type. What remains must be read and write
    // for the owner and nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SettingsFile, SaslLoginRoundTripsAndItsPasswordIsProtected)
{
    const QString password = QStringLiteral("s4sl-pässword");
    Settings s;
    ServerEntry& e = s.servers[2];
    // These fields are set on entry 2 and not on the default active one, so the test must move
    // aserv before it can look at the connection's copy.
    e.SASL = 1;
    e.SASLUser = QStringLiteral("alice");
    e.SASLPwd = password;
    e.ClientCert = QStringLiteral("/home/a/cert.pem");
    e.SASLRequired = true;
    e.SASLNoTLS = true;
    ASSERT_TRUE(save(s));
    const QByteArray raw = readRaw();
    EXPECT_FALSE(raw.contains(password.toUtf8()));
    EXPECT_FALSE(raw.contains(password.toUtf8().toBase64()));
    // The SASL password takes the same protected form as the server password, recognised by the
    // same tag.
    EXPECT_TRUE(stored(QStringLiteral("SASLPwd2")).startsWith(QLatin1String(SecretStore::Tag)));

    Settings in;
    ASSERT_TRUE(load(in));
    const ServerEntry& r = in.servers[2];
    EXPECT_EQ(r.SASL, 1u);
    EXPECT_EQ(r.SASLUser, QStringLiteral("alice"));
    EXPECT_TRUE(r.SASLPwd == password);
    EXPECT_EQ(r.ClientCert, QStringLiteral("/home/a/cert.pem"));
    EXPECT_TRUE(r.SASLRequired);
    EXPECT_TRUE(r.SASLNoTLS);
    // The lambda makes entry 2 active and takes the copy in one step, so that the copy can be
    // const.
    const ConnectionSettings copy = [&] {
        in.aserv = 2;
        return in.connectionSettings();
    }();
    EXPECT_EQ(copy.sasl, 1u);
    EXPECT_EQ(copy.saslUser, QStringLiteral("alice"));
    EXPECT_TRUE(copy.saslPassword == password);
    EXPECT_TRUE(copy.saslRequired && copy.saslWithoutTls);
}

TEST_F(SettingsFile, SaslValuesWrittenByHand)
{
    struct Case {
        const char* name;
        // The lines that follow Server0=h; the host keeps the entry from being replaced by its
        // built-in values.
        const char* file;
        std::uint32_t sasl;
        const char* password;
        bool required;
    };
    // An unknown mechanism number such as 7 becomes 0, meaning none. The "required" switch goes
    // the other way from ordinary switches: a text that cannot be read counts as on, so a typing
    // mistake does not drop the requirement.
    const Case cases[] = {
        {"a clear password is taken", "SASL0=1\nSASLPwd0=by-hand\n", 1, "by-hand", false},
        {"an unknown mechanism is none", "SASL0=7\n", 0, "", false},
        {"an unreadable required switch holds", "SASL0=2\nSASLRequired0=maybe\n", 2, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeRaw(QByteArray("[General]\nServer0=h\n") + c.file);
        Settings s;
        ASSERT_TRUE(load(s));
        EXPECT_EQ(s.servers[0].SASL, c.sasl);
        EXPECT_EQ(s.servers[0].SASLPwd, QString::fromUtf8(c.password));
        EXPECT_EQ(s.servers[0].SASLRequired, c.required);
    }
    // The next save protects a password written in the clear.
    writeRaw("[General]\nServer0=h\nSASLPwd0=by-hand\n");
    Settings s;
    ASSERT_TRUE(load(s));
    ASSERT_TRUE(save(s));
    EXPECT_FALSE(readRaw().contains("by-hand"));
}

TEST_F(SettingsFile, PlainPasswordInTheFileIsTakenAsIs)
{
    writeRaw("[General]\nServer0=h\npwd0=plain-one\n");
    Settings s;
    ASSERT_TRUE(load(s));
    // The value has no tag, so it is used as it stands and not handed back as unreadable.
    EXPECT_TRUE(s.servers[0].pwd == QStringLiteral("plain-one"));
    // The next save protects it.
    ASSERT_TRUE(save(s));
    EXPECT_FALSE(readRaw().contains("plain-one"));
}

TEST_F(SettingsFile, TamperedPasswordLoadsEmpty)
{
    Settings s;
    s.servers[0].pwd = QStringLiteral("abcdefgh");
    ASSERT_TRUE(save(s));
    QString value = stored(QStringLiteral("pwd0"));
    const qsizetype last = value.size() - 3; // inside the base64 of the tag
    // Puts in a character that surely differs and is still valid base64. The text decodes as
    // before, so it is the check of the protected value that has to reject it.
    value[last] = value[last] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    setStored(QStringLiteral("pwd0"), value);

    Settings in;
    ASSERT_TRUE(load(in));
    EXPECT_TRUE(in.servers[0].pwd.isEmpty());
}

TEST_F(SettingsFile, UnrecoveredPasswordSurvivesASaveUntilReplaced)
{
    Settings s;
    s.servers[1].pwd = QStringLiteral("keep-me-safe");
    ASSERT_TRUE(save(s));
    // The exact stored text, kept for comparison: protecting the same password again would give a
    // different text, so equality proves that it was carried over.
    const QString protectedForm = stored(QStringLiteral("pwd1"));

    // The key goes missing (a profile copied without it, say): the password cannot be read,
    // and a save in that state must not wipe what is stored.
    const QString keptKey = keyFile + QStringLiteral(".away");
    ASSERT_TRUE(QFile::rename(keyFile, keptKey));
    {
        Settings without;
        ASSERT_TRUE(load(without));
        // In memory the password is simply empty. The save below must still tell this from a
        // password the user cleared, or it would store an empty one.
        EXPECT_TRUE(without.servers[1].pwd.isEmpty());
        save(without);
        EXPECT_EQ(stored(QStringLiteral("pwd1")), protectedForm);
    }
    // QFile::rename does not replace an existing file, so the new key has to go before the old one
    // can return.
    QFile::remove(keyFile); // the save made a fresh key; the old one comes back
    ASSERT_TRUE(QFile::rename(keptKey, keyFile));
    Settings back;
    ASSERT_TRUE(load(back));
    EXPECT_TRUE(back.servers[1].pwd == QStringLiteral("keep-me-safe"));

    // A password typed anew replaces the unreadable one.
    back.servers[1].pwd = QStringLiteral("new-secret");
    // Sets a password and a leftover unreadable text at once. The save must prefer the password,
    // or the new one would be lost.
    back.servers[1].unrecoveredPwd = QStringLiteral("tavlo-gcm1:stale");
    ASSERT_TRUE(save(back));
    Settings replaced;
    ASSERT_TRUE(load(replaced));
    EXPECT_TRUE(replaced.servers[1].pwd == QStringLiteral("new-secret"));
}

TEST_F(SettingsFile, WithoutAKeyPasswordsAreStoredEmptyAndSaveReportsIt)
{
    // A regular file where the key's folder should be: no key can ever be made.
    QDir().mkpath(folder + QStringLiteral("/data"));
    {
        // Opening for writing creates the empty file, and the end of the block closes it before
        // the save tries to make a folder of the same name.
        QFile blocker(folder + QStringLiteral("/data/Tavlo"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Settings s;
    s.servers[0].pwd = QStringLiteral("cannot-protect");
    // False reports that something could not be stored, not that nothing was: the checks below
    // find the other values in the file.
    EXPECT_FALSE(save(s));
    EXPECT_EQ(stored(QStringLiteral("pwd0")), QString());
    EXPECT_EQ(stored(QStringLiteral("Nick")), QStringLiteral("tavlo")) << "the rest is saved";
    EXPECT_FALSE(readRaw().contains("cannot-protect"));
    EXPECT_TRUE(s.servers[0].pwd == QStringLiteral("cannot-protect")) << "memory keeps it";
}

TEST_F(SettingsFile, FileThatIsNoPlainFileOrTooLargeIsSetAsideAndSaid)
{
    // A FIFO, a folder, /dev/zero or a dangling link in the file's place: the built-in
    // settings were used and nothing was said; a 100 MB file took seconds to read.
    struct Case {
        const char* name;
        // Creates the odd object at the given path. An assertion in it ends only this function,
        // not the test.
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p), 0600), 0); }},
        {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkdir(p)); }},
        {"a link to /dev/zero",
         [](const QString& p) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), p)); }},
        {"a dangling link",
         [](const QString& p) { ASSERT_TRUE(QFile::link(p + QStringLiteral(".gone"), p)); }},
        {"a file over 1 MB",
         [](const QString& p) {
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // The line has 9 bytes: 1048576 / 9 + 1 is 116509 repeats, or 1048581 bytes. With the
             // 10 bytes of the section line the file has 1048591, just over the limit.
             const QByteArray line = "Nick=big\n";
             file.write("[General]\n");
             file.write(line.repeated(1024 * 1024 / line.size() + 1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Makes only the folder, because mkfifo, mkdir and the links need the path itself to be
        // free.
        QDir().mkpath(QFileInfo(path).absolutePath());
        c.make(path);
        testing::internal::CaptureStderr();
        // Guards against reading such an object at all: opening a FIFO can block until a writer
        // comes, and /dev/zero has no end. The kind and size must be checked first.
        QElapsedTimer clock;
        clock.start();
        Settings s;
        const bool loaded = load(s);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_TRUE(loaded) << "a new file takes the settings";
        const QString aside = path + QStringLiteral(".unreadable");
        EXPECT_EQ(s.unreadableFileSetAside, aside) << "said in System once the window is up";
        EXPECT_NE(said.find(QFile::encodeName(aside).toStdString()), std::string::npos) << said;
        // The path holds a regular file again after the load, so the next start finds nothing
        // unusual.
        EXPECT_TRUE(QFileInfo(path).isFile());
        // The link is tested first, because exists() follows it and is false for a dangling one
        // even though the link itself was moved.
        EXPECT_TRUE(QFileInfo(aside).isSymLink() || QFileInfo(aside).exists());
        EXPECT_EQ(s.Nick, QStringLiteral("tavlo"));
    }
}

TEST_F(SettingsFile, ByteOrderMarkIsSkipped)
{
    // The first three bytes are the UTF-8 byte order mark. Left in place, they would stand before
    // the bracket and spoil the section line.
    writeRaw("\xEF\xBB\xBF[General]\nNick=marked\nServer0=my.host\n");
    Settings s;
    ASSERT_TRUE(load(s));
    EXPECT_TRUE(s.unreadableFileSetAside.isEmpty());
    EXPECT_EQ(s.Nick, QStringLiteral("marked"));
    EXPECT_EQ(s.servers[0].Server, QStringLiteral("my.host"));
    // A save over a file with a mark must leave one that another reader can still parse.
    ASSERT_TRUE(save(s));
    EXPECT_EQ(stored(QStringLiteral("Nick")), QStringLiteral("marked"));
}

TEST(SettingsLock, LockLeftByAnotherLiveProcessHoldsTheStartAtMostTwoSeconds)
{
    // A Tavlo.conf.lock whose PID now belongs to another process of the same name held the
    // start for 32 s: QSettings waits half a minute for such a lock. The lock file here names
    // this very process, alive and of the same name, but nobody holds it any more.
    const QString path = paths::settingsFile();
    const QString lockPath = path + QStringLiteral(".lock");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Without a settings file this counts as a first start, so the load has values to write and
    // needs the lock.
    QFile::remove(path);
    QByteArray contents;
    {
        // A real lock supplies content in the right format for this process. It is released at the
        // end of the block, which also removes the file, so the content is copied while the lock
        // is held.
        QLockFile live(lockPath);
        ASSERT_TRUE(live.tryLock(0));
        QFile file(lockPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents = file.readAll();
    }
    {
        // Puts the same bytes back as an ordinary file. It looks like a lock of a live process,
        // but nobody will release it.
        QFile file(lockPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(contents), contents.size());
    }
    QElapsedTimer clock;
    clock.start();
    Settings s;
    EXPECT_TRUE(s.load()) << "the first start writes every value";
    const qint64 waited = clock.elapsed();
    // The lower bound shows that the load did wait for the lock before breaking it, with 100 ms
    // allowed for timer inaccuracy. The upper bound leaves 1.5 s for the rest of the load.
    EXPECT_GE(waited, RegistryKey::StartLockWaitMs - 100);
    EXPECT_LT(waited, RegistryKey::StartLockWaitMs + 1500);
    EXPECT_TRUE(s.staleLockBroken) << "said in System once the window is up";
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("Nick")).toString(),
              QStringLiteral("tavlo"));

    // A free lock costs nothing and is no news.
    clock.restart();
    Settings again;
    EXPECT_TRUE(again.load());
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(again.staleLockBroken);
}

TEST_F(SettingsFile, KeyThatCannotBeOpenedLeavesTheDefaults)
{
    QDir().mkpath(folder + QStringLiteral("/config"));
    {
        QFile blocker(folder + QStringLiteral("/config/Tavlo"));
        // A regular file now stands where the settings folder should be, so neither the folder nor
        // a file in it can be created.
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Settings s;
    // False, yet the object is usable: the checks below find the defaults and also the computed
    // sound file and log folder, which loadDefaults alone does not fill in for the sound.
    EXPECT_FALSE(load(s));
    EXPECT_EQ(s.Nick, QStringLiteral("tavlo"));
    EXPECT_EQ(s.servers[0].Server, hostOf(0));
    EXPECT_EQ(s.SndFile, QStringLiteral("message.wav"));
    EXPECT_EQ(s.LogPath, Settings::defaultLogPath());
    EXPECT_FALSE(save(s));
}

TEST_F(SettingsFile, AltNickIsRandomUntilStored)
{
    // Accepts "tavlo" followed by 0 or by one to four digits without a leading zero. That would
    // allow 9999, so the limit of 1000 is checked separately on the captured number.
    const QRegularExpression form(QStringLiteral("^tavlo(0|[1-9][0-9]{0,3})$"));
    std::set<QString> seen;
    for (int i = 0; i < 20; ++i) {
        Settings s;
        s.loadDefaults();
        const auto match = form.match(s.AltNick);
        ASSERT_TRUE(match.hasMatch()) << s.AltNick.toStdString();
        EXPECT_LE(match.captured(1).toInt(), 1000);
        seen.insert(s.AltNick);
    }
    EXPECT_GT(seen.size(), 1u) << "twenty draws all gave the same number";

    // The first load finds no AltNick and stores the one it drew. Later loads, each into a new
    // object with its own draw, must return the stored one.
    Settings first;
    ASSERT_TRUE(load(first));
    for (int i = 0; i < 5; ++i) {
        Settings later;
        ASSERT_TRUE(load(later));
        EXPECT_EQ(later.AltNick, first.AltNick);
    }
}

TEST(Settings, SwapNickAndAltNickTouchesMemoryOnly)
{
    Settings s;
    s.Nick = QStringLiteral("one");
    s.AltNick = QStringLiteral("two");
    s.swapNickAndAltNick();
    EXPECT_EQ(s.Nick, QStringLiteral("two"));
    EXPECT_EQ(s.AltNick, QStringLiteral("one"));
}

TEST(Settings, DefaultsHoldTheBuiltInEntries)
{
    Settings s;
    // Both are run-time state and not stored values. They are set to something else first, so the
    // checks at the end prove that loadDefaults resets them.
    s.registrationNickPending = true;
    s.serverPageIndex = 3;
    s.loadDefaults();
    for (int i = 0; i < ServerCount; ++i) {
        SCOPED_TRACE(i);
        const ServerEntry& e = s.servers[static_cast<std::size_t>(i)];
        EXPECT_EQ(e.Server, hostOf(i));
        // TLS on 6697 where the network takes it on every server, else plain on 6667.
        const bool tls = i == 0 || i == 1 || i == 4;
        EXPECT_EQ(e.Port, tls ? 6697 : 6667);
        EXPECT_EQ(e.CodePage, codepage::Utf8) << "a new entry sends UTF-8";
        EXPECT_EQ(e.FallbackCodePage, codepage::DefaultFallbackCodePage);
        EXPECT_EQ(e.SSL, tls);
    }
    EXPECT_FALSE(s.registrationNickPending.load());
    EXPECT_EQ(s.serverPageIndex, 0);
    EXPECT_TRUE(s.SndFile.isEmpty()) << "the default sound is filled in by load()";
}

TEST(Settings, NewEntriesStartOnTlsButStoredOnesKeepTheirTransport)
{
    ServerEntry fresh;
    // An entry built from nothing starts on TLS. An entry that is in the file without a switch
    // loads as plain, so the two defaults must stay separate.
    EXPECT_TRUE(fresh.SSL);
    EXPECT_EQ(fresh.Port, DefaultTlsPort);
}

TEST(StsPolicies, TakeFindExpireAndStore)
{
    // A fixed time passed in by hand, so the expiry can be tested to the second without waiting.
    constexpr std::int64_t Now = 1'700'000'000;
    StsPolicies sts;
    // The policy runs for 300 seconds from Now. The mixed-case name is looked up in other
    // spellings below.
    sts.take(QStringLiteral("Irc.Example.Org"), 6697, 300, Now);
    sts.take(QStringLiteral("other.test"), 7000, 10, Now);
    struct Case {
        const char* host;
        std::int64_t at;
        std::optional<std::uint16_t> port;
    };
    // The end is exclusive: the first policy still holds at Now + 299 and is gone at Now + 300.
    const Case cases[] = {
        {"irc.example.org", Now, 6697},       // host names compare without case
        {"IRC.EXAMPLE.ORG", Now + 299, 6697}, // until it ends
        {"irc.example.org", Now + 300, std::nullopt},
        {"other.test", Now + 5, 7000},
        {"unknown.test", Now, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(sts.portFor(QString::fromLatin1(c.host), c.at), c.port);
    }
    // Stored and read back as they were; a duration of 0 clears one; a new one replaces.
    const StsPolicies back = StsPolicies::fromText(sts.toText());
    EXPECT_EQ(back.policies(), sts.policies());
    sts.take(QStringLiteral("other.test"), 7000, 0, Now);
    EXPECT_EQ(sts.portFor(QStringLiteral("other.test"), Now), std::nullopt);
    sts.take(QStringLiteral("irc.example.org"), 6700, 60, Now);
    EXPECT_EQ(sts.portFor(QStringLiteral("irc.example.org"), Now), 6700);
    // One remains: other.test was removed by its duration of 0, and the new port 6700 replaced the
    // entry of irc.example.org and did not add a second one.
    EXPECT_EQ(sts.policies().size(), 1u);
    // A year at most, whatever the server asks for.
    sts.take(QStringLiteral("long.test"), 6697, ~0ull, Now);
    // Still valid at exactly 365 days and over at 367, so the cap has a little room around a year
    // and the test does not fix the exact second.
    EXPECT_EQ(sts.portFor(QStringLiteral("long.test"), Now + 365LL * 24 * 3600), 6697);
    EXPECT_EQ(sts.portFor(QStringLiteral("long.test"), Now + 367LL * 24 * 3600), std::nullopt);
}

TEST(StsPolicies, BrokenStoredEntriesAreLeftOut)
{
    // Entries are host:port:end, separated by spaces. After the good one come port 0, a port above
    // 65535, a port that is no number, an empty host, a missing end, a field too many and an end
    // that is no number. Each is skipped without losing its neighbours.
    const StsPolicies sts = StsPolicies::fromText(
        QStringLiteral("a.test:6697:99 b.test:0:99 c.test:70000:99 d.test:x:99 :6697:99 "
                       "e.test:6697 f.test:6697:1:2 g.test:6697:abc"));
    // Must stop the test when it fails, because the next line reads element 0.
    ASSERT_EQ(sts.policies().size(), 1u);
    EXPECT_EQ(sts.policies()[0], (StsPolicy{QStringLiteral("a.test"), 6697, 99}));
}

TEST_F(SettingsFile, StsPolicyHoldsOnConnect)
{
    Settings s;
    s.servers[0].Server = QStringLiteral("Irc.Example.Org");
    s.servers[0].SSL = false;
    s.servers[0].Port = 6667;
    // connectionSettings takes no time argument, so the policy has to start at the real clock. An
    // hour is ample for the test to finish.
    s.sts.take(QStringLiteral("irc.example.org"), 6697, 3600, QDateTime::currentSecsSinceEpoch());
    ASSERT_TRUE(save(s));
    Settings in;
    ASSERT_TRUE(load(in));
    // The policy survived the save and matches the host despite its different letter case. It
    // overrides both the plain port 6667 and the switch, but only in the copy.
    const ConnectionSettings copy = in.connectionSettings();
    EXPECT_TRUE(copy.tls);
    EXPECT_EQ(copy.port, 6697);
    EXPECT_FALSE(in.servers[0].SSL) << "the entry itself is unchanged";
    EXPECT_EQ(in.servers[0].Port, 6667);
}

TEST_F(SettingsFile, StoredEntryWithoutPortOrTlsKeepsPlainText)
{
    writeRaw("[General]\nServer0=my.host\n");
    Settings s;
    ASSERT_TRUE(load(s));
    // The built-in entry 0 uses TLS on 6697. Once the file names a host, those values no longer
    // apply, and missing keys mean the plain port and no TLS.
    EXPECT_EQ(s.servers[0].Port, DefaultServerPort);
    EXPECT_FALSE(s.servers[0].SSL);
}

TEST(Settings, ActiveServerFollowsAservAndNeverLeavesTheList)
{
    Settings s;
    for (std::uint32_t i = 0; i < ServerCount; ++i) {
        s.aserv = i;
        EXPECT_EQ(&s.activeServer(), &s.servers[i]);
    }
    s.aserv = 77; // only a load corrects it; the record must still be safe to use
    // An index outside the list gives entry 0 and not an access past the end; aserv itself keeps
    // its 77.
    EXPECT_EQ(&s.activeServer(), &s.servers[0]);
}

TEST(Settings, ConnectionSettingsCopyTheActiveEntry)
{
    Settings s;
    s.aserv = 2;
    ServerEntry& e = s.servers[2];
    e.Server = QStringLiteral("irc.test");
    e.Port = 6697;
    e.pwd = QStringLiteral("pw");
    e.CodePage = 1251;
    e.FallbackCodePage = 866;
    e.SSL = true;
    // A decoy in the default entry: copying entry 0 and ignoring aserv would bring this host into
    // the result.
    s.servers[0].Server = QStringLiteral("wrong.test");
    s.Nick = QStringLiteral("n");
    s.User = QStringLiteral("u");
    s.FullName = QStringLiteral("f");
    s.Identd = true;
    s.UserID = QStringLiteral("id");
    s.UNIX = QStringLiteral("OS");
    // Larger than 16 bits on purpose. The stored setting is wider than a port, and the copy keeps
    // the low 16 bits, which gives 1113.
    s.IDPort = 65536 + 1113;

    const ConnectionSettings c = s.connectionSettings();
    // Changing the entry after the copy was taken shows that a connection keeps the values it
    // started with.
    e.Server = QStringLiteral("changed.test"); // later edits do not reach the copy
    EXPECT_EQ(c.host, QStringLiteral("irc.test"));
    EXPECT_EQ(c.port, 6697);
    EXPECT_TRUE(c.password == QStringLiteral("pw"));
    EXPECT_EQ(c.codePage, 1251u);
    EXPECT_EQ(c.fallbackCodePage, 866u);
    EXPECT_TRUE(c.tls);
    EXPECT_EQ(c.nick, QStringLiteral("n"));
    EXPECT_EQ(c.user, QStringLiteral("u"));
    EXPECT_EQ(c.fullName, QStringLiteral("f"));
    EXPECT_TRUE(c.identEnabled);
    EXPECT_EQ(c.identUserId, QStringLiteral("id"));
    EXPECT_EQ(c.identSystem, QStringLiteral("OS"));
    EXPECT_EQ(c.identPort, 1113);
}

} // namespace
} // namespace tavlo
