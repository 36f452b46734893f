#pragma once

// The palette of the sixteen IRC colours, anchored just above the input box: the first tap
// picks the foreground (the caption then asks for the background), the second inserts the
// colour code at the caret and closes; OK or closing after one tap inserts the foreground
// alone. UI thread only.

#include "dialogs/colour_pick.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace tavlo {

/// First swatch's control number; swatch n is SwatchBaseId + n.
inline constexpr int SwatchBaseId = 1032;

class ColourPicker final : public QDialog {
    Q_OBJECT
public:
    /// A picker for `target`, shown over `parent` (the main window).
    ColourPicker(QLineEdit* target, QWidget* parent);

    /// Shows the picker modally; returns when it closed.
    static void open(QWidget* parent, QLineEdit* target);

    /// The swatch of IRC colour `n`.
    QPushButton* swatch(int n) const;
    /// Places the picker so its bottom edge lies 10 px below the input box's top.
    void placeOverTarget();

    void done(int result) override;

protected:
    /// Placed as it shows, when its frame is known.
    void showEvent(QShowEvent* event) override;

private:
    void swatchTapped(int n);
    void insert(const QString& code);

    QLineEdit* m_target;
    ColourPick m_pick;
    QPushButton* m_swatches[SwatchCount] = {};
    bool m_inserted = false;
};

} // namespace tavlo
