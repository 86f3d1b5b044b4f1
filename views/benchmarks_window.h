#pragma once
#include "kits/tarkel_metrics.h"  // ComparisonRow held by value

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtWidgets/QDialog>              // base class
#include <QtWidgets/QStyledItemDelegate>  // base of BarDelegate

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class QCheckBox;
class QEvent;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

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

/// Item data roles of the table's load cells: the bar's length as a fraction of the cell's inner
/// width, and its colour as a name QColor reads ("" or none: "#4a90d9").
inline constexpr int BAR_FRACTION_ROLE = Qt::UserRole + 1;
inline constexpr int BAR_COLOR_ROLE = Qt::UserRole + 2;

/// The label each column of benchmark_platforms.csv is listed under in a platform's description,
/// marked for translation in the context "BenchmarkingDialog"; other columns go under their own name.
extern const std::array<std::pair<const char*, const char*>, 8> PROCESSOR_COLUMN_HEADERS;

/// Paints a translucent rounded bar beside the text of every cell that carries BAR_FRACTION_ROLE
/// (the text is drawn right-aligned by the base delegate): from the left of the bar's track
/// (bar_track) as long as that fraction of the track's width, a plot::Panel with one plot::HBars
/// span drawn by the figure painter. Other cells are the base delegate's. Holds no state.
class BarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    /// For a cell that carries a fraction (0 included), its text's width and room for a track of
    /// at least 60 px beside it, and at least 150 px.
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    /// Where the bar of a cell at `cell` whose text is `text_width` pixels wide may go: the cell 3 px
    /// in at the sides and 4 px at top and bottom, ending 8 px left of the text.
    [[nodiscard]] static QRect bar_track(const QRect& cell, int text_width);

    /// The bar's width in pixels over an inner width: the fraction held to at most 1 and then at
    /// least 0 (NaN fills the bar), times the width, rounded half to even.
    [[nodiscard]] static int bar_width(int inner_width, double fraction);
};

namespace testing {
class BenchmarksWindowProbe;
}

}  // namespace tarkel::views

/// One track's Benchmarks window: the track's configuration on every benchmarked platform, one row
/// each: the platform (its description on hover or click), its board, MCPS over the clock with the
/// share it takes as a bar (green, amber from 60 %, red from 80 %), each memory segment in KiB and
/// their total. A row without figures says why across the figure columns. Chips above the table
/// narrow it to platform classes, a check box to the platforms it runs on, a header click sorts
/// (again reverses; missing values always last).
///
/// A non-modal dialog owned by its track pane, which creates it on demand, pushes new rows into it
/// with set_data while it is open and forgets it on `finished`, emitted however the dialog ends.
/// Every change of data, filter, sort or language ends in exactly one table rebuild (_fill).
/// Outside any namespace, so that tr() uses the context "BenchmarksWindow". GUI thread only.
class BenchmarksWindow : public QDialog {
    Q_OBJECT
public:
    using Row = tarkel::kits::ComparisonRow;

    static constexpr std::array<std::string_view, 9> COLS{"platform", "board",   "load",   "heap_kb", "stack_kb",
                                                          "text_kb",  "data_kb", "bss_kb", "ram_kb"};
    static constexpr std::array<std::string_view, 6> MEM_COLS{"heap_kb", "stack_kb", "text_kb",
                                                              "data_kb", "bss_kb",   "ram_kb"};
    static constexpr int FIRST_METRIC_COL = 2;
    static constexpr std::string_view INFO_GLYPH = "\u24D8";
    static constexpr std::string_view CHIP_STYLE =
        "QPushButton#benchClassChip { border: 1px solid palette(mid); border-radius: 11px; padding: 3px 12px; "
        "min-height: 16px; background: palette(button); color: palette(button-text); }"
        "QPushButton#benchClassChip:hover { border-color: palette(highlight); }"
        "QPushButton#benchClassChip:checked { background: palette(highlight); color: palette(highlighted-text); "
        "border-color: palette(highlight); }";

    /// 1400 x 620, non-modal, without a context-help button; created hidden and empty.
    explicit BenchmarksWindow(QWidget* parent = nullptr);

    /// Keeps copies of `rows` (as kits::compare gives them) and of `header`, brings the class
    /// chips in line and rebuilds the table. Sort, check box and (while the classes stay) the class
    /// filter survive. Validates nothing.
    void set_data(const std::vector<Row>& rows, const tarkel::views::BenchmarksHeader& header);

    [[nodiscard]] const std::vector<Row>& rows() const { return _rows; }
    [[nodiscard]] const tarkel::views::BenchmarksHeader& header() const { return _header; }
    [[nodiscard]] QPushButton* close_btn() const { return _close_btn; }

    // ---- what a row shows; static, reading the row alone ----

    /// The row's cell figure under a MEM_COLS key; none without a cell or without the figure.
    [[nodiscard]] static std::optional<std::int64_t> _cell_value(const Row& r, std::string_view key);
    /// The cell's MCPS; none without a cell or without the figure.
    [[nodiscard]] static std::optional<double> _mcps(const Row& r);
    /// Whether the configuration ran within the platform's clock: an MCPS figure and a load share
    /// below 100.0, or no clock to judge it by.
    [[nodiscard]] static bool _runs(const Row& r);
    /// "#d9534f" from 80.0, "#f0ad4e" from 60.0, else "#5cb85c".
    [[nodiscard]] static QString _load_color(double pct);

    /// A text, a number or none (missing): what a row sorts by in column `col`.
    using SortValue = std::variant<std::monostate, std::string, double>;
    [[nodiscard]] SortValue _sort_key(int col, const Row& r) const;
    /// The rows the table shows, top to bottom: class filter, runs filter, then the stable sort
    /// of the rows with a value, the rows without one after them in _rows order.
    [[nodiscard]] std::vector<Row> _ordered() const;

    /// The platform's description: one "<b>label:</b> value" line per details pair, escaped.
    [[nodiscard]] QString _platform_tip(const Row& r) const;
    /// (text, tooltip) of a row without figures.
    [[nodiscard]] std::pair<QString, QString> _status_text(const Row& r) const;
    [[nodiscard]] static QTableWidgetItem* _item(const QString& text, const QString& tip = {},
                                                 std::optional<int> align = std::nullopt);
    /// The tooltip of every class chip.
    [[nodiscard]] QString _class_tip() const;
    /// The nine header labels in COLS order in the current language.
    [[nodiscard]] QStringList _column_labels() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    friend class tarkel::views::testing::BenchmarksWindowProbe;

    QPushButton* _make_chip() const;
    void _rebuild_class_chips();
    void _on_class_toggled(const std::string& cls, bool on);
    void _on_all_clicked();
    void _on_header_clicked(int col);
    void _on_cell_clicked(int row, int col);
    void _retranslate();
    void _fill();

    std::vector<Row> _rows;
    tarkel::views::BenchmarksHeader _header;
    std::optional<int> _sort_col;
    bool _sort_desc = false;
    std::set<std::string> _classes_on;
    std::vector<std::pair<std::string, QPushButton*>> _class_btns;  // in chip order
    QLabel* _title;
    QHBoxLayout* _class_bar;
    QPushButton* _all_btn;
    QLabel* _stand_in;  // at the chips' right end while any platform's figures are the stand-in's
    QTableWidget* _table;
    QLabel* _empty;
    QCheckBox* _only_runs;
    QPushButton* _close_btn;
    QLabel* _note;
    std::size_t fills_ = 0;  // rebuilds so far, for the tests' "one rebuild per change"
};
