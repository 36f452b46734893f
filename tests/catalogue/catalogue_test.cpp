#include "catalogue/catalogue.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

using namespace tavlo;

namespace {

/// The named numbers of catalogue_ids.h, read from the source as the program's code sees them.
std::map<std::string, int> declaredIds()
{
    std::ifstream in(TAVLO_SOURCE_DIR "/catalogue/catalogue_ids.h");
    const std::string header((std::istreambuf_iterator<char>(in)), {});
    const std::regex row(R"(inline constexpr int (\w+) = (\d+);)");
    std::map<std::string, int> ids;
    for (std::sregex_iterator it(header.begin(), header.end(), row), end; it != end; ++it) {
        ids[(*it)[1]] = std::stoi((*it)[2]);
    }
    return ids;
}

/// Every `Msg::Name` the sources outside the catalogue itself look up.
std::set<std::string> namesUsedInSources()
{
    namespace fs = std::filesystem;
    const fs::path src = TAVLO_SOURCE_DIR;
    const std::regex use(R"(\bMsg::(\w+))");
    std::set<std::string> used;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h") ||
            fs::relative(path, src).begin()->string() == "catalogue") {
            continue;
        }
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        for (std::sregex_iterator it(text.begin(), text.end(), use), end; it != end; ++it) {
            used.insert((*it)[1]);
        }
    }
    return used;
}

// Texts kept verbatim from the catalogue of the system this program follows, though nothing
// here shows them: the window class and soft keys have no Linux counterpart, dialogs take
// most button texts from the toolkit (Cancel of the paste question is the catalogue's), the
// end of a WHOIS shows nothing, and the input box's "Edit" menu is a menu resource.
const std::set<std::string> KeptUnused = {
    "MainWindowClass", "SoftKeyOk", "SoftKeyHelp", "Blank", "ButtonOk",
    "ButtonClose",     "Paste",     "WhoisEnd",    "Edit",
};

} // namespace

TEST(Catalogue, EveryNamedNumberHasATextAndEveryTextHasAName)
{
    const std::map<std::string, int> ids = declaredIds();
    ASSERT_GT(ids.size(), 50u) << "catalogue_ids.h was not read";
    std::set<int> numbers;
    for (const auto& [name, number] : ids) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(numbers.insert(number).second) << "two names for " << number;
        EXPECT_TRUE(catalogue::contains(number));
        EXPECT_FALSE(catalogue::text(number).isEmpty());
    }
    for (const catalogue::Entry& entry : catalogue::entries()) {
        EXPECT_TRUE(numbers.count(entry.number)) << entry.number << " has a text but no name";
    }
    EXPECT_EQ(catalogue::entries().size(), ids.size());
}

TEST(Catalogue, EveryTextIsUsedOrKeptOnPurpose)
{
    const std::map<std::string, int> ids = declaredIds();
    const std::set<std::string> used = namesUsedInSources();
    ASSERT_FALSE(used.empty()) << "the sources were not read";
    for (const auto& [name, number] : ids) {
        SCOPED_TRACE(name);
        if (KeptUnused.count(name)) {
            EXPECT_FALSE(used.count(name)) << "used now: take it off the kept list";
        } else {
            EXPECT_TRUE(used.count(name)) << number << " is shown nowhere";
        }
    }
    for (const std::string& name : KeptUnused) {
        EXPECT_TRUE(ids.count(name)) << name << " on the kept list names no text";
    }
}

TEST(Catalogue, MissingNumbersHaveNoText)
{
    for (int n : {0, 21, 40025, 40060, 40128, 65535, -1}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(catalogue::contains(n));
        EXPECT_TRUE(catalogue::text(n).isNull());
        EXPECT_TRUE(catalogue::format(n, {QStringLiteral("x")}).isEmpty());
    }
}

TEST(Catalogue, TextsAreVerbatim)
{
    EXPECT_EQ(catalogue::text(Msg::ConnectingTo), QStringLiteral("* Connecting to %s ..."));
    EXPECT_EQ(catalogue::text(Msg::Blank), QStringLiteral(" "));
    EXPECT_EQ(catalogue::text(Msg::CodePageKoi8U), QStringLiteral("Ukranian - KOI8-U"));
    EXPECT_EQ(catalogue::text(Msg::WaveFileFilter), QStringLiteral("(*.wav)#*.wav#(*.*)#*.*##"));
    EXPECT_EQ(catalogue::text(Msg::ChooseOtherNick),
              QStringLiteral("Please use: /nick othernick to continue or change your nickname "
                             "in Preferences dialog."));
}

TEST(Catalogue, FormatsTypedArguments)
{
    struct Case {
        int number;
        QString expected;
        QString result;
    };
    const Case cases[] = {
        {Msg::ConnectingTo, QStringLiteral("* Connecting to irc.example.org ..."),
         catalogue::format(Msg::ConnectingTo, {QStringLiteral("irc.example.org")})},
        {Msg::HasKicked, QStringLiteral("* op has kicked bob (bye)"),
         catalogue::format(Msg::HasKicked,
                           {QStringLiteral("op"), QStringLiteral("bob"), QStringLiteral("bye")})},
        {Msg::VersionReply,
         QStringLiteral(
             "Tavlo for Windows Mobile, running on Windows CE 6.1 (Debian GNU/Linux 12)"),
         catalogue::format(Msg::VersionReply, {6, 1, QStringLiteral("Debian GNU/Linux 12")})},
        // An argument that itself holds "%s" is inserted as it is, never re-read as a format.
        {Msg::SetsTopic, QStringLiteral("a%s sets topic: 100% %i"),
         catalogue::format(Msg::SetsTopic, {QStringLiteral("a%s"), QStringLiteral("100% %i")})},
        // Too few arguments: the placeholder yields nothing.
        {Msg::HasJoined, QStringLiteral("* nick has joined "),
         catalogue::format(Msg::HasJoined, {QStringLiteral("nick")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(c.result, c.expected);
    }
}

TEST(Catalogue, FormatPatternHandlesPercentSigns)
{
    EXPECT_EQ(catalogue::formatPattern(u"100%% of %s", {QStringLiteral("x")}),
              QStringLiteral("100% of x"));
    EXPECT_EQ(catalogue::formatPattern(u"trailing %", {}), QStringLiteral("trailing %"));
    EXPECT_EQ(catalogue::formatPattern(u"%d stays", {1}), QStringLiteral("%d stays"));
}

TEST(Catalogue, ResultIsCutAt1024Units)
{
    const QString longNick(3000, u'n');
    const QString out = catalogue::format(Msg::ConnectingTo, {longNick});
    EXPECT_EQ(out.size(), catalogue::MaxFormattedLength);
    EXPECT_TRUE(out.startsWith(QStringLiteral("* Connecting to nnn")));

    // A surrogate pair straddling the cut is dropped whole rather than split.
    QString pairs = QString(1023, u'a') + QString::fromUcs4(U"\U0001F600\U0001F600");
    const QString cut = catalogue::formatPattern(u"%s", {pairs});
    EXPECT_EQ(cut.size(), 1023);
    EXPECT_FALSE(cut.back().isHighSurrogate());
}
