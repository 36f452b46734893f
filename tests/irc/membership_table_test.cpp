// The membership table against a plain list that walks every row for every operation (the
// behaviour the indexes must keep), plus the queries' conversion and their locking.

#include "irc/membership_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tavlo {
namespace {

// Folds A to Z only. Bytes of UTF-8 characters compare exactly, and equal lengths are required
// first, which keeps the index within both strings.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

/// The table as the plain list: every operation is a walk from the first row.
struct ReferenceTable {
    // One membership. Nick and channel keep the spelling they came with, and the position in the
    // list is the order queries must report.
    struct Row {
        std::string nick, channel;
        std::uint8_t flags;
    };
    // Set by a names list and cleared when the last row is removed. Until it is set, single
    // members are not added.
    bool exists = false;
    std::vector<Row> rows;

    // Matches both names exactly, case included, and returns the first row. After a rename two
    // rows can hold the same pair; the later one is then out of reach until the first is removed.
    // The pointer lasts only until rows changes.
    Row* find(std::string_view nick, std::string_view channel)
    {
        for (Row& row : rows) {
            if (row.nick == nick && row.channel == channel) {
                return &row;
            }
        }
        return nullptr;
    }
    // Does nothing before the first names list, and a member already listed keeps its flags.
    void add(std::string_view nick, std::string_view channel, std::uint8_t flags)
    {
        if (exists && !find(nick, channel)) {
            rows.push_back({std::string(nick), std::string(channel), flags});
        }
    }
    void addNames(std::string_view channel, std::string_view names, std::string_view prefixes)
    {
        // Set even when the list names nobody, so the table can exist with no rows.
        exists = true;
        std::size_t start = 0;
        // The test is <= so that the piece after the last space is still looked at: "a " gives "a"
        // and an empty piece, then start passes the size and the loop ends.
        while (start <= names.size()) {
            std::size_t end = names.find(' ', start);
            if (end == std::string_view::npos) {
                end = names.size();
            }
            std::string_view name = names.substr(start, end - start);
            std::uint8_t flags = 0;
            std::size_t lowest = 0; // one past the lowest level shown
            // Takes off every leading symbol found in prefixes. Only @ and + set a flag, but the
            // others still move lowest: with "~&@%+", a name shown as "%bob" gives no flags and a
            // lowest of 4.
            while (!name.empty() && prefixes.find(name[0]) != std::string_view::npos) {
                flags |= name[0] == '@' ? MemberOperator : name[0] == '+' ? MemberVoice : 0;
                lowest = std::max(lowest, prefixes.find(name[0]) + 1);
                name.remove_prefix(1);
            }
            if (name.empty()) {
            } else if (Row* row = find(name, channel)) {
                // A listed name takes the news down to the lowest level shown.
                for (const auto [symbol, flag] :
                     {std::pair{'@', MemberOperator}, std::pair{'+', MemberVoice}}) {
                    const std::size_t level = prefixes.find(symbol);
                    // A server may show only a member's highest prefix, so levels below the one
                    // shown stay unknown and keep their flag. With "~&@%+" and "%bob", @ is at
                    // level 2 and below 4, so operator is cleared; + is at level 4 and voice stays
                    // as it was. With no prefix shown, lowest is 0 and both flags are cleared.
                    if (level != std::string_view::npos && (lowest == 0 || level < lowest)) {
                        // Replaces just this one bit with what the list showed and leaves the
                        // other alone.
                        row->flags = (row->flags & ~flag) | (flags & flag);
                    }
                }
            } else {
                add(name, channel, flags);
            }
            start = end + 1;
        }
    }
    // An unknown member is ignored, not added, and with twins only the first row changes.
    void setFlag(std::string_view nick, std::string_view channel, std::uint8_t flag, bool on)
    {
        if (Row* row = find(nick, channel)) {
            row->flags = on ? (row->flags | flag) : (row->flags & ~flag);
        }
    }
    // Renames the nick in every channel and does not look for a row that already has the new name.
    // If a and b are both in #x, renaming a to b leaves two rows for b in #x.
    void rename(std::string_view from, std::string_view to)
    {
        for (Row& row : rows) {
            if (row.nick == from) {
                row.nick = to;
            }
        }
    }
    // Removes only the first matching row, so a twin stays behind. With no match exists is left
    // alone, so a table emptied by nothing but an empty names list goes on existing.
    void removeMember(std::string_view nick, std::string_view channel)
    {
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            if (it->nick == nick && it->channel == channel) {
                rows.erase(it);
                exists = !rows.empty();
                return;
            }
        }
    }
    void removeChannel(std::string_view channel)
    {
        const std::size_t before = rows.size();
        std::erase_if(rows, [&](const Row& row) { return row.channel == channel; });
        // Only a removal that really took the last row ends the table; asking for an unknown
        // channel in an existing but empty table changes nothing. The channel is matched by its
        // exact spelling.
        if (rows.size() != before && rows.empty()) {
            exists = false;
        }
    }
    std::vector<MemberEntry> entries() const
    {
        std::vector<MemberEntry> out;
        for (const Row& row : rows) {
            out.push_back({QByteArray::fromStdString(row.nick),
                           QByteArray::fromStdString(row.channel), row.flags});
        }
        return out;
    }
    // Unlike the changes above, this folds case, so "#x" also lists the members of "#X", mixed in
    // row order. A member with both flags shows only @.
    QStringList members(std::string_view channel) const
    {
        QStringList out;
        for (const Row& row : rows) {
            if (equalsIgnoringAsciiCase(row.channel, channel)) {
                const char* prefix = (row.flags & MemberOperator) ? "@"
                                     : (row.flags & MemberVoice)  ? "+"
                                                                  : "";
                out.append(QString::fromLatin1(prefix) + QString::fromStdString(row.nick));
            }
        }
        return out;
    }
    // The nick is matched exactly, and a nick with twin rows gets the same channel twice.
    QStringList channels(std::string_view nick) const
    {
        QStringList out;
        for (const Row& row : rows) {
            if (row.nick == nick) {
                out.append(QString::fromStdString(row.channel));
            }
        }
        return out;
    }
};

