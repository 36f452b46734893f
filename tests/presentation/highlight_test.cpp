/*
 * Checks when a message text names the user, by the own nick or by an entry of a comma-separated
 * word list. Matching ignores case and wants whole words, where characters a nick may hold, such
 * as "_", "-" and "[", continue a word instead of ending it.
 */
#include "presentation/highlight.h"

#include <gtest/gtest.h>

#include <QString>

namespace tavlo {
namespace {

TEST(Highlight, TheOwnNickOrAListedWordAsAWholeWord)
{
    struct Case {
        const char* text;
        // Entries are split at commas and trimmed, and blank ones are dropped: " deploy ," leaves
        // just "deploy".
        const char* words; ///< the Highlights setting
        // In "pre-release" the hyphen joins the word, so "release" does not start at a boundary
        // and the row expects false.
        bool names;
    };
    // The own nick is "Tom" throughout.
    const Case cases[] = {
        {"tom: hello", "", true},
        {"TOM,hi", "", true},
        {"Tom", "", true},
        {"hi tom", "", true},
        {"hi @tom!", "", true},
        {"ask Tom's mother", "", true}, // the apostrophe ends the word
        {"(tom)", "", true},
        {"Tomcat hi", "", false},
        {"atom bomb", "", false},
        {"tom_ is away", "", false}, // another nick
        {"tom- is away", "", false},
        {"[tom] said", "", false}, // brackets are nick characters
        {"", "", false},
        {"\x02tom\x02: bold name", "", true}, // codes are looked through
        {"\x03"
         "4tom\x03 in red",
         "", true},
        {"the release is out", "release", true},
        {"the RELEASE is out", "release", true},
        {"pre-release builds", "release", false},
        {"releases", "release", false},
        {"we deploy now", "release, deploy", true},
        {"we deploy now", "release,deploy", true},
        {"we deploy now", " deploy ,", true},
        {"empty entries match nothing", ",, ,", false},
        {"c++ is fun", "c++", true},
        {"i like c++", "C++", true},
        {"c+++", "c++", true}, // punctuation ends a listed word on no boundary
        {"nothing here", "release", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(namesUser(QString::fromUtf8(c.text), u"Tom", QString::fromUtf8(c.words)),
                  c.names);
    }
}

TEST(Highlight, NoNickAndNoWordsNameNobody)
{
    // An empty string is found at every position by a plain search, so an empty nick or word has
    // to be ruled out explicitly.
    EXPECT_FALSE(namesUser(u"anything at all", u"", u""));
    EXPECT_FALSE(containsWord(u"anything", u""));
    // The match runs from index 2 to the end of the text, which counts as a boundary.
    EXPECT_TRUE(containsWord(u"x anything", u"anything"));
}

} // namespace
} // namespace tavlo
