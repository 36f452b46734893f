// Parser throughput on a realistic mix of server lines, the names burst of a very large
// channel, and joins and quits of nicks a hostile server crafted to share one value of the
// plain name hash against those of random nicks. Events go to a sink that does nothing, so
// the figures are the parser's own, with the conversion of every event's fields.

#include "irc/irc_parser.h"
#include "irc/line_splitter.h"
#include "support/colliding_names.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tavlo;

class NullSink : public EventSink {
public:
    void deliver(IrcEvent& event) override { benchmark::DoNotOptimize(event.text); }
};

/// A parser with a channel of `members` members besides the
/// nicks the mix uses.
struct Rig {
    TrafficCounters counters;
    IrcSession session{counters};
    IrcParser parser{session};
    NullSink sink;

    explicit Rig(int members)
    {
        session.setEventSink(&sink, 65001);
        session.setOwnNick("me");
        std::string names;
        for (int i = 0; i < members; ++i) {
            names += (i % 10 == 0 ? "@user" : "user") + std::to_string(i) + ' ';
        }
        feed(":irc.example.net 353 me = #chat :me @alice +bob carol dave " + names);
        feed(":irc.example.net 353 me = #dev :me alice dave");
    }
    void feed(std::string line) { parser.handleLine(line.data(), line.size()); }
};

/// One round of lines that leaves the table as it found it, so the mix runs steadily.
std::vector<std::string> mixedLines()
{
    return {
        ":alice!~a@host-1.example.org PRIVMSG #chat :hello everyone, how is it going today?",
        ":bob!~b@10.0.0.7 PRIVMSG #chat :\x03"
        "4,1red on black\x0F and \x02"
        "bold\x02 "
        "and \x1funderline\x1f",
        ":carol!c@example.net PRIVMSG #chat :a shorter one",
        ":dave!d@dave.example PRIVMSG me :\x01"
        "ACTION waves\x01",
        ":alice!~a@host-1.example.org PRIVMSG #dev :the build is green again",
        ":bob!~b@10.0.0.7 PRIVMSG #chat :\x03"
        "12blue\x03 \x03"
        "3green\x03 text",
        ":irc.example.net NOTICE me :*** You are connected",
        ":eve!e@eve.example JOIN :#chat",
        ":eve!e@eve.example PART #chat :bye",
        ":frank!f@f.example JOIN :#chat",
        ":frank!f@f.example QUIT :Quit: leaving",
        ":carol!c@example.net NICK :carol_",
        ":carol_!c@example.net NICK :carol",
        ":alice!~a@host-1.example.org MODE #chat +v-o dave alice",
        ":alice!~a@host-1.example.org MODE #chat -v+o dave alice",
        ":irc.example.net 372 me :- Welcome to the message of the day",
        ":irc.example.net 322 me #chat 5003 :General chat",
        ":irc.example.net 005 me CHANTYPES=# PREFIX=(ov)@+ :are supported by this server",
        "PING :irc.example.net",
        ":irc.example.net 311 me bob ~b 10.0.0.7 * :Bob",
        ":dave!d@dave.example PRIVMSG #chat :lol",
        ":alice!~a@host-1.example.org TOPIC #dev :release on Friday",
    };
}

void BM_ParserMix(benchmark::State& state)
{
    Rig rig(static_cast<int>(state.range(0)));
    const std::vector<std::string> lines = mixedLines();
    std::vector<char> buffer(1024);
    std::size_t count = 0;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            // The splitter hands the parser a line in its own buffer; the parser cuts it.
            std::memcpy(buffer.data(), line.data(), line.size() + 1);
            rig.parser.handleLine(buffer.data(), line.size());
        }
        count += lines.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(count));
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParserMix)->Arg(50)->Arg(5000);

