#pragma once

// The Preferences sheet: five pages in tabs, OK and Cancel in a row at the bottom. A page
// loads from the settings when it is first shown; OK stores every page that was shown, in
// page order; Cancel stores nothing. UI thread only.

#include <QDialog>

#include <array>

class QTabWidget;

namespace tavlo {

class PreferencesPage;
class Settings;

/// The pages in tab order.
enum class PreferencesPageId { User, Server, Notifications, Misc, Ident };
inline constexpr int PreferencesPageCount = 5;

class PreferencesSheet final : public QDialog {
    Q_OBJECT
public:
    /// A sheet on `settings`, which must outlive it.
    explicit PreferencesSheet(Settings& settings, QWidget* parent = nullptr);

    PreferencesPage* page(PreferencesPageId id) const;
    /// True once the page was shown (and loaded).
    bool pageShown(PreferencesPageId id) const;
    /// Brings page `id` to the front, as choosing its tab does.
    void showPage(PreferencesPageId id);

    void accept() override;

private:
    void pageChosen(int index);

    Settings& m_settings;
    QTabWidget* m_tabs;
    std::array<PreferencesPage*, PreferencesPageCount> m_pages{};
    std::array<bool, PreferencesPageCount> m_shown{};
};

} // namespace tavlo
