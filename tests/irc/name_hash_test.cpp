// The keyed hash of nicks and channels: SipHash itself against its published vectors, and
// names crafted to share one value of the plain hash, which spread out under the keyed one.

#include "irc/membership_table.h"
#include "irc/name_hash.h"
#include "support/colliding_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace tavlo {
namespace {

TEST(NameHash, SipHashMatchesItsPublishedVectors)
{
    // The key 00 01 .. 0f and the messages 00 01 .. (n - 1) of the reference vectors.
    const NameHashKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    struct Case {
        std::size_t length;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {0, 0x726fdb47dd0e0e31ULL}, {8, 0x93f5f5799a932462ULL}, {15, 0xa129ca6149be45e5ULL}};
    std::string message;
    for (int i = 0; i < 64; ++i) {
        message.push_back(static_cast<char>(i));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ((sipHash<2, 4>(key, std::string_view(message).substr(0, c.length))), c.expected);
    }
}

TEST(NameHash, TheKeyChangesEveryValue)
{
    const NameHashKey a = NameHashKey::random();
    const NameHashKey b = NameHashKey::random();
    ASSERT_FALSE(a.k0 == b.k0 && a.k1 == b.k1);
    int same = 0;
    for (const char* name : {"bob", "alice", "#tavlo", "", "a-much-longer-nick-than-usual"}) {
        same += keyedNameHash(a, name) == keyedNameHash(b, name);
    }
    EXPECT_EQ(same, 0);
}

TEST(NameHash, NamesCraftedForThePlainHashSpreadUnderTheKeyedOne)
{
    constexpr std::size_t Count = 4000;
    const std::vector<std::string> names = test::namesSharingOnePlainHash(Count);
    ASSERT_EQ(names.size(), Count);
    ASSERT_EQ(std::set<std::string>(names.begin(), names.end()).size(), Count);
    // What a hostile server does to an unkeyed table: one value for all of them.
    const std::size_t plain = plainNameHash(names.front());
    EXPECT_TRUE(std::all_of(names.begin(), names.end(),
                            [&](const std::string& n) { return plainNameHash(n) == plain; }));

    // Keyed, they fall into a table's buckets like any names: the fullest of 4093 buckets
    // holds a handful (about 1 on average), never a large share.
    const NameHashKey key = NameHashKey::random();
    constexpr std::size_t Buckets = 4093;
    std::vector<int> load(Buckets);
    std::set<std::size_t> values;
    for (const std::string& name : names) {
        const std::size_t h = keyedNameHash(key, name);
        values.insert(h);
        ++load[h % Buckets];
    }
    EXPECT_EQ(values.size(), Count);
    EXPECT_LE(*std::max_element(load.begin(), load.end()), 16);
}

TEST(NameHash, CraftedNicksJoinAndLeaveTheTableLikeAnyOthers)
{
    const std::vector<std::string> names = test::namesSharingOnePlainHash(2000);
    MembershipTable table;
    table.create();
    for (const std::string& name : names) {
        ASSERT_TRUE(table.addMember(name, "#c"));
        ASSERT_TRUE(table.addMember(name, "#d"));
    }
    EXPECT_EQ(table.size(), 2 * names.size());
    for (std::size_t i = 0; i < names.size(); i += 2) {
        EXPECT_EQ(table.channelBytesOfNick(names[i]).size(), 2u);
        EXPECT_TRUE(table.removeMember(names[i], "#c"));
        EXPECT_TRUE(table.removeMember(names[i], "#d"));
    }
    EXPECT_EQ(table.size(), names.size());
    QStringList members;
    table.membersOfChannel("#c", 65001, false, members);
    EXPECT_EQ(members.size(), static_cast<qsizetype>(names.size() / 2));
}

} // namespace
} // namespace tavlo
