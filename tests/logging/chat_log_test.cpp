#include "logging/chat_log.h"
#include "logging/log_folder.h"

#include "presentation/pinned_clock.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavlo {
namespace {

using namespace Qt::StringLiterals;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray headerFor(QDate date, const QLocale& locale)
{
    return "* Log file started at " + locale.toString(date, QLocale::LongFormat).toUtf8() + "\r\n";
}

// Every file below `root`, relative to it.
QStringList filesUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

class ChatLogFiles : public ::testing::Test {
protected:
    const QString root = test::makeTempDir(u"chatlog"_s);
    const QString folder = root + u"/Logs"_s;
    test::PinnedClock clock{QDateTime(QDate(2009, 12, 31), QTime(23, 58))};
    const QLocale locale = QLocale::c();

    /// A log of its own in `logFolder`, in the C locale unless told.
    ChatLog logIn(const QString& logFolder, const QLocale& logLocale = QLocale::c())
    {
        ChatLog log(clock, logLocale);
        log.setLogFolder(logFolder);
        return log;
    }

    bool write(const QString& tab, const QString& text) { return files.writeLogLine(tab, text); }

    ChatLog files = logIn(folder);
};

TEST_F(ChatLogFiles, FirstLineStartsTheFileWithTheHeader)
{
    ASSERT_TRUE(write(u"#chan"_s, u"one"_s));
    ASSERT_TRUE(write(u"#chan"_s, u"two"_s));
    const QString path = folder + u"/#chan-12-09.txt"_s;
    EXPECT_EQ(logFilePath(folder, u"#chan", clock.now().date()), path);
    EXPECT_EQ(readAll(path), headerFor(QDate(2009, 12, 31), locale) + "one\r\ntwo\r\n");
    EXPECT_EQ(readAll(path).left(22), QByteArray("* Log file started at "));
    EXPECT_EQ(filesUnder(root), QStringList{u"Logs/#chan-12-09.txt"_s});
    // Private to the user, folder and file.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0FFF &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                    QFile::WriteUser | QFile::ExeUser),
              0);
    EXPECT_EQ(QFileInfo(path).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              0);
}

TEST_F(ChatLogFiles, ANewMonthStartsANewFile)
{
    ASSERT_TRUE(write(u"Nick"_s, u"last of the year"_s));
    clock.set(QDateTime(QDate(2010, 1, 1), QTime(0, 1)));
    ASSERT_TRUE(write(u"Nick"_s, u"first of the year"_s));
    ASSERT_TRUE(write(u"Nick"_s, u"second"_s));
    EXPECT_EQ(readAll(folder + u"/Nick-12-09.txt"_s),
              headerFor(QDate(2009, 12, 31), locale) + "last of the year\r\n");
    EXPECT_EQ(readAll(folder + u"/Nick-01-10.txt"_s),
              headerFor(QDate(2010, 1, 1), locale) + "first of the year\r\nsecond\r\n");
}

TEST_F(ChatLogFiles, LinesAreOnlyEverAppended)
{
    QDir().mkpath(folder);
    QFile existing(folder + u"/q-12-09.txt"_s);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("kept\r\n");
    existing.close();
    ASSERT_TRUE(write(u"q"_s, u"added"_s));
    EXPECT_EQ(readAll(existing.fileName()), QByteArray("kept\r\nadded\r\n"));
}

TEST_F(ChatLogFiles, AnEmptyTextWritesNothing)
{
    EXPECT_TRUE(write(u"#chan"_s, QString()));
    EXPECT_TRUE(write(u"#chan"_s, u""_s));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(filesUnder(root).isEmpty());
}

