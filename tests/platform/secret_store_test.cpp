/*
 * Protects passwords under a key kept in a file and checks both directions, along with the rules
 * for that file. protect() makes the key when it is first needed and returns a tag followed by
 * base64 text; unprotect() turns that back into the password, or returns an empty string and a
 * status that says why. The tests work in temporary folders of their own, so keys do not leak from
 * one test to the next. In many of them the status starts out as the opposite of the expected
 * result, so a call that leaves it untouched fails.
 */
#include "platform/secret_store.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavlo {
namespace {

// Passwords are compared with EXPECT_TRUE(a == b) so that a failure never prints one.

mode_t modeOf(const QString& path)
{
    struct stat info {};
    // lstat() looks at a symlink itself, not at its target. The 0 returned on failure equals none
    // of the modes the tests expect, so a missing file fails the comparison.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return 0;
    }
    // Keeps the permission bits and drops the file type: a regular file's 0100600 becomes 0600.
    return info.st_mode & 07777;
}

// Names the path without making the folder. Creating Tavlo is left to the store under test, or to
// a test that plants something there first.
QString keyPathIn(const QString& folder)
{
    return folder + QStringLiteral("/Tavlo/secret.key");
}

// Plants a file with exact bytes and mode. A failing ASSERT leaves this helper only; the calling
// test runs on.
void writeFile(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    // The mode open() gives depends on the umask, so the wanted one is set explicitly afterwards.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

TEST(SecretStore, RoundTripsPasswords)
{
    SecretStore store(keyPathIn(test::makeTempDir(QStringLiteral("secret"))));
    const QString passwords[] = {
        QStringLiteral("x"),
        QStringLiteral("s3cret password"),
        QStringLiteral("pässwörd 密码 🎉"),
        QString(300, QChar(u'k')),
    };
    for (const QString& plain : passwords) {
        SecretStatus status = SecretStatus::CryptoError;
        const QString stored = store.protect(plain, &status);
        EXPECT_EQ(status, SecretStatus::Ok);
        EXPECT_TRUE(SecretStore::isProtected(stored));
        if (plain.size() >= 6) { // a short one may turn up in any base64 text by chance
            EXPECT_FALSE(stored.contains(plain)) << "protected form holds the password";
        }
        // The password must not sit in the stored text merely base64-encoded either.
        EXPECT_FALSE(stored.contains(QString::fromLatin1(plain.toUtf8().toBase64())));
        EXPECT_TRUE(store.unprotect(stored, &status) == plain);
        EXPECT_EQ(status, SecretStatus::Ok);
    }
}

TEST(SecretStore, ANewStoreReadsTheSameKey)
{
    const QString keyFile = keyPathIn(test::makeTempDir(QStringLiteral("secret")));
    QString stored;
    {
        // The first store is gone before the second is made, so the second can get the key only
        // from the file.
        SecretStore first(keyFile);
        stored = first.protect(QStringLiteral("hunter2"));
    }
    SecretStore second(keyFile);
    EXPECT_TRUE(second.unprotect(stored) == QStringLiteral("hunter2"));
}

TEST(SecretStore, EveryValueGetsItsOwnNonce)
{
    SecretStore store(keyPathIn(test::makeTempDir(QStringLiteral("secret"))));
    const QString a = store.protect(QStringLiteral("same"));
    const QString b = store.protect(QStringLiteral("same"));
    // Equal texts would show that two stored values hold the same password.
    EXPECT_NE(a, b);
    EXPECT_TRUE(store.unprotect(a) == store.unprotect(b));
}

TEST(SecretStore, KeyFileIsPrivate)
{
    const QString root = test::makeTempDir(QStringLiteral("secret"));
    const QString keyFile = root + QStringLiteral("/a/b/secret.key");
    SecretStore store(keyFile);
    EXPECT_FALSE(QFileInfo::exists(keyFile)) << "the key is made on first need only";
    // The first protect() makes the key file and both missing folders above it, a and a/b, which
    // the mode checks below look at separately.
    ASSERT_FALSE(store.protect(QStringLiteral("pw")).isEmpty());
    EXPECT_EQ(modeOf(keyFile), 0600u);
    EXPECT_EQ(QFileInfo(keyFile).size(), SecretStore::KeySize);
    EXPECT_EQ(modeOf(root + QStringLiteral("/a/b")), 0700u);
    EXPECT_EQ(modeOf(root + QStringLiteral("/a")), 0700u);
    EXPECT_EQ(QDir(root + QStringLiteral("/a/b")).entryList(QDir::Files).size(), 1)
        << "a temporary file was left behind";
}

TEST(SecretStore, DefaultKeyLivesInTheDataFolder)
{
    // Built from the environment at run time, so the test follows whatever data folder
    // XDG_DATA_HOME names.
    const QString expected =
        QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Tavlo/secret.key");
    EXPECT_EQ(SecretStore::defaultKeyFile(), expected);
}

TEST(SecretStore, EmptyPasswordIsStoredEmpty)
{
    const QString keyFile = keyPathIn(test::makeTempDir(QStringLiteral("secret")));
    SecretStore store(keyFile);
    SecretStatus status = SecretStatus::CryptoError;
    EXPECT_TRUE(store.protect(QString(), &status).isEmpty());
    EXPECT_EQ(status, SecretStatus::Ok);
    EXPECT_TRUE(store.unprotect(QString()).isEmpty());
    // Neither direction needs a key for an empty password, so none may have been made.
    EXPECT_FALSE(QFileInfo::exists(keyFile));
}

TEST(SecretStore, UntaggedValueIsThePlainPassword)
{
    SecretStore store(keyPathIn(test::makeTempDir(QStringLiteral("secret"))));
    // Near misses of the tag: no colon, a blank in front, capitals. They show that it is matched
    // whole, from the first character and with its letter case; anything else comes back unchanged
    // as the password.
    const QString values[] = {QStringLiteral("plain"), QStringLiteral("tavlo-gcm1"),
                              QStringLiteral(" tavlo-gcm1:AAAA"), QStringLiteral("TAVLO-GCM1:x")};
    for (const QString& value : values) {
        SecretStatus status = SecretStatus::CryptoError;
        EXPECT_TRUE(store.unprotect(value, &status) == value);
        EXPECT_EQ(status, SecretStatus::Ok);
    }
}

TEST(SecretStore, TamperedValueGivesEmpty)
{
    SecretStore store(keyPathIn(test::makeTempDir(QStringLiteral("secret"))));
    const QString stored = store.protect(QStringLiteral("correct horse"));
    const QString tag = QLatin1String(SecretStore::Tag);
    const QByteArray payload = QByteArray::fromBase64(stored.mid(tag.size()).toLatin1());
    // "correct horse" is 13 bytes, and the ciphertext is as long as the plain text, so the payload
    // is nonce, 13 bytes and tag. The loop below relies on this to reach all three parts.
    ASSERT_EQ(payload.size(), SecretStore::NonceSize + 13 + SecretStore::TagSize);

    // One flipped bit anywhere: in the nonce, the ciphertext or the tag.
    for (qsizetype i = 0; i < payload.size(); ++i) {
        SCOPED_TRACE(i);
        QByteArray changed = payload;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        SecretStatus status = SecretStatus::Ok;
        EXPECT_TRUE(
            store.unprotect(tag + QString::fromLatin1(changed.toBase64()), &status).isEmpty());
        EXPECT_EQ(status, SecretStatus::BadValue);
    }

    // Malformed rather than altered values: a tag with nothing after it, text that is not base64,
    // a payload cut to four bytes past the nonce, one a byte short and one a byte too long.
    const QString broken[] = {
        tag,
        tag + QStringLiteral("!!!not base64!!!"),
        tag + QString::fromLatin1(payload.left(SecretStore::NonceSize + 4).toBase64()),
        tag + QString::fromLatin1(payload.left(payload.size() - 1).toBase64()),
        tag + QString::fromLatin1((payload + "x").toBase64()),
    };
    for (const QString& value : broken) {
        SCOPED_TRACE(value.toStdString()); // no password in these
        SecretStatus status = SecretStatus::Ok;
        EXPECT_TRUE(store.unprotect(value, &status).isEmpty());
        EXPECT_EQ(status, SecretStatus::BadValue);
    }
}

TEST(SecretStore, ValueUnderAnotherKeyGivesEmpty)
{
    SecretStore mine(keyPathIn(test::makeTempDir(QStringLiteral("secret"))));
    SecretStore other(keyPathIn(test::makeTempDir(QStringLiteral("secret"))));
    const QString stored = other.protect(QStringLiteral("theirs"));
    ASSERT_FALSE(stored.isEmpty());
    // Makes this store's own key first. Without it the next call would report NoKey, as in the
    // test below, and would not show that a wrong key is noticed.
    ASSERT_FALSE(mine.protect(QStringLiteral("make my key")).isEmpty());
    SecretStatus status = SecretStatus::Ok;
    EXPECT_TRUE(mine.unprotect(stored, &status).isEmpty());
    EXPECT_EQ(status, SecretStatus::BadValue);
}

TEST(SecretStore, WithoutAKeyFileTaggedValuesGiveEmpty)
{
    // The value is well formed but comes from a store in another folder, so the only thing the
    // reading store lacks is a key.
    const QString stored =
        SecretStore(keyPathIn(test::makeTempDir(QStringLiteral("secret")))).protect(u"pw"_qs);
    const QString keyFile = keyPathIn(test::makeTempDir(QStringLiteral("secret")));
    SecretStore store(keyFile);
    SecretStatus status = SecretStatus::Ok;
    EXPECT_TRUE(store.unprotect(stored, &status).isEmpty());
    EXPECT_EQ(status, SecretStatus::NoKey);
    EXPECT_FALSE(QFileInfo::exists(keyFile)) << "reading alone must not make a key";
}

TEST(SecretStore, UnusableKeyFileIsNeitherUsedNorReplaced)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        mode_t mode;
    };
    // The first two have the right size but too open a mode, the other three the right mode but a
    // wrong size, so each case has a single ground for refusal.
    const Case cases[] = {
        {"readable by others", QByteArray(SecretStore::KeySize, 'k'), 0644},
        {"readable by the group", QByteArray(SecretStore::KeySize, 'k'), 0640},
        {"too short", QByteArray(SecretStore::KeySize - 1, 'k'), 0600},
        {"too long", QByteArray(SecretStore::KeySize + 1, 'k'), 0600},
        {"empty", QByteArray(), 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString keyFile = keyPathIn(test::makeTempDir(QStringLiteral("secret")));
        writeFile(keyFile, c.bytes, c.mode);
        SecretStore store(keyFile);
        SecretStatus status = SecretStatus::Ok;
        EXPECT_TRUE(store.protect(QStringLiteral("pw"), &status).isEmpty());
        EXPECT_EQ(status, SecretStatus::NoKey);
        // The file must come through with its bytes and mode unchanged. A fresh key in its place
        // would make values stored under the old one unreadable, and quietly tightening the mode
        // would hide that others could have read it.
        QFile file(keyFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.bytes);
        EXPECT_EQ(modeOf(keyFile), c.mode);
    }
}

