/*
 * Shows benchmark rows in a table, filtered by platform-class chips and a checkbox and sorted by a
 * clicked header. set_data() stores the rows, rebuilds the chips and calls _fill(), which writes
 * the cells; chip, checkbox and header clicks and a language change end in _fill() too. _fill()
 * works on the filtered, sorted copy from _ordered(), so _rows keeps the order it was given. It
 * stores a load fraction and a colour in the load cell's item roles, and BarDelegate reads them
 * back to paint a bar beside the text. The constructor calls _retranslate() last, because that
 * sets texts on the widgets and fills the table.
 */
#include "views/benchmarks_window.h"

#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "kits/benchmarks.h"
#include "plot/figure.h"
#include "views/plot_painter.h"
#include "views/slot_guard.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QColor>
#include <QtGui/QCursor>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>

using tarkel::foundation::html_escaped;
using tarkel::foundation::qt_text;

namespace tarkel::views {

// Pairs a column name found in a row's details with the text shown for it. QT_TRANSLATE_NOOP just
// marks the text for translation; _platform_tip() does the lookup when it builds a tooltip, so a
// language change takes effect at the next fill. The order here does not set the tooltip's order,
// which follows the details.
const std::array<std::pair<const char*, const char*>, 8> PROCESSOR_COLUMN_HEADERS{{
    {"Core", QT_TRANSLATE_NOOP("BenchmarkingDialog", "CPU Family")},
    {"Board", QT_TRANSLATE_NOOP("BenchmarkingDialog", "Board")},
    {"MCU", QT_TRANSLATE_NOOP("BenchmarkingDialog", "CPU")},
    {"ClockMHz", QT_TRANSLATE_NOOP("BenchmarkingDialog", "Clock (MHz)")},
    {"OS", QT_TRANSLATE_NOOP("BenchmarkingDialog", "Operating System")},
    {"ChipMemory", QT_TRANSLATE_NOOP("BenchmarkingDialog", "Memory")},
    {"BenchmarkMemory", QT_TRANSLATE_NOOP("BenchmarkingDialog", "Memory Used")},
    {"Measurement", QT_TRANSLATE_NOOP("BenchmarkingDialog", "Measurement")},
}};

namespace {

constexpr int BAR_INSET_X = 3;
constexpr int BAR_INSET_Y = 4;
constexpr double BAR_RADIUS_PX = 2.0;
// Out of 255, so the bar is painted at about 43 % opacity.
constexpr int BAR_ALPHA = 110;
// The least width sizeHint() asks for in a cell that has a bar, text included.
constexpr int BAR_MIN_WIDTH = 150;
// The bar's track is at least this wide, and ends this far left of the cell's text.
constexpr int BAR_TRACK_MIN_WIDTH = 60;
constexpr int BAR_TEXT_GAP = 8;
constexpr const char* DEFAULT_BAR_COLOR = "#4a90d9";

}  // namespace

int BarDelegate::bar_width(int inner_width, double fraction) {
    // Held to at most 1.0 first, so a load that is no number fills the bar.
    const double held = std::max(fraction <= 1.0 ? fraction : 1.0, 0.0);
    // Rounds to whole pixels: 200 wide at 0.375 gives 75. A negative fraction has been raised to 0
    // by now and gives no bar.
    return static_cast<int>(std::nearbyint(inner_width * held));
}

// The part of the cell left for the bar once the insets, the text and the gap are taken off. A
// cell 150 wide with a text of 60 has 144 inside the insets and gives up 68 on the right, which
// leaves 76. The amount taken off is capped at the inner width, so a long text leaves a track of
// width 0, not a negative one.
QRect BarDelegate::bar_track(const QRect& cell, int text_width) {
    const QRect inner = cell.adjusted(BAR_INSET_X, BAR_INSET_Y, -BAR_INSET_X, -BAR_INSET_Y);
    return inner.adjusted(0, 0, -std::min(inner.width(), std::max(0, text_width) + BAR_TEXT_GAP), 0);
}

// The bar is painted first and the base class then paints the cell as usual. A cell without
// BAR_FRACTION_ROLE gets the base painting alone, which lets one delegate serve the whole table.
void BarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant fraction = index.data(BAR_FRACTION_ROLE);
    if (fraction.isValid()) {
        const QString name = index.data(BAR_COLOR_ROLE).toString();
        const QColor color(name.isEmpty() ? QString(DEFAULT_BAR_COLOR) : name);
        // Beside the text, never under it: a bar that ends inside the figures leaves them half on
        // the colour and half off it.
        QStyleOptionViewItem styled(option);
        // The option handed to paint() does not yet hold the index's own text and font; this fills
        // them in, so the width measured below is that of the text really painted.
        initStyleOption(&styled, index);
        const QRect inner = bar_track(option.rect, styled.fontMetrics.horizontalAdvance(styled.text));
        const int width = bar_width(inner.width(), fraction.toDouble());
        if (width > 0) {
            // One span in pixels of the inner rectangle, through the painter of every figure: no
            // face, no axes (their ink is transparent), the bar in the load colour.
            const double span = std::max(1, inner.width());
            plot::Panel panel;
            panel.face = plot::Color{0, 0, 0, 0.0};
            panel.x.tick_values = false;
            panel.y.tick_values = false;
            panel.x.set_ticks({});
            panel.y.set_ticks({});
            plot::HBars bar;
            // Row 0.5 and height 1.0 go with the y range of 0 to 1 given to paint_panel() below.
            bar.row = 0.5;
            bar.height = 1.0;
            // The x range is the track's width in pixels, so one unit is one pixel: a track 76
            // wide at half load gets a bar of 38.
            bar.spans = {{0.0, static_cast<double>(width)}};
            bar.color = plot::Color{static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
                                    static_cast<std::uint8_t>(color.blue()), BAR_ALPHA / 255.0};
            bar.corner_radius_px = BAR_RADIUS_PX;
            panel.items.emplace_back(bar);
            const PlotStyle style{plot::Color{0, 0, 0, 0.0}, plot::Color{0, 0, 0, 0.0}, false, 96.0};
            paint_panel(*painter, panel, QRectF(inner), PanelRanges{plot::Range{0.0, span}, plot::Range{0.0, 1.0}},
                        style);
        }
    }
    QStyledItemDelegate::paint(painter, option, index);
}

