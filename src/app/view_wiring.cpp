#include "app/view_wiring.h"

#include "app/app.h"
#include "chatview/chat_view.h"
#include "input/command_interpreter.h"
#include "input/input_box.h"
#include "input/user_actions.h"

#include <QMenu>

namespace tavlo {

void wireChatView(ChatView& view, App& app, InputBox& input, const QList<QAction*>& holdActions)
{
    view.setHoldMenuActions(holdActions);
    QObject::connect(&view, &ChatView::copyWord, &input,
                     [&input](const QString& text) { input.insert(text); });
    QObject::connect(&view, &ChatView::pasteToInput, &input,
                     [&input](const QString& text) { input.insert(text); });
    // The name came from a received line, but the user saw it and agreed; it holds no
    // blank or comma (the view cuts it there), so it stays one channel.
    QObject::connect(&view, &ChatView::joinRequested, &view, [&app](const QString& channel) {
        app.runLine(QStringLiteral("/join ") + channel);
    });
    QObject::connect(
        &view, &ChatView::nickClicked, &view, [&view, &app](const QString& nick, const QPoint& at) {
            auto* menu = new QMenu(&view);
            menu->setObjectName(QStringLiteral("nickMenu"));
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->setTitle(nick);
            for (const UserActionItem& item : nickMenuItems()) {
                if (item.number == 0) {
                    menu->addSeparator();
                    continue;
                }
                const int number = item.number;
                menu->addAction(QString::fromUtf16(item.text), &view,
                                [&app, number, nick] { app.userAction(number, nick); });
            }
            menu->popup(at);
        });
}

} // namespace tavlo
