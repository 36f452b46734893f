#pragma once

// The per-user settings store: named values in one INI file, every value at the top level.
// Reads create a missing value with its default, as the settings load relies on.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>

class QSettings;

namespace tavlo {

/// One open settings file. A key that could not be opened returns every read's default and
/// ignores writes. One instance per thread; several instances (threads, processes) may use
/// the same file, each write reaches the file at sync(), close() or destruction.
///
/// A file that cannot be parsed is never written over: opening it moves it aside (to the
/// first free name of UnreadableSuffix, UnreadableSuffix.2, ...), says so on standard error
/// and opens a new, empty file in its place. When it cannot be moved, the key stays unopened.
/// A UTF-8 byte-order mark in front is dropped.
class RegistryKey {
public:
    /// A default of readDword() that is returned without being written.
    static constexpr std::uint32_t UnwrittenDefault = 57072;
    /// Appended to the name of a file that could not be parsed when it is set aside.
    static constexpr const char16_t* UnreadableSuffix = u".unreadable";
    /// Largest settings file read; a larger one (or one that is no plain file: a FIFO, a
    /// folder, a device, a dangling link) is set aside as an unparsable one is.
    static constexpr qint64 MaxFileBytes = 1024 * 1024;

    /// Longest wait for the file's lock at start; a lock held longer is taken as left over
    /// by a program that ended (its PID may belong to another process by now).
    static constexpr int StartLockWaitMs = 2000;

    /// Waits up to `waitMs` for the lock of the settings file at `filePath` and removes it when
    /// it is still held then; true when it was removed. Only at start, before any key of this
    /// process is open: QSettings would wait on such a lock for half a minute.
    static bool breakStaleLock(const QString& filePath, int waitMs = StartLockWaitMs);

    /// Opens (or creates) the settings file at paths::settingsFile().
    RegistryKey();
    /// Opens (or creates) the settings file at `filePath`.
    explicit RegistryKey(const QString& filePath);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    /// True when the file could be opened for reading and writing.
    bool isOpen() const;
    QString filePath() const;
    /// Where this key moved the file it found unparsable; empty when it did not.
    QString setAsidePath() const;

    /// The 32-bit number `name`. When it is missing or not a 32-bit number, writes
    /// `defaultValue` and returns it (UnwrittenDefault is returned without being written).
    /// Negative numbers down to -2^31 read as their two's complement.
    std::uint32_t readDword(QStringView name, std::uint32_t defaultValue);
    /// The text `name`, up to its first NUL. When it is missing or not text, writes
    /// `defaultValue` and returns it.
    QString readString(QStringView name, const QString& defaultValue);
    /// The string list `name`; empty when missing or unreadable (nothing is written).
    QStringList readMultiString(QStringView name);
    /// The switch `name`: a 32-bit number (non-zero is on) or, as people write it by hand,
    /// true/yes/on or false/no/off in any case. When it is missing, writes `defaultValue`
    /// and returns it; when it is there but none of these, writes and returns `unreadable`.
    bool readSwitch(QStringView name, bool defaultValue, bool unreadable);

    /// The number `name` as readDword() would read it, or nothing when it is missing or
    /// unreadable; never writes.
    std::optional<std::uint32_t> peekDword(QStringView name) const;
    /// The text `name` as readString() would read it, or nothing when it is missing or not
    /// text; never writes.
    std::optional<QString> peekString(QStringView name) const;

    /// Each write: true on success; nothing happens on a key that is not open.
    bool writeDword(QStringView name, std::uint32_t value);
    bool writeString(QStringView name, const QString& text);
    bool writeMultiString(QStringView name, const QStringList& list);

    /// True when `name` exists.
    bool contains(QStringView name) const;
    /// True when the file holds any value at all (false on a first start).
    bool hasValues() const;

    /// Writes pending changes to the file; true when the file holds them.
    bool sync();
    /// Syncs and closes; the key is not open afterwards.
    void close();

private:
    std::unique_ptr<QSettings> m_settings;
    QString m_setAsidePath;
};

} // namespace tavlo
