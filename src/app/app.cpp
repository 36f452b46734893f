#include "app/app.h"

#include "app/connection_cycle.h"
#include "app/main_window.h"
#include "app/preferences_command.h"
#include "app/sleep_inhibitor.h"
#include "app/suspend_guard.h"
#include "app/theme.h"
#include "catalogue/catalogue.h"
#include "chatview/chat_view.h"
#include "dialogs/about_box.h"
#include "dialogs/colour_picker.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/first_start_sheet.h"
#include "dialogs/macro_store.h"
#include "dialogs/macros_dialog.h"
#include "dialogs/traffic_counter_dialog.h"
#include "dialogs/users_list_window.h"
#include "input/command_interpreter.h"
#include "input/typing_line.h"
#include "input/user_actions.h"
#include "irc/channel_name.h"
#include "irc/irc_commands.h"
#include "logging/log_folder.h"
#include "platform/app_paths.h"
#include "platform/codepage.h"
#include "platform/program_data.h"
#include "platform/tick.h"
#include "presentation/canberra_sound_player.h"
#include "presentation/ctcp_limiter.h"
#include "presentation/desktop_notifier.h"
#include "presentation/event_dispatcher.h"
#include "presentation/printer.h"
#include "presentation/typing_notices.h"
#include "settings/preferences/preferences_sheet.h"
#include "settings/registry_key.h"
#include "settings/traffic_store.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tavlo {

namespace {

/// The event that asks the UI thread to take what the event queue holds.
const QEvent::Type WakeEventType = static_cast<QEvent::Type>(QEvent::User + 324);

// The slice below is tuned together with the event queue; what it is for and what measured
// it: docs/threads.md.

/// Longest stretch of events handled in one go before the event loop paints again: a
/// flood then paints about 40 times a second, and painting stays a small share of it.
constexpr qint64 EventSliceNs = 25'000'000;
/// Saves asked for by events are at least this far apart, so a burst of renames is a save or
/// two, not one per rename.
constexpr int SettingsSaveDelayMs = 1000;
/// Longest wait at Quit for the server to take the QUIT and close.
constexpr auto QuitFlushLimit = std::chrono::milliseconds(1000);

} // namespace

App::App(AppOptions options)
    : m_options(std::move(options)),
      m_sink([this](IrcEvent& event) { dispatchEvent(*m_context, &event); }, [this] { wake(); }),
      m_chatLog(m_options.clock != nullptr ? *m_options.clock : systemClock())
{
    m_sliceResume.setSingleShot(true);
    m_sliceResume.setInterval(0);
    m_sliceResume.setTimerType(Qt::PreciseTimer);
    m_saveTimer.setSingleShot(true);
    QObject::connect(&m_saveTimer, &QTimer::timeout, this, [this] {
        m_settings.save();
        m_lastSave.start();
    });
    QObject::connect(&m_sliceResume, &QTimer::timeout, this, [this] {
        m_slice.invalidate(); // the loop has painted since
        handlePendingEvents();
    });
}

App::~App()
{
    shutdown();
}