// Makes room for a bar in the column, which is sized to its contents. A text hint of 120 becomes
// 188 (120 + 60 + 8); one of 60 would become 128 and is raised to 150. Cells without a fraction
// keep the base hint.
QSize BarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(BAR_FRACTION_ROLE).isValid())
        hint.setWidth(std::max(hint.width() + BAR_TRACK_MIN_WIDTH + BAR_TEXT_GAP, BAR_MIN_WIDTH));
    return hint;
}

}  // namespace tarkel::views

namespace {

using tarkel::views::BAR_COLOR_ROLE;
using tarkel::views::BAR_FRACTION_ROLE;
using Row = BenchmarksWindow::Row;

constexpr int NUMERIC_ALIGN = Qt::AlignRight | Qt::AlignVCenter;
// This and LOAD_COL are positions in the column order of _column_labels(); reordering the columns
// means changing them too.
constexpr int BOARD_COL = 1;
constexpr int LOAD_COL = 2;
constexpr int CHIP_SPACING = 6;
constexpr int MARGIN = 10;
constexpr const char* STATUS_GREY = "#888888";

QString translate(const char* context, const char* text) { return QCoreApplication::translate(context, text); }

// Returns the first detail with that column name, or null when there is none. A column that is
// present but empty gives a pointer to an empty string, so callers that care test for both. The
// pointer leads into the row and lasts no longer than its details do.
const std::string* detail(const Row& r, std::string_view column) {
    for (const auto& [name, value] : r.details)
        if (name == column) return &value;
    return nullptr;
}

// Texts compare by code point: std::string compares unsigned bytes, which for UTF-8 is that order.
bool before(const BenchmarksWindow::SortValue& a, const BenchmarksWindow::SortValue& b) {
    // Both values must hold the same kind, otherwise std::get throws. _ordered() keeps to this: it
    // compares keys of a single column and takes out the rows without a value first.
    if (const auto* x = std::get_if<std::string>(&a)) return *x < std::get<std::string>(b);
    return std::get<double>(a) < std::get<double>(b);
}

}  // namespace

