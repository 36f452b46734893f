/*
 * Lets one sound run at a time: begin() hands out an id, and only a report carrying that same id
 * frees the gate before MaxSoundMs is up.
 */
#include "presentation/sound_gate.h"

#include "platform/tick.h"

namespace tavlo {

std::uint32_t SoundGate::begin(std::uint32_t now)
{
    if (m_deviceRefused && elapsedBetween(m_refusedAt, now) < DeviceRetryMs) {
        return 0;
    }
    if (playing(now)) {
        return 0;
    }
    m_deviceRefused = false;
    // Zero means no sound in m_playing, so the counter skips it when it wraps: after 4294967295
    // comes 1.
    if (++m_lastId == 0) {
        m_lastId = 1;
    }
    m_startedAt = now;
    m_playing.store(m_lastId, std::memory_order_release);
    return m_lastId;
}

void SoundGate::failed(std::uint32_t id, std::uint32_t now, bool deviceRefused)
{
    // The gate is freed for other failures too, which start no quiet time.
    finished(id);
    if (deviceRefused) {
        m_deviceRefused = true;
        m_refusedAt = now;
    }
}

void SoundGate::finished(std::uint32_t id)
{
    // Only the sound playing now: a late report of an older one must not clear a newer.
    std::uint32_t expected = id;
    m_playing.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

bool SoundGate::playing(std::uint32_t now) const
{
    return m_playing.load(std::memory_order_acquire) != 0 &&
           elapsedBetween(m_startedAt, now) < MaxSoundMs;
}

} // namespace tavlo
