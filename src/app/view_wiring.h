#pragma once

// What a tab's chat view asks of the rest of the window: text for the input box, a channel
// to join, the menu of a clicked nick, and the tab's own actions in its hold menu. UI thread.

#include <QList>

class QAction;

namespace tavlo {

class App;
class ChatView;
class InputBox;

/// Connects `view` to the input box and the application; `holdActions` end its hold menu.
void wireChatView(ChatView& view, App& app, InputBox& input, const QList<QAction*>& holdActions);

} // namespace tavlo