// ---- what a row shows ----

std::optional<std::int64_t> BenchmarksWindow::_cell_value(const Row& r, std::string_view key) {
    // A row that was not benchmarked, a figure that is absent and a key that is no memory column
    // give the same empty answer, so callers cannot tell them apart here.
    if (!r.cell) return std::nullopt;
    const tarkel::kits::MetricsCell& c = *r.cell;
    if (key == "heap_kb") return c.heap_kb;
    if (key == "stack_kb") return c.stack_kb;
    if (key == "text_kb") return c.text_kb;
    if (key == "data_kb") return c.data_kb;
    if (key == "bss_kb") return c.bss_kb;
    if (key == "ram_kb") return c.ram_kb;
    return std::nullopt;
}

// Empty both for a row without a cell and for a cell without the figure; _status_text() tells the
// two apart for the reader.
std::optional<double> BenchmarksWindow::_mcps(const Row& r) { return r.cell ? r.cell->mcps : std::nullopt; }

// Needs a measured figure. An unknown load counts as running, since nothing speaks against it,
// while a load of exactly 100 % does not.
bool BenchmarksWindow::_runs(const Row& r) {
    if (!_mcps(r)) return false;
    return !r.cpu_load_pct || *r.cpu_load_pct < 100.0;
}

// The limits belong to the higher band: 80.0 is red, 79.9 and 60.0 are amber, 59.9 is green.
QString BenchmarksWindow::_load_color(double pct) {
    if (pct >= 80.0) return QStringLiteral("#d9534f");
    if (pct >= 60.0) return QStringLiteral("#f0ad4e");
    return QStringLiteral("#5cb85c");
}

// The value a row is sorted by in this column: a text for platform and board, a number for the
// rest. Missing or empty data gives an empty SortValue (std::monostate), which _ordered() uses to
// place the row last. A column outside COLS makes at() throw.
BenchmarksWindow::SortValue BenchmarksWindow::_sort_key(int col, const Row& r) const {
    const std::string_view key = COLS.at(static_cast<std::size_t>(col));
    if (key == "platform") return r.label.empty() ? SortValue{} : SortValue{r.label};
    if (key == "board") {
        const std::string* board = detail(r, "Board");
        return board && !board->empty() ? SortValue{*board} : SortValue{};
    }
    if (key == "load") return r.cpu_load_pct ? SortValue{*r.cpu_load_pct} : SortValue{};
    const std::optional<std::int64_t> value = _cell_value(r, key);
    // Memory figures become doubles, so that before() has one numeric kind to compare.
    return value ? SortValue{static_cast<double>(*value)} : SortValue{};
}

std::vector<Row> BenchmarksWindow::_ordered() const {
    std::vector<Row> kept;
    for (const Row& r : _rows) {
        // An empty set of classes means no class filter, the state the All chip stands for.
        if (!_classes_on.empty() && !_classes_on.contains(r.platform_class)) continue;
        if (_only_runs->isChecked() && !_runs(r)) continue;
        kept.push_back(r);
    }
    // Until a header has been clicked the rows stay in the order set_data() received them.
    if (!_sort_col) return kept;
    std::vector<std::pair<SortValue, Row>> valued;
    std::vector<Row> missing;
    for (Row& r : kept) {
        SortValue value = _sort_key(*_sort_col, r);
        // Rows without a value are set aside and added after the sorted ones, so they end up last
        // in either direction. Loads of 40, none and 10 come out as 10, 40, none ascending and 40,
        // 10, none descending.
        if (std::holds_alternative<std::monostate>(value)) {
            missing.push_back(std::move(r));
        } else {
            valued.emplace_back(std::move(value), std::move(r));
        }
    }
    // Stable both ways: ties keep _rows order in a descending sort too.
    std::stable_sort(valued.begin(), valued.end(), [this](const auto& a, const auto& b) {
        // Descending swaps the arguments instead of negating the result: a negated comparison
        // would put equal rows before each other, which std::stable_sort does not allow.
        return _sort_desc ? before(b.first, a.first) : before(a.first, b.first);
    });
    std::vector<Row> ordered;
    for (auto& [value, r] : valued) ordered.push_back(std::move(r));
    for (Row& r : missing) ordered.push_back(std::move(r));
    return ordered;
}

