#pragma once

// Whether a sound player may start a sound now, kept locally so that no message asks the
// sound server whether it is busy.

#include <atomic>
#include <cstdint>

namespace tavlo {

/// The busy state of one sound player. A sound asked for while one plays is dropped; after
/// the sound device refused a sound, nothing is tried for DeviceRetryMs, so a flood of
/// messages on a machine without sound does not try the device for each one.
class SoundGate {
public:
    /// Quiet time after the device refused a sound.
    static constexpr std::uint32_t DeviceRetryMs = 5000;
    /// A sound whose end was never reported stops blocking others after this long.
    static constexpr std::uint32_t MaxSoundMs = 30000;

    /// The id (never 0) for a sound starting at `now`, or 0 when it is to be dropped.
    /// UI thread.
    std::uint32_t begin(std::uint32_t now);
    /// The sound `id` did not start; `deviceRefused` starts the quiet time. UI thread.
    void failed(std::uint32_t id, std::uint32_t now, bool deviceRefused);
    /// The sound `id` ended (or failed while playing). Any thread.
    void finished(std::uint32_t id);
    /// True while a sound that started at most MaxSoundMs ago has not ended. UI thread.
    bool playing(std::uint32_t now) const;

private:
    std::atomic<std::uint32_t> m_playing{0}; // id of the sound playing, 0 for none
    std::uint32_t m_startedAt = 0;
    std::uint32_t m_lastId = 0;
    bool m_deviceRefused = false;
    std::uint32_t m_refusedAt = 0;
};

} // namespace tavlo
