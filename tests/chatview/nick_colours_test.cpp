#include "chatview/nick_colours.h"

#include "chatview/chat_view_model.h"
#include "chatview/fake_measurer.h"
#include "platform/colour_contrast.h"

#include <gtest/gtest.h>

#include <QString>

#include <set>

namespace tavlo {
namespace {

using namespace Qt::StringLiterals;

TEST(NickColours, TheSpeakerOfAMessageOrAnAction)
{
    struct Case {
        const char16_t* plain;
        NickSpan nick;
    };
    const Case cases[] = {
        {u"bob (12:00): hi", {0, 3}},
        {u"bob (12:00:05): hi (there)", {0, 3}},
        {u"[x]_y (09:05): a", {0, 5}},
        {u"(12:00) * pal waves", {10, 3}},
        {u"(12:00) * pal", {10, 3}},
        {u"(12:00:59) * a_b x", {13, 3}},
        // Not a speaker: events, status lines, notices, topics, a stamp too far away.
        {u"* bob has joined #x", {}},
        {u"<-- srv (12:00): hello", {}},
        {u"(12:00): the topic", {}},
        {u"Connection with server lost.", {}},
        {u"word (not a stamp but a long aside in brackets): x", {}},
        {u"(12:00) * ", {}},
        {u"", {}},
        {u" (12:00): x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.plain).toStdString());
        EXPECT_EQ(speakerNick(c.plain), c.nick);
    }
}

TEST(NickColours, ASlotIsStableCaseBlindAndSpread)
{
    EXPECT_EQ(nickColourSlot(u"Bob"), nickColourSlot(u"bob"));
    EXPECT_EQ(nickColourSlot(u"ALICE"), nickColourSlot(u"alice"));
    std::set<int> slots;
    for (int i = 0; i < 200; ++i) {
        const QString nick = u"user"_s + QString::number(i);
        const std::uint8_t slot = nickColourSlot(nick);
        ASSERT_LT(slot, NickPaletteSize);
        EXPECT_EQ(slot, nickColourSlot(nick)) << "the same nick, the same colour";
        slots.insert(slot);
    }
    EXPECT_EQ(slots.size(), NickPaletteSize) << "200 nicks should use every colour";
}

TEST(NickColours, EveryColourReadsOnItsBackground)
{
    struct Case {
        bool dark;
        Colour background;
    };
    // White, the light view; the dark theme's base and a black one.
    const Case cases[] = {{false, rgb(255, 255, 255)},
                          {false, rgb(240, 240, 240)},
                          {true, rgb(30, 30, 30)},
                          {true, rgb(0, 0, 0)}};
    for (const Case& c : cases) {
        const auto& palette = nickPalette(c.dark);
        std::set<Colour> distinct(palette.begin(), palette.end());
        EXPECT_EQ(distinct.size(), NickPaletteSize);
        for (const Colour colour : palette) {
            EXPECT_GE(contrastRatio(colour, c.background), 4.5)
                << std::hex << colour << " on " << c.background;
        }
    }
}

TEST(NickColours, FoundWhenALineIsAddedAndDrawnOnlyWithAPalette)
{
    test::FakeMeasurer measurer;
    ChatViewModel model;
    ChatViewShared shared;
    model.resize(600, 400, measurer);
    model.addLine(u"<font color=\"blue\">bob </font><font color=\"gray\">(12:00)</font>: hi bob"_s,
                  measurer, shared);
    model.addLine(
        u"<font color=\"gray\">(12:00)</font> <font color=\"orange\">* ann waves</font>"_s,
        measurer, shared);
    model.addLine(u"<font color=\"green\">* bob has joined #x</font>"_s, measurer, shared);
    ASSERT_EQ(model.lines().size(), 3);
    EXPECT_EQ(model.lines().at(0).nickLength, 3);
    EXPECT_EQ(model.lines().at(0).nickSlot, nickColourSlot(u"bob"));
    EXPECT_EQ(model.lines().at(1).nickStart, 10);
    EXPECT_EQ(model.lines().at(1).nickSlot, nickColourSlot(u"ann"));
    EXPECT_EQ(model.lines().at(2).nickLength, 0);

    const auto coloursOf = [&](const QString& word) {
        test::CollectingPainter painter;
        model.paint(measurer, painter);
        std::vector<Colour> colours;
        for (const test::DrawnWord& w : painter.words) {
            if (w.text == word) {
                colours.push_back(w.textColour);
            }
        }
        return colours;
    };
    const Colour blue = colourByName(u"blue");
    const Colour green = colourByName(u"green");
    const Colour orange = colourByName(u"orange");
    EXPECT_EQ(coloursOf(u"bob"_s), (std::vector<Colour>{blue, DefaultTextColour, green}));
    EXPECT_EQ(coloursOf(u"ann"_s), std::vector<Colour>{orange});

    const auto& palette = nickPalette(false);
    model.setNickPalette(&palette);
    // Only the speaker: "bob" said later in the text and in the join keep their colours.
    EXPECT_EQ(coloursOf(u"bob"_s),
              (std::vector<Colour>{palette[nickColourSlot(u"bob")], DefaultTextColour, green}));
    EXPECT_EQ(coloursOf(u"ann"_s), std::vector<Colour>{palette[nickColourSlot(u"ann")]});
    EXPECT_EQ(coloursOf(u"waves"_s), std::vector<Colour>{orange});

    // On a highlighted line's bright background the palette colour could vanish: the nick
    // keeps the line's own colour there.
    model.addLine(u"<bgfont color=\"yellow\"><font color=\"blue\">cy </font>"
                  u"<font color=\"gray\">(12:01)</font>: bob, look</bgfont>"_s,
                  measurer, shared);
    EXPECT_EQ(model.lines().at(3).nickSlot, nickColourSlot(u"cy"));
    EXPECT_EQ(coloursOf(u"cy"_s), std::vector<Colour>{blue});
}

} // namespace
} // namespace tavlo