bool App::start()
{
    if (!m_options.traceLinesFile.isEmpty() && !m_trace.open(m_options.traceLinesFile)) {
        return false;
    }
    m_settings.load();
    m_ignores = IgnoreList::fromTexts(m_settings.Ignore);
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        applyTheme(*application, m_settings.Theme);
    }
    {
        RegistryKey key;
        const TrafficTotals totals = loadTrafficTotals(key);
        m_counters.sentTotal = totals.sent;
        m_counters.receivedTotal = totals.received;
        m_counters.sentSession = 0;
        m_counters.receivedSession = 0;
        m_macros = loadMacros(key);
    }

    m_window = std::make_unique<MainWindow>(*this, m_settings);
    m_tabs = std::make_unique<TabList>(*m_window);
    m_window->setTabs(m_tabs.get());
    m_printer = std::make_unique<Printer>(*m_tabs, m_chatLog, m_settings);
    // Beside the settings: what was logged last per tab, so history is never logged twice.
    m_printer->history().marks().setFile(QFileInfo(paths::settingsFile()).absolutePath() +
                                         QStringLiteral("/LogMarks.txt"));
    m_window->inputBox()->setCompletionSources([this] { return completionSources(); });
    if (m_trace.isOpen()) {
        m_printer->setTrace(&m_trace);
    }
    m_context = std::make_unique<PresentationContext>(PresentationRoles{
        .printer = *m_printer,
        .tabs = *m_tabs,
        .channels = m_channels,
        .settings = m_settings,
        .session = m_session,
        .connection = m_state,
        .members = m_parser.members(),
        .control = *this,
        .alerts = *this,
        .usersWindow = *this,
        .afterConnect = *this,
        .ignores = m_ignores,
        .sendQueue = m_sendQueue,
    });
    m_channels.attach(*m_context);
    m_state.typing.setListener([this] { showTyping(); });
    m_sink.bindToCurrentThread();
    m_session.setEventSink(&m_sink, m_settings.activeServer().CodePage);
    m_session.setLineHandler(&m_parser);
    m_worker.registrationNickPending = &m_settings.registrationNickPending;

    const QString system = QString::fromUtf16(SystemTabName);
    m_tabs->openTab(system);
    m_tabs->selectTab(0);
    m_printer->printSystem(LineKind::Event, {.text = catalogue::text(Msg::Welcome)});
    if (!m_settings.unreadableFileSetAside.isEmpty()) {
        // Said once the window exists, so the user knows why the settings look reset.
        m_printer->printSystem(LineKind::Status,
                               {.text = catalogue::format(Msg::UnreadableSettings,
                                                          {m_settings.unreadableFileSetAside})});
    }
    if (m_settings.staleLockBroken) {
        m_printer->printSystem(LineKind::Status,
                               {.text = catalogue::text(Msg::SettingsLockBroken)});
    }
    if (!m_settings.activeEntryNamesServer()) {
        // Nothing connects until the user names one (Connect opens the Server page).
        m_printer->printSystem(LineKind::Status, {.text = catalogue::text(Msg::NoServerNamed)});
    }
    refreshMenuState();
    setLogFolder(m_settings.LogPath);
    m_window->showAtStartSize();
    m_sleepInhibitor = std::make_unique<SleepInhibitor>();
    m_soundPlayer = std::make_unique<CanberraSoundPlayer>();
    m_notifier = std::make_unique<DesktopNotifier>();
    QObject::connect(m_notifier.get(), &DesktopNotifier::openRequested, this,
                     [this](const QString& activationToken) {
                         // On Wayland the window may come forward only with the server's token.
                         if (!activationToken.isEmpty()) {
                             qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
                         }
                         raiseWindow();
                     });
    applySleepPrevention();
    m_worker.start();
    m_window->focusInput();

    if (m_settings.firstStart) {
        // Once the window is up: where to chat, asked once. Nothing connects before Connect.
        QMetaObject::invokeMethod(
            this, [this] { showFirstStartSheet(); }, Qt::QueuedConnection);
    } else if (m_settings.AutoConnect && m_settings.activeEntryNamesServer()) {
        // Once the window is up, as if the user had chosen Connect.
        QMetaObject::invokeMethod(
            this, [this] { connect(); }, Qt::QueuedConnection);
    }
    return true;
}

void App::showFirstStartSheet()
{
    if (m_ended || m_window == nullptr) {
        return;
    }
    const PreferencesBefore before = rememberPreferences(m_settings);
    auto* sheet = new FirstStartSheet(m_settings, m_window.get());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(sheet, &QDialog::accepted, this, [this, before] {
        // As after Preferences: saved, the entry's code page, then the user's Connect.
        preferencesClosed(*m_context, before);
        connect();
    });
    QObject::connect(sheet, &QDialog::finished, this, [this] { m_window->focusInput(); });
    fitDialogToOwner(*sheet, m_window.get());
    sheet->open();
}

void App::saveSettingsSoon()
{
    // Not restarted: a server that renames without end still gets a save each period.
    if (m_saveTimer.isActive()) {
        return;
    }
    // At the end of this turn, unless the last save was less than a period ago.
    const qint64 since = m_lastSave.isValid() ? m_lastSave.elapsed() : SettingsSaveDelayMs;
    m_saveTimer.start(static_cast<int>(std::max<qint64>(0, SettingsSaveDelayMs - since)));
}

