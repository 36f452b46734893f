// Code-page conversion of one received line, as the parser does for every event, and of one
// typed line on its way out. The Field benchmarks set the UTF-8-first reading of a field
// (decodeField) beside the one-page conversion it replaces (toWide) on the same bytes.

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

QString longLine(const QString& unit)
{
    QString text;
    while (text.size() < 500) {
        text += unit;
    }
    return text.left(500);
}

/// Today's reading: the entry's one code page.
void BM_FieldToday(benchmark::State& state, std::uint32_t sentIn, std::uint32_t entry,
                   const QString& text)
{
    const QByteArray bytes = tavlo::codepage::fromWide(text, sentIn);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavlo::codepage::toWide(bytes, entry));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

/// The UTF-8-first reading with the fallback.
void BM_FieldUtf8First(benchmark::State& state, std::uint32_t sentIn, std::uint32_t entry,
                       const QString& text)
{
    const QByteArray bytes = tavlo::codepage::fromWide(text, sentIn);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tavlo::codepage::decodeField(bytes, entry, tavlo::codepage::DefaultFallbackCodePage));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

/// The check alone, without building a string.
void BM_CheckUtf8(benchmark::State& state, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavlo::codepage::checkUtf8(bytes));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

const QString LongCyrillic = longLine(ShortCyrillic);
const QString LongAscii = longLine(ShortLine);

} // namespace

// A UTF-8 line on an entry on UTF-8, an ASCII line, and a CP1251 line on an entry on 1251
// (which now fails the UTF-8 check before its own page reads it).
BENCHMARK_CAPTURE(BM_FieldToday, utf8_line, 65001, 65001, ShortCyrillic);
BENCHMARK_CAPTURE(BM_FieldUtf8First, utf8_line, 65001, 65001, ShortCyrillic);
BENCHMARK_CAPTURE(BM_FieldToday, utf8_500, 65001, 65001, LongCyrillic);
BENCHMARK_CAPTURE(BM_FieldUtf8First, utf8_500, 65001, 65001, LongCyrillic);
BENCHMARK_CAPTURE(BM_FieldToday, ascii_line, 65001, 65001, ShortLine);
BENCHMARK_CAPTURE(BM_FieldUtf8First, ascii_line, 65001, 65001, ShortLine);
BENCHMARK_CAPTURE(BM_FieldToday, ascii_500, 65001, 65001, LongAscii);
BENCHMARK_CAPTURE(BM_FieldUtf8First, ascii_500, 65001, 65001, LongAscii);
BENCHMARK_CAPTURE(BM_FieldToday, cp1251_line, 1251, 1251, ShortCyrillic);
BENCHMARK_CAPTURE(BM_FieldUtf8First, cp1251_line, 1251, 1251, ShortCyrillic);
BENCHMARK_CAPTURE(BM_FieldToday, cp1251_500, 1251, 1251, LongCyrillic);
BENCHMARK_CAPTURE(BM_FieldUtf8First, cp1251_500, 1251, 1251, LongCyrillic);
BENCHMARK_CAPTURE(BM_CheckUtf8, utf8_line, ShortCyrillic);
BENCHMARK_CAPTURE(BM_CheckUtf8, utf8_500, LongCyrillic);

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
