#pragma once

// The About box: the program's icon, name and version, where to get support and a short
// legal notice; OK closes it. Modal, sized to the main window. UI thread only.

#include <QDialog>

namespace tavlo {

/// The name-and-version line and the line under it.
inline constexpr char16_t AboutTitleText[] = u"Tavlo 2.5";
inline constexpr char16_t AboutSubtitleText[] = u" IRC Client for Linux";

class AboutBox final : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent);
    /// Shows the box modally over `parent`.
    static void showModal(QWidget* parent);
};

} // namespace tavlo