SoundPlayer& App::soundPlayer()
{
    return *m_soundPlayer;
}

PrivateMessageNotifier& App::notifier()
{
    return *m_notifier;
}

void App::spokeInChannel(const QString& channel, const QString& nick)
{
    m_speakers.spoke(channel, nick);
}

CompletionSources App::completionSources() const
{
    CompletionSources sources;
    const QString current = m_tabs->currentTabName();
    const QString channelTypes = m_session.channelTypes();
    if (isChannelName(current, channelTypes)) {
        sources.speakers = m_speakers.of(current);
        const std::uint32_t codePage = m_session.codePage();
        m_parser.members().membersOfChannel(m_session.nameBytes(current).toStdString(), codePage,
                                            false, sources.members);
    }
    for (int i = 0; i < m_tabs->count(); ++i) {
        const QString name = m_tabs->tabNameAt(i);
        if (isChannelName(name, channelTypes)) {
            sources.channels.append(name);
        }
    }
    sources.commands = commandNames();
    return sources;
}

bool App::mainWindowActive()
{
    return m_window && m_window->isActiveWindow();
}

void App::raiseWindow()
{
    if (m_window) {
        m_window->bringForward();
    }
}

void App::shutdown()
{
    if (m_ended) {
        return;
    }
    m_ended = true;
    // No delivery may block once nothing handles them; then the worker can end and be
    // joined before the tabs and the window it reports to are gone.
    m_sink.close();
    m_worker.requestStop();
    m_worker.join();
    if (m_tabs) {
        m_tabs->destroyAllTabs();
    }
    if (m_saveTimer.isActive()) {
        m_saveTimer.stop(); // the end comes before the save that was due
        m_settings.save();
    }
    saveTrafficTotals(TrafficTotals{m_counters.sentTotal.load(), m_counters.receivedTotal.load()});
    if (m_printer) {
        m_printer->history().marks().save();
    }
    m_sleepInhibitor.reset();
    if (m_window) {
        m_window->stopAllTimers();
        m_window->rememberPlacement();
        m_window->hide();
    }
}

void App::startTimer(TimerId id, int periodMs)
{
    if (id == TimerId::Reconnect && m_options.reconnectDelayMs > 0) {
        periodMs = m_options.reconnectDelayMs;
    }
    m_window->startTimer(id, periodMs);
}

void App::stopTimer(TimerId id)
{
    m_window->stopTimer(id);
}

void App::refreshMenuState()
{
    if (!m_window || !m_tabs) {
        return;
    }
    m_window->applyMenuState(menuStateInputs());
}

MenuStateInputs App::menuStateInputs() const
{
    MenuStateInputs inputs;
    inputs.connected = m_state.connected;
    inputs.connecting = m_state.connecting;
    inputs.retryPending = m_window->timerActive(TimerId::Reconnect);
    inputs.autoScroll = m_autoScroll;
    inputs.clickToCopy = m_clickToCopy;
    inputs.currentTabName = m_tabs->currentTabName();
    for (int i = 0; i < static_cast<int>(inputs.tabNames.size()); ++i) {
        inputs.tabNames[static_cast<std::size_t>(i)] = m_tabs->tabNameAt(i);
    }
    inputs.history = m_history.entries();
    if (const InputBox* box = m_window->inputBox()) {
        const InputEditState edit = box->editState();
        inputs.inputHasText = edit.length > 0;
        inputs.inputCanUndo = edit.canUndo;
        inputs.inputSelectionStart = edit.selectionStart;
        inputs.inputSelectionEnd = edit.selectionEnd;
        inputs.inputLength = edit.length;
    }
    return inputs;
}

void App::requestConnection()
{
    if (!m_settings.activeEntryNamesServer()) {
        // A retry after the host was cleared: no attempt, and never a built-in server.
        m_state.connecting = false;
        m_printer->printSystem(LineKind::Status, {.text = catalogue::text(Msg::NoServerNamed)});
        refreshMenuState();
        return;
    }
    m_connectionSlot.store(m_settings.connectionSettings());
    m_worker.requestConnection();
}

