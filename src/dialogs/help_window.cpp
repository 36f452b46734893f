/*
 * Loads a local HTML page into a text browser that fills the window. Size and place are worked out
 * only when the window is about to appear, so a page shown in a window already open replaces the
 * old one and leaves the window where the user put it.
 */
#include "dialogs/help_window.h"

#include "dialogs/dialog_frame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace tavlo {

namespace {

/// A reading width and height for the page on a desktop.
constexpr QSize ReadingSize(640, 760);

} // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("helpWindow"));
    setAttribute(Qt::WA_InputMethodEnabled, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    m_browser->setOpenExternalLinks(true);
    layout->addWidget(m_browser);
}

void HelpWindow::showPage(const QString& path)
{
    m_browser->setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
    // The title comes from the page itself, so it can be read only after setSource has loaded it.
    setWindowTitle(m_browser->documentTitle());
    if (!isVisible()) {
        const QWidget* owner = parentWidget();
        QScreen* screen =
            owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
        DialogSizing sizing;
        sizing.available = screen ? screen->availableGeometry() : QRect(0, 0, 480, 800);
        // A native handle exists only once the owner's window has been created; without one the
        // frame margins keep their default.
        if (owner && owner->window()->windowHandle() != nullptr) {
            sizing.frame = owner->window()->windowHandle()->frameMargins();
        }
        sizing.natural = ReadingSize;
        setGeometry(placeDialog(sizing));
        if (sizing.available.width() <= SmallScreenWidth) {
            setWindowState(windowState() | Qt::WindowMaximized);
        }
    }
    show();
    raise();
    activateWindow();
}

} // namespace tavlo
