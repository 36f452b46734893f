// The read-ahead store over arbitrary bytes in arbitrary reads: what it feeds back is the
// input byte for byte, and the PINGs it answers are those the splitter's lines hold (the
// first MaxAnswered of them), so the parser's answers and the store's never differ.

#include "irc/line_splitter.h"
#include "irc/read_ahead.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

/// The PINGs among the lines the splitter hands on, as the parser reads them.
class PingLines : public tavlo::LineHandler {
public:
    void handleLine(char* line, std::size_t length) override
    {
        if (const auto text =
                tavlo::pingToAnswer(std::string_view(line, ::strnlen(line, length)))) {
            answers.emplace_back(*text);
        }
    }
    std::vector<std::string> answers;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const std::size_t readSize = data[0] % 64 + 1;
    const std::size_t feedSize = data[1] % 64 + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    size -= 2;

    PingLines lines;
    tavlo::LineSplitter splitter(&lines);
    splitter.feed(bytes, size);

    // Everything read before anything is fed: the store answers what the splitter's lines ask.
    tavlo::ReadAhead whole;
    whole.setLimit(size + 1);
    std::vector<std::string> answers;
    const tavlo::ReadAhead::Answer note = [&](std::string_view text) {
        answers.emplace_back(text);
    };
    for (std::size_t at = 0; at < size; at += readSize) {
        whole.take(bytes + at, std::min(readSize, size - at), 0, true, note);
    }
    const std::size_t expected = std::min(lines.answers.size(), tavlo::ReadAhead::MaxAnswered);
    check(answers.size() == expected);
    check(std::equal(answers.begin(), answers.end(), lines.answers.begin()));

    // Reads and feeds interleaved, within a small limit: the bytes come back in order, and
    // the store never answers a PING the splitter's lines do not hold.
    tavlo::ReadAhead small;
    small.setLimit(feedSize * 2);
    std::string fed;
    std::vector<std::string> early;
    const tavlo::ReadAhead::Answer noteEarly = [&](std::string_view text) {
        early.emplace_back(text);
    };
    std::size_t at = 0;
    char out[64];
    while (at < size || !small.empty()) {
        const std::size_t room = std::min({small.room(), readSize, size - at});
        if (room > 0) {
            const bool lineStart = fed.empty() || fed.back() == '\n';
            small.take(bytes + at, room, fed.size(), lineStart, noteEarly);
            at += room;
        }
        fed.append(out, small.feedInto(out, std::min(feedSize, sizeof out)));
    }
    check(fed == std::string(bytes, size));
    std::size_t next = 0;
    for (const std::string& text : early) {
        while (next < lines.answers.size() && lines.answers[next] != text) {
            ++next;
        }
        check(next < lines.answers.size());
        ++next;
    }
    return 0;
}
