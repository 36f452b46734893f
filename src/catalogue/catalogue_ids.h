#pragma once

// Numbers of the catalogue texts, named by what they say.

namespace tavlo::Msg {

inline constexpr int MainWindowTitle = 1;
inline constexpr int MainWindowClass = 2;
inline constexpr int Users = 3;
inline constexpr int Commands = 4;
inline constexpr int Menu = 5;
inline constexpr int MacrosList = 6;
inline constexpr int SetsMode = 7;
inline constexpr int IdentRequest = 8;
inline constexpr int IdentReply = 9;
inline constexpr int ConnectionLost = 10;
inline constexpr int FontSizeSmall = 11;
inline constexpr int FontSizeMedium = 12;
inline constexpr int FontSizeLarge = 13;
inline constexpr int FontTahoma = 14;
inline constexpr int FontVerdana = 15;
inline constexpr int FontCourierNew = 16;
inline constexpr int CodePageShiftJis = 17;
inline constexpr int CodePageGbk = 18;
inline constexpr int CodePageKorean = 19;
inline constexpr int RequestingNames = 20;
inline constexpr int SoftKeyOk = 103;
inline constexpr int SoftKeyHelp = 104;
inline constexpr int Blank = 205;
inline constexpr int ButtonOk = 40022;
inline constexpr int ButtonCancel = 40023;
inline constexpr int CodePageActive = 40024;
inline constexpr int CodePage1251 = 40026;
inline constexpr int CodePage866 = 40028;
inline constexpr int CodePageUtf8 = 40030;
inline constexpr int CodePage1252 = 40032;
inline constexpr int CodePage1253 = 40033;
inline constexpr int CodePage1254 = 40034;
inline constexpr int CodePage1257 = 40035;
inline constexpr int CodePageKoi8U = 40036;
inline constexpr int ButtonClose = 40037;
inline constexpr int CodePage21866 = 40038;
inline constexpr int CodePage28592 = 40040;
inline constexpr int CodePage28593 = 40042;
inline constexpr int CodePage28594 = 40043;
inline constexpr int CodePage28595 = 40044;
inline constexpr int CodePage28597 = 40045;
inline constexpr int GivenUp = 40046;
inline constexpr int ConnectedTo = 40047;
inline constexpr int ConnectingTo = 40048;
inline constexpr int HasJoined = 40049;
inline constexpr int NowTalkingIn = 40050;
inline constexpr int HasLeft = 40051;
inline constexpr int Paste = 40056;
inline constexpr int Disconnected = 40057;
inline constexpr int TabCleared = 40058;
inline constexpr int Welcome = 40059;
inline constexpr int HasKicked = 40061;
inline constexpr int TooManyChannels = 40062;
inline constexpr int ChangedName = 40063;
inline constexpr int SetsTopic = 40064;
inline constexpr int RequestingTopic = 40065;
inline constexpr int CurrentTopic = 40066;
inline constexpr int NowTalkingWith = 40067;
inline constexpr int HasQuit = 40068;
inline constexpr int VersionReply = 40069;
inline constexpr int RequestingVersion = 40070;
inline constexpr int IsUsing = 40071;
inline constexpr int AutoCleared = 40099;
inline constexpr int ListingChannels = 40100;
inline constexpr int EndOfChannelList = 40101;
inline constexpr int Popup = 40120;
inline constexpr int WaveFileFilter = 40121;
inline constexpr int WhoisIdle = 40122;
inline constexpr int WhoisServer = 40123;
inline constexpr int WhoisUser = 40124;
inline constexpr int WhoisChannels = 40125;
inline constexpr int WhoisEnd = 40126;
inline constexpr int WhoisLine = 40127;
inline constexpr int Edit = 40129;
inline constexpr int BackgroundColor = 40130;
inline constexpr int Done = 40159;
inline constexpr int ChooseOtherNick = 40160;
inline constexpr int NoActivity = 40161;

// Texts of this program that the system it follows did not have, numbered apart.
inline constexpr int UnreadableSettings = 50001;
/// A typed line refused because the outgoing code page cannot hold one of its characters:
/// the character, then its U+ number.
inline constexpr int CannotEncode = 50002;
inline constexpr int NoServerNamed = 50003;
inline constexpr int IgnoredCtcpRequests = 50004;
inline constexpr int SettingsNotSaved = 50005;
inline constexpr int SettingsLockBroken = 50006;
inline constexpr int LogFolderRefused = 50007;
/// The "Theme:" choices on the Misc. page, by `Theme`.
inline constexpr int ThemeSystem = 50008;
inline constexpr int ThemeLight = 50009;
inline constexpr int ThemeDark = 50010;
/// The "Touch sizes:" choices on the Misc. page, by `TouchSizes`.
inline constexpr int TouchSizesAuto = 50011;
inline constexpr int TouchSizesOn = 50012;
inline constexpr int TouchSizesOff = 50013;
/// The server announced UTF8ONLY while the entry names another code page.
inline constexpr int SendingUtf8 = 50014;
/// A typed line that could not go out: shown instead of the line, which stays in the box.
inline constexpr int NotConnectedNothingSent = 50101;
/// A sent message to someone without an open query tab, in the current tab: nick, text.
inline constexpr int SentToNick = 50102;
/// "/help": the command names, then one command's usage.
inline constexpr int HelpCommandList = 50103;
inline constexpr int HelpUsage = 50104;
inline constexpr int HelpNoSuchCommand = 50105;
/// The answer to "/ping nick": nick, the round trip in seconds.
inline constexpr int PingReply = 50106;
/// TLS refusals: the reason from OpenSSL, and the certificate's subject.
inline constexpr int CertificateRefused = 50200;
inline constexpr int CertificateRefusedSubject = 50201;
inline constexpr int TlsFailed = 50202;
/// After the welcome: the capabilities negotiated on this connection, spaced.
inline constexpr int CapsInUse = 50300;
/// A plain connection's server asked for TLS: host, port.
inline constexpr int StsUpgrade = 50301;
/// invite-notify: who invited, whom, to which channel.
inline constexpr int InvitedToChannel = 50400;
/// 301 in a query: the nick, the away text.
inline constexpr int IsAway = 50401;
/// FAIL, WARN or NOTE: the kind, the command it is about, the server's text.
inline constexpr int StandardReply = 50402;
/// 330 in a WHOIS: the nick, its account.
inline constexpr int LoggedInAs = 50403;
/// The users list's hold menu: the member's account.
inline constexpr int UserAccount = 50404;
/// Enter on a paste of many lines asks first: the count, the tab; and its button.
inline constexpr int SendLinesQuestion = 50500;
inline constexpr int SendLinesButton = 50501;
/// The chat view's hold menu: on a link, on a channel name (the name), on a selection and on
/// a line.
inline constexpr int ViewOpenLink = 50502;
inline constexpr int ViewCopyLink = 50503;
inline constexpr int ViewJoinChannel = 50504;
inline constexpr int ViewCopySelection = 50505;
inline constexpr int ViewCopyLine = 50506;
inline constexpr int ViewCopyText = 50507;
inline constexpr int ViewSelect = 50508;
/// A click on a channel name asks first: the title, then the question with the name.
inline constexpr int JoinQuestionTitle = 50509;
inline constexpr int JoinQuestion = 50510;
/// The find bar: the field's hint, and its count ("3 of 17") or none found.
inline constexpr int FindHint = 50511;
inline constexpr int FindCount = 50512;
inline constexpr int FindNoMatches = 50513;
/// "/ignore": an entry added (mask, its levels), listed, the list empty or full; "/unignore".
inline constexpr int NowIgnoring = 50550;
inline constexpr int IgnoreEntry = 50551;
inline constexpr int NobodyIgnored = 50552;
inline constexpr int IgnoreListFull = 50553;
inline constexpr int NoLongerIgnoring = 50554;
inline constexpr int NotIgnored = 50555;
/// An invitation: who, to which channel.
inline constexpr int InvitesYou = 50556;
/// The send queue: lines waiting in a tab (count, seconds per line); lines dropped unsent.
inline constexpr int LinesWaiting = 50557;
inline constexpr int LinesNotSent = 50558;
/// The users list's heading: the members, then the operators ("12 users, 2 ops").
inline constexpr int UsersHeading = 50800;
inline constexpr int UsersHeadingUsers = 50801;
inline constexpr int UsersHeadingOneUser = 50802;
inline constexpr int UsersHeadingOps = 50803;
inline constexpr int UsersHeadingOneOp = 50804;
/// The first-start sheet.
inline constexpr int FirstStartTitle = 50810;
inline constexpr int FirstStartIntro = 50811;
inline constexpr int FirstStartNetwork = 50812;
inline constexpr int FirstStartOwnServer = 50813;
inline constexpr int FirstStartServer = 50814;
inline constexpr int FirstStartPort = 50815;
inline constexpr int FirstStartNick = 50816;
inline constexpr int FirstStartTls = 50817;
inline constexpr int FirstStartChannels = 50818;
inline constexpr int FirstStartConnect = 50819;
inline constexpr int FirstStartLater = 50820;
inline constexpr int FirstStartBadNick = 50821;
inline constexpr int NetworkLiberaChat = 50822;
inline constexpr int NetworkOftc = 50823;
inline constexpr int FirstStartBadHost = 50824;
inline constexpr int FirstStartBadPort = 50825;
/// The "Chat font face:" choices, by `ff`.
inline constexpr int FontSystem = 50830;
inline constexpr int FontInstalled = 50831;
inline constexpr int FontSystemFixed = 50832;
/// The answer to a typed "/names", one line per channel: the channel, the count, the names.
inline constexpr int UsersInChannel = 50960;
/// The bottom bar's mark while the server has the user away (306 until 305).
inline constexpr int AwayMark = 51300;
/// 734: the server watches no more nicks (its limit, the nicks it left out).
inline constexpr int MonitorListFull = 51301;
/// After the welcome: caps the server granted or withdrew since; a login the server's
/// withdrawal of sasl ended; why the tabs' plain connection ended for a secure one.
inline constexpr int CapsAdded = 51200;
inline constexpr int CapsWithdrawn = 51201;
inline constexpr int LoginFailedWithdrawn = 51202;
inline constexpr int StsReconnectReason = 51203;
/// A connection that was up ended: in every channel and query tab, with the reason.
inline constexpr int DisconnectedBecause = 50700;
/// The reason when the user chose Disconnect.
inline constexpr int DisconnectChosen = 50701;
/// Numeric replies in words: 252, 253, 254 (a count), 265 and 266 (now, at most).
inline constexpr int OperatorsOnline = 50702;
inline constexpr int UnknownConnections = 50703;
inline constexpr int ChannelsFormed = 50704;
inline constexpr int LocalUsers = 50705;
inline constexpr int GlobalUsers = 50706;
/// 329 and 333 in the channel's tab: a local date and time (and the topic's setter).
inline constexpr int ChannelCreated = 50707;
inline constexpr int TopicSetBy = 50708;
/// SASL: the account logged in to; the failures (the server's words, none offered, the
/// mechanism not offered, PLAIN refused without TLS); a required login that failed.
inline constexpr int LoggedIn = 50302;
inline constexpr int LoginFailedServer = 50303;
inline constexpr int LoginFailedNoSasl = 50304;
inline constexpr int LoginFailedNoMechanism = 50305;
inline constexpr int LoginRefusedWithoutTls = 50306;
inline constexpr int LoginRequired = 50307;
/// The client certificate file and why it could not be used.
inline constexpr int ClientCertFailed = 50308;
/// The "SASL login:" choices on the Server page, by `SASL%i`.
inline constexpr int SaslNone = 50309;
inline constexpr int SaslPlain = 50310;
inline constexpr int SaslExternal = 50311;
/// An own line the server did not take (its reason, the line); one it took but passed on to
/// nobody; one it had not answered when the connection ended.
inline constexpr int OwnLineRefused = 51250;
inline constexpr int OwnLineNotPassedOn = 51251;
inline constexpr int OwnLineUnanswered = 51252;
/// Under the input box: who types in the current tab (one, two, more).
inline constexpr int TypingOne = 51350;
inline constexpr int TypingTwo = 51351;
inline constexpr int TypingMany = 51352;

} // namespace tavlo::Msg
