// Server bytes (tags too) through the line splitter (in receives of random sizes) into the
// parser with its command rows and the membership table; the receiving side reads every
// field of each event the worker converted and asks the table about it, as the window does.

#include "irc/batch_tracker.h"
#include "irc/irc_parser.h"
#include "irc/line_splitter.h"
#include "irc/server_time.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace tavlo;

/// The receiver: every field, then the queries the handlers make.
class ReadingSink : public EventSink {
public:
    ReadingSink(IrcParser& parser, std::uint32_t codePage) : m_parser(parser), m_codePage(codePage)
    {
    }

    void deliver(IrcEvent& event) override
    {
        if (event.rawText) {
            m_bytes += static_cast<std::size_t>(event.rawText->size());
        }
        for (qsizetype i = 0; i < event.params.size(); ++i) {
            m_bytes += static_cast<std::size_t>(event.params[i].size());
        }
        for (const EventTag& tag : event.tags.toList()) {
            m_bytes += static_cast<std::size_t>(tag.key.size() + tag.value.size());
        }
        if (event.trailing && event.params.isEmpty()) {
            __builtin_trap(); // a trailing parameter is a parameter
        }
        // The line's time and batch, as the print path reads them.
        const std::int64_t arrived = 1'800'000'000'000;
        if (lineTimeMs(event.tags, arrived) > arrived + MaxServerTimeAheadMs) {
            __builtin_trap(); // a time too far ahead counts as the arrival
        }
        const QString batch = tagValue(event.tags, u"batch").value_or(QString());
        if (event.type == IrcEventType::Batch && !event.params.isEmpty()) {
            const QStringView reference = event.params.view(0);
            if (reference.startsWith(u'+')) {
                m_batches.open(reference.sliced(1),
                               event.params.size() > 1 ? event.params.view(1) : u"", batch);
            } else if (reference.startsWith(u'-')) {
                m_batches.close(reference.sliced(1));
            }
        }
        m_bytes += m_batches.historySlotOf(batch) == BatchTracker::NoSlot ? 0 : 1;
        if (m_batches.openCount() > BatchTracker::MaxOpenBatches) {
            __builtin_trap();
        }
        QStringList out;
        if (!event.target.isEmpty()) {
            m_parser.members().membersOfChannel(event.target.toStdString(), m_codePage, true, out);
        }
        if (!event.nick.isEmpty()) {
            m_parser.members().channelsOfNick(event.nick.toStdString(), m_codePage, out);
        }
        if (const QByteArray nick = event.sourceNickBytes(); !nick.isNull()) {
            m_parser.members().channelsOfNick(nick.toStdString(), m_codePage, out);
        }
        m_bytes += static_cast<std::size_t>(out.size());
    }

private:
    IrcParser& m_parser;
    BatchTracker m_batches;
    std::uint32_t m_codePage;
    std::size_t m_bytes = 0;
};

constexpr std::uint32_t CodePages[] = {65001, 1251, 932, 20866, 0};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    // The first byte picks the code page and the receive sizes; the rest is the stream.
    const std::uint32_t codePage = CodePages[data[0] % std::size(CodePages)];
    std::uint32_t chunkState = data[0] * 2654435761u + data[1];
    data += 2;
    size -= 2;

    TrafficCounters counters;
    IrcSession session(counters);
    IrcParser parser(session);
    ReadingSink sink(parser, codePage);
    session.setEventSink(&sink, codePage);
    session.setOwnNick("me");
    LineSplitter splitter(&parser);

    std::size_t at = 0;
    while (at < size) {
        chunkState = chunkState * 1103515245u + 12345u;
        std::size_t want = 1 + (chunkState >> 16) % 700;
        want = std::min({want, splitter.room(), size - at});
        std::memcpy(splitter.writePosition(), data + at, want);
        splitter.commit(want);
        at += want;
    }
    // A final line end hands over whatever is left, as the next receive would.
    splitter.feed("\n", 1);
    // The indexes must agree with the rows: every row is found through its nick, and the
    // queries list as many entries as there are rows.
    const std::vector<MemberEntry> rows = parser.members().entries();
    if (rows.size() != parser.members().size() || (!parser.members().exists() && !rows.empty())) {
        __builtin_trap();
    }
    for (const MemberEntry& row : rows) {
        const std::vector<QByteArray> channels = parser.members().channelBytesOfNick(
            std::string_view(row.nick.constData(), row.nick.size()));
        if (std::find(channels.begin(), channels.end(), row.channel) == channels.end()) {
            __builtin_trap();
        }
    }
    session.setEventSink(nullptr, 0);
    return 0;
}
