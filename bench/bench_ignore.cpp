// What the ignore list costs each message the dispatcher hands on: a PRIVMSG from someone no
// entry names (so every entry is tried), with no entries, one, ten and the list's most.

#include "irc/ignore_list.h"

#include <benchmark/benchmark.h>

namespace {

tavlo::IgnoreList listOf(std::int64_t entries)
{
    QStringList texts;
    for (std::int64_t i = 0; i < entries; ++i) {
        // Nick masks and host masks, as people keep them.
        texts << (i % 2 == 0 ? QStringLiteral("spammer%1 ALL").arg(i)
                             : QStringLiteral("*!*@*.host%1.example MSGS,CTCPS").arg(i));
    }
    return tavlo::IgnoreList::fromTexts(texts);
}

void BM_IgnoresMessage(benchmark::State& state)
{
    const tavlo::IgnoreList list = listOf(state.range(0));
    tavlo::IrcEvent event;
    event.type = tavlo::IrcEventType::PrivateMessage;
    event.nick = QStringLiteral("somebody");
    event.user = QStringLiteral("~some");
    event.host = QStringLiteral("dsl-42.provider.example");
    event.target = QStringLiteral("#channel");
    event.text = QStringLiteral(":Hello everyone, how are things going today?");
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.ignores(event, tavlo::CaseMapping::Rfc1459));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IgnoresMessage)->Arg(0)->Arg(1)->Arg(10)->Arg(tavlo::MaxIgnoreEntries);

} // namespace

BENCHMARK_MAIN();
