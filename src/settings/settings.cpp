#include "settings/settings.h"

#include "platform/app_paths.h"
#include "platform/codepage.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>

namespace tavlo {

namespace {

// Fields by registry value name, in the order load() reads each group.

struct StringField {
    const char16_t* name;
    QString Settings::*field;
};

struct NumberField {
    const char16_t* name;
    std::uint32_t Settings::*field;
};

struct SwitchField {
    const char16_t* name;
    bool Settings::*field;
};

constexpr StringField IdentityStrings[] = {
    {u"FullName", &Settings::FullName}, {u"Email", &Settings::Email},
    {u"Nick", &Settings::Nick},         {u"AltNick", &Settings::AltNick},
    {u"User", &Settings::User},         {u"ByeMsg", &Settings::ByeMsg},
    {u"UserID", &Settings::UserID},     {u"UNIX", &Settings::UNIX},
};

constexpr StringField SoundStrings[] = {
    {u"SndFile", &Settings::SndFile},
    {u"PvtSndFile", &Settings::PvtSndFile},
};

/// Switches read in the second group, after IDPort, ff and fs.
constexpr SwitchField EarlySwitches[] = {
    {u"PvtVibrate", &Settings::PvtVibrate},         {u"Vibrate", &Settings::Vibrate},
    {u"PvtBalloon", &Settings::PvtBalloon},         {u"Identd", &Settings::Identd},
    {u"PreventSuspend", &Settings::PreventSuspend},
};

/// Switches read after aserv.
constexpr SwitchField LateSwitches[] = {
    {u"NewMsgSound", &Settings::NewMsgSound},
    {u"PvtMsgSound", &Settings::PvtMsgSound},
    {u"Logging", &Settings::Logging},
    {u"AutoConnect", &Settings::AutoConnect},
};

/// The chat view's values, read after LogPath.
constexpr StringField ViewStrings[] = {
    {u"Highlights", &Settings::Highlights},
    {u"TimeStampFormat", &Settings::TimeStampFormat},
};
constexpr SwitchField ViewSwitches[] = {
    {u"HighlightSound", &Settings::HighlightSound},
    {u"HighlightBalloon", &Settings::HighlightBalloon},
    {u"NickColours", &Settings::NickColours},
    {u"TypingNotices", &Settings::TypingNotices},
};

/// Numbers with the largest value a load accepts; anything above becomes 0.
struct CheckedNumber {
    const char16_t* name;
    std::uint32_t Settings::*field;
    std::uint32_t maximum;
};

constexpr CheckedNumber FontNumbers[] = {
    {u"ff", &Settings::ff, 2},
    {u"fs", &Settings::fs, 2},
    {u"Theme", &Settings::Theme, 2},
    {u"TouchSizes", &Settings::TouchSizes, 2},
};

constexpr std::uint32_t MaxActiveServer = ServerCount - 1;

QString indexed(const char16_t* name, int index)
{
    return QString::fromUtf16(name) + QString::number(index);
}

/// A switch that is there but unreadable keeps the value held now, as a missing one does.
bool readSwitchValue(RegistryKey& key, QStringView name, bool current)
{
    return key.readSwitch(name, current, current);
}

} // namespace

Settings::Settings()
{
    loadDefaults();
}

QString Settings::randomAltNick()
{
    const std::uint64_t r = QRandomGenerator::system()->generate();
    const std::uint64_t n = r * 1000 / 4294967295ULL; // 0..1000
    return QStringLiteral("tavlo") + QString::number(n);
}

QString Settings::defaultLogPath()
{
    return paths::dataFolder() + QStringLiteral("/Logs");
}

void Settings::loadDefaults()
{
    FullName = QStringLiteral("tavlo_username");
    Email = QStringLiteral("user@example.com");
    Nick = QStringLiteral("tavlo");
    AltNick = randomAltNick();
    User = QStringLiteral("tavlo_user");
    ByeMsg.clear();
    ff = 0;
    FontFace.clear();
    fs = 0;
    Theme = 0;
    TouchSizes = 0;
    NewMsgSound = false;
    PvtMsgSound = false;
    Vibrate = false;
    PvtVibrate = false;
    PvtBalloon = false;
    MOTD = false;
    PreventSuspend = false;
    SndFile.clear();
    PvtSndFile.clear();
    Logging = false;
    LogPath.clear();
    UserID = QStringLiteral("tavlo_user");
    UNIX = QStringLiteral("UNIX");
    IDPort = 113;
    Identd = false;
    for (int i = 0; i < ServerCount; ++i) {
        servers[static_cast<std::size_t>(i)] = ServerEntry::defaults(i);
    }
    aserv = 0;
    AutoConnect = false;
    Ignore.clear();
    SendPace = DefaultSendPace;
    Highlights.clear();
    TimeStampFormat = QString::fromUtf16(DefaultTimeStampFormat);
    HighlightSound = false;
    HighlightBalloon = false;
    NickColours = true;
    TypingNotices = true;
    registrationNickPending.store(false);
    serverPageIndex = 0;
    unreadableFileSetAside.clear();
    staleLockBroken = false;
}

bool Settings::load()
{
    // Before the key opens: its first write would wait on a left-over lock for half a minute.
    staleLockBroken = RegistryKey::breakStaleLock(paths::settingsFile());
    RegistryKey key;
    SecretStore secrets;
    return load(key, secrets);
}

bool Settings::load(RegistryKey& key, SecretStore& secrets)
{
    unreadableFileSetAside = key.setAsidePath();
    // Before the first read, which creates what is missing.
    const bool firstStart = !key.hasValues();
    this->firstStart = firstStart;
    // Every read passes the value held now, so a first start fills the file with defaults.
    for (const StringField& s : IdentityStrings) {
        this->*s.field = key.readString(s.name, this->*s.field);
    }

    IDPort = key.readDword(u"IDPort", IDPort);
    MOTD = readSwitchValue(key, u"MOTD", MOTD);
    for (const CheckedNumber& n : FontNumbers) {
        const std::uint32_t value = key.readDword(n.name, this->*n.field);
        this->*n.field = value <= n.maximum ? value : 0;
    }
    FontFace = key.readString(u"FontFace", FontFace);
    for (const SwitchField& s : EarlySwitches) {
        this->*s.field = readSwitchValue(key, s.name, this->*s.field);
    }

    for (const StringField& s : SoundStrings) {
        this->*s.field = key.readString(s.name, this->*s.field);
        if ((this->*s.field).isEmpty()) {
            this->*s.field = QString::fromUtf16(DefaultSoundFile); // the file keeps it empty
        }
    }

    // Only a first start fills in the built-in hosts. In a file of the user's, an entry
    // whose host is missing, empty or unreadable is unused, and the rest of it is not read:
    // its password must never go to a built-in public server instead.
    const std::uint32_t storedActive = key.peekDword(u"aserv").value_or(aserv);
    const int activeIndex = static_cast<int>(storedActive <= MaxActiveServer ? storedActive : 0);
    for (int i = 0; i < ServerCount; ++i) {
        ServerEntry& entry = servers[static_cast<std::size_t>(i)];
        const QString name = indexed(u"Server", i);
        const QString host = firstStart ? key.readString(name, entry.Server)
                                        : key.peekString(name).value_or(QString());
        if (host.isEmpty()) {
            // An entry without a host keeps its built-in values whatever the file holds for
            // its other fields; the active one names no server at all, so nothing connects.
            entry = ServerEntry::defaults(i);
            if (!firstStart && i == activeIndex) {
                entry.Server.clear();
            }
            continue;
        }
        entry.Server = host;
        const QString storedPassword = entry.pwd.isEmpty() ? QString() : secrets.protect(entry.pwd);
        const QString stored = key.readString(indexed(u"pwd", i), storedPassword);
        SecretStatus status = SecretStatus::Ok;
        entry.pwd = secrets.unprotect(stored, &status);
        entry.unrecoveredPwd = status == SecretStatus::Ok ? QString() : stored;
        const QString storedSasl = key.readString(indexed(u"SASLPwd", i), QString());
        SecretStatus saslStatus = SecretStatus::Ok;
        entry.SASLPwd = secrets.unprotect(storedSasl, &saslStatus);
        entry.unrecoveredSASLPwd = saslStatus == SecretStatus::Ok ? QString() : storedSasl;
        const std::uint32_t mechanism = key.readDword(indexed(u"SASL", i), 0);
        entry.SASL = mechanism <= MaxSaslMechanism ? mechanism : 0;
        entry.SASLUser = key.readString(indexed(u"SASLUser", i), QString());
        entry.ClientCert = key.readString(indexed(u"ClientCert", i), QString());
        // Fail closed, as for SSL: an unreadable switch keeps the stricter way.
        entry.SASLRequired = key.readSwitch(indexed(u"SASLRequired", i), false, true);
        entry.SASLNoTLS = key.readSwitch(indexed(u"SASLNoTLS", i), false, false);
        entry.jcmd = key.readString(indexed(u"jcmd", i), entry.jcmd);
        // Only the low 16 bits of a stored port count.
        // A stored entry without a port or TLS value keeps what it meant before new entries
        // started on TLS: plain text on 6667.
        const std::uint16_t portIfAbsent = firstStart ? entry.Port : DefaultServerPort;
        const bool tlsIfAbsent = firstStart && entry.SSL;
        entry.Port = static_cast<std::uint16_t>(key.readDword(indexed(u"Port", i), portIfAbsent));
        // A code page outside the table counts as 0 everywhere, so it loads as 0. An entry
        // saved before it had a code page gets UTF-8, as a new one does.
        entry.CodePage =
            codepage::checkedCodePage(key.readDword(indexed(u"CodePage", i), codepage::Utf8));
        entry.FallbackCodePage = codepage::checkedFallbackCodePage(
            key.readDword(indexed(u"FallbackCodePage", i), entry.FallbackCodePage));
        // Fail closed: a TLS switch nobody can read must not send the password in the clear.
        entry.SSL = key.readSwitch(indexed(u"SSL", i), tlsIfAbsent, true);
    }

    const std::uint32_t active = key.readDword(u"aserv", aserv);
    aserv = active <= MaxActiveServer ? active : 0;
    for (const SwitchField& s : LateSwitches) {
        this->*s.field = readSwitchValue(key, s.name, this->*s.field);
    }
    LogPath = key.readString(u"LogPath", LogPath);
    sts = StsPolicies::fromText(key.readString(u"StsPolicies", QString()));
    if (LogPath.isEmpty()) {
        LogPath = defaultLogPath();
    }
    Ignore = key.readMultiString(u"Ignore");
    // A pace past the slowest one would hold typed lines for minutes: the default instead.
    SendPace = key.readDword(u"SendPace", SendPace);
    if (SendPace > MaxSendPace) {
        SendPace = DefaultSendPace;
    }
    for (const StringField& s : ViewStrings) {
        this->*s.field = key.readString(s.name, this->*s.field);
    }
    for (const SwitchField& s : ViewSwitches) {
        this->*s.field = readSwitchValue(key, s.name, this->*s.field);
    }
    // The log writer makes only the last level of the folder.
    paths::makePrivateFolder(QFileInfo(defaultLogPath()).absolutePath());

    return key.isOpen() && key.sync();
}

bool Settings::save() const
{
    RegistryKey key;
    SecretStore secrets;
    return save(key, secrets);
}

bool Settings::save(RegistryKey& key, SecretStore& secrets) const
{
    bool ok = key.isOpen();
    for (const StringField& s : IdentityStrings) {
        key.writeString(s.name, this->*s.field);
    }
    key.writeDword(u"IDPort", IDPort);
    key.writeDword(u"MOTD", MOTD ? 1 : 0);
    for (const CheckedNumber& n : FontNumbers) {
        key.writeDword(n.name, this->*n.field);
    }
    key.writeString(u"FontFace", FontFace);
    for (const SwitchField& s : EarlySwitches) {
        key.writeDword(s.name, this->*s.field ? 1 : 0);
    }
    for (const StringField& s : SoundStrings) {
        key.writeString(s.name, this->*s.field);
    }
    for (int i = 0; i < ServerCount; ++i) {
        const ServerEntry& entry = servers[static_cast<std::size_t>(i)];
        SecretStatus status = SecretStatus::Ok;
        QString protectedPassword;
        if (entry.pwd.isEmpty() && !entry.unrecoveredPwd.isEmpty()) {
            // Saving must not turn a password we could not read into no password at all.
            protectedPassword = entry.unrecoveredPwd;
        } else {
            protectedPassword = secrets.protect(entry.pwd, &status);
            ok = ok && status == SecretStatus::Ok;
        }
        key.writeString(indexed(u"Server", i), entry.Server);
        key.writeString(indexed(u"pwd", i), protectedPassword);
        key.writeString(indexed(u"jcmd", i), entry.jcmd);
        key.writeDword(indexed(u"Port", i), entry.Port);
        key.writeDword(indexed(u"CodePage", i), entry.CodePage);
        key.writeDword(indexed(u"FallbackCodePage", i), entry.FallbackCodePage);
        key.writeDword(indexed(u"SSL", i), entry.SSL ? 1 : 0);
        QString protectedSasl;
        if (entry.SASLPwd.isEmpty() && !entry.unrecoveredSASLPwd.isEmpty()) {
            protectedSasl = entry.unrecoveredSASLPwd;
        } else {
            SecretStatus saslStatus = SecretStatus::Ok;
            protectedSasl = secrets.protect(entry.SASLPwd, &saslStatus);
            ok = ok && saslStatus == SecretStatus::Ok;
        }
        key.writeDword(indexed(u"SASL", i), entry.SASL);
        key.writeString(indexed(u"SASLUser", i), entry.SASLUser);
        key.writeString(indexed(u"SASLPwd", i), protectedSasl);
        key.writeString(indexed(u"ClientCert", i), entry.ClientCert);
        key.writeDword(indexed(u"SASLRequired", i), entry.SASLRequired ? 1 : 0);
        key.writeDword(indexed(u"SASLNoTLS", i), entry.SASLNoTLS ? 1 : 0);
    }
    key.writeDword(u"aserv", aserv);
    for (const SwitchField& s : LateSwitches) {
        key.writeDword(s.name, this->*s.field ? 1 : 0);
    }
    key.writeString(u"LogPath", LogPath);
    key.writeMultiString(u"Ignore", Ignore);
    key.writeDword(u"SendPace", SendPace);
    for (const StringField& s : ViewStrings) {
        key.writeString(s.name, this->*s.field);
    }
    for (const SwitchField& s : ViewSwitches) {
        key.writeDword(s.name, this->*s.field ? 1 : 0);
    }
    key.writeString(u"StsPolicies", sts.toText());
    return key.sync() && ok;
}

ServerEntry& Settings::activeServer()
{
    return servers[aserv <= MaxActiveServer ? aserv : 0];
}

const ServerEntry& Settings::activeServer() const
{
    return servers[aserv <= MaxActiveServer ? aserv : 0];
}

bool Settings::activeEntryNamesServer() const
{
    return !activeServer().Server.trimmed().isEmpty();
}

void Settings::swapNickAndAltNick()
{
    Nick.swap(AltNick);
}

ConnectionSettings Settings::connectionSettings() const
{
    const ServerEntry& entry = activeServer();
    ConnectionSettings copy;
    copy.host = entry.Server;
    copy.port = entry.Port;
    copy.password = entry.pwd;
    copy.codePage = entry.CodePage;
    copy.fallbackCodePage = entry.FallbackCodePage;
    copy.tls = entry.SSL;
    // A policy the server gave over TLS holds whatever the entry says: TLS on its port.
    if (const std::optional<std::uint16_t> port =
            sts.portFor(entry.Server, QDateTime::currentSecsSinceEpoch())) {
        copy.tls = true;
        copy.port = *port;
    }
    copy.sasl = entry.SASL;
    copy.saslUser = entry.SASLUser;
    copy.saslPassword = entry.SASLPwd;
    copy.clientCert = entry.ClientCert;
    copy.saslRequired = entry.SASLRequired;
    copy.saslWithoutTls = entry.SASLNoTLS;
    copy.nick = Nick;
    copy.user = User;
    copy.fullName = FullName;
    copy.identEnabled = Identd;
    copy.identUserId = UserID;
    copy.identSystem = UNIX;
    copy.identPort = static_cast<std::uint16_t>(IDPort); // only the low 16 bits can be bound
    return copy;
}

} // namespace tavlo
