#pragma once

// The one-row band above the chat views: every tab's name, the current tab raised and joined
// to the view below, names with unseen text in red. A tap selects a tab; press-and-hold or
// the right button asks for the "Tab" menu. Draws what the tab list holds; the arithmetic is
// in tab_strip_geometry.h. UI thread only.

#include "platform/hold_gesture.h"

#include <QFont>
#include <QFontMetrics>
#include <QPoint>
#include <QWidget>

namespace tavlo {

class TabList;

/// The label the strip's measures come from.
inline constexpr char16_t StripSampleLabel[] = u"#samplechannel";
/// Character height (device-independent pixels) of the strip font in one column; its face is
/// the system's font.
inline constexpr int StripFontPixelSize = 10;
/// How long a press must stay still to open the tab menu.
inline constexpr int TabHoldIntervalMs = HoldGesture::IntervalMs;

class TabStrip : public QWidget {
    Q_OBJECT

public:
    /// The strip font takes every attribute but face and size from `parent`'s font.
    explicit TabStrip(QWidget* parent = nullptr);
    ~TabStrip() override;

    /// What the strip draws and selects in; null draws an empty strip.
    void setTabList(TabList* list);
    TabList* tabList() const { return m_tabs; }

    /// Width of `text` in the strip font.
    int stripTextWidth(const QString& text) const;
    /// The widest label a tab may have: the sample's width + 5.
    int maxLabelWidth() const { return m_maxLabelWidth; }
    /// Bottom edge of the tab boxes: the sample's height + 3. The strip is one pixel taller.
    int stripHeight() const { return m_stripHeight; }
    /// Makes the tabs at least `height` pixels tall (0: as the font needs); labels stay centred.
    void setMinimumTabHeight(int height);
    /// Desktop metrics: the window's own font and the style's tab spacing instead of the small
    /// strip font. True when that changed the measures (the tab list measures its labels
    /// again then).
    bool setDesktopMetrics(bool desktop);
    bool desktopMetrics() const { return m_desktop; }
    const QFont& stripFont() const { return m_font; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    /// Press-and-hold or the right button at `globalPos`: show the "Tab" menu there.
    void holdMenuRequested(QPoint globalPos);
    /// A tap selected the tab at `index`.
    void tabTapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    /// The press was a tap at its own position: select the tab there.
    void tap();
    void holdElapsed(QPoint globalPos);
    void cancelPress();
    /// Takes the measures of `font`: label widths, the widest label and the tab height.
    void measure(const QFont& font);

    TabList* m_tabs = nullptr;
    QFont m_font;
    QFontMetrics m_metrics;
    QFont m_smallFont; ///< the strip font of one column
    bool m_desktop = false;
    int m_labelPadding = 0; ///< room either side of a label (desktop metrics)
    int m_tabSpace = 3;     ///< tab height over the font's
    int m_minimumTabHeight = 0;
    int m_maxLabelWidth = 0;
    int m_stripHeight = 0;
    HoldGesture m_hold; ///< pending from a left press until its tap or hold
};

} // namespace tavlo