// One line per detail, in the row's own order. A ClockMHz detail of 480 becomes a bold "Clock
// (MHz):" followed by 480. A row without details gives an empty string, which _fill() takes as the
// sign to leave out the info glyph.
QString BenchmarksWindow::_platform_tip(const Row& r) const {
    QStringList lines;
    for (const auto& [column, value] : r.details) {
        // A column missing from PROCESSOR_COLUMN_HEADERS is shown under its own name.
        const char* label = column.c_str();
        for (const auto& [known, shown] : tarkel::views::PROCESSOR_COLUMN_HEADERS)
            if (column == known) label = shown;
        const QString translated = translate("BenchmarkingDialog", label);
        // The tooltip is rich text, so label and value are escaped; a less-than sign in a value
        // would otherwise be read as markup.
        lines << QStringLiteral("<b>") + html_escaped(translated.toStdString()) + QStringLiteral(":</b> ") +
                     html_escaped(value);
    }
    return lines.join(QStringLiteral("<br>"));
}

// Used for rows without an MCPS figure; returns the cell's text and its tooltip. A row without a
// cell was not benchmarked. With a cell, the codes -3, -4 and -5 are reported as not fitting in
// memory, and another code or none at all as not passed.
std::pair<QString, QString> BenchmarksWindow::_status_text(const Row& r) const {
    if (!r.cell) return {tr("Not benchmarked"), tr("This configuration was not benchmarked on this platform.")};
    const std::optional<std::int64_t> retval = r.cell->retval;
    if (retval && (*retval == -3 || *retval == -4 || *retval == -5))
        return {tr("Does not fit in memory"), tr("This configuration does not fit in the memory of this platform.")};
    return {tr("Did not pass"), tr("This configuration did not pass the benchmark on this platform.")};
}

// The item has no owner until the caller hands it to setItem(), which gives it to the table. An
// empty tip or no alignment leaves Qt's default.
QTableWidgetItem* BenchmarksWindow::_item(const QString& text, const QString& tip, std::optional<int> align) {
    auto* item = new QTableWidgetItem(text);
    if (!tip.isEmpty()) item->setToolTip(tip);
    if (align) item->setTextAlignment(Qt::Alignment(*align));
    return item;
}

QString BenchmarksWindow::_class_tip() const {
    return tr("Show this class of platform; pick several to combine them.");
}

// The order has to match COLS and the tips in _retranslate(), since the three are paired by
// position. Some texts are looked up in the contexts of other windows, so their translations are
// shared with those.
QStringList BenchmarksWindow::_column_labels() const {
    const QString kib = QStringLiteral(" (KiB)");
    return {tr("Platform"),
            translate("BenchmarkingDialog", "Board"),
            tr("MCPS / CPU Freq"),
            translate("ProcessorPane", "Heap") + kib,
            translate("ProcessorPane", "Stack") + kib,
            translate("ProcessorPane", "Text (code)") + kib,
            translate("ProcessorPane", "Data") + kib,
            translate("ProcessorPane", "BSS") + kib,
            tr("Total RAM") + kib};
}

// ---- construction and texts ----

