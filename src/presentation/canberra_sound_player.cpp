#include "presentation/canberra_sound_player.h"

#include "platform/tick.h"

#include <QFile>

#include <canberra.h>

namespace tavlo {

namespace {

/// Errors that say the file itself is the trouble, so the theme's sound may still play.
bool isFileError(int error)
{
    switch (error) {
    case CA_ERROR_NOTFOUND:
    case CA_ERROR_CORRUPT:
    case CA_ERROR_NOTSUPPORTED:
    case CA_ERROR_ACCESS:
    case CA_ERROR_IO:
    case CA_ERROR_TOOBIG:
        return true;
    default:
        return false;
    }
}

} // namespace

CanberraSoundPlayer::CanberraSoundPlayer()
{
    // Creating the context does not touch the sound server; the first sound opens it.
    if (ca_context_create(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        return;
    }
    ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Tavlo", CA_PROP_APPLICATION_ID,
                            "tavlo", nullptr);
}

CanberraSoundPlayer::~CanberraSoundPlayer()
{
    // Ends every sound and its callbacks before the gate they report to goes.
    if (m_context != nullptr) {
        ca_context_destroy(m_context);
    }
}

void CanberraSoundPlayer::play(const QString& file)
{
    const std::uint32_t now = tickCount();
    const std::uint32_t id = m_gate.begin(now);
    if (id == 0) {
        return;
    }
    const QString path = soundFilePath(file);
    Outcome outcome = Outcome::FileUnplayable;
    if (!path.isEmpty()) {
        outcome = start(id, CA_PROP_MEDIA_FILENAME, QFile::encodeName(path));
    }
    if (outcome == Outcome::Started) {
        return;
    }
    m_gate.failed(id, now, outcome == Outcome::Refused);
    if (outcome == Outcome::Refused) {
        return;
    }
    const std::uint32_t themeId = m_gate.begin(now);
    if (themeId != 0 && start(themeId, CA_PROP_EVENT_ID, ThemeMessageSound) != Outcome::Started) {
        m_gate.failed(themeId, now, true); // even the theme's sound cannot play
    }
}

void CanberraSoundPlayer::playBuiltIn()
{
    const std::uint32_t now = tickCount();
    const std::uint32_t id = m_gate.begin(now);
    if (id == 0) {
        return;
    }
    const QString path = builtInSoundPath();
    if (path.isEmpty()) {
        m_gate.failed(id, now, false); // no default sound in its place
        return;
    }
    const Outcome outcome = start(id, CA_PROP_MEDIA_FILENAME, QFile::encodeName(path));
    if (outcome != Outcome::Started) {
        m_gate.failed(id, now, true);
    }
}

bool CanberraSoundPlayer::playing() const
{
    return m_gate.playing(tickCount());
}

CanberraSoundPlayer::Outcome CanberraSoundPlayer::start(std::uint32_t id, const char* key,
                                                        const QByteArray& value)
{
    if (m_context == nullptr) {
        return Outcome::Refused;
    }
    ca_proplist* properties = nullptr;
    if (ca_proplist_create(&properties) != CA_SUCCESS) {
        return Outcome::Refused;
    }
    ca_proplist_sets(properties, key, value.constData());
    ca_proplist_sets(properties, CA_PROP_MEDIA_ROLE, "event");
    ca_proplist_sets(properties, CA_PROP_EVENT_DESCRIPTION, "Message received");
    const int result = ca_context_play_full(m_context, id, properties, &soundFinished, this);
    ca_proplist_destroy(properties);
    if (result == CA_SUCCESS) {
        return Outcome::Started;
    }
    return isFileError(result) ? Outcome::FileUnplayable : Outcome::Refused;
}

void CanberraSoundPlayer::soundFinished(ca_context*, std::uint32_t id, int, void* player)
{
    // The sound server's thread: only the gate's atomic is touched.
    static_cast<CanberraSoundPlayer*>(player)->m_gate.finished(id);
}

} // namespace tavlo
