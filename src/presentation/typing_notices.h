#pragma once

// Who is typing in which tab, from the typing tags of TAGMSG lines: shown under the input box
// ("bob is typing") until 6 s after the last "active", or at once when they stop, say their
// line, leave or quit. Window-free: the window is told of changes and asks for the current
// tab's typers. UI thread only.

#include "irc/case_mapping.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tavlo {

/// What a typing tag says.
enum class TypingState : std::uint8_t {
    Active, ///< typing now
    Paused, ///< stopped typing, text still in the box
    Done,   ///< the box was sent or cleared
};

/// The state a typing tag's value names; none for any other value.
std::optional<TypingState> typingStateNamed(QStringView value);

/// How long a typer stays shown after their last "active".
inline constexpr std::uint32_t TypingShownMs = 6000;
/// Most typers kept over all tabs: a flood of typing tags from ever new nicks stays bounded
/// (the oldest goes first).
inline constexpr std::size_t MaxTypers = 32;

/// The line under the input box for `typers`: empty for none, "bob is typing", "bob and
/// carol are typing", "3 people are typing".
QString typingText(const QStringList& typers);

class TypingNotices {
public:
    /// Called whenever the typers of a tab change (not when a typer says "active" again).
    void setListener(std::function<void()> listener) { m_listener = std::move(listener); }
    /// Names are compared as the server compares them from now on.
    void setCaseMapping(CaseMapping mapping) { m_mapping = mapping; }

    /// `nick` said `state` in `tab` at `nowMs` (a tick count).
    void update(const QString& tab, const QString& nick, TypingState state, std::uint32_t nowMs);
    /// `nick` stopped typing in `tab`: their line came, or they left it.
    void stopped(QStringView tab, QStringView nick);
    /// `nick` stopped typing everywhere (they quit).
    void quit(QStringView nick);
    /// The user left `tab` (parted, kicked): nobody types there any more.
    void left(QStringView tab);
    /// `oldNick` is `newNick` now: they type on under the new name in channels; the query
    /// tab keeps the old name, so there they are gone.
    void renamed(QStringView oldNick, const QString& newNick);
    /// Nobody types any more (the connection ended).
    void clear();
    /// Forgets typers whose last "active" is TypingShownMs old at `nowMs`.
    void expire(std::uint32_t nowMs);

    /// Milliseconds from `nowMs` until the next typer's time is up; none while nobody types.
    std::optional<std::uint32_t> nextExpiryIn(std::uint32_t nowMs) const;
    /// Who types in `tab`, in the order they began.
    QStringList typers(QStringView tab) const;
    bool empty() const { return m_typers.empty(); }

private:
    struct Typer {
        QString tab;  ///< as it was named when they began
        QString nick; ///< as the server spelt it last
        std::uint32_t activeAt = 0;
    };
    /// Whether `typer` is `nick` typing in `tab`, as the server compares names.
    bool is(const Typer& typer, QStringView tab, QStringView nick) const;
    /// Drops the typers `gone` picks; tells the listener when any went.
    template <typename Pred> void dropIf(Pred gone);
    void changed();

    std::vector<Typer> m_typers;
    std::function<void()> m_listener;
    CaseMapping m_mapping = DefaultCaseMapping;
};

} // namespace tavlo
