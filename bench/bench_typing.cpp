// What typing notices cost: every event while someone types checks whether it ends their
// typing (a message flood with nobody typing pays one test of an empty list), a typer's
// repeated "active" only moves a time, and a flood of ever new typers stays at the bound.

#include "presentation/typing_notices.h"

#include <benchmark/benchmark.h>

namespace {

using tavlo::TypingNotices;
using tavlo::TypingState;

/// A line said in #flood while `typers` type in #other.
void BM_MessageEndsTyping(benchmark::State& state)
{
    TypingNotices typing;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        typing.update(QStringLiteral("#other"), QStringLiteral("typer%1").arg(i),
                      TypingState::Active, 0);
    }
    const QString tab = QStringLiteral("#flood");
    const QString nick = QStringLiteral("flooder");
    for (auto _ : state) {
        typing.stopped(tab, nick);
        benchmark::DoNotOptimize(typing.empty());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MessageEndsTyping)->Arg(0)->Arg(1)->Arg(3)->Arg(tavlo::MaxTypers);

/// One typer's "active" again and again (a client sends one every 3 s; a hostile one more).
void BM_RepeatedActive(benchmark::State& state)
{
    TypingNotices typing;
    int told = 0;
    typing.setListener([&told] { ++told; });
    const QString tab = QStringLiteral("#c");
    const QString nick = QStringLiteral("bob");
    std::uint32_t now = 0;
    for (auto _ : state) {
        typing.update(tab, nick, TypingState::Active, ++now);
    }
    state.counters["told"] = told;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RepeatedActive);

/// "active" from a new nick each time: the list stays at MaxTypers, the quietest goes.
void BM_NewTyperFlood(benchmark::State& state)
{
    TypingNotices typing;
    QStringList nicks;
    for (int i = 0; i < 1024; ++i) {
        nicks << QStringLiteral("bot%1").arg(i);
    }
    const QString tab = QStringLiteral("#c");
    std::uint32_t now = 0;
    for (auto _ : state) {
        typing.update(tab, nicks[static_cast<qsizetype>(now % 1024)], TypingState::Active, now);
        ++now;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewTyperFlood);

} // namespace

BENCHMARK_MAIN();
