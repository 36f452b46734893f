#pragma once

// What the Preferences sheet tests share: finding a page's control by name, typing into an
// edit as the user does, and opening every page so that each one stores at OK.

#include "settings/preferences/preferences_sheet.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QString>
#include <QTest>

namespace tavlo::test {

/// The control `name` of `page`; a test failure when there is none.
template <typename T>
T* pageControl(PreferencesSheet& sheet, PreferencesPageId page, const char* name)
{
    T* found = sheet.page(page)->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

/// Replaces the edit's text by typing `text`, key by key.
inline void typeInto(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, text);
}

/// Shows each page once, as a user leafing through the sheet does: a page never shown
/// stores nothing.
inline void showEveryPage(PreferencesSheet& sheet)
{
    for (int p = 0; p < PreferencesPageCount; ++p) {
        sheet.showPage(static_cast<PreferencesPageId>(p));
    }
}

} // namespace tavlo::test
