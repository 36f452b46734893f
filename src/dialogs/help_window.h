#pragma once

// The Quick Help page in a window of its own, so that help works where no browser is
// installed. Links to other places open with the desktop's handler. UI thread only.

#include <QWidget>

class QTextBrowser;

namespace tavlo {

class HelpWindow final : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    /// Shows the page at `path` (an HTML file) and brings the window forward.
    void showPage(const QString& path);
    QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser = nullptr;
};

} // namespace tavlo
