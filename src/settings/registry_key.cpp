#include "settings/registry_key.h"

#include "platform/app_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QVariant>

#include <cstdio>
#include <limits>
#include <sys/stat.h>

namespace tavlo {

namespace {

/// A 32-bit number as the INI file holds it: decimal, 0..2^32-1, or negative down to -2^31
/// (a value written as signed reads as its two's complement). Anything else is unreadable.
bool parseDword(const QVariant& value, std::uint32_t* out)
{
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray) {
        // Values QSettings decoded itself ("@Variant(...)"): take plain integers only.
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        if (!ok || value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::Bool) {
            return false;
        }
        if (n < std::numeric_limits<std::int32_t>::min() ||
            n > qlonglong(std::numeric_limits<std::uint32_t>::max())) {
            return false;
        }
        *out = static_cast<std::uint32_t>(n);
        return true;
    }
    const QString text = value.toString();
    if (text.isEmpty()) {
        return false;
    }
    bool ok = false;
    if (text.front() == QLatin1Char('-')) {
        const qlonglong n = text.toLongLong(&ok, 10);
        if (!ok || n < std::numeric_limits<std::int32_t>::min()) {
            return false;
        }
        *out = static_cast<std::uint32_t>(static_cast<std::int32_t>(n));
        return true;
    }
    const qulonglong n = text.toULongLong(&ok, 10);
    if (!ok || n > std::numeric_limits<std::uint32_t>::max() || !text.front().isDigit()) {
        return false;
    }
    *out = static_cast<std::uint32_t>(n);
    return true;
}

/// The text of a stored value, up to its first NUL; false for a value that is not text.
bool parseString(const QVariant& value, QString* out)
{
    QString text;
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        text = value.toString();
        break;
    case QMetaType::QStringList:
        // An unquoted comma in a hand-edited file splits the text; put it back together.
        text = value.toStringList().join(QStringLiteral(", "));
        break;
    default:
        return false;
    }
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    *out = nul < 0 ? text : text.left(nul);
    return true;
}

/// The words a hand-edited switch may hold besides a number.
struct SwitchWord {
    const char16_t* text;
    bool on;
};

constexpr SwitchWord SwitchWords[] = {
    {u"true", true},   {u"yes", true}, {u"on", true},
    {u"false", false}, {u"no", false}, {u"off", false},
};

/// A stored switch: a number (non-zero is on) or one of SwitchWords; nothing when it is
/// neither.
std::optional<bool> parseSwitch(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray) {
        std::uint32_t number = 0;
        return parseDword(value, &number) ? std::optional<bool>(number != 0) : std::nullopt;
    }
    const QString text = value.toString().trimmed();
    std::uint32_t number = 0;
    if (parseDword(QVariant(text), &number)) {
        return number != 0;
    }
    for (const SwitchWord& word : SwitchWords) {
        if (text.compare(QStringView(word.text), Qt::CaseInsensitive) == 0) {
            return word.on;
        }
    }
    return std::nullopt;
}

/// Names tried for a file that is set aside, before giving up.
constexpr int MaxSetAsideNames = 100;

/// True when something (a file, a folder, a link, even a dangling one) has the name.
bool nameTaken(const QByteArray& path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0;
}

/// Moves `filePath` to the first free set-aside name; that name, or empty when it could not
/// be moved. Renaming never replaces an earlier set-aside file.
QString setAside(const QString& filePath)
{
    const QString base = filePath + QString::fromUtf16(RegistryKey::UnreadableSuffix);
    const QByteArray from = QFile::encodeName(filePath);
    for (int n = 1; n <= MaxSetAsideNames; ++n) {
        const QString candidate = n == 1 ? base : base + QLatin1Char('.') + QString::number(n);
        const QByteArray to = QFile::encodeName(candidate);
        if (nameTaken(to)) {
            continue;
        }
        // Whatever stands there (a FIFO, a folder, a link) moves as it is.
        if (::rename(from.constData(), to.constData()) == 0) {
            return candidate;
        }
        if (!nameTaken(from)) {
            break; // another key moved it meanwhile
        }
    }
    return {};
}

/// Why the file at `path` cannot be the settings file, or null when it can be (or is
/// missing). Looked at without opening it: a FIFO would block the start, and a device or
/// a huge file would be read without end.
const char* unusableReason(const QByteArray& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        return nullptr; // missing: a first start
    }
    if (S_ISLNK(info.st_mode) && ::stat(path.constData(), &info) != 0) {
        return "is a link to nothing";
    }
    if (!S_ISREG(info.st_mode)) {
        return "is not a plain file";
    }
    if (info.st_size > RegistryKey::MaxFileBytes) {
        return "is larger than 1 MB";
    }
    return nullptr;
}

/// A UTF-8 byte-order mark in front of the first line makes QSettings take "[General]" for
/// a key without a value: the file is written again without it.
void dropByteOrderMark(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly) || file.peek(3) != QByteArrayLiteral("\xEF\xBB\xBF")) {
        return;
    }
    const QByteArray rest = file.read(RegistryKey::MaxFileBytes + 1).mid(3);
    file.close();
    QSaveFile without(filePath);
    if (without.open(QIODevice::WriteOnly) && without.write(rest) == rest.size()) {
        without.commit();
    }
}

} // namespace

bool RegistryKey::breakStaleLock(const QString& filePath, int waitMs)
{
    // QSettings takes this lock (the file's name and ".lock") for every write.
    QLockFile lock(filePath + QStringLiteral(".lock"));
    lock.setStaleLockTime(0); // only a lock of a process that is gone counts as stale by itself
    if (lock.tryLock(waitMs)) {
        lock.unlock();
        return false;
    }
    if (lock.error() != QLockFile::LockFailedError) {
        return false; // no lock could be made at all (a folder nobody writes): nothing to break
    }
    return lock.removeStaleLockFile();
}