void App::connect()
{
    if (!m_settings.activeEntryNamesServer()) {
        m_printer->printSystem(LineKind::Status, {.text = catalogue::text(Msg::NoServerNamed)});
        openPreferences(PreferencesPageId::Server);
        return;
    }
    connectCommand(*m_context);
}

void App::disconnect()
{
    userDisconnectCommand(*m_context);
}

void App::quitProgram(const QString& message)
{
    // Queued: the typed line that asked is still being handled by the input box.
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            m_typedQuitMessage = message; // for this quit only, never saved
            quit();
        },
        Qt::QueuedConnection);
}

void App::quit()
{
    if (m_ended) {
        return;
    }
    m_worker.stopRequested.store(true);
    // A server that reads nothing more must not hold the quit: the QUIT goes now or not.
    m_session.setSendTimeout(0);
    const QString& message = m_typedQuitMessage.isEmpty() ? m_settings.ByeMsg : m_typedQuitMessage;
    sendQuit(m_session, codepage::fromWide(message, m_session.codePage()));
    // The worker must not block on a delivery from here on: it may still have to write the
    // queued QUIT (TLS) and read the server's goodbye.
    m_sink.close();
    // The server closes after a QUIT; wait for that (at most a second) so the message is on
    // the wire before our close, in TLS mode where the worker writes it.
    const auto deadline = std::chrono::steady_clock::now() + QuitFlushLimit;
    while (m_session.isConnected() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    shutdown();
    QCoreApplication::exit(0);
}

void App::toggleAutoScroll()
{
    m_autoScroll = !m_autoScroll;
    m_window->setViewSwitches(m_autoScroll, m_clickToCopy);
    refreshMenuState();
}

void App::toggleClickToCopy()
{
    m_clickToCopy = !m_clickToCopy;
    m_window->setViewSwitches(m_autoScroll, m_clickToCopy);
    refreshMenuState();
}

void App::clearCurrentTab()
{
    m_tabs->clearCurrentTab();
    // The notice is the tab's own: it is never logged.
    m_printer->print(LineKind::TabNotice, m_tabs->currentTabName(),
                     {.text = catalogue::text(Msg::TabCleared)});
}

void App::closeCurrentTab()
{
    m_tabs->closeCurrentTab(m_channels);
}

void App::selectTab(int index)
{
    m_tabs->selectTab(index);
}

void App::recallHistory(int entry)
{
    m_window->inputBox()->setText(m_history.entry(entry));
}

void App::insertIntoInput(const QString& text)
{
    m_window->inputBox()->insertText(text);
}

void App::editInput(int command)
{
    m_window->inputBox()->runEditCommand(command);
}

void App::userAction(int command, const QString& nick)
{
    onUserAction(*m_context, command, nick);
}

bool App::currentTabIsChannel() const
{
    return isChannelName(m_tabs->currentTabName(), m_session.channelTypes());
}

void App::requestNames()
{
    requestCurrentNames(*m_context);
}

void App::requestTopic()
{
    requestCurrentTopic(*m_context);
}

void App::sendInputLine()
{
    InputBox* box = m_window->inputBox();
    const QString text = box->text();
    if (text.isEmpty()) {
        return;
    }
    const qsizetype lineCount = inputLines(text).size();
    if (lineCount > ConfirmLinesOver &&
        !box->askToSendLines(static_cast<int>(lineCount), m_tabs->currentTabName())) {
        return;
    }
    const InputSubmission submitted = submitInputLines(*m_context, m_history, text);
    if (submitted.outcome == InputOutcome::Clear) {
        box->clear();
    } else if (submitted.rest != text) {
        box->setText(submitted.rest); // some lines went: the rest stay
    }
    if (submitted.outcome == InputOutcome::Beep) {
        QApplication::beep();
    }
    refreshMenuState(); // the Last Messages items
}

void App::stepTab(int step)
{
    if (step < 0) {
        m_tabs->selectPreviousTab();
    } else {
        m_tabs->selectNextTab();
    }
}

void App::cycleTab(int step)
{
    const int count = m_tabs->count();
    if (count > 0) {
        m_tabs->selectTab(((m_tabs->currentIndex() + step) % count + count) % count);
    }
}

void App::scrollCurrentView(ScrollCommand command)
{
    // Every tab's view is a chat view on screen.
    if (auto* view = dynamic_cast<ChatView*>(m_tabs->currentView())) {
        view->scroll(command);
    }
}

void App::recallTabLine(int step)
{
    InputBox* box = m_window->inputBox();
    TabLineRecall& recall = m_history.tabLines();
    const QString tab = currentRecallKey(*m_tabs);
    const std::optional<QString> line =
        step < 0 ? recall.older(tab, box->text()) : recall.newer(tab, box->text());
    if (line) {
        box->setText(*line);
    }
}

void App::windowKey(const WindowKey& key)
{
    switch (key.action) {
    case WindowKeyAction::MenuCommand:
        // The key does what its item does, and nothing while the item is grayed.
        if (const MenuRow* row = findMenuRow(key.argument);
            row != nullptr && menuItemState(*row, menuStateInputs()).enabled) {
            runMenuCommand(*this, key.argument);
        }
        break;
    case WindowKeyAction::SelectTab:
        m_tabs->selectTab(key.argument);
        break;
    case WindowKeyAction::CycleTab:
        cycleTab(key.argument);
        break;
    }
}

void App::showEditMenu(QPoint globalPos)
{
    refreshMenuState();
    m_window->showPopup(MenuId::EditPopup, globalPos);
}

void App::showColourPicker()
{
    ColourPicker::open(m_window.get(), m_window->inputBox());
}

void App::showAbout()
{
    AboutBox::showModal(m_window.get());
}

void App::openQuickHelp()
{
    // A window of its own: a desktop without a browser opens nothing for a file URL.
    // A missing page shows nothing.
    const QString page = paths::programDataFile(QStringLiteral("tavlo-help.htm"));
    if (!page.isEmpty()) {
        m_window->showHelp(page);
    }
}

void App::preferences()
{
    openPreferences(PreferencesPageId::User);
}

void App::openPreferences(PreferencesPageId firstPage)
{
    const PreferencesBefore before = rememberPreferences(m_settings);
    {
        PreferencesSheet sheet(m_settings, m_window.get());
        sheet.showPage(firstPage);
        sheet.exec();
    }
    if (m_ended) {
        return; // Quit came while the sheet was open
    }
    preferencesClosed(*m_context, before);
    if (m_settings.Theme != before.theme) {
        applyTheme(*qobject_cast<QApplication*>(QCoreApplication::instance()), m_settings.Theme);
    }
    applySleepPrevention();
    showTyping();
    // An empty folder is the default one at the next start; lines go there meanwhile too.
    setLogFolder(m_settings.LogPath.isEmpty() ? Settings::defaultLogPath() : m_settings.LogPath);
}

void App::setLogFolder(const QString& folder)
{
    m_chatLog.setLogFolder(folder);
    // Said once for each such folder; the log writer refuses it line by line, silently.
    if (m_settings.Logging && folder != m_refusedFolderTold && logFolderRefused(folder)) {
        m_refusedFolderTold = folder;
        m_printer->printSystem(LineKind::Status,
                               {.text = catalogue::format(Msg::LogFolderRefused, {folder})});
    }
}

void App::trafficCounter()
{
    TrafficCounterDialog dialog(m_counters, m_window.get());
    dialog.exec();
}

void App::selectMacros()
{
    MacrosDialog dialog(m_macros, m_window->inputBox(), m_window.get());
    dialog.exec();
    if (!m_ended) {
        m_window->focusInput();
    }
}

void App::addToMacros()
{
    // Kept in memory; written when the Macros List closes next.
    addMacro(m_macros, m_window->inputBox()->text());
}

void App::menuCommand(int number)
{
    runMenuCommand(*this, number);
}

void App::timerFired(TimerId id)
{
    switch (id) {
    case TimerId::KeepAlive:
        keepAliveTick(*m_context, tickCount());
        break;
    case TimerId::Reconnect:
        reconnectTick(*m_context);
        break;
    case TimerId::SleepGuard:
        break; // nothing to reset here: the inhibitor holds the desktop awake
    case TimerId::CtcpBurst:
        ctcpBurstTimerFired(*m_context);
        break;
    case TimerId::SendQueue:
        sendQueueTimerFired(*m_context);
        break;
    case TimerId::SendQueueNote:
        sendQueueNoteTimerFired(*m_context);
        break;
    case TimerId::TypingExpiry:
        m_state.typing.expire(tickCount());
        showTyping(); // times the next, also when none went
        break;
    }
}

void App::showTyping()
{
    if (m_window == nullptr || m_tabs == nullptr) {
        return;
    }
    if (!m_settings.TypingNotices) {
        m_state.typing.clear(); // turned off in Preferences: nothing stays
    }
    TypingNotices& typing = m_state.typing;
    m_window->typingLine()->setText(typingText(typing.typers(m_tabs->currentTabName())));
    if (const std::optional<std::uint32_t> next = typing.nextExpiryIn(tickCount())) {
        startTimer(TimerId::TypingExpiry, static_cast<int>(*next) + 1);
    } else {
        stopTimer(TimerId::TypingExpiry);
    }
}

void App::runLine(const QString& line)
{
    (void)interpretLine(*m_context, line);
}

void App::runAfterConnectLine(const QString& line)
{
    // The input box is the user's: whatever the line does to it or says by beeping is
    // left out.
    (void)interpretLine(*m_context, line, LineSource::AfterConnect);
}

void App::viewReachedEnd(const TabView* view)
{
    if (m_tabs && view != nullptr && view == m_tabs->currentView()) {
        m_tabs->markCurrentTabSeen();
    }
}

void App::applySleepPrevention()
{
    // The device's suspend timeouts have no counterpart here (both 0), so timer 437 runs
    // only should they ever be known; the inhibitor does the work.
    const std::uint32_t interval = suspendGuardInterval(0, 0);
    if (m_settings.PreventSuspend && interval != 0) {
        startTimer(TimerId::SleepGuard, static_cast<int>(interval));
    } else {
        stopTimer(TimerId::SleepGuard);
    }
    m_sleepInhibitor->setActive(m_settings.PreventSuspend);
}

void App::wake()
{
    if (!m_wakePosted.load(std::memory_order_relaxed) && !m_wakePosted.exchange(true)) {
        QCoreApplication::postEvent(this, new QEvent(WakeEventType));
    }
}

bool App::event(QEvent* event)
{
    if (event->type() == WakeEventType) {
        // A slice that ran out of time goes on from its timer, after the paint.
        if (!m_sliceResume.isActive()) {
            handlePendingEvents();
        }
        return true;
    }
    return QObject::event(event);
}

void App::handlePendingEvents()
{
    // Cleared before looking, so a delivery after the last look posts a new wake.
    m_wakePosted.store(false);
    // A burst logs line after line to one file: it stays open for this turn only, and the
    // turn's log lines and trace records go out together at its end.
    struct HeldFiles {
        HeldFiles(ChatLog& log, LineTrace& trace, LineHistory& history)
            : log(log), trace(trace), history(history)
        {
            log.holdFiles();
            trace.hold();
        }
        ~HeldFiles()
        {
            log.releaseFiles();
            trace.release();
            history.saveMarksIfDue(QDateTime::currentMSecsSinceEpoch());
        }
        ChatLog& log;
        LineTrace& trace;
        LineHistory& history;
    } held(m_chatLog, m_trace, m_printer->history());
    // The slice spans every wake until the loop has painted: the window's paint is posted
    // at low priority, so wakes posted meanwhile run first, and each with a slice of its
    // own would hold the window, its timers and its input for several slices.
    if (!m_slice.isValid()) {
        m_slice.start();
    }
    const qint64 left = EventSliceNs - m_slice.nsecsElapsed();
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(left);
    if (left <= 0 || m_sink.handlePending(until)) {
        // More is queued: come back once the loop has painted. The queue calls no wake
        // until then, and one already posted waits for the timer.
        m_wakePosted.store(true);
        m_sliceResume.start();
    }
}

} // namespace tavlo
