/*
 * Raises a sound and a notification for an arriving message, each under its own setting. The
 * notify functions play the sound first, then decide on the notification, and pass sender and text
 * through plainMessageText before the notifier sees them. privateMessageBody joins text already
 * cleaned that way, so escaping comes after stripping. Nothing is kept between calls.
 */
#include "presentation/notifications.h"

#include "presentation/colour_codes.h"
#include "settings/settings.h"

namespace tavlo {

namespace {

void playIfEnabled(bool enabled, const QString& file, SoundPlayer& player)
{
    if (!enabled) {
        return;
    }
    if (file.isEmpty()) {
        player.playBuiltIn();
    } else {
        player.play(file);
    }
}

// One pass over the input, so the "&" of an entity just written is not escaped again: "<b> & c"
// becomes "&lt;b&gt; &amp; c".
void appendEscaped(QString& out, QStringView text, BodyFormat format)
{
    if (format == BodyFormat::Plain) {
        out += text;
        return;
    }
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        default:
            out += c;
        }
    }
}

} // namespace

void playMessageSound(const Settings& settings, SoundPlayer& player)
{
    playIfEnabled(settings.NewMsgSound, settings.SndFile, player);
}

void notifyPrivateMessage(const Settings& settings, SoundPlayer& player,
                          PrivateMessageNotifier& notifier, bool mainWindowActive,
                          QStringView sender, QStringView text)
{
    // The sound comes before the window check, so it plays even while the main window is active;
    // that check holds back the notification alone.
    playIfEnabled(settings.PvtMsgSound, settings.PvtSndFile, player);
    if (!settings.PvtBalloon || mainWindowActive) {
        return;
    }
    notifier.showPrivateMessage(plainMessageText(sender), plainMessageText(text));
}

bool notifyHighlight(const Settings& settings, SoundPlayer& player,
                     PrivateMessageNotifier& notifier, bool mainWindowActive, bool tabShown,
                     QStringView sender, QStringView channel, QStringView text)
{
    if (tabShown && mainWindowActive) {
        return false; // the user is looking at it
    }
    const bool sound = settings.HighlightSound;
    playIfEnabled(sound, settings.PvtSndFile, player);
    if (settings.HighlightBalloon) {
        const QString from = plainMessageText(sender) + QStringLiteral(" (") +
                             plainMessageText(channel) + QLatin1Char(')');
        notifier.showPrivateMessage(from, plainMessageText(text));
    }
    // This is the setting as read above; the notification has no part in the result.
    return sound;
}

QString plainMessageText(QStringView text)
{
    // The codes must go before the control characters: in "\x03" followed by "04red" the digits
    // are printable, so dropping the control character alone would leave "04red".
    const QString stripped = stripIrcCodes(text);
    QString out;
    out.reserve(stripped.size());
    for (const QChar c : stripped) {
        const char16_t u = c.unicode();
        if (u == u'\t') {
            out += u' ';
        } else if (u >= 0x20 && u != 0x7F) {
            out += c;
        }
    }
    return out;
}

QString privateMessageBody(QStringView sender, QStringView plainText, BodyFormat format)
{
    QString body;
    body.reserve(sender.size() + plainText.size() + 16);
    appendEscaped(body, sender, format);
    body += u": ";
    appendEscaped(body, plainText, format);
    return body;
}

} // namespace tavlo
