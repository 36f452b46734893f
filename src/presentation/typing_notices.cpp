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

void TypingNotices::changed()
{
    if (m_listener) {
        m_listener();
    }
}

template <typename Pred> void TypingNotices::dropIf(Pred gone)
{
    const auto end = std::remove_if(m_typers.begin(), m_typers.end(), gone);
    if (end != m_typers.end()) {
        m_typers.erase(end, m_typers.end());
        changed();
    }
}

void TypingNotices::update(const QString& tab, const QString& nick, TypingState state,
                           std::uint32_t nowMs)
{
    const QString tabKey = foldName(tab, m_mapping);
    const QString nickKey = foldName(nick, m_mapping);
    const auto it = std::find_if(m_typers.begin(), m_typers.end(), [&](const Typer& typer) {
        return typer.tabKey == tabKey && typer.nickKey == nickKey;
    });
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
    if (m_typers.size() >= MaxTypers) {
        m_typers.erase(std::min_element(
            m_typers.begin(), m_typers.end(), [nowMs](const Typer& a, const Typer& b) {
                return nowMs - a.activeAt > nowMs - b.activeAt; // the longest quiet
            }));
    }
    m_typers.push_back({tabKey, nick, nickKey, nowMs});
    changed();
}

void TypingNotices::stopped(QStringView tab, QStringView nick)
{
    if (m_typers.empty()) {
        return; // the usual case, line after line of a flood
    }
    const QString tabKey = foldName(tab, m_mapping);
    const QString nickKey = foldName(nick, m_mapping);
    dropIf([&](const Typer& typer) { return typer.tabKey == tabKey && typer.nickKey == nickKey; });
}

void TypingNotices::quit(QStringView nick)
{
    if (m_typers.empty()) {
        return;
    }
    const QString nickKey = foldName(nick, m_mapping);
    dropIf([&](const Typer& typer) { return typer.nickKey == nickKey; });
}

void TypingNotices::renamed(QStringView oldNick, const QString& newNick)
{
    if (m_typers.empty()) {
        return;
    }
    const QString oldKey = foldName(oldNick, m_mapping);
    const QString newKey = foldName(newNick, m_mapping);
    bool any = false;
    for (Typer& typer : m_typers) {
        if (typer.nickKey == oldKey) {
            typer.nick = newNick;
            typer.nickKey = newKey;
            any = true;
        }
    }
    // Their query tab keeps its name, and a typer there under a new name would be a stranger.
    dropIf([&](const Typer& typer) { return typer.tabKey == oldKey || typer.tabKey == newKey; });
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
    dropIf([nowMs](const Typer& typer) { return nowMs - typer.activeAt >= TypingShownMs; });
}

std::optional<std::uint32_t> TypingNotices::nextExpiryIn(std::uint32_t nowMs) const
{
    std::optional<std::uint32_t> next;
    for (const Typer& typer : m_typers) {
        const std::uint32_t age = nowMs - typer.activeAt;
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
    const QString tabKey = foldName(tab, m_mapping);
    for (const Typer& typer : m_typers) {
        if (typer.tabKey == tabKey) {
            out.append(typer.nick);
        }
    }
    return out;
}

} // namespace tavlo
