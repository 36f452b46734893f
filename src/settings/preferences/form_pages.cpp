/*
 * Describes four settings pages as constant tables, each row tying a control's kind, caption and
 * object name to one member of Settings through a pointer to member. The constexpr helpers fill in
 * just the member pointer that the row's kind reads and leave the other two null. The functions at
 * the end hand the tables out as spans, without copying. FormPage keeps pointers to the rows, so
 * the tables must stay in static storage; it lays out, loads and stores the fields in table order.
 */
#include "settings/preferences/form_pages.h"

#include "chatview/chat_font.h"
#include "settings/settings.h"

namespace tavlo {

namespace {

using K = FieldKind;
using S = Settings;

constexpr FieldRow text(const char16_t* label, const char* name, QString S::*field,
                        int limit = prefs::MaxFieldLength)
{
    return {K::Text, label, name, field, nullptr, nullptr, limit, {}};
}
// Has no label, so FormPage adds no caption and the path sits directly below the row before it.
// That is why the tables put each path right after the check box it belongs to.
constexpr FieldRow path(FieldKind kind, const char* name, QString S::*field)
{
    return {kind, nullptr, name, field, nullptr, nullptr, prefs::MaxPathLength, {}};
}
/// `most`: the largest value stored (a larger one is stored as it); 0 for no bound.
constexpr FieldRow number(const char16_t* label, const char* name, std::uint32_t S::*field,
                          int most = 0)
{
    return {K::Number, label, name, nullptr, field, nullptr, most, {}};
}
constexpr FieldRow family(const char16_t* label, const char* name, QString S::*field)
{
    return {K::FontFamily,
            label,
            name,
            field,
            nullptr,
            nullptr,
            static_cast<int>(MaxChatFontFaceLength),
            {}};
}
constexpr FieldRow check(const char16_t* label, const char* name, bool S::*field)
{
    return {K::Switch, label, name, nullptr, nullptr, field, 0, {}};
}
// The row index is what gets stored, so the order of `texts` defines the meaning of the setting's
// values: reordering the list would change what already saved settings select.
constexpr FieldRow choice(const char16_t* label, const char* name, std::uint32_t S::*field,
                          std::span<const int> texts)
{
    return {K::Choice, label, name, nullptr, field, nullptr, 0, texts};
}

// Unlike the other helpers it also fills the last member, `offers`. The span only points at its
// array, which therefore has to be static as TimeStampOffers is.
constexpr FieldRow offered(const char16_t* label, const char* name, QString S::*field,
                           std::span<const char16_t* const> offers)
{
    return {K::Offered, label, name, field, nullptr, nullptr, prefs::MaxFieldLength, {}, offers};
}

/// The time stamp formats the Misc. page lists; any other QTime format may be typed.
constexpr const char16_t* TimeStampOffers[] = {u"HH:mm", u"HH:mm:ss"};

constexpr FieldRow UserRows[] = {
    text(u"Nickname:", "Nick", &S::Nick), text(u"AltNick:", "AltNick", &S::AltNick),
    text(u"Username:", "User", &S::User), text(u"Full Name:", "FullName", &S::FullName),
    text(u"E-Mail:", "Email", &S::Email), text(u"Bye msg:", "ByeMsg", &S::ByeMsg),
};

constexpr FieldRow NotificationRows[] = {
    check(u"Play sound on new message:", "NewMsgSound", &S::NewMsgSound),
    path(K::SoundFile, "SndFile", &S::SndFile),
    check(u"Vibrate on new message", "Vibrate", &S::Vibrate),
    check(u"Play sound on private message:", "PvtMsgSound", &S::PvtMsgSound),
    path(K::SoundFile, "PvtSndFile", &S::PvtSndFile),
    check(u"Vibrate on private message", "PvtVibrate", &S::PvtVibrate),
    check(u"Balloon tip on private message", "PvtBalloon", &S::PvtBalloon),
    text(u"Highlight words (comma-separated):", "Highlights", &S::Highlights),
    check(u"Play sound on highlight in another tab", "HighlightSound", &S::HighlightSound),
    check(u"Balloon tip on highlight in another tab", "HighlightBalloon", &S::HighlightBalloon),
};

// FormPage looks up the row named "ff" to enable or disable the font family list. Under another
// name, or on another page, the family list would stay enabled whatever face is chosen.
constexpr FieldRow MiscRows[] = {
    check(u"Log chat messages to this folder:", "Logging", &S::Logging),
    path(K::Folder, "LogPath", &S::LogPath),
    choice(u"Chat font face:", "ff", &S::ff, prefs::FontFaceTexts),
    family(u"Font:", "FontFace", &S::FontFace),
    choice(u"Size:", "fs", &S::fs, prefs::FontSizeTexts),
    choice(u"Theme:", "Theme", &S::Theme, prefs::ThemeTexts),
    choice(u"Touch sizes:", "TouchSizes", &S::TouchSizes, prefs::TouchSizesTexts),
    check(u"Don't let device sleep", "PreventSuspend", &S::PreventSuspend),
    check(u"Colour each nick", "NickColours", &S::NickColours),
    check(u"Show who is typing", "TypingNotices", &S::TypingNotices),
    offered(u"Time stamp format:", "TimeStampFormat", &S::TimeStampFormat, TimeStampOffers),
    number(u"Send pace (ms per line, 0 = off):", "SendPace", &S::SendPace, int(MaxSendPace)),
};

constexpr FieldRow IdentRows[] = {
    check(u"Enable Ident server", "Identd", &S::Identd),
    text(u"User ID:", "UserID", &S::UserID),
    text(u"System:", "UNIX", &S::UNIX),
    number(u"Port:", "IDPort", &S::IDPort),
};

} // namespace

std::span<const FieldRow> userPageRows()
{
    return UserRows;
}

std::span<const FieldRow> notificationsPageRows()
{
    return NotificationRows;
}

std::span<const FieldRow> miscPageRows()
{
    return MiscRows;
}

std::span<const FieldRow> identPageRows()
{
    return IdentRows;
}

} // namespace tavlo
