#include "presentation/canberra_sound_player.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>

namespace tavlo {
namespace {

constexpr int WaitMs = 5000;

/// libcanberra reads CANBERRA_DRIVER when a context is made.
class ScopedCanberraDriver {
public:
    explicit ScopedCanberraDriver(const char* driver)
    {
        if (const char* old = std::getenv("CANBERRA_DRIVER")) {
            m_old = old;
            m_hadOld = true;
        }
        setenv("CANBERRA_DRIVER", driver, 1);
    }
    ~ScopedCanberraDriver()
    {
        if (m_hadOld) {
            setenv("CANBERRA_DRIVER", m_old.constData(), 1);
        } else {
            unsetenv("CANBERRA_DRIVER");
        }
    }

private:
    QByteArray m_old;
    bool m_hadOld = false;
};

TEST(CanberraSoundPlayer, NoSoundSystemFailsAtOnceAndLeavesNothingPlaying)
{
    const ScopedCanberraDriver noDriver("tavlo-test-no-such-driver");
    CanberraSoundPlayer player;
    const char16_t* files[] = {u"message.wav", u"no-such-sound.wav", u"/no/such/file.wav"};
    for (const char16_t* file : files) {
        SCOPED_TRACE(QString::fromUtf16(file).toStdString());
        player.play(QString::fromUtf16(file));
        EXPECT_FALSE(player.playing());
    }
    player.playBuiltIn();
    EXPECT_FALSE(player.playing());
}

TEST(CanberraSoundPlayer, SoundOnThisMachineEndsOrFails)
{
    // With a sound device the sound plays and its end frees the player; without one the
    // play fails at once. Either way nothing stays busy and nothing waits.
    CanberraSoundPlayer player;
    player.playBuiltIn();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.playing(); }, WaitMs));
    player.play(QStringLiteral("message.wav"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.playing(); }, WaitMs));
}

} // namespace
} // namespace tavlo
