#pragma once

// The Traffic Counter dialog: bytes sent and received in this run and over all runs, in
// whole kilobytes, and the reset. The fields show the counters as they were when it opened
// or was reset. UI thread only.

#include <QDialog>

#include <array>

class QLabel;

namespace tavlo {

struct TrafficCounters;

class TrafficCounterDialog final : public QDialog {
    Q_OBJECT
public:
    /// A dialog on `counters`, which must outlive it.
    explicit TrafficCounterDialog(TrafficCounters& counters, QWidget* parent = nullptr);

    /// "Reset Counters": every counter to 0, the totals written; the dialog stays open.
    void resetCounters();
    /// The text of value field `index` (Dlg::TrafficFields order).
    QString fieldText(int index) const;

private:
    void fill();

    TrafficCounters& m_counters;
    std::array<QLabel*, 4> m_fields{};
};

} // namespace tavlo
