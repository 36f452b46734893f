#pragma once

// The sound player of the desktop: libcanberra, which plays a file or the sound theme's
// event sounds asynchronously through the desktop's sound server.

#include "presentation/sound_gate.h"
#include "presentation/sound_player.h"

#include <QByteArray>

#include <cstdint>

struct ca_context;

namespace tavlo {

/// Sound theme event played when a chosen file cannot be played.
inline constexpr auto ThemeMessageSound = "message-new-instant";

/// SoundPlayer on libcanberra. Busy or not is known from the gate, never asked of the sound
/// server; a machine without sound fails at once and nothing waits. UI thread.
class CanberraSoundPlayer final : public SoundPlayer {
public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer&) = delete;
    CanberraSoundPlayer& operator=(const CanberraSoundPlayer&) = delete;

    void play(const QString& file) override;
    void playBuiltIn() override;

    /// True while a sound this player started has not ended.
    bool playing() const;

private:
    enum class Outcome { Started, FileUnplayable, Refused };
    /// Starts one sound described by the property `key` = `value`.
    Outcome start(std::uint32_t id, const char* key, const QByteArray& value);
    static void soundFinished(ca_context* context, std::uint32_t id, int error, void* player);

    ca_context* m_context = nullptr;
    SoundGate m_gate;
};

} // namespace tavlo