TEST(MembershipTable, RandomOperationsMatchThePlainList)
{
    // A few nicks and channels (two differing only in case) so that operations collide,
    // renames create twins of the same (nick, channel) and removals hit first rows.
    const std::vector<std::string> nicks = {"a", "b", "c", "A", "dd", "e"};
    const std::vector<std::string> channels = {"#x", "#X", "#y", "#z"};
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Seeded with the loop's own number, so the seed and step in a failure's trace lead back
        // to the same operations in the same build.
        std::mt19937 random(seed);
        auto pick = [&](const std::vector<std::string>& from) {
            return from[random() % from.size()];
        };
        MembershipTable table;
        ReferenceTable reference;
        for (int step = 0; step < 400; ++step) {
            // All three are drawn at every step, even if the operation uses only some of them,
            // because the queries below ask about them.
            const std::string nick = pick(nicks);
            const std::string other = pick(nicks);
            const std::string channel = pick(channels);
            std::string op;
            // Adding and removing a member have two values of nine each, so they come twice as
            // often as the rest. Clearing is one in ten of the last value, about one step in
            // ninety, so that tables have time to fill.
            switch (random() % 9) {
            case 0: {
                std::string names;
                // Gives one to four names, since the count runs down to and includes 0.
                for (int i = random() % 4; i >= 0; --i) {
                    const char* prefixes[] = {"", "@", "+", "@+", "", "%", "~@", "+%"};
                    // Now and then a bare prefix or a doubled space, which name nobody.
                    const bool bare = random() % 8 == 0;
                    names += prefixes[random() % 8] + (bare ? std::string() : pick(nicks)) +
                             (random() % 6 == 0 ? "  " : " ");
                }
                // The default symbols, or those a server announced.
                const std::string_view symbols =
                    random() % 2 ? DefaultNamePrefixes : std::string_view("~&@%+");
                op = "names " + channel + " :" + names + " with " + std::string(symbols);
                table.addNames(channel, names, symbols);
                reference.addNames(channel, names, symbols);
                break;
            }
            case 1:
            case 2: {
                const std::uint8_t flags = (random() % 2) ? MemberVoice : 0;
                op = "add " + nick + ' ' + channel;
                // The expected result is worked out before the reference adds the row; afterwards
                // find would succeed and the expectation would be false every time.
                EXPECT_EQ(table.addMember(nick, channel, flags),
                          reference.exists && !reference.find(nick, channel));
                reference.add(nick, channel, flags);
                break;
            }
            case 3: {
                const std::uint8_t flag = (random() % 2) ? MemberOperator : MemberVoice;
                const bool on = random() % 2;
                op = "flag " + nick + ' ' + channel;
                table.setFlag(nick, channel, flag, on);
                reference.setFlag(nick, channel, flag, on);
                break;
            }
            case 4:
                op = "rename " + nick + " -> " + other;
                // Both names can be the same, so renaming to itself is covered and must change
                // nothing.
                table.renameNick(nick, other);
                reference.rename(nick, other);
                break;
            case 5:
            case 6:
                op = "remove " + nick + ' ' + channel;
                table.removeMember(nick, channel);
                reference.removeMember(nick, channel);
                break;
            case 7:
                op = "remove channel " + channel;
                table.removeChannel(channel);
                reference.removeChannel(channel);
                break;
            default:
                if (random() % 10 == 0) {
                    op = "clear";
                    table.clear();
                    // A fresh reference does not exist either, so members added next are refused
                    // until another names list arrives.
                    reference = ReferenceTable{};
                }
                break;
            }
            SCOPED_TRACE("step " + std::to_string(step) + ": " + op);
            // The whole state is compared after each step and the first difference ends the test,
            // because everything after it would differ as well. The trace names the operation that
            // caused it.
            ASSERT_EQ(table.exists(), reference.exists);
            ASSERT_EQ(table.entries(), reference.entries());
            ASSERT_EQ(table.size(), reference.rows.size());
            QStringList members;
            table.membersOfChannel(channel, 0, true, members);
            // Lists compare in order, so an index that finds the right members in the wrong
            // sequence also fails.
            ASSERT_EQ(members, reference.members(channel));
            QStringList channelsOfNick;
            table.channelsOfNick(nick, 0, channelsOfNick);
            ASSERT_EQ(channelsOfNick, reference.channels(nick));
            // Asks about the other nick, so after a rename the query above checks that the old
            // name is gone and this one that the new name has the rows.
            std::vector<QByteArray> bytes = table.channelBytesOfNick(other);
            QStringList fromBytes;
            for (const QByteArray& b : bytes) {
                fromBytes.append(QString::fromUtf8(b));
            }
            ASSERT_EQ(fromBytes, reference.channels(other));
        }
    }
}