TEST_F(ChatLogFiles, NonAsciiTextAndLongDatesAreUtf8)
{
    const QLocale russian(u"ru_RU"_s);
    const QString text = u"h\u00e9llo \u043f\u0440\u0438\u0432\u0435\u0442 \u263a \U0001F600"_s;
    ASSERT_TRUE(logIn(folder, russian).writeLogLine(u"#\u0440\u0443"_s, text));
    const QByteArray bytes = readAll(folder + u"/#\u0440\u0443-12-09.txt"_s);
    const QByteArray header = headerFor(QDate(2009, 12, 31), russian);
    // "четверг, 31 декабря 2009 г.": the whole long date, not a cut or 8-bit form.
    EXPECT_TRUE(header.contains("\xd0\xb4\xd0\xb5\xd0\xba\xd0\xb0\xd0\xb1\xd1\x80\xd1\x8f 2009"))
        << header.constData();
    EXPECT_EQ(bytes, header + text.toUtf8() + "\r\n");
    EXPECT_FALSE(bytes.startsWith("\xef\xbb\xbf"));
}

TEST_F(ChatLogFiles, OnlyTheLastFolderLevelIsCreated)
{
    const QString deep = root + u"/missing/Logs"_s;
    EXPECT_TRUE(logIn(deep).writeLogLine(u"#chan"_s, u"lost"_s));
    EXPECT_FALSE(QFileInfo::exists(root + u"/missing"_s));
    EXPECT_TRUE(filesUnder(root).isEmpty());
    // An empty folder logs nothing rather than writing at the root of the file system.
    EXPECT_TRUE(logIn(QString()).writeLogLine(u"#chan"_s, u"lost"_s));
}

TEST_F(ChatLogFiles, HostileTabNamesStayInsideTheFolder)
{
    struct Case {
        QString tab;
        QString file;
    };
    const Case cases[] = {
        {u"../evil"_s, u"%2E.%2Fevil"_s},
        {u".."_s, u"%2E."_s},
        {u"."_s, u"%2E"_s},
        {u".hidden"_s, u"%2Ehidden"_s},
        {u"a/b"_s, u"a%2Fb"_s},
        {u"/etc/passwd"_s, u"%2Fetc%2Fpasswd"_s},
        {u"a\\b"_s, u"a%5Cb"_s},
        {QString::fromUtf16(u"x\0y", 3), u"x%00y"_s},
        {u"line\r\nfeed\t"_s, u"line%0D%0Afeed%09"_s},
        {u"del\u007f\u0085"_s, u"del%7F%85"_s},
        {u"100%"_s, u"100%25"_s},
        {u"a%2Fb"_s, u"a%252Fb"_s},
        {u"#a.b"_s, u"#a.b"_s},
        {u"#chan"_s, u"#chan"_s},
        {u"&local!+x"_s, u"&local!+x"_s},
        {u"\u00e9t\u00e9 \U0001F600"_s, u"\u00e9t\u00e9 \U0001F600"_s},
        {QString(QChar(0xD800)) + u"x"_s, u"%uD800x"_s},
    };
    QStringList expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab.toStdString());
        EXPECT_EQ(encodeLogName(c.tab), c.file);
        ASSERT_TRUE(write(c.tab, u"line"_s));
        const QString name = c.file + u"-12-09.txt"_s;
        EXPECT_EQ(readAll(folder + u'/' + name),
                  headerFor(QDate(2009, 12, 31), locale) + "line\r\n");
        expected << u"Logs/"_s + name;
    }
    expected.sort();
    // One file per name, every one of them directly in the folder.
    EXPECT_EQ(filesUnder(root), expected);
}

TEST_F(ChatLogFiles, ALinkInPlaceOfTheFileIsNotFollowed)
{
    QDir().mkpath(folder);
    const QString outside = root + u"/outside.txt"_s;
    QFile target(outside);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("untouched");
    target.close();
    ASSERT_TRUE(QFile::link(outside, folder + u"/#chan-12-09.txt"_s));
    EXPECT_TRUE(write(u"#chan"_s, u"line"_s));
    EXPECT_EQ(readAll(outside), QByteArray("untouched"));
}

TEST_F(ChatLogFiles, ChatLogWritesIntoItsFolder)
{
    ChatLog log(clock);
    log.setLogFolder(folder);
    EXPECT_EQ(log.logFolder(), folder);
    ASSERT_TRUE(log.writeLogLine(u"#chan"_s, u"via the log"_s));
    const QByteArray bytes = readAll(folder + u"/#chan-12-09.txt"_s);
    EXPECT_TRUE(bytes.startsWith("* Log file started at ")) << bytes.constData();
    EXPECT_TRUE(bytes.endsWith("\r\nvia the log\r\n")) << bytes.constData();
}

