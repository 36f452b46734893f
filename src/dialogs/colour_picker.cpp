/*
 * Shows the swatches as a grid of buttons, passes taps to ColourPick and inserts the resulting
 * code into the target line edit. The first tap only changes the caption; the second inserts the
 * code and accepts the dialog. Accepting, cancelling and closing meet in done(), which inserts a
 * foreground picked alone. m_inserted keeps a code from going in twice.
 */
#include "dialogs/colour_picker.h"

#include "catalogue/catalogue.h"
#include "platform/qt_colour.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tavlo {

namespace {

constexpr int SwatchesPerRow = 8;
/// Side of a swatch, device-independent pixels: large enough for a finger.
constexpr int SwatchSide = 28;
/// The picker's bottom edge lies this far below the input box's top.
constexpr int OverlapOnTarget = 10;
constexpr int LeftEdge = 10;

// `n` must be from 0 to SwatchCount - 1, because the array's operator[] does not check it.
QColor swatchColour(int n)
{
    return toQColor(SwatchColours[static_cast<std::size_t>(n)]);
}

} // namespace

ColourPicker::ColourPicker(QLineEdit* target, QWidget* parent) : QDialog(parent), m_target(target)
{
    setObjectName(QStringLiteral("colourPicker"));
    setWindowTitle(QStringLiteral("Foreground Color"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    for (int n = 0; n < SwatchCount; ++n) {
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("swatch%1").arg(SwatchBaseId + n));
        button->setFixedSize(SwatchSide, SwatchSide);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(QString::number(n));
        button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px "
                                             "solid black; }")
                                  .arg(swatchColour(n).name()));
        // `n` is captured by value, so each button keeps its own number after the loop has moved
        // on.
        connect(button, &QPushButton::clicked, this, [this, n] { swatchTapped(n); });
        // Eight to a row: swatch 10 lands in row 1, column 2.
        grid->addWidget(button, n / SwatchesPerRow, n % SwatchesPerRow);
        m_swatches[n] = button;
    }
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void ColourPicker::open(QWidget* parent, QLineEdit* target)
{
    ColourPicker picker(target, parent);
    picker.exec();
}

QPushButton* ColourPicker::swatch(int n) const
{
    return n >= 0 && n < SwatchCount ? m_swatches[n] : nullptr;
}

void ColourPicker::placeOverTarget()
{
    QWidget* anchor = parentWidget();
    if (anchor == nullptr || m_target == nullptr) {
        return;
    }
    // mapTo() requires the anchor to be an ancestor of the target, so the picker's parent must
    // contain the input box.
    const QPoint targetTop = m_target->mapTo(anchor, QPoint(0, 0));
    // With the input box's top at 500 and a frame 120 high, y is 390 and the bottom edge lies at
    // 510, 10 below that top.
    const QPoint local(LeftEdge, targetTop.y() - frameGeometry().height() + OverlapOnTarget);
    move(anchor->mapToGlobal(local));
}

void ColourPicker::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    placeOverTarget();
}

void ColourPicker::swatchTapped(int n)
{
    // tap() returns a code only for the second swatch. After the first it returns nothing, and
    // control falls through to the caption change.
    if (const std::optional<QString> code = m_pick.tap(n)) {
        insert(*code);
        accept();
        return;
    }
    setWindowTitle(catalogue::text(Msg::BackgroundColor));
}

// accept() and reject() both end here. After a second tap the foreground is still set in m_pick,
// so finish() would return a code again; m_inserted prevents that second insertion.
void ColourPicker::done(int result)
{
    // OK, Cancel and the window's close all insert a foreground picked alone.
    if (!m_inserted) {
        if (const std::optional<QString> code = m_pick.finish()) {
            insert(*code);
        }
    }
    QDialog::done(result);
}

void ColourPicker::insert(const QString& code)
{
    m_inserted = true;
    if (m_target != nullptr) {
        m_target->insert(code); // replaces the selection at the caret; undo takes it back
    }
}

} // namespace tavlo
