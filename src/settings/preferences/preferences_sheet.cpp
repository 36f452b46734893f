#include "settings/preferences/preferences_sheet.h"

#include "dialogs/dialog_frame.h"
#include "settings/preferences/form_pages.h"
#include "settings/preferences/server_page.h"

#include <QDialogButtonBox>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tavlo {

namespace {

/// Tab captions, in tab order.
constexpr const char16_t* PageCaptions[PreferencesPageCount] = {
    u"User", u"Server", u"Notifications", u"Misc.", u"Ident"};

/// Widest a page grows on a large window: fields across a whole desktop are hard to read.
constexpr int PageMaxWidth = 720;

} // namespace

PreferencesSheet::PreferencesSheet(Settings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings)
{
    setWindowTitle(QStringLiteral("Preferences"));
    setObjectName(QStringLiteral("Preferences"));
    m_pages = {new FormPage(userPageRows()), new ServerPage, new FormPage(notificationsPageRows()),
               new FormPage(miscPageRows()), new FormPage(identPageRows())};

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setDocumentMode(true);
    // The page tabs take a click, not the first focus: the sheet opens in its first field.
    m_tabs->tabBar()->setFocusPolicy(Qt::ClickFocus);
    for (int i = 0; i < PreferencesPageCount; ++i) {
        // Pages scroll: a small screen, or the on-screen keyboard, leaves little room.
        auto* scroll = new QScrollArea(m_tabs);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setFocusPolicy(Qt::NoFocus); // the focus goes to the page's fields
        m_pages[static_cast<std::size_t>(i)]->setMaximumWidth(PageMaxWidth);
        scroll->setWidget(m_pages[static_cast<std::size_t>(i)]);
        m_tabs->addTab(scroll, QString::fromUtf16(PageCaptions[i]));
    }
    layout->addWidget(m_tabs, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setContentsMargins(6, 0, 6, 6);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(m_tabs, &QTabWidget::currentChanged, this, &PreferencesSheet::pageChosen);
    pageChosen(m_tabs->currentIndex());
    fitDialogToOwner(*this, parent);
}

PreferencesPage* PreferencesSheet::page(PreferencesPageId id) const
{
    return m_pages[static_cast<std::size_t>(id)];
}

bool PreferencesSheet::pageShown(PreferencesPageId id) const
{
    return m_shown[static_cast<std::size_t>(id)];
}

void PreferencesSheet::showPage(PreferencesPageId id)
{
    m_tabs->setCurrentIndex(static_cast<int>(id));
}

void PreferencesSheet::pageChosen(int index)
{
    if (index < 0 || index >= PreferencesPageCount || m_shown[static_cast<std::size_t>(index)]) {
        return;
    }
    m_shown[static_cast<std::size_t>(index)] = true;
    m_pages[static_cast<std::size_t>(index)]->load(m_settings);
}

void PreferencesSheet::accept()
{
    for (int i = 0; i < PreferencesPageCount; ++i) {
        if (m_shown[static_cast<std::size_t>(i)]) {
            m_pages[static_cast<std::size_t>(i)]->store(m_settings);
        }
    }
    QDialog::accept();
}

} // namespace tavlo
