// The text work of one chat line: colour-code conversion of a long coloured message, and the
// time stamp every line takes.

#include "presentation/colour_codes.h"
#include "presentation/line_formats.h"
#include "presentation/time_stamp.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace {

// About 400 units of chat with a colour change every few words, bold, underline and resets,
// as a busy channel's coloured line looks.
QString colouredLine()
{
    // These are the control characters for bold (2), colour (3), reset (15) and underline (31),
    // which act on the text after them.
    const QString b(QChar(2));
    const QString c(QChar(3));
    const QString o(QChar(15));
    const QString u(QChar(31));
    QString line;
    int colour = 0;
    while (line.size() < 400) {
        // Each group opens with a foreground,background pair, from "0,3" up to "10,13" at this
        // length, so one-digit and two-digit numbers both occur. The angle brackets give the
        // escaping something to replace.
        line += c + QString::number(colour % 16) + u',' + QString::number((colour + 3) % 15) +
                QStringLiteral("some words <here> ") + b + QStringLiteral("bold") + b + u' ' + u +
                QStringLiteral("under") + o + u' ';
        ++colour;
    }
    // The loop stops only after passing 400: ten groups make 373 units and the eleventh brings
    // 412. The cut drops the last 12, so the line ends inside "bold" with bold and colour still
    // open.
    line.truncate(400);
    return line;
}

void BM_ConvertIrcCodes(benchmark::State& state)
{
    const QString line = colouredLine();
    for (auto _ : state)
        benchmark::DoNotOptimize(tavlo::convertIrcCodes(line));
    state.SetItemsProcessed(state.iterations());
    // QString holds UTF-16, two bytes a unit, so the 400 units count as 800 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * line.size() * 2);
}
BENCHMARK(BM_ConvertIrcCodes);

void BM_EscapeThenConvert(benchmark::State& state)
{
    const QString line = colouredLine();
    // Escaping comes first, because run afterwards it would also escape the markup that the
    // conversion adds.
    for (auto _ : state)
        benchmark::DoNotOptimize(tavlo::convertIrcCodes(tavlo::escapeMarkup(line)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EscapeThenConvert);

void BM_StripIrcCodes(benchmark::State& state)
{
    const QString line = colouredLine();
    for (auto _ : state)
        benchmark::DoNotOptimize(tavlo::stripIrcCodes(line));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StripIrcCodes);

void BM_TimeStamp(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(tavlo::timeStamp());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimeStamp);

// The parts of a time stamp, to see where its time goes.
void BM_SystemClockNow(benchmark::State& state)
{
    // The clock is looked up once, outside the loop, so only reading it is timed.
    const tavlo::LocalClock& clock = tavlo::systemClock();
    for (auto _ : state)
        benchmark::DoNotOptimize(clock.now().time());
}
BENCHMARK(BM_SystemClockNow);

void BM_QtCurrentDateTime(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QDateTime::currentDateTime().time());
}
BENCHMARK(BM_QtCurrentDateTime);

void BM_TimeStampFormatOnly(benchmark::State& state)
{
    const QLocale locale;
    for (auto _ : state)
        benchmark::DoNotOptimize(tavlo::timeStampFormat(locale));
}
BENCHMARK(BM_TimeStampFormatOnly);

void BM_FormatTimeWithLocale(benchmark::State& state)
{
    const QLocale locale;
    // With the format and a fixed time prepared here, the loop times neither the format lookup nor
    // a clock read.
    const QString format = tavlo::timeStampFormat(locale);
    const QTime time(21, 41, 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(locale.toString(time, format));
}
BENCHMARK(BM_FormatTimeWithLocale);

void BM_MessageLine(benchmark::State& state)
{
    // Conversion is done once up front, leaving only the assembly of the line in the loop.
    const QString text = tavlo::convertIrcCodes(tavlo::escapeMarkup(colouredLine()));
    const QString nick = QStringLiteral("someone");
    const QString ownNick = QStringLiteral("me");
    for (auto _ : state)
        benchmark::DoNotOptimize(tavlo::messageLine(nick, text, ownNick));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MessageLine);

} // namespace

BENCHMARK_MAIN();
