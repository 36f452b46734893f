#pragma once

// A sound player and a notifier that record what they were asked, for the notification
// logic and the handlers that call it.

#include "presentation/notifications.h"
#include "presentation/sound_player.h"

#include <QString>
#include <QStringList>

namespace tavlo::test {

/// Records each request as "file:<name>" or "built-in".
class RecordingSoundPlayer final : public SoundPlayer {
public:
    void play(const QString& file) override { requests << QStringLiteral("file:") + file; }
    void playBuiltIn() override { requests << QStringLiteral("built-in"); }
    QStringList requests;
};

/// Records each request as "show:<sender>|<text>" or "hide".
class RecordingNotifier final : public PrivateMessageNotifier {
public:
    void showPrivateMessage(const QString& sender, const QString& plainText) override
    {
        requests << QStringLiteral("show:") + sender + u'|' + plainText;
    }
    void hidePrivateMessage() override { requests << QStringLiteral("hide"); }
    QStringList requests;
};

} // namespace tavlo::test