TEST(SecretStore, SymlinkedKeyFileIsNotFollowed)
{
    const QString folder = test::makeTempDir(QStringLiteral("secret"));
    const QString target = folder + QStringLiteral("/elsewhere.key");
    // The target would do as a key in size and mode, so the refusal can only come from the link.
    writeFile(target, QByteArray(SecretStore::KeySize, 'k'), 0600);
    const QString keyFile = keyPathIn(folder);
    // QFile::link() does not make missing folders, so the link's own folder has to be there first.
    QDir().mkpath(QFileInfo(keyFile).absolutePath());
    ASSERT_TRUE(QFile::link(target, keyFile));
    SecretStore store(keyFile);
    SecretStatus status = SecretStatus::Ok;
    EXPECT_TRUE(store.protect(QStringLiteral("pw"), &status).isEmpty());
    EXPECT_EQ(status, SecretStatus::NoKey);
}

TEST(SecretStore, FolderThatCannotBeMadeGivesNoKey)
{
    // A regular file where the folder should be: no key can be made, even as root.
    const QString folder = test::makeTempDir(QStringLiteral("secret"));
    writeFile(folder + QStringLiteral("/Tavlo"), "not a folder", 0600);
    SecretStore store(keyPathIn(folder));
    SecretStatus status = SecretStatus::Ok;
    EXPECT_TRUE(store.protect(QStringLiteral("pw"), &status).isEmpty());
    EXPECT_EQ(status, SecretStatus::NoKey);
}

