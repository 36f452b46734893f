/*
 * Builds the box from top to bottom in one vertical layout: icon and name, contact grid, legal
 * notice, OK button. The constructor does all the building and ends with fitDialogToOwner(), which
 * makes the box modal and sizes it. showModal() then runs it until it is closed.
 */
#include "dialogs/about_box.h"

#include "dialogs/dialog_frame.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace tavlo {

namespace {

constexpr int IconSide = 48;
constexpr char16_t SupportAddress[] = u"support@tavlo.example";
constexpr char16_t WebAddress[] = u"https://tavlo.example";
constexpr char16_t LegalNotice[] = u"This program is provided as is, without warranty of any kind. "
                                   u"Copyright \u00a9 the Tavlo authors.";

// The object name lets a label be found with findChild() or a style sheet selector; the parent
// owns the label.
QLabel* label(const QString& text, const QString& name, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

} // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(QStringLiteral("About Tavlo"));
    auto* layout = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    auto* icon = label(QString(), QStringLiteral("aboutIcon"), this);
    QIcon programIcon = parent != nullptr ? parent->windowIcon() : QIcon();
    // Without a parent, or when its window has no icon, the built-in resource is used.
    if (programIcon.isNull()) {
        programIcon = QIcon(QStringLiteral(":/tavlo/tavlo-64.png"));
    }
    icon->setPixmap(programIcon.pixmap(IconSide, IconSide));
    head->addWidget(icon, 0, Qt::AlignTop);
    auto* name =
        label(QString::fromUtf16(AboutTitleText) + u'\n' + QString::fromUtf16(AboutSubtitleText),
              QStringLiteral("aboutName"), this);
    name->setAlignment(Qt::AlignCenter);
    head->addWidget(name, 1);
    layout->addLayout(head);
    layout->addSpacing(24);

    // Addresses in blue, the notice in the grey of disabled text, as the box always had.
    const QString blue = QStringLiteral("color: rgb(0, 0, 255);");
    auto* contacts = new QGridLayout;
    contacts->addWidget(label(QStringLiteral("Support:"), QStringLiteral("supportLabel"), this), 0,
                        0);
    QLabel* support =
        label(QString::fromUtf16(SupportAddress), QStringLiteral("supportAddress"), this);
    support->setStyleSheet(blue);
    // Lets the user mark the address with the mouse and copy it.
    support->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contacts->addWidget(support, 0, 1);
    contacts->addWidget(label(QStringLiteral("Web Site:"), QStringLiteral("webLabel"), this), 1, 0);
    QLabel* web = label(QString::fromUtf16(WebAddress), QStringLiteral("webAddress"), this);
    web->setStyleSheet(blue);
    web->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contacts->addWidget(web, 1, 1);
    // Spare width goes to the addresses, so the captions keep their natural width.
    contacts->setColumnStretch(1, 1);
    layout->addLayout(contacts);
    layout->addSpacing(16);

    QLabel* legal = label(QString::fromUtf16(LegalNotice), QStringLiteral("legalNotice"), this);
    // Without wrapping, the long notice would force the dialog to the width of a single line.
    legal->setWordWrap(true);
    QPalette grey = legal->palette();
    // Called without a colour group, setColor() changes WindowText for the active, inactive and
    // disabled states alike, so the label looks grey while it stays enabled.
    grey.setColor(QPalette::WindowText, palette().color(QPalette::Disabled, QPalette::WindowText));
    legal->setPalette(grey);
    layout->addWidget(legal);
    layout->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    // Has to come last: it reads the size hints, which depend on the widgets added above.
    fitDialogToOwner(*this, parent);
}

void AboutBox::showModal(QWidget* parent)
{
    AboutBox box(parent);
    box.exec();
}

} // namespace tavlo