BenchmarksWindow::BenchmarksWindow(QWidget* parent) : QDialog(parent) {
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(1400, 620);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);

    _title = new QLabel;
    _title->setTextFormat(Qt::RichText);
    _title->setWordWrap(true);
    layout->addWidget(_title);

    _class_bar = new QHBoxLayout;
    _class_bar->setSpacing(CHIP_SPACING);
    _all_btn = _make_chip();
    // Listens to clicked, which setChecked() does not emit, so the code can set this chip freely.
    // The class chips listen to toggled and need a signal blocker for the same thing.
    tarkel::views::connect_guarded(_all_btn, &QPushButton::clicked, this, [this] { _on_all_clicked(); });
    // The All chip holds index 0 of the bar and the stretch follows it. _rebuild_class_chips()
    // counts on this when it inserts the class chips from index 1.
    _class_bar->addWidget(_all_btn);
    _class_bar->addStretch(1);
    // Said in the window itself, not only in a platform's tooltip: the shipped tables' figures
    // look measured but are estimates.
    _stand_in = new QLabel;
    _stand_in->setTextFormat(Qt::PlainText);
    _stand_in->setStyleSheet(QStringLiteral("color: #a05a00; font-style: italic;"));
    _stand_in->hide();
    _class_bar->addWidget(_stand_in);
    layout->addLayout(_class_bar);

    _table = new QTableWidget(0, static_cast<int>(COLS.size()));
    // The view does not take ownership of a delegate, so the table is made its parent.
    _table->setItemDelegate(new tarkel::views::BarDelegate(_table));
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setFocusPolicy(Qt::NoFocus);
    _table->verticalHeader()->hide();
    _table->setAlternatingRowColors(true);
    _table->setWordWrap(false);
    QHeaderView* header = _table->horizontalHeader();
    header->setSectionsClickable(true);
    // Shown from the first header click on; until then the rows are in no sorted order.
    header->setSortIndicatorShown(false);
    tarkel::views::connect_guarded(header, &QHeaderView::sectionClicked, this,
                                   [this](int col) { _on_header_clicked(col); });
    tarkel::views::connect_guarded(_table, &QTableWidget::cellClicked, this,
                                   [this](int row, int col) { _on_cell_clicked(row, col); });
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call above, which sets the mode for all sections and would undo this one.
    header->setSectionResizeMode(BOARD_COL, QHeaderView::Stretch);
    layout->addWidget(_table, 1);

    _empty = new QLabel;
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setStyleSheet(QStringLiteral("color: palette(mid);"));
    // Takes the same stretch as the table, because _fill() shows one of the two and hides the
    // other.
    layout->addWidget(_empty, 1);

    auto* bottom = new QHBoxLayout;
    _only_runs = new QCheckBox;
    tarkel::views::connect_guarded(_only_runs, &QCheckBox::toggled, this, [this] { _fill(); });
    bottom->addWidget(_only_runs);
    bottom->addStretch(1);
    _close_btn = new QPushButton;
    connect(_close_btn, &QPushButton::clicked, this, &QWidget::close);
    bottom->addWidget(_close_btn);

    _note = new QLabel;
    _note->setWordWrap(true);
    _note->setStyleSheet(QStringLiteral("color: palette(mid); font-style: italic;"));
    layout->addWidget(_note);
    layout->addLayout(bottom);

    _retranslate();
}

// The chips are rebuilt before the table is filled: the rebuild drops selected classes that the
// new rows no longer have, and with those still in the filter _ordered() could leave rows out for
// no visible reason. The sort column and the checkbox carry over to the new data.
void BenchmarksWindow::set_data(const std::vector<Row>& rows, const tarkel::views::BenchmarksHeader& header) {
    _rows = rows;
    _header = header;
    _rebuild_class_chips();
    _fill();
}

void BenchmarksWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) tarkel::views::guarded([this] { _retranslate(); });
    QDialog::changeEvent(event);
}

