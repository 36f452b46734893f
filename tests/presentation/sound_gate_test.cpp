/*
 * Tests the gate that lets one sound play at a time, and the lookup that turns a sound setting
 * into a file path. The gate has no clock: each test passes the tick itself, so waits and the
 * counter's wrap are checked without sleeping. begin() hands out a nonzero id, or 0 for a refusal,
 * and that id must come back through finished() or failed() to free the gate. The file tests parse
 * the built-in WAV with a small reader and then resolve names against a temporary folder and the
 * user's data folder.
 */
#include "presentation/sound_gate.h"
#include "presentation/sound_player.h"

#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tavlo {
namespace {

TEST(SoundGate, DropsASoundWhileOnePlays)
{
    SoundGate gate;
    const std::uint32_t first = gate.begin(1000);
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(gate.playing(1001));
    // A refused begin() leaves the first id valid, so finished(first) below still frees the gate.
    EXPECT_EQ(gate.begin(1200), 0u);
    gate.finished(first);
    EXPECT_FALSE(gate.playing(1300));
    const std::uint32_t second = gate.begin(1300);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
}

TEST(SoundGate, LateEndOfAnOlderSoundDoesNotFreeTheNewer)
{
    SoundGate gate;
    const std::uint32_t first = gate.begin(0);
    // With false as the last argument the gate frees at once and no pause follows: the next
    // begin() succeeds at the same tick.
    gate.failed(first, 0, false); // the file could not be played
    const std::uint32_t second = gate.begin(0);
    ASSERT_NE(second, 0u);
    // The id no longer matches the sound that plays, so this must change nothing.
    gate.finished(first);
    EXPECT_TRUE(gate.playing(10));
    EXPECT_EQ(gate.begin(10), 0u);
    gate.finished(second);
    EXPECT_NE(gate.begin(20), 0u);
}

TEST(SoundGate, RefusingDeviceIsLeftAloneForAWhile)
{
    SoundGate gate;
    const std::uint32_t id = gate.begin(5000);
    gate.failed(id, 5000, true);
    EXPECT_FALSE(gate.playing(5000));
    // The pause runs from the failure and ends exactly at DeviceRetryMs. A refused try must not
    // prolong it, or the next line would fail.
    EXPECT_EQ(gate.begin(5000 + SoundGate::DeviceRetryMs - 1), 0u);
    EXPECT_NE(gate.begin(5000 + SoundGate::DeviceRetryMs), 0u);
}

TEST(SoundGate, SoundWhoseEndNeverCameStopsBlocking)
{
    SoundGate gate;
    // Across the wrap of the tick counter.
    const std::uint32_t start = 0xFFFFFF00u;
    // This start lies 256 ticks before the counter returns to 0, so a plain "now < end" comparison
    // could go wrong once the sums below wrap.
    ASSERT_NE(gate.begin(start), 0u);
    EXPECT_EQ(gate.begin(start + SoundGate::MaxSoundMs - 1), 0u);
    EXPECT_NE(gate.begin(start + SoundGate::MaxSoundMs), 0u);
}

/// Reads the RIFF header of a PCM WAV file: channels, rate, bits, data bytes.
struct WavInfo {
    // Set only by a "fmt " chunk whose format tag is 1; any early return leaves it false.
    bool ok = false;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    qint64 dataBytes = 0;
};

// Walks the chunks from offset 12, after "RIFF", the size and "WAVE". Unknown chunks are skipped
// by their size.
WavInfo readWav(const QString& path)
{
    WavInfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return info;
    }
    const QByteArray data = file.readAll();
    // Little-endian: the bytes 44 AC give 0xAC44, 44100. The casts to quint8 keep bytes from 0x80
    // up from turning negative. Callers check the bounds.
    auto u16 = [&](qsizetype at) {
        return static_cast<int>(static_cast<quint8>(data[at]) | static_cast<quint8>(data[at + 1])
                                                                    << 8);
    };
    // Widened to 64 bits so that a size of 2^31 or more stays positive and cannot move the walk
    // backwards.
    auto u32 = [&](qsizetype at) {
        return static_cast<qint64>(u16(at)) | qint64(u16(at + 2)) << 16;
    };
    if (data.size() < 44 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE") {
        return info;
    }
    for (qsizetype at = 12; at + 8 <= data.size();) {
        const QByteArray id = data.mid(at, 4);
        const qint64 size = u32(at + 4);
        // 8 bytes of chunk header and 16 of PCM fields; the last read below ends at at + 23.
        if (id == "fmt " && at + 24 <= data.size()) {
            info.channels = u16(at + 10);
            info.rate = static_cast<int>(u32(at + 12));
            info.bits = u16(at + 22);
            info.ok = u16(at + 8) == 1; // PCM
        } else if (id == "data") {
            // The header may claim more bytes than the file holds, so the rest of the file is the
            // limit.
            info.dataBytes = std::min<qint64>(size, data.size() - at - 8);
        }
        // Chunks are padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return info;
}

TEST(SoundFiles, BuiltInSoundIsAShortPcmWav)
{
    const QString path = builtInSoundPath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.endsWith(u"/message.wav")) << path.toStdString();
    const WavInfo wav = readWav(path);
    ASSERT_TRUE(wav.ok);
    ASSERT_GT(wav.rate, 0);
    ASSERT_GT(wav.channels, 0);
    // Bytes divided by bytes per second: 16-bit mono at 44100 Hz uses 88200 a second, so 44100
    // bytes last 0.5 s.
    const double seconds =
        double(wav.dataBytes) / (double(wav.rate) * wav.channels * (wav.bits / 8));
    EXPECT_GT(seconds, 0.1);
    EXPECT_LT(seconds, 1.5);
}

TEST(SoundFiles, SettingNamesResolveToReadableFiles)
{
    // The default setting names the built-in sound.
    EXPECT_EQ(soundFilePath(QStringLiteral("message.wav")), builtInSoundPath());
    EXPECT_EQ(soundFilePath(QString()), QString());
    EXPECT_EQ(soundFilePath(QStringLiteral("no-such-sound.wav")), QString());
    EXPECT_EQ(soundFilePath(QStringLiteral("/no/such/file.wav")), QString());
    // A name may not climb out of the program's data.
    EXPECT_EQ(soundFilePath(QStringLiteral("../resources/message.wav")), QString());
    EXPECT_EQ(soundFilePath(QStringLiteral("./../message.wav")), QString());

    const QString dir = test::makeTempDir(QStringLiteral("sounds"));
    const QString own = dir + QStringLiteral("/ping.wav");
    ASSERT_TRUE(QFile::copy(builtInSoundPath(), own));
    EXPECT_EQ(soundFilePath(own), own);
    EXPECT_EQ(soundFilePath(dir), QString()); // a folder is no sound

    // The user's data folder comes first among the data locations.
    const QString userData = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/tavlo");
    // XDG_DATA_HOME must be set by the test environment; unset, the path would be "/tavlo".
    // QFile::copy does not overwrite, so an existing custom.wav would fail the assertion below.
    ASSERT_TRUE(QDir().mkpath(userData));
    ASSERT_TRUE(QFile::copy(own, userData + QStringLiteral("/custom.wav")));
    // Canonical paths are compared so that a symbolic link in either path makes no difference.
    EXPECT_EQ(QFileInfo(soundFilePath(QStringLiteral("custom.wav"))).canonicalFilePath(),
              QFileInfo(userData + QStringLiteral("/custom.wav")).canonicalFilePath());
}

} // namespace
} // namespace tavlo