TEST(SecretStore, TwoStoresMakingTheKeyAtOnceAgreeOnIt)
{
    // Twenty rounds, each in a fresh folder, give the two threads repeated chances to find no key
    // at the same moment.
    for (int round = 0; round < 20; ++round) {
        const QString keyFile = keyPathIn(test::makeTempDir(QStringLiteral("race")));
        SecretStore a(keyFile);
        SecretStore b(keyFile);
        QString fromA;
        QString fromB;
        std::thread ta([&] { fromA = a.protect(QStringLiteral("alpha")); });
        std::thread tb([&] { fromB = b.protect(QStringLiteral("beta")); });
        ta.join();
        tb.join();
        ASSERT_FALSE(fromA.isEmpty());
        ASSERT_FALSE(fromB.isEmpty());
        // Each store reads what the other protected, which works only if both ended up with the
        // same key, whichever thread made it.
        EXPECT_TRUE(b.unprotect(fromA) == QStringLiteral("alpha"));
        EXPECT_TRUE(a.unprotect(fromB) == QStringLiteral("beta"));
        // The key alone is left: the store that lost the race must clear away its own attempt.
        EXPECT_EQ(QDir(QFileInfo(keyFile).absolutePath()).entryList(QDir::Files).size(), 1);
    }
}

} // namespace
} // namespace tavlo