void BenchmarksWindow::_retranslate() {
    // This goes first because it creates the header items that the tooltips below are set on;
    // before it, horizontalHeaderItem() returns null.
    _table->setHorizontalHeaderLabels(_column_labels());
    // One entry per column, by position; an empty one leaves that header without a tooltip.
    const std::array<QString, 9> tips{
        tr("Hover a platform for its CPU, clock, operating system and memory."),
        QString(),
        tr("Million Cycles Per Second this configuration consumes, over the platform's clock in MHz: the share of "
           "the CPU it takes. Lower is better."),
        QString(),
        QString(),
        QString(),
        QString(),
        QString(),
        tr("Heap + stack + code + data + BSS.")};
    for (int col = 0; col < static_cast<int>(tips.size()); ++col)
        if (QTableWidgetItem* item = _table->horizontalHeaderItem(col))
            item->setToolTip(tips[static_cast<std::size_t>(col)]);
    _only_runs->setText(tr("Only platforms it runs on"));
    _all_btn->setText(tr("All"));
    _all_btn->setToolTip(tr("Show every class of platform."));
    for (const auto& [cls, chip] : _class_btns) chip->setToolTip(_class_tip());
    _empty->setText(tr("No benchmarks for this mode."));
    _close_btn->setText(translate("BenchmarkingDialog", "Close"));
    _note->setText(translate("BenchmarkingDialog",
                             "These benchmark figures are indicative only. They are subject to change depending on "
                             "the exact chip used, the RAM layout, and other hardware factors."));
    // The window title and the status cells hold translated text as well, and _fill() is where
    // they are written.
    _fill();
}

// ---- the class chips ----

QPushButton* BenchmarksWindow::_make_chip() const {
    // Made without a parent; the window takes it over through the layout it is put into.
    auto* chip = new QPushButton;
    chip->setObjectName(QStringLiteral("benchClassChip"));
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setStyleSheet(qt_text(CHIP_STYLE));
    return chip;
}

// Brings the chips in line with _rows. Chips are replaced when the list of classes or its order
// differs, otherwise they are kept and get new counts. Counts, checked states and visibility are
// then set in both cases.
void BenchmarksWindow::_rebuild_class_chips() {
    std::vector<std::pair<std::string, int>> counts;  // in order of first occurrence
    for (const Row& r : _rows) {
        // A row without a class is not counted and gives no chip.
        if (r.platform_class.empty()) continue;
        const auto found = std::find_if(counts.begin(), counts.end(),
                                        [&](const auto& entry) { return entry.first == r.platform_class; });
        if (found == counts.end()) {
            counts.emplace_back(r.platform_class, 1);
        } else {
            ++found->second;
        }
    }
    // Compares names and order but not the counts, so new data with the same classes keeps its
    // chips.
    const bool same = std::equal(counts.begin(), counts.end(), _class_btns.begin(), _class_btns.end(),
                                 [](const auto& count, const auto& chip) { return count.first == chip.first; });
    if (!same) {
        for (const auto& [cls, chip] : _class_btns) {
            _class_bar->removeWidget(chip);
            // removeWidget() takes the chip out of the layout without destroying it, so it is
            // deleted separately, once control is back in the event loop.
            chip->deleteLater();
        }
        _class_btns.clear();
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const std::string cls = counts[i].first;
            QPushButton* chip = _make_chip();
            tarkel::views::connect_guarded(chip, &QPushButton::toggled, this,
                                           [this, cls](bool on) { _on_class_toggled(cls, on); });
            chip->setToolTip(_class_tip());
            _class_bar->insertWidget(static_cast<int>(1 + i), chip);
            _class_btns.emplace_back(cls, chip);
        }
        // Forgets selected classes that have no chip any more; the user would have no chip left to
        // switch such a filter off with.
        std::erase_if(_classes_on, [&](const std::string& cls) {
            return std::none_of(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == cls; });
        });
    }
    // By now the chips and counts have the same classes in the same order, so one index serves
    // both. Rows of classes A, B, A give "A (2)" and "B (1)".
    for (std::size_t i = 0; i < _class_btns.size(); ++i) {
        const auto& [cls, chip] = _class_btns[i];
        chip->setText(qt_text(cls) + QStringLiteral(" (") + QString::number(counts[i].second) + QStringLiteral(")"));
        // Without the blocker setChecked() would run _on_class_toggled(), which fills the table
        // again for each chip it changes.
        const QSignalBlocker blocked(chip);
        chip->setChecked(_classes_on.contains(cls));
    }
    _all_btn->setChecked(_classes_on.empty());
    // With a single class there is nothing to choose between, so the chips are hidden, All among
    // them.
    const bool show = _class_btns.size() > 1;
    _all_btn->setVisible(show);
    for (const auto& [cls, chip] : _class_btns) chip->setVisible(show);
}