TEST(MembershipTable, ChannelsFoldAsTheServersCaseMappingSays)
{
    // The rows are spelled "#[a]" and "#[a]~"; asked is another spelling, and found says whether
    // the mapping makes it the same channel.
    struct Case {
        const char* name;
        CaseMapping mapping;
        const char* asked;
        bool found;
    };
    const Case cases[] = {
        {"rfc1459: brackets are twins", CaseMapping::Rfc1459, "#{A}", true},
        {"rfc1459: ~ and ^ are twins", CaseMapping::Rfc1459, "#[A]^", true},
        {"strict-rfc1459: brackets are twins", CaseMapping::StrictRfc1459, "#{A}", true},
        {"strict-rfc1459: ~ and ^ differ", CaseMapping::StrictRfc1459, "#[A]^", false},
        {"ascii: brackets differ", CaseMapping::Ascii, "#{A}", false},
        {"ascii: letters still fold", CaseMapping::Ascii, "#[A]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MembershipTable table;
        table.setCaseMapping(c.mapping);
        table.addNames("#[a]", "one");
        table.addNames("#[a]~", "two");
        const std::string asked = c.asked;
        // Only a name ending in ^ is meant for the second channel. Giving the two channels
        // different members shows which one was found, not just that something was.
        const char* want = asked.back() == '^' ? "two" : "one";
        QStringList out;
        table.membersOfChannel(asked, 0, false, out);
        EXPECT_EQ(out, c.found ? QStringList{QString::fromLatin1(want)} : QStringList{});
    }

    // A mapping named after the rows came regroups them, each channel in table order.
    MembershipTable table;
    table.setCaseMapping(CaseMapping::Ascii);
    table.addNames("#[a]", "one two");
    table.addNames("#{A}", "three");
    // Added after "three" on purpose: it belongs to the first channel but is the last row of the
    // table.
    table.addMember("four", "#[a]");
    QStringList out;
    table.membersOfChannel("#{a}", 0, false, out);
    EXPECT_EQ(out, (QStringList{"three"}));
    // Both spellings now fold together. The answer must be one, two, three, four: appending one
    // channel's group to the other's would give one, two, four, three.
    table.setCaseMapping(CaseMapping::Rfc1459);
    out.clear();
    table.membersOfChannel("#{a}", 0, false, out);
    EXPECT_EQ(out, (QStringList{"one", "two", "three", "four"}));
    // Queries fold but removals go by exact spelling, so this takes one, two and four, while
    // three, stored under "#{A}", stays and is still found as "#[A]".
    table.removeChannel("#[a]");
    out.clear();
    table.membersOfChannel("#[A]", 0, false, out);
    EXPECT_EQ(out, (QStringList{"three"})) << "a removal takes only the rows of that spelling";
}

TEST(MembershipTable, QueriesAppendAndKeepPrefixesOptional)
{
    MembershipTable table;
    table.addNames("#Chan", "@op +v plain");
    // Starts with an entry already in the list to show that a query adds to it and does not clear
    // it.
    QStringList out = {QStringLiteral("kept")};
    table.membersOfChannel("#cHAN", 0, false, out);
    EXPECT_EQ(out, (QStringList{"kept", "op", "v", "plain"}));
    out.clear();
    table.membersOfChannel("#chan", 0, true, out);
    EXPECT_EQ(out, (QStringList{"@op", "+v", "plain"}));
    // Only ASCII letters fold: "Ä" and "ä" are different channels.
    table.addNames("#\xC3\x84", "x");
    out.clear();
    // The two UTF-8 spellings differ only in their second byte, which must not be folded.
    table.membersOfChannel("#\xC3\xA4", 0, true, out);
    EXPECT_TRUE(out.isEmpty());
}

// The limit is 254 UTF-16 units, not bytes or characters. "#" and 253 letters are 254 units and
// fit; one more letter is cut off. With 252 letters the clef would fill units 254 and 255, so it
// is left out whole and 253 units remain; with 251 letters it ends exactly at 254.
TEST(MembershipTable, EntriesAreCutAtTheirLimitOnACharacterBoundary)
{
    struct Case {
        const char* name;
        std::string bytes; // used as a nick and as a channel
        QString expected;
    };
    const std::string clef = "\xF0\x9D\x84\x9E"; // one character, two UTF-16 units
    const auto ns = [](int n) { return std::string(n, 'n'); };
    const auto wide = [](const std::string& s) { return QString::fromStdString(s); };
    const Case cases[] = {
        {"fits exactly", "#" + ns(253), wide("#" + ns(253))},
        {"one unit too long", "#" + ns(254), wide("#" + ns(253))},
        {"a pair across the limit is left out", "#" + ns(252) + clef, wide("#" + ns(252))},
        {"a pair just inside stays", "#" + ns(251) + clef, wide("#" + ns(251) + clef)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MembershipTable table;
        // The same bytes serve as a nick here and as a channel in the next call, so both queries
        // are held to the limit. The @ is a prefix and does not count towards the nick's length.
        table.addNames("#c", "@" + c.bytes);
        table.addNames(c.bytes, "someone");
        QStringList members;
        table.membersOfChannel("#c", 65001, false, members);
        EXPECT_EQ(members, QStringList{c.expected});
        QStringList channels;
        table.channelsOfNick("someone", 65001, channels);
        EXPECT_EQ(channels, QStringList{c.expected});
    }
}

TEST(MembershipTable, QueriesConvertWithTheirCodePage)
{
    MembershipTable table;
    // "Жора" in KOI8-R (20866) and in windows-1251.
    table.addNames("#koi", "\xF6\xCF\xD2\xC1");
    table.addNames("#cp", "\xC6\xEE\xF0\xE0");
    QStringList out;
    // The code page is given only with the query, so the table has to keep the received bytes and
    // convert them on the way out. Two different byte sequences give the same word here, each with
    // its own code page.
    table.membersOfChannel("#koi", 20866, true, out);
    table.membersOfChannel("#cp", 1251, true, out);
    EXPECT_EQ(out, (QStringList{QString::fromUtf8("Жора"), QString::fromUtf8("Жора")}));
}

TEST(MembershipTable, ReadersNeverSeeHalfAChange)
{
    // A names burst and the removal of its channel are each one change: a reader on another
    // thread sees all the names in order or none of them.
    std::string names;
    QStringList all;
    for (int i = 0; i < 200; ++i) {
        names += "n" + std::to_string(i) + ' ';
        all.append(QStringLiteral("n%1").arg(i));
    }
    MembershipTable table;
    // The reader only counts what it sees in atomics; the checks are made on the test thread once
    // the reader has ended.
    std::atomic<bool> stop{false};
    std::atomic<int> seenFull{0};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop.load()) {
            QStringList members;
            table.membersOfChannel("#BURST", 0, false, members);
            // An empty answer is allowed, as the channel comes and goes. Anything else has to be
            // all 200 names in order, and asking for "#BURST" takes the folded lookup along.
            if (!members.isEmpty() && members != all) {
                ++bad;
            }
            seenFull += members.isEmpty() ? 0 : 1;
            QStringList channels;
            table.channelsOfNick("n7", 0, channels);
            // n7 is in one channel at most, so two entries would mean that the rename or a new
            // names list showed the old row and the new one together.
            if (channels.size() > 1) {
                ++bad;
            }
        }
    });
    for (int round = 0; round < 300; ++round) {
        table.addNames("#burst", names);
        // Renaming to the same nick must leave the row in its place. Taking it out and adding it
        // at the end would change the order, and the reader would count that as bad.
        table.renameNick("n7", "n7");
        std::this_thread::yield();
        table.removeChannel("#burst");
    }
    // Leaves the channel filled after the last round, so the reader is sure to meet a full list
    // however the threads were scheduled. Without it the wait below might not end.
    table.addNames("#burst", names);
    while (seenFull.load() == 0) {
        std::this_thread::yield();
    }
    // Stops only after a full list was seen, so the count of bad answers cannot be 0 merely
    // because the reader had nothing to look at.
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(seenFull.load(), 0);
}

} // namespace
} // namespace tavlo