TEST_F(ChatLogFiles, ChatLogFollowsTabMonthAndARemovedFolder)
{
    // The log keeps the last file's name: each step must still land in the right file.
    ChatLog log(clock);
    log.setLogFolder(folder);
    ASSERT_TRUE(log.writeLogLine(u"#a"_s, u"one"_s));
    ASSERT_TRUE(log.writeLogLine(u"#b"_s, u"two"_s));
    ASSERT_TRUE(log.writeLogLine(u"#a"_s, u"three"_s));
    clock.set(QDateTime(QDate(2010, 1, 1), QTime(0, 1)));
    ASSERT_TRUE(log.writeLogLine(u"#a"_s, u"four"_s));
    const QString other = root + u"/Other"_s;
    log.setLogFolder(other);
    ASSERT_TRUE(log.writeLogLine(u"#a"_s, u"five"_s));
    // Removed between two lines: the folder and the file come back with the next line.
    ASSERT_TRUE(QDir(other).removeRecursively());
    ASSERT_TRUE(log.writeLogLine(u"#a"_s, u"six"_s));

    const QByteArray december = headerFor(QDate(2009, 12, 31), QLocale());
    const QByteArray january = headerFor(QDate(2010, 1, 1), QLocale());
    EXPECT_EQ(readAll(folder + u"/#a-12-09.txt"_s), december + "one\r\nthree\r\n");
    EXPECT_EQ(readAll(folder + u"/#b-12-09.txt"_s), december + "two\r\n");
    EXPECT_EQ(readAll(folder + u"/#a-01-10.txt"_s), january + "four\r\n");
    EXPECT_EQ(readAll(other + u"/#a-01-10.txt"_s), january + "six\r\n");
}

TEST_F(ChatLogFiles, HeldFilesGetTheirLinesWholeByTheEndOfTheTurn)
{
    // While held (one turn of the event loop) a file's lines wait and go in one write: when
    // the lines go to another file or folder, and at the release. Each lands where it belongs.
    ChatLog log(clock);
    log.setLogFolder(folder);
    log.holdFiles();
    const QByteArray header = headerFor(QDate(2009, 12, 31), QLocale());
    ASSERT_TRUE(log.writeLogLine(u"#a"_s, u"one"_s));
    ASSERT_TRUE(log.writeLogLine(u"#a"_s, u"two"_s));
    EXPECT_EQ(readAll(folder + u"/#a-12-09.txt"_s), QByteArray()) << "waits for the turn's end";
    ASSERT_TRUE(log.writeLogLine(u"#b"_s, u"three"_s));
    EXPECT_EQ(readAll(folder + u"/#a-12-09.txt"_s), header + "one\r\ntwo\r\n")
        << "written when the lines went to another file";
    ASSERT_TRUE(log.writeLogLine(u"#a"_s, u"four"_s));
    EXPECT_EQ(readAll(folder + u"/#b-12-09.txt"_s), header + "three\r\n");
    const QString other = root + u"/Other"_s;
    log.setLogFolder(other);
    ASSERT_TRUE(log.writeLogLine(u"#a"_s, u"five"_s));
    EXPECT_EQ(readAll(folder + u"/#a-12-09.txt"_s), header + "one\r\ntwo\r\nfour\r\n");
    log.releaseFiles();
    EXPECT_EQ(readAll(folder + u"/#b-12-09.txt"_s), header + "three\r\n");
    EXPECT_EQ(readAll(other + u"/#a-12-09.txt"_s), header + "five\r\n");

    // A long burst to one file is written as it passes 64 KB, not only at the end.
    log.holdFiles();
    const QString long80(78, u'x');
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(log.writeLogLine(u"#c"_s, long80));
    }
    const qsizetype before = readAll(other + u"/#c-12-09.txt"_s).size();
    EXPECT_GE(before, 64 * 1024);
    EXPECT_EQ((before - header.size()) % 80, 0) << "only whole lines";
    log.releaseFiles();
    EXPECT_EQ(readAll(other + u"/#c-12-09.txt"_s).size(), header.size() + 1000 * 80);

    // Released, a file emptied meanwhile gets its header again with the next line.
    ASSERT_TRUE(QFile::resize(other + u"/#a-12-09.txt"_s, 0));
    ASSERT_TRUE(log.writeLogLine(u"#a"_s, u"six"_s));
    EXPECT_EQ(readAll(other + u"/#a-12-09.txt"_s), header + "six\r\n");
}

