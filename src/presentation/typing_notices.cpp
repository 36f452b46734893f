/*
 * Keeps one list of typers for all tabs, one entry per tab and nick, in the order they began.
 * Events change the list through update(), stopped(), quit(), left(), renamed() and clear(), while
 * expire() removes entries by age. The listener is told after the list has changed and gets no
 * details, so it has to ask typers() for the tab it shows. nextExpiryIn() tells how long a caller
 * can wait before calling expire() again.
 */
#include "presentation/typing_notices.h"

#include "catalogue/catalogue.h"

#include <algorithm>

namespace tavlo {

std::optional<TypingState> typingStateNamed(QStringView value)
{
    struct Name {
        QStringView text;
        TypingState state;
    };
    static constexpr Name Names[] = {
        {u"active", TypingState::Active},
        {u"paused", TypingState::Paused},
        {u"done", TypingState::Done},
    };
    // The match is exact, case included: "Active" names no state.
    for (const Name& name : Names) {
        if (value == name.text) {
            return name.state;
        }
    }
    return std::nullopt;
}

QString typingText(const QStringList& typers)
{
    switch (typers.size()) {
    case 0:
        return {};
    case 1:
        return catalogue::format(Msg::TypingOne, {typers[0]});
    case 2:
        return catalogue::format(Msg::TypingTwo, {typers[0], typers[1]});
    default:
        return catalogue::format(Msg::TypingMany, {static_cast<int>(typers.size())});
    }
}

bool TypingNotices::is(const Typer& typer, QStringView tab, QStringView nick) const
{
    // Nicks first: they differ sooner, and most lines come from someone not typing.
    return sameName(typer.nick, nick, m_mapping) && sameName(typer.tab, tab, m_mapping);
}

void TypingNotices::changed()
{
    if (m_listener) {
        m_listener();
    }
}

template <typename Pred> void TypingNotices::dropIf(Pred gone)
{
    // remove_if keeps the order of the entries that stay, which typers() relies on. The listener
    // runs once however many went, and only after the erase, so it reads the finished list.
    const auto end = std::remove_if(m_typers.begin(), m_typers.end(), gone);
    if (end != m_typers.end()) {
        m_typers.erase(end, m_typers.end());
        changed();
    }
}

void TypingNotices::update(const QString& tab, const QString& nick, TypingState state,
                           std::uint32_t nowMs)
{
    const auto it = std::find_if(m_typers.begin(), m_typers.end(),
                                 [&](const Typer& typer) { return is(typer, tab, nick); });
    // Paused and Done have the same effect: the entry goes, and a later "active" adds the nick at
    // the end again.
    if (state != TypingState::Active) {
        if (it != m_typers.end()) {
            m_typers.erase(it);
            changed();
        }
        return;
    }
    if (it != m_typers.end()) {
        it->activeAt = nowMs; // shown already: only the time moves
        return;
    }
    // Room is made before the new entry goes in, so the list stays within MaxTypers. Ages are
    // unsigned differences and survive a wrap of the tick count: active at 4294967000 and now 200
    // gives 496 ms. The changed() below covers both the entry removed here and the one added.
    if (m_typers.size() >= MaxTypers) {
        m_typers.erase(std::min_element(
            m_typers.begin(), m_typers.end(), [nowMs](const Typer& a, const Typer& b) {
                return nowMs - a.activeAt > nowMs - b.activeAt; // the longest quiet
            }));
    }
    m_typers.push_back({tab, nick, nowMs});
    changed();
}

void TypingNotices::stopped(QStringView tab, QStringView nick)
{
    if (m_typers.empty()) {
        return; // the usual case, line after line of a flood
    }
    dropIf([&](const Typer& typer) { return is(typer, tab, nick); });
}

void TypingNotices::quit(QStringView nick)
{
    if (m_typers.empty()) {
        return;
    }
    dropIf([&](const Typer& typer) { return sameName(typer.nick, nick, m_mapping); });
}

void TypingNotices::left(QStringView tab)
{
    if (m_typers.empty()) {
        return;
    }
    dropIf([&](const Typer& typer) { return sameName(typer.tab, tab, m_mapping); });
}

void TypingNotices::renamed(QStringView oldNick, const QString& newNick)
{
    if (m_typers.empty()) {
        return;
    }
    // When bob becomes rob, his entry in a channel is renamed, and entries in a tab called bob or
    // rob are dropped. The listener can run twice here, once from dropIf() and once for the new
    // name.
    bool any = false;
    for (Typer& typer : m_typers) {
        if (sameName(typer.nick, oldNick, m_mapping)) {
            typer.nick = newNick;
            any = true;
        }
    }
    // Their query tab keeps its name, and a typer there under a new name would be a stranger.
    dropIf([&](const Typer& typer) {
        return sameName(typer.tab, oldNick, m_mapping) || sameName(typer.tab, newNick, m_mapping);
    });
    if (any) {
        changed();
    }
}

void TypingNotices::clear()
{
    if (!m_typers.empty()) {
        m_typers.clear();
        changed();
    }
}

void TypingNotices::expire(std::uint32_t nowMs)
{
    // An entry goes at exactly TypingShownMs, the age at which nextExpiryIn() reaches 0, so a wait
    // of that length finds it due.
    dropIf([nowMs](const Typer& typer) { return nowMs - typer.activeAt >= TypingShownMs; });
}

std::optional<std::uint32_t> TypingNotices::nextExpiryIn(std::uint32_t nowMs) const
{
    std::optional<std::uint32_t> next;
    for (const Typer& typer : m_typers) {
        const std::uint32_t age = nowMs - typer.activeAt;
        // An overdue entry counts as 0, since the unsigned subtraction would wrap to a huge wait:
        // age 2000 leaves 4000 ms, age 6500 leaves 0.
        const std::uint32_t left = age >= TypingShownMs ? 0 : TypingShownMs - age;
        next = next ? std::min(*next, left) : left;
    }
    return next;
}

QStringList TypingNotices::typers(QStringView tab) const
{
    QStringList out;
    if (m_typers.empty()) {
        return out;
    }
    for (const Typer& typer : m_typers) {
        if (sameName(typer.tab, tab, m_mapping)) {
            out.append(typer.nick);
        }
    }
    return out;
}

} // namespace tavlo