void BenchmarksWindow::_on_class_toggled(const std::string& cls, bool on) {
    if (on) {
        _classes_on.insert(cls);
    } else {
        _classes_on.erase(cls);
    }
    // Switching off the last chosen class brings back All, because an empty set filters nothing
    // out.
    _all_btn->setChecked(_classes_on.empty());
    _fill();
}

void BenchmarksWindow::_on_all_clicked() {
    _classes_on.clear();
    for (const auto& [cls, chip] : _class_btns) {
        // Blocked so that clearing several chips leads to the one _fill() below and not to one for
        // each.
        const QSignalBlocker blocked(chip);
        chip->setChecked(false);
    }
    // Clicking a checkable button flips it, so a click on All while it is on has just switched it
    // off; this puts it back.
    _all_btn->setChecked(true);
    _fill();
}

// ---- sorting and clicks ----

void BenchmarksWindow::_on_header_clicked(int col) {
    // The first click on a column sorts ascending and further clicks on it flip the direction;
    // another column starts ascending again. An empty _sort_col equals no column, so the very
    // first click takes the other branch.
    if (_sort_col == col) {
        _sort_desc = !_sort_desc;
    } else {
        _sort_col = col;
        _sort_desc = false;
    }
    QHeaderView* header = _table->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(col, _sort_desc ? Qt::DescendingOrder : Qt::AscendingOrder);
    _fill();
}

void BenchmarksWindow::_on_cell_clicked(int row, int col) {
    const QTableWidgetItem* item = _table->item(row, col);
    // Shows the tooltip at once on a click, without the hover delay. Cells without a tip, such as
    // the figures, do nothing.
    if (!item || item->toolTip().isEmpty()) return;
    QToolTip::showText(QCursor::pos(), item->toolTip(), _table);
}

// ---- the table ----

