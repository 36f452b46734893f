#pragma once

// Numbers of the menus and of the commands their items send.

namespace tavlo::Cmd {

// Menus.
inline constexpr int MenuBar = 101;   ///< the bottom bar's "Commands" and "Menu" popups
inline constexpr int HoldMenus = 134; ///< the "Edit" and "Tab" popups

// Commands popup.
inline constexpr int UsersList = 40031;
inline constexpr int SelectMacros = 40067;
inline constexpr int AddToMacros = 40093;
inline constexpr int TextJoin = 40015;
inline constexpr int TextMe = 40016;
inline constexpr int TextMode = 40017;
inline constexpr int TextPart = 40027;
inline constexpr int TextNotice = 40029;
inline constexpr int TextNick = 40060;
inline constexpr int TextTopic = 40062;
inline constexpr int TextQuery = 40063;
inline constexpr int TextAway = 40065;
/// "Last Messages", top to bottom: history entries 9 down to 0.
inline constexpr int LastMessages[10] = {40101, 40102, 40103, 40104, 40110,
                                         40105, 40111, 40106, 40112, 40107};
/// "Switch to Tab", tabs 0 to 4.
inline constexpr int SwitchToTab[5] = {40011, 40018, 40012, 40013, 40014};
inline constexpr int Colors = 40137;
inline constexpr int Bold = 40138;
inline constexpr int Underline = 40139;
inline constexpr int Normal = 40140;
inline constexpr int CloseCurrentTab = 40025;
inline constexpr int ClearCurrentTab = 40059;

// Tab popup.
inline constexpr int RequestTopic = 40161;

// Menu popup.
inline constexpr int About = 40066;
inline constexpr int QuickHelp = 40114;
inline constexpr int TrafficCounter = 40099;
inline constexpr int Preferences = 40019;
inline constexpr int Connect = 40020;
inline constexpr int Disconnect = 40021;
inline constexpr int EnableAutoScroll = 40064;
inline constexpr int ClickToCopy = 40166;
inline constexpr int Quit = 40002;

// Edit popup.
inline constexpr int Undo = 57643;
inline constexpr int Cut = 57635;
inline constexpr int Copy = 57634;
inline constexpr int PasteText = 57637;
inline constexpr int Delete = 40130;
inline constexpr int SelectAll = 40131;

// The private-message notification's buttons.
inline constexpr int NotificationOpen = 200;
inline constexpr int NotificationHide = 201;

// The users list's menu (107): the user actions, then the list's own items.
inline constexpr int UsersListMenu = 107;
inline constexpr int UserOp = 40149;
inline constexpr int UserDeOp = 40150;
inline constexpr int UserVoice = 40151;
inline constexpr int UserDeVoice = 40152;
inline constexpr int UserKick = 40153;
inline constexpr int UserBan = 40154;
inline constexpr int UserKickBan = 40155;
inline constexpr int UserInfo = 40144;
inline constexpr int UserWhois = 40145;
inline constexpr int UserQuery = 40146;
inline constexpr int UserVersion = 40156;
inline constexpr int UsersListRefresh = 40167;
inline constexpr int UsersListClose = 40143;

} // namespace tavlo::Cmd