TEST_F(ChatLogFiles, AFileLockedByAnotherProgramCostsTheLineNotTheWindow)
{
    // Another program holds the log file's lock (for ever, as far as we know): the lines to
    // it go unwritten after a moment's wait, the lines after it do not wait again, and once
    // the lock is gone the lines come again.
    ChatLog log(clock);
    log.setLogFolder(folder);
    ASSERT_TRUE(log.writeLogLine(u"#a"_s, u"before"_s));
    const QString path = folder + u"/#a-12-09.txt"_s;
    const QByteArray before = readAll(path);
    const int other = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(write(u"#a"_s, u"lost"_s));
    EXPECT_TRUE(log.writeLogLine(u"#a"_s, u"lost"_s));
    log.holdFiles();
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(log.writeLogLine(u"#a"_s, u"lost in a burst"_s));
    log.releaseFiles();
    // Two waits of a moment: the free function's line and the log's first.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(readAll(path), before);

    ::close(other);
    ASSERT_TRUE(log.writeLogLine(u"#a"_s, u"after"_s));
    EXPECT_EQ(readAll(path), before + "after\r\n");
}

TEST_F(ChatLogFiles, ConcurrentWritersNeverMixLines)
{
    // Two tabs with a file each, and two writers sharing one file, as two tabs whose names
    // differ only in case do on a file system that ignores case.
    constexpr int Lines = 400;
    auto writer = [this](const QString& tab, char fill) {
        ChatLog log = logIn(folder); // each thread its own, as each program has its own
        for (int i = 0; i < Lines; ++i) {
            const QString text = QString::number(i) + u' ' + QString(5000, QChar::fromLatin1(fill));
            log.writeLogLine(tab, text);
        }
    };
    {
        std::jthread a(writer, u"#one"_s, 'a');
        std::jthread b(writer, u"#two"_s, 'b');
        std::jthread c(writer, u"#shared"_s, 'c');
        std::jthread d(writer, u"#shared"_s, 'd');
    }
    const QByteArray header = headerFor(QDate(2009, 12, 31), locale);
    struct Expect {
        const char16_t* file;
        QByteArray fills;
    };
    const Expect files[] = {
        {u"/#one-12-09.txt", "a"}, {u"/#two-12-09.txt", "b"}, {u"/#shared-12-09.txt", "cd"}};
    for (const Expect& f : files) {
        SCOPED_TRACE(QString::fromUtf16(f.file).toStdString());
        const QByteArray bytes = readAll(folder + QString::fromUtf16(f.file));
        ASSERT_TRUE(bytes.startsWith(header));
        const QList<QByteArray> lines = bytes.mid(header.size()).split('\n');
        ASSERT_EQ(lines.size(), Lines * f.fills.size() + 1);
        EXPECT_TRUE(lines.last().isEmpty());
        QMap<char, int> next;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            ASSERT_TRUE(line.endsWith('\r'));
            const qsizetype blank = line.indexOf(' ');
            ASSERT_GT(blank, 0);
            const char fill = line.at(blank + 1);
            ASSERT_TRUE(f.fills.contains(fill));
            // Each writer's lines come whole and in its own order.
            EXPECT_EQ(line.left(blank).toInt(), next[fill]++);
            EXPECT_EQ(line.mid(blank + 1).chopped(1), QByteArray(5000, fill));
        }
    }
}