/// The mix's messages as a server with server-time, message ids and account tags sends
/// them: each line carries three tags, one with an escape.
void BM_ParserTagged(benchmark::State& state)
{
    Rig rig(50);
    std::vector<std::string> lines;
    int id = 0;
    for (const std::string& line : mixedLines()) {
        lines.push_back("@time=2026-12-25T10:00:00." + std::to_string(100 + id) + "Z;msgid=Xk3p" +
                        std::to_string(id) + "qWz;account=some\\one " + line);
        ++id;
    }
    std::vector<char> buffer(IrcSession::ReceiveBufferSize);
    std::size_t count = 0;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            std::memcpy(buffer.data(), line.data(), line.size() + 1);
            rig.parser.handleLine(buffer.data(), line.size());
        }
        count += lines.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(count));
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParserTagged);

/// The names replies of a channel of `count` members as the server sends them: 353 lines
/// of at most about 500 bytes, then 366.
std::string namesBurst(int count)
{
    std::string bytes;
    std::string line;
    const std::string start = ":irc.example.net 353 me = #huge :";
    for (int i = 0; i < count; ++i) {
        std::string name = i % 50 == 0 ? "@" : i % 7 == 0 ? "+" : "";
        name += "member";
        name += std::to_string(i);
        if (line.size() + name.size() + 1 > 500) {
            bytes += start + line + "\r\n";
            line.clear();
        }
        line += name + ' ';
    }
    bytes += start + line + "\r\n";
    bytes += ":irc.example.net 366 me #huge :End of /NAMES list.\r\n";
    return bytes;
}

void BM_NamesBurst(benchmark::State& state)
{
    const int members = static_cast<int>(state.range(0));
    const std::string bytes = namesBurst(members);
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>(0);
        rig->parser.clearMembers();
        LineSplitter splitter(&rig->parser);
        state.ResumeTiming();
        // Through the splitter in receives of 1023 bytes, as they come off the socket.
        splitter.feed(bytes.data(), bytes.size());
        state.PauseTiming();
        if (rig->parser.members().size() != static_cast<std::size_t>(members)) {
            state.SkipWithError("not every name was recorded");
        }
        rig.reset(); // freeing the table is not part of the burst
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * members);
}
BENCHMARK(BM_NamesBurst)->Arg(50000)->Unit(benchmark::kMillisecond);

/// As many random nicks shaped like the crafted ones (8 letters and digits, then 8 bytes of
/// the same set), so that only the hash values differ, not the cost of converting them.
std::vector<std::string> randomNames(std::size_t count)
{
    static constexpr char Alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937_64 random(12);
    std::vector<std::string> names(count);
    for (std::string& name : names) {
        name = "n";
        while (name.size() < 8) {
            name += Alphabet[random() % (sizeof Alphabet - 1)];
        }
        while (name.size() < 16) {
            const char c = static_cast<char>(random());
            if (c != '\0' && c != '\r' && c != '\n' && c != ' ' && c != '!' && c != '@') {
                name += c;
            }
        }
    }
    return names;
}

/// Every nick joins a channel, then every nick quits, through the parser.
void joinAndQuit(benchmark::State& state, const std::vector<std::string>& names)
{
    std::vector<std::string> joins, quits;
    for (const std::string& name : names) {
        joins.push_back(':' + name + "!u@h JOIN :#flood");
        quits.push_back(':' + name + "!u@h QUIT :bye");
    }
    std::vector<char> buffer(1024);
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>(0);
        const std::size_t before = rig->parser.members().size();
        state.ResumeTiming();
        for (const auto* lines : {&joins, &quits}) {
            for (const std::string& line : *lines) {
                std::memcpy(buffer.data(), line.data(), line.size() + 1);
                rig->parser.handleLine(buffer.data(), line.size());
            }
        }
        state.PauseTiming();
        const bool whole = rig->parser.members().size() == before;
        rig.reset();
        if (!whole) {
            state.SkipWithError("the quits did not remove every join");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(2 * names.size()));
}

void BM_JoinQuitCraftedNicks(benchmark::State& state)
{
    joinAndQuit(state, test::namesSharingOnePlainHash(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_JoinQuitCraftedNicks)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_JoinQuitRandomNicks(benchmark::State& state)
{
    joinAndQuit(state, randomNames(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_JoinQuitRandomNicks)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
