/*
 * Switches the application between its original look and a light or dark palette on the Fusion
 * style. applyTheme() first saves the original style name and palette as application properties,
 * then sets the style where it differs, and last the palette from themePalette(). Because the
 * saved look lives on the application object, later calls find it there, and its presence also
 * tells that the look was changed before.
 */
#include "app/theme.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace tavlo {

namespace {

// Where the system's own look is kept, as properties of the application object.
constexpr char SystemPaletteProperty[] = "tavloSystemPalette";
constexpr char SystemStyleProperty[] = "tavloSystemStyle";

QPalette darkPalette()
{
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 30);
    const QColor text(230, 230, 230);
    const QColor disabled(127, 127, 127);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(40, 40, 42));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Button, QColor(55, 55, 58));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 80, 80));
    p.setColor(QPalette::Light, QColor(80, 80, 84));
    p.setColor(QPalette::Midlight, QColor(65, 65, 68));
    p.setColor(QPalette::Mid, QColor(40, 40, 42));
    p.setColor(QPalette::Dark, QColor(25, 25, 26));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(QPalette::Highlight, QColor(42, 110, 190));
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    p.setColor(QPalette::Link, QColor(110, 170, 255));
    p.setColor(QPalette::LinkVisited, QColor(180, 140, 255));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    // setColor() without a group sets a role for all groups, so the greyed text must come after
    // the calls above or they would overwrite it.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabled);
    }
    return p;
}

} // namespace

QPalette themePalette(ThemeChoice choice, const QPalette& system)
{
    switch (choice) {
    case ThemeChoice::Light:
        // create() returns null when the style is not available, and otherwise an object the
        // caller must delete. The palette is copied out before that, and this temporary style is
        // never installed.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            const QPalette light = fusion->standardPalette();
            delete fusion;
            return light;
        }
        return system;
    case ThemeChoice::Dark:
        return darkPalette();
    case ThemeChoice::System:
        break;
    }
    return system;
}

void applyTheme(QApplication& application, std::uint32_t choice)
{
    // The number is checked before the cast: 2 gives Dark, while 3 or more becomes System.
    const auto theme =
        choice <= std::uint32_t(ThemeChoice::Dark) ? ThemeChoice(choice) : ThemeChoice::System;
    const bool changedBefore = application.property(SystemPaletteProperty).isValid();
    if (theme == ThemeChoice::System && !changedBefore) {
        return; // untouched, the application keeps following the system's changes
    }
    // Saved only once and before anything is changed. On a switch from Light to Dark, saving again
    // would store the light palette and Fusion as the system's look.
    if (!changedBefore) {
        application.setProperty(SystemPaletteProperty,
                                QVariant::fromValue(QApplication::palette()));
        application.setProperty(SystemStyleProperty, QApplication::style()->name());
    }
    const QPalette system = application.property(SystemPaletteProperty).value<QPalette>();
    const QString styleName = theme == ThemeChoice::System
                                  ? application.property(SystemStyleProperty).toString()
                                  : QStringLiteral("Fusion");
    // Style names are compared without regard to case, and a style already in use is not set
    // again: going from Light to Dark changes only the palette.
    if (QApplication::style()->name().compare(styleName, Qt::CaseInsensitive) != 0) {
        QApplication::setStyle(styleName);
    }
    // Set after the style, so that the palette chosen here is the one that remains; for System it
    // is the one saved at the first change.
    QApplication::setPalette(themePalette(theme, system));
}

} // namespace tavlo
