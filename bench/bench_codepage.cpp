// Code-page conversion of one received line, as the parser does for every event, and of one
// typed line on its way out.

#include "platform/codepage.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

namespace {

const QString ShortLine = QStringLiteral("Hello everyone, how are things going today? Fine here.");
const QString ShortCyrillic = QStringLiteral("Привет всем, как дела сегодня? У нас всё хорошо.");

void BM_ToWide(benchmark::State& state, std::uint32_t codePage, const QString& text)
{
    const QByteArray bytes = tavlo::codepage::fromWide(text, codePage);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavlo::codepage::toWide(bytes, codePage));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_FromWide(benchmark::State& state, std::uint32_t codePage, const QString& text)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavlo::codepage::fromWide(text, codePage));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ToWideLong(benchmark::State& state, std::uint32_t codePage)
{
    QString text;
    while (text.size() < 500) {
        text += ShortCyrillic;
    }
    BM_ToWide(state, codePage, text.left(500));
}

} // namespace

BENCHMARK_CAPTURE(BM_ToWide, utf8_ascii, 65001, ShortLine);
BENCHMARK_CAPTURE(BM_ToWide, utf8_cyrillic, 65001, ShortCyrillic);
BENCHMARK_CAPTURE(BM_ToWide, cp1251_cyrillic, 1251, ShortCyrillic);
BENCHMARK_CAPTURE(BM_ToWide, koi8r_cyrillic, 20866, ShortCyrillic);
BENCHMARK_CAPTURE(BM_ToWide, cp932_ascii, 932, ShortLine);
BENCHMARK_CAPTURE(BM_ToWide, locale_ascii, 0, ShortLine);
BENCHMARK_CAPTURE(BM_ToWideLong, utf8_500, 65001);
BENCHMARK_CAPTURE(BM_ToWideLong, cp1251_500, 1251);
BENCHMARK_CAPTURE(BM_FromWide, utf8_cyrillic, 65001, ShortCyrillic);
BENCHMARK_CAPTURE(BM_FromWide, cp1251_cyrillic, 1251, ShortCyrillic);

BENCHMARK_MAIN();
