// The link detector on typical 80-unit chat lines, as the layout will run it once per line
// added: a line without a link (most of them), one with a URL, one with a channel name and
// one with both, and a mix of the four as a channel's lines come. Figures are per line.

#include "chatview/link_detector.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <array>
#include <vector>

namespace {

using namespace tavlo;

const std::array<QString, 4>& lines()
{
    static const std::array<QString, 4> texts = {
        QStringLiteral("has anyone tried the new release yet? it builds fine here, tests pass too"),
        QStringLiteral("the notes are at https://example.org/releases/2.4.html (see the fixes)."),
        QStringLiteral("questions about packaging go to #tavlo-dev, not here; thanks everyone!!"),
        QStringLiteral("logs: http://paste.example.net/a1b2c3 and please ask in #tavlo-help ok"),
    };
    return texts;
}

void BM_FindLinks(benchmark::State& state)
{
    const QString& line = lines()[std::size_t(state.range(0))];
    std::vector<LinkSpan> links;
    for (auto _ : state) {
        findLinksInto(line, DefaultChannelTypes, links);
        benchmark::DoNotOptimize(links.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(
        QStringLiteral("%1 units, %2 links").arg(line.size()).arg(links.size()).toStdString());
}
BENCHMARK(BM_FindLinks)->DenseRange(0, 3);

// A fresh result vector per line, as a caller that keeps no buffer pays.
void BM_FindLinksMixed(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state) {
        // Three lines in five without links.
        const std::size_t pick = (i % 5) < 3 ? 0 : 1 + (i % 3);
        benchmark::DoNotOptimize(findLinks(lines()[pick]));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindLinksMixed);

} // namespace

BENCHMARK_MAIN();
