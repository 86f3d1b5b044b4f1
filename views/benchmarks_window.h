#pragma once
#include "kits/tarkel_metrics.h"  // ComparisonRow held by value

#include <QtCore/QString>
#include <QtWidgets/QDialog>  // base class

#include <optional>
#include <string>
#include <vector>

class QEvent;
class QPushButton;

namespace tarkel::views {

/// What a track's benchmark rows were computed for, as the main window builds it on every
/// configuration refresh and the track pane passes it on.
struct BenchmarksHeader {
    /// The ABI group name of the track's kit; none when the kit has none.
    std::optional<std::string> tarkel;
    /// The mode key that selected the rows, never its shown text.
    std::string mode;
    /// The one-line summary of the track's settings that the pane shows.
    QString settings;
};

}  // namespace tarkel::views

/// One track's Benchmarks window: the track's configuration on every benchmarked platform. For now
/// a stand-in that keeps the rows and the header it is given and offers its Close button; the
/// table, its filters and its sorting are still to come.
///
/// A non-modal dialog owned by its track pane, which creates it on demand, pushes new rows into it
/// with set_data while it is open and forgets it on `finished`, emitted however the dialog ends
/// (Close, Escape, the title bar, close()). Outside any namespace, so that tr() uses the context
/// "BenchmarksWindow". GUI thread only.
class BenchmarksWindow : public QDialog {
    Q_OBJECT
public:
    /// 1400 x 620, without a context-help button; created hidden.
    explicit BenchmarksWindow(QWidget* parent = nullptr);

    /// Keeps copies of `rows` (as kits::compare gives them) and of `header`. Validates nothing.
    void set_data(const std::vector<tarkel::kits::ComparisonRow>& rows, const tarkel::views::BenchmarksHeader& header);

    [[nodiscard]] const std::vector<tarkel::kits::ComparisonRow>& rows() const { return rows_; }
    [[nodiscard]] const tarkel::views::BenchmarksHeader& header() const { return header_; }
    [[nodiscard]] QPushButton* close_btn() const { return close_btn_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void _retranslate();

    std::vector<tarkel::kits::ComparisonRow> rows_;
    tarkel::views::BenchmarksHeader header_;
    QPushButton* close_btn_;
};