RegistryKey::RegistryKey() : RegistryKey(paths::settingsFile()) {}

RegistryKey::RegistryKey(const QString& filePath)
{
    const QFileInfo info(filePath);
    // QSettings makes missing folders itself, but only at sync time and silently; making
    // them here tells at once whether the key can exist at all.
    if (filePath.isEmpty() || !paths::makePrivateFolder(info.absolutePath())) {
        return;
    }
    const QByteArray name = QFile::encodeName(filePath);
    if (const char* reason = unusableReason(name)) {
        m_setAsidePath = setAside(filePath);
        if (m_setAsidePath.isEmpty()) {
            std::fprintf(stderr,
                         "Tavlo: the settings file %s %s and could not be set aside; the "
                         "built-in settings are used and nothing is saved\n",
                         name.constData(), reason);
            return;
        }
        std::fprintf(stderr,
                     "Tavlo: the settings file %s %s; it was kept as %s and the built-in "
                     "settings are used\n",
                     name.constData(), reason, QFile::encodeName(m_setAsidePath).constData());
    } else {
        dropByteOrderMark(filePath);
    }
    const QFileInfo now(filePath);
    if (now.exists() && (!now.isFile() || !now.isReadable() || !now.isWritable())) {
        return;
    }
    auto settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    // QSettings parses the lines of a section only when a key is first asked for: listing
    // the keys finds every fault now, before anything is written.
    settings->allKeys();
    if (settings->status() == QSettings::FormatError) {
        // QSettings would write what it understood over the user's bytes at the next sync.
        settings.reset();
        m_setAsidePath = setAside(filePath);
        if (!m_setAsidePath.isEmpty()) {
            std::fprintf(stderr,
                         "Tavlo: the settings file %s could not be read; it was kept as %s and "
                         "the built-in settings are used\n",
                         name.constData(), QFile::encodeName(m_setAsidePath).constData());
        } else if (QFileInfo::exists(filePath)) {
            std::fprintf(stderr,
                         "Tavlo: the settings file %s could not be read nor set aside; the "
                         "built-in settings are used and nothing is saved\n",
                         name.constData());
            return;
        }
        settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    }
    if (settings->status() != QSettings::NoError || !settings->isWritable()) {
        return;
    }
    m_settings = std::move(settings);
}

RegistryKey::~RegistryKey()
{
    close();
}

bool RegistryKey::isOpen() const
{
    return m_settings != nullptr;
}

QString RegistryKey::filePath() const
{
    return m_settings ? m_settings->fileName() : QString();
}

QString RegistryKey::setAsidePath() const
{
    return m_setAsidePath;
}

std::uint32_t RegistryKey::readDword(QStringView name, std::uint32_t defaultValue)
{
    if (!m_settings) {
        return defaultValue;
    }
    std::uint32_t value = 0;
    if (parseDword(m_settings->value(name), &value)) {
        return value;
    }
    if (defaultValue != UnwrittenDefault) {
        writeDword(name, defaultValue);
    }
    return defaultValue;
}

QString RegistryKey::readString(QStringView name, const QString& defaultValue)
{
    if (!m_settings) {
        return defaultValue;
    }
    QString text;
    if (parseString(m_settings->value(name), &text)) {
        return text;
    }
    writeString(name, defaultValue);
    return defaultValue;
}

QStringList RegistryKey::readMultiString(QStringView name)
{
    if (!m_settings) {
        return {};
    }
    const QVariant value = m_settings->value(name);
    switch (value.typeId()) {
    case QMetaType::QStringList:
        return value.toStringList();
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // QSettings stores a one-element list as a plain text.
        return value.toString().isEmpty() ? QStringList() : QStringList{value.toString()};
    default:
        return {};
    }
}

bool RegistryKey::readSwitch(QStringView name, bool defaultValue, bool unreadable)
{
    if (!m_settings) {
        return defaultValue;
    }
    const QVariant value = m_settings->value(name);
    if (const std::optional<bool> on = parseSwitch(value)) {
        return *on;
    }
    const bool result = value.isValid() ? unreadable : defaultValue;
    writeDword(name, result ? 1 : 0);
    return result;
}

std::optional<std::uint32_t> RegistryKey::peekDword(QStringView name) const
{
    std::uint32_t value = 0;
    if (!m_settings || !parseDword(m_settings->value(name), &value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<QString> RegistryKey::peekString(QStringView name) const
{
    QString text;
    if (!m_settings || !parseString(m_settings->value(name), &text)) {
        return std::nullopt;
    }
    return text;
}

bool RegistryKey::writeDword(QStringView name, std::uint32_t value)
{
    if (!m_settings) {
        return false;
    }
    // Stored as decimal text, so a hand-edited file stays readable.
    m_settings->setValue(name, QString::number(value));
    return true;
}

bool RegistryKey::writeString(QStringView name, const QString& text)
{
    if (!m_settings) {
        return false;
    }
    m_settings->setValue(name, text);
    return true;
}

bool RegistryKey::writeMultiString(QStringView name, const QStringList& list)
{
    if (!m_settings) {
        return false;
    }
    m_settings->setValue(name, list);
    return true;
}

bool RegistryKey::contains(QStringView name) const
{
    return m_settings && m_settings->contains(name);
}

bool RegistryKey::hasValues() const
{
    return m_settings && !m_settings->allKeys().isEmpty();
}

bool RegistryKey::sync()
{
    if (!m_settings) {
        return false;
    }
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

void RegistryKey::close()
{
    if (m_settings) {
        m_settings->sync();
        m_settings.reset();
    }
}

} // namespace tavlo
