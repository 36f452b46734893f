// The macros' stored form, the save's limits and the dialog's sorted list.

#include "dialogs/macro_store.h"

#include "settings/registry_key.h"
#include "settings/settings.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace tavlo {
namespace {

/// Characters the stored form takes: each text with its NUL, then two NULs.
qsizetype storedLength(const QStringList& macros)
{
    qsizetype n = 2;
    for (const QString& m : macros) {
        n += m.size() + 1;
    }
    return n;
}

TEST(MacroStore, StoredFormSplitsAtNulsAndSkipsEmptyPieces)
{
    const QChar nul(u'\0');
    struct Case {
        QStringList stored;
        QStringList macros;
    };
    const Case cases[] = {
        {{}, {}},
        {{QStringLiteral("a"), QString(), QStringLiteral("b"), QString()},
         {QStringLiteral("a"), QStringLiteral("b")}},
        {{QStringLiteral("a") + nul + nul + QStringLiteral("b") + nul + nul},
         {QStringLiteral("a"), QStringLiteral("b")}},
        {{QStringLiteral("/j #x"), QStringLiteral("/me waves")},
         {QStringLiteral("/j #x"), QStringLiteral("/me waves")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.join(u'|').toStdString());
        EXPECT_EQ(macrosFromStored(c.stored), c.macros);
    }
}

TEST(MacroStore, ReadsAtMostTheBufferLength)
{
    // 4000 + NUL, then 200: only 95 characters of the second fit in 4096.
    const QStringList macros = macrosFromStored({QString(4000, u'a'), QString(200, u'b')});
    ASSERT_EQ(macros.size(), 2);
    EXPECT_EQ(macros[1], QString(95, u'b'));
}

TEST(MacroStore, SaveKeepsTwentyAndNeverOverfillsTheBuffer)
{
    QStringList many;
    for (int i = 0; i < 25; ++i) {
        many.append(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    const QStringList kept = macrosForStore(many);
    EXPECT_EQ(kept, many.mid(0, MaxSavedMacros));

    // Sixteen texts of 255 characters and their NULs fill the whole buffer; the two closing
    // NULs must still fit, so the last text is cut by two.
    const QStringList full = macrosForStore(QStringList(16, QString(255, u'x')));
    ASSERT_EQ(full.size(), 16);
    EXPECT_EQ(full.back().size(), 253);
    EXPECT_EQ(storedLength(full), MacroBufferLength);
    // Twenty of them: what does not fit is left out.
    EXPECT_EQ(macrosForStore(QStringList(20, QString(255, u'x'))), full);

    // Longer texts: cut where the room ends, the rest dropped.
    const QStringList big = macrosForStore(QStringList(5, QString(1500, u'y')));
    ASSERT_EQ(big.size(), 3);
    EXPECT_EQ(big[2].size(), 4094 - 2 * 1501 - 1);
    EXPECT_LE(storedLength(big), MacroBufferLength);

    // A NUL inside a text would make two macros of it at the next load.
    EXPECT_EQ(macrosForStore({QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")}),
              QStringList{QStringLiteral("a")});
}

TEST(MacroStore, SaveAndLoadThroughTheSettingsFile)
{
    const QString path = test::makeTempDir(QStringLiteral("macros")) + QStringLiteral("/t.conf");
    const QStringList macros{QStringLiteral("/j #one"), QStringLiteral("hello, world"),
                             QStringLiteral("x")};
    {
        RegistryKey key(path);
        EXPECT_EQ(loadMacros(key), QStringList());
        EXPECT_EQ(saveMacros(key, macros), macros);
    }
    {
        RegistryKey key(path);
        EXPECT_EQ(loadMacros(key), macros);
        EXPECT_EQ(saveMacros(key, {QStringLiteral("only")}), QStringList{QStringLiteral("only")});
    }
    RegistryKey key(path);
    EXPECT_EQ(loadMacros(key), QStringList{QStringLiteral("only")});
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("macros")).toString(),
              QStringLiteral("only"));
}

TEST(MacroStore, AddTakesTheFirst254Characters)
{
    QStringList macros;
    EXPECT_FALSE(addMacro(macros, QString()));
    EXPECT_TRUE(addMacro(macros, QString(300, u'q')));
    EXPECT_TRUE(addMacro(macros, QStringLiteral("/j #b")));
    EXPECT_EQ(macros, (QStringList{QString(254, u'q'), QStringLiteral("/j #b")}));
}

TEST(MacroList, KeepsItsItemsSorted)
{
    MacroList list({QStringLiteral("delta"), QStringLiteral("Alpha"), QStringLiteral("charlie"),
                    QStringLiteral("Bravo")});
    EXPECT_EQ(list.items(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Bravo"),
                                         QStringLiteral("charlie"), QStringLiteral("delta")}));
    EXPECT_EQ(list.add(), 4); // "empty" after "delta"
    EXPECT_EQ(list.at(4), QStringLiteral("empty"));
    EXPECT_EQ(list.setText(4, QString()), 4); // an empty label keeps the text
    EXPECT_EQ(list.at(4), QStringLiteral("empty"));
    EXPECT_EQ(list.setText(4, QStringLiteral("aardvark")), 0);
    EXPECT_EQ(list.at(0), QStringLiteral("aardvark"));
    EXPECT_TRUE(list.remove(1));
    EXPECT_FALSE(list.remove(7));
    EXPECT_EQ(list.setText(9, QStringLiteral("x")), -1);
    EXPECT_EQ(list.items(), (QStringList{QStringLiteral("aardvark"), QStringLiteral("Bravo"),
                                         QStringLiteral("charlie"), QStringLiteral("delta")}));
}

} // namespace
} // namespace tavlo