TEST_F(ChatLogFiles, ALineThatDoesNotFitIsNotWrittenAtAll)
{
    ASSERT_TRUE(write(u"#chan"_s, u"first"_s));
    const QString path = folder + u"/#chan-12-09.txt"_s;
    const QByteArray before = readAll(path);
    // In a child, so the file-size limit stands in for a full disk without touching this
    // process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(before.size() + 100),
                           static_cast<rlim_t>(before.size() + 100)};
        setrlimit(RLIMIT_FSIZE, &limit);
        ChatLog log = logIn(folder);
        log.writeLogLine(u"#chan"_s, QString(4096, u'x'));
        log.writeLogLine(u"#chan"_s, u"fits"_s);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(readAll(path), before + "fits\r\n");
}

TEST_F(ChatLogFiles, NamesTooLongForTheFileSystemAreShortenedAndStayApart)
{
    // A name of 246 bytes and more used to get no log at all.
    const QString prefix = QString(240, u'a');
    const struct {
        const char* name;
        QString tab;
    } cases[] = {
        {"fits exactly", "#" + QString(244, u'x')},
        {"one byte over", "#" + QString(245, u'x')},
        {"long", "#" + prefix + "-one"},
        {"long, same start", "#" + prefix + "-two"},
        {"letters of several bytes", "#" + QString(200, u'\u00e4')},
        {"letters outside the BMP", "#" + QString::fromUcs4(U"\U0001F600").repeated(100)},
    };
    QStringList paths;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write(c.tab, "line of " + QString::fromLatin1(c.name)));
        const QString path = logFilePath(folder, c.tab, clock.now().date());
        const QString file = QFileInfo(path).fileName();
        EXPECT_LE(QFile::encodeName(file).size(), 255);
        EXPECT_TRUE(file.endsWith(u"-12-09.txt"_s));
        EXPECT_TRUE(file.startsWith(u"#"_s));
        EXPECT_TRUE(readAll(path).endsWith("line of " + QByteArray(c.name) + "\r\n"))
            << path.toStdString();
        EXPECT_FALSE(paths.contains(path));
        paths << path;
        // The same tab finds its file again.
        EXPECT_EQ(logFilePath(folder, c.tab, clock.now().date()), path);
    }
    EXPECT_EQ(filesUnder(folder).size(), qsizetype(std::size(cases)));
    EXPECT_EQ(QFileInfo(paths[0]).fileName(), "#" + QString(244, u'x') + u"-12-09.txt"_s)
        << "a name that fits is kept whole";
}

TEST_F(ChatLogFiles, FoldersAndFilesOfAnotherUserAreRefused)
{
    // Another user's folder with their 0666 file in it: appending to it let them read along.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand files to another user";
    }
    constexpr uid_t Nobody = 65534;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = logFilePath(folder, u"#chan", clock.now().date());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("theirs\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);

    struct Case {
        const char* name;
        uid_t folderOwner;
        uid_t fileOwner;
    };
    for (const Case& c : {Case{"their folder, their file", Nobody, Nobody},
                          Case{"their folder, a file of ours", Nobody, 0},
                          Case{"our folder, their file", 0, Nobody}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), c.folderOwner, 0), 0);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), c.fileOwner, 0), 0);
        EXPECT_TRUE(write(u"#chan"_s, u"private"_s));
        EXPECT_TRUE(write(u"#other"_s, u"private"_s));
        // A new file goes only into a folder of ours.
        EXPECT_EQ(QFileInfo::exists(logFilePath(folder, u"#other", clock.now().date())),
                  c.folderOwner == 0);
        ChatLog log(clock);
        log.setLogFolder(folder);
        EXPECT_TRUE(log.writeLogLine(u"#chan"_s, u"private"_s));
        EXPECT_EQ(readAll(path), "theirs\n");
        EXPECT_EQ(logFolderRefused(folder), c.folderOwner != 0);
    }
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, 0), 0);
    EXPECT_FALSE(logFolderRefused(folder));
    EXPECT_FALSE(logFolderRefused(root + u"/missing"_s)) << "a missing folder is made, ours";
}

} // namespace
} // namespace tavlo