void BenchmarksWindow::_fill() {
    ++fills_;
    const std::string kit = _header.tarkel.value_or("");
    // The label is rich text, so each part is escaped before it is joined. Without a kit name the
    // mode stands alone, with no separator.
    QString first = QStringLiteral("<b>") +
                    (kit.empty() ? html_escaped(_header.mode)
                                 : html_escaped(kit) + QStringLiteral(" · ") + html_escaped(_header.mode)) +
                    QStringLiteral("</b>");
    if (!_header.settings.isEmpty()) first += QStringLiteral("<br>") + html_escaped(_header.settings.toStdString());
    _title->setText(first);

    // With an empty mode this ends in a dash and spaces, which the loop below cuts off, leaving
    // the plain "CPU Benchmarks" text.
    QString title = tr("CPU Benchmarks") + QStringLiteral(" — ") + qt_text(_header.mode);
    while (!title.isEmpty() && (title.back() == QLatin1Char(' ') || title.back() == QChar(0x2014))) title.chop(1);
    setWindowTitle(title);

    // Goes by _rows, not by the filtered rows: a filter that lets nothing through shows a table
    // without rows, not the message that there are no benchmarks.
    _table->setVisible(!_rows.empty());
    _empty->setVisible(_rows.empty());
    // Looks through the unfiltered rows, so the label stays while a filter hides the row that
    // caused it. Its tooltip is the first such row's Note, if it has one.
    const auto stand_in = std::find_if(_rows.begin(), _rows.end(), [](const Row& row) {
        return row.cell.has_value() && tarkel::kits::is_stand_in(row.details);
    });
    _stand_in->setText(tr("stand-in"));
    const std::string* note = stand_in != _rows.end() ? detail(*stand_in, "Note") : nullptr;
    _stand_in->setToolTip(note ? qt_text(*note) : QString());
    _stand_in->setVisible(stand_in != _rows.end());

    const std::vector<Row> rows = _ordered();
    // Repainting waits until the rows are filled, so the table is not redrawn while it is half
    // written.
    _table->setUpdatesEnabled(false);
    // Spans belong to positions, not to items. Left over from the last fill, they would cover the
    // figures of whichever row now stands there.
    _table->clearSpans();
    _table->setRowCount(static_cast<int>(rows.size()));
    const int columns = static_cast<int>(COLS.size());
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const Row& row = rows[static_cast<std::size_t>(i)];
        const QString tip = _platform_tip(row);
        // A row without a label is shown under its platform name.
        const std::string& label = !row.label.empty() ? row.label : row.platform;
        QTableWidgetItem* name =
            _item(qt_text(label) + (tip.isEmpty() ? QString() : QStringLiteral(" ") + qt_text(INFO_GLYPH)), tip);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        _table->setItem(i, 0, name);
        const std::string* board = detail(row, "Board");
        _table->setItem(i, BOARD_COL, _item(board ? qt_text(*board) : QString()));
        // Blank items replace what the last fill left in these cells, since setRowCount() keeps
        // the items of rows that remain. A status row below depends on it: it writes one cell and
        // skips the others.
        for (int col = FIRST_METRIC_COL; col < columns; ++col) _table->setItem(i, col, _item(QString()));

        const std::optional<double> mcps = _mcps(row);
        if (!mcps) {
            const auto [text, status_tip] = _status_text(row);
            QTableWidgetItem* status = _item(text, status_tip);
            status->setForeground(QColor(STATUS_GREY));
            QFont italic = status->font();
            italic.setItalic(true);
            status->setFont(italic);
            _table->setItem(i, FIRST_METRIC_COL, status);
            // The status text takes the width of the remaining columns.
            _table->setSpan(i, FIRST_METRIC_COL, 1, columns - FIRST_METRIC_COL);
            continue;
        }
        QTableWidgetItem* load = nullptr;
        if (row.cpu_load_pct) {
            const double pct = *row.cpu_load_pct;
            // A figure of 120 on a 480 MHz clock with a load of 25 reads "120 / 480 (25.0 %)".
            load = _item(qt_text(tarkel::foundation::format_g(*mcps)) + QStringLiteral(" / ") +
                             qt_text(tarkel::foundation::format_g(row.clock_mhz.value_or(0.0))) + QStringLiteral(" (") +
                             qt_text(tarkel::foundation::format_fixed(pct, 1)) + QStringLiteral(" %)"),
                         QString(), NUMERIC_ALIGN);
            // The bar stops at full while the text keeps the real figure: a load of 130 % is
            // stored as 1.0 and still reads 130.0 %.
            load->setData(BAR_FRACTION_ROLE, std::min(pct, 100.0) / 100.0);
            load->setData(BAR_COLOR_ROLE, _load_color(pct));
        } else {
            // With the load unknown the figure stands alone, and as no fraction is set BarDelegate
            // paints no bar.
            load = _item(qt_text(tarkel::foundation::format_g(*mcps)), QString(), NUMERIC_ALIGN);
        }
        _table->setItem(i, LOAD_COL, load);
        // The memory columns are the last ones in COLS, so their positions count from the end:
        // with nine columns and six memory figures the first goes to column 3 (9 - 6 + 0). A
        // missing figure shows the UNAVAILABLE text, which keeps it apart from a real 0.
        for (std::size_t m = 0; m < MEM_COLS.size(); ++m) {
            const std::optional<std::int64_t> value = _cell_value(row, MEM_COLS[m]);
            _table->setItem(
                i, static_cast<int>(COLS.size() - MEM_COLS.size() + m),
                _item(value ? QString::number(*value) : qt_text(tarkel::kits::UNAVAILABLE), QString(), NUMERIC_ALIGN));
        }
    }
    _table->setUpdatesEnabled(true);
}
