/*
 * Edits an equaliser as a grid of filter stages and redraws its response after each change. The
 * widgets are the source: an edit signal leads to _edited(), which reads them all into a new eq_,
 * greys out what has no effect and refills the curves. _load() goes the other way, from an Eq into
 * the widgets, with loading_ set so that the signals it causes are ignored, and then runs
 * _edited() once. The sample rate is fixed at construction and sets the frequency limit, the
 * plot's range and the copied coefficients.
 */
#include "views/eq_dialog.h"

#include "foundation/translated_text.h"
#include "plot/eq_plot.h"
#include "views/plot_widget.h"
#include "views/slot_guard.h"

#include <QtCore/QScopedValueRollback>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

namespace {

namespace calibration = tarkel::calibration;
namespace plot = tarkel::plot;
using tarkel::views::connect_guarded;

// lupdate catalogues the stage types' labels from this table; the keys come from
// calibration::KINDS, whose labels it repeats in the same order.
constexpr std::array<const char*, calibration::KINDS.size()> KIND_LABELS = {
    QT_TRANSLATE_NOOP("EqDialog", "Peaking"),    QT_TRANSLATE_NOOP("EqDialog", "Low shelf"),
    QT_TRANSLATE_NOOP("EqDialog", "High shelf"), QT_TRANSLATE_NOOP("EqDialog", "Low-pass"),
    QT_TRANSLATE_NOOP("EqDialog", "High-pass"),  QT_TRANSLATE_NOOP("EqDialog", "Notch"),
    QT_TRANSLATE_NOOP("EqDialog", "Band-pass"),
};
// The stage grid pairs label k with key k, so a label out of order would show one filter type and
// store another. Comparing as string_view compares the characters, not the pointers, and lets the
// check run at compile time.
constexpr bool labels_match_kinds() {
    for (std::size_t i = 0; i < KIND_LABELS.size(); ++i) {
        if (std::string_view(KIND_LABELS[i]) != calibration::KINDS[i].label) return false;
    }
    return true;
}
static_assert(labels_match_kinds(), "KIND_LABELS must repeat calibration::KINDS' labels in order");

// The highest frequency a stage may take and the plot shows, as a share of the rate.
constexpr double TOP_SHARE = 0.49;
constexpr double GRID_OPACITY = 0.15;
const char* const STAGE_PEN = "#888888";
const char* const TOTAL_PEN = "#4ea1ff";

// The decimals come before the range because QDoubleSpinBox rounds its bounds to the decimals in
// force: a bound of 0.125 set at the default two decimals would lose its last digit. The box has
// no parent until its layout adopts it.
QDoubleSpinBox* spin_box(int decimals, calibration::Range range) {
    auto* spin = new QDoubleSpinBox;
    spin->setDecimals(decimals);
    spin->setRange(range.lo, range.hi);
    return spin;
}

}  // namespace

// A rate that is none, zero or negative becomes the fallback, so the limits derived from sr_ stay
// positive. The stage grid and the plot both read sr_, which is why it is set before the body
// runs.
EqDialog::EqDialog(std::optional<calibration::Eq> eq, std::optional<int> sample_rate, QWidget* parent)
    : QDialog(parent),
      sr_(sample_rate && *sample_rate > 0 ? *sample_rate : FALLBACK_SAMPLE_RATE),
      eq_(eq ? std::move(*eq) : calibration::Eq()) {
    setWindowTitle(tr("EQ"));
    auto* layout = new QVBoxLayout(this);
    _build_form(*layout);
    _build_stage_grid(*layout);
    _build_plot(*layout);
    _build_buttons(*layout);
    // No widget changes between its connection and _load(), so _edited() first runs with the curves made.
    connect_guarded(master_spin_, &QDoubleSpinBox::valueChanged, this, [this] { _edited(); });
    connect_guarded(count_spin_, &QSpinBox::valueChanged, this, [this] { _edited(); });
    _load(eq_);
}

EqDialog::~EqDialog() = default;

void EqDialog::_build_form(QVBoxLayout& layout) {
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    master_spin_ = spin_box(1, calibration::MASTER_RANGE_DB);
    master_spin_->setSingleStep(0.5);
    master_spin_->setSuffix(QStringLiteral(" dB"));
    count_spin_ = new QSpinBox;
    count_spin_->setRange(0, calibration::MAX_STAGES);
    count_spin_->setToolTip(tr("How many stages run, from the first; the others are kept but bypassed."));
    form->addRow(tr("Master gain:"), master_spin_);
    form->addRow(tr("Active stages:"), count_spin_);
    layout.addLayout(form);
}

void EqDialog::_build_stage_grid(QVBoxLayout& layout) {
    auto* grid = new QGridLayout;
    const QString headers[] = {QStringLiteral("#"), tr("Type"), tr("Frequency (Hz)"), tr("Gain (dB)"), tr("Q")};
    for (int column = 0; column < 5; ++column) {
        auto* header = new QLabel(QStringLiteral("<b>") + headers[column].toHtmlEscaped() + QStringLiteral("</b>"));
        header->setTextFormat(Qt::RichText);
        grid->addWidget(header, 0, column);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        StageRow& row = rows_[i];
        row.number = new QLabel(QString::number(i + 1));
        row.kind = new QComboBox;
        for (std::size_t k = 0; k < calibration::KINDS.size(); ++k) {
            // The key goes along as item data, so _read() gets the same kind whatever language the
            // label is in. Its size is passed because a string_view need not end in a null.
            const std::string_view key = calibration::KINDS[k].key;
            row.kind->addItem(tr(KIND_LABELS[k]), QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
        }
        // At 48000 Hz the upper limit is 0.49 * 48000 = 23520 Hz, just under half the rate.
        row.freq = spin_box(1, {calibration::FREQ_MIN_HZ, TOP_SHARE * sr_});
        row.freq->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
        row.gain = spin_box(1, calibration::GAIN_RANGE_DB);
        row.gain->setSingleStep(0.5);
        row.q = spin_box(3, calibration::Q_RANGE);
        row.q->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);

        // Connected after the items and ranges are set: adding the first item moves the index from
        // -1 to 0, and a range can push a value up to its minimum. Either would call _edited()
        // before the plot exists.
        connect_guarded(row.kind, &QComboBox::currentIndexChanged, this, [this] { _edited(); });
        for (QDoubleSpinBox* spin : {row.freq, row.gain, row.q})
            connect_guarded(spin, &QDoubleSpinBox::valueChanged, this, [this] { _edited(); });

        // Grid row 0 holds the headers, so stage 0 sits in row 1, beside the number 1.
        const int at = static_cast<int>(i) + 1;
        grid->addWidget(row.number, at, 0);
        grid->addWidget(row.kind, at, 1);
        grid->addWidget(row.freq, at, 2);
        grid->addWidget(row.gain, at, 3);
        grid->addWidget(row.q, at, 4);
    }
    layout.addLayout(grid);
}

void EqDialog::_build_plot(QVBoxLayout& layout) {
    const double top_hz = TOP_SHARE * sr_;
    plot_ = new tarkel::views::PlotWidget;
    plot_->setMinimumSize(560, 260);
    tarkel::views::PlotLane& lane = plot_->lane(0);
    plot::Panel& panel = lane.panel();
    panel.x.set_scale(plot::Scale::log10);
    panel.x.set_ticks({plot::eq_frequency_ticks(top_hz)});
    panel.x.title = tr("Frequency (Hz)").toStdString();
    panel.y.title = tr("Gain (dB)").toStdString();
    panel.x.grid = panel.y.grid = {true, false, GRID_OPACITY};
    // Room on the right and at the top, so the last tick label and the highest one stay whole.
    panel.inner_margins = {4.0, 8.0, 12.0, 4.0};

    // One frequency array serves all the curves, and each response is computed at exactly these
    // points. It can be made once because its limits depend on nothing but constants and the fixed
    // rate.
    freqs_ = std::make_shared<const std::vector<double>>(
        plot::geometric_frequencies(2.0 * calibration::FREQ_MIN_HZ, top_hz, PLOT_POINTS));
    plot::Curve stage;
    stage.pen = {plot::Color::hex(STAGE_PEN), 1.0, plot::WidthUnit::pixels, true};
    // The lane's item indices are kept instead of references; curve() looks the item up again at
    // each use.
    for (std::size_t& index : stage_curves_) index = lane.add_item(stage);
    plot::Curve total;
    total.pen = {plot::Color::hex(TOTAL_PEN), 2.0};
    total_curve_ = lane.add_item(total);  // last, so it draws above the stages

    // The view is not for the user to move: _edited() sets the gain range again after each change.
    lane.view_box().set_mouse_enabled(false, false);
    lane.changed();
    layout.addWidget(plot_, 1);
}

// Flat and Copy carry the reset and action roles, which emit neither accepted nor rejected, so the
// dialog stays open after them.
void EqDialog::_build_buttons(QVBoxLayout& layout) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QPushButton* flat = box->addButton(tr("Flat"), QDialogButtonBox::ResetRole);
    flat->setToolTip(tr("No stage and no master gain: the EQ is bypassed."));
    QPushButton* copy = box->addButton(tr("Copy Coefficients"), QDialogButtonBox::ActionRole);
    copy->setToolTip(
        tarkel::foundation::fill(tr("Copy the biquads as a C array, at {rate} Hz, for firmware."), {{"rate", sr_}}));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect_guarded(flat, &QPushButton::clicked, this, [this] { _set_flat(); });
    connect_guarded(copy, &QPushButton::clicked, this, [this] { _copy_coefficients(); });
    layout.addWidget(box);
}

// A flat EQ comes back as none, so the caller need not tell "no EQ" from "an EQ without effect".
// The value follows the widgets even after Cancel; whether to use it depends on the dialog's
// result code.
std::optional<calibration::Eq> EqDialog::result_eq() const {
    if (eq_.is_flat()) return std::nullopt;
    return eq_;
}

// Const on the dialog does not reach through the plot pointer, so this yields a curve that can be
// changed; the two accessors below hand it on as const.
plot::Curve& EqDialog::curve(std::size_t item) const { return plot_->lane(0).item<plot::Curve>(item); }

const plot::Curve& EqDialog::stage_curve(std::size_t index) const { return curve(stage_curves_.at(index)); }

const plot::Curve& EqDialog::total_curve() const { return curve(total_curve_); }

// The constructor passes eq_ itself, so `eq` may be the very member that _edited() replaces. With
// loading_ set, no signal can overwrite it while its stages are still being read.
void EqDialog::_load(const calibration::Eq& eq) {
    {
        const QScopedValueRollback<bool> quiet(loading_, true);
        master_spin_->setValue(eq.master_db());
        count_spin_->setValue(eq.n_active());
        // A row beyond the given stages keeps the values it already shows.
        const std::size_t paired = std::min(rows_.size(), eq.stages().size());
        for (std::size_t i = 0; i < paired; ++i) {
            const calibration::Stage& stage = eq.stages()[i];
            const StageRow& row = rows_[i];
            // An unknown kind is not found (-1) and falls back to the first entry; an index of -1
            // would leave the box without data and _read() with an empty kind.
            row.kind->setCurrentIndex(std::max(0, row.kind->findData(QString::fromStdString(stage.kind()))));
            // The box clamps and rounds what it is given, and _edited() reads that back: at 16000
            // Hz a stage at 9000 Hz becomes 7840 Hz in eq_ without any edit by the user.
            row.freq->setValue(stage.freq_hz());
            row.gain->setValue(stage.gain_db());
            row.q->setValue(stage.q());
        }
    }
    // Called outright, since the signals were ignored and a value equal to the present one sends
    // none.
    _edited();
}

// Bypassed rows are read as well, so lowering the count and raising it again brings their settings
// back.
calibration::Eq EqDialog::_read() const {
    std::vector<calibration::Stage> stages;
    stages.reserve(rows_.size());
    for (const StageRow& row : rows_) {
        stages.emplace_back(row.kind->currentData().toString().toStdString(), row.freq->value(), row.gain->value(),
                            row.q->value());
    }
    return calibration::Eq(std::move(stages), count_spin_->value(), master_spin_->value());
}

void EqDialog::_edited() {
    if (loading_) return;
    eq_ = _read();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const StageRow& row = rows_[i];
        // With two active stages, rows 0 and 1 run and row 2 onwards is greyed out and loses its
        // curve.
        const bool runs = static_cast<int>(i) < eq_.n_active();
        for (QWidget* widget : {static_cast<QWidget*>(row.number), static_cast<QWidget*>(row.kind),
                                static_cast<QWidget*>(row.freq), static_cast<QWidget*>(row.q)})
            widget->setEnabled(runs);
        // A kind without a gain locks the box but leaves its value, which is there again when the
        // kind is switched back.
        row.gain->setEnabled(runs && calibration::has_gain(eq_.stages()[i].kind()));

        plot::Curve& stage = curve(stage_curves_[i]);
        if (runs) {
            stage.x = freqs_;
            // Each pass hands the curve a new array instead of writing into the old one, which is
            // shared as const.
            stage.y = std::make_shared<const std::vector<double>>(eq_.response_db(*freqs_, sr_, static_cast<int>(i)));
        } else {
            stage.x = nullptr;
            stage.y = plot::DoubleArray();
        }
    }
    auto total_db = std::make_shared<const std::vector<double>>(eq_.response_db(*freqs_, sr_));
    plot::Curve& total = curve(total_curve_);
    total.x = freqs_;
    total.y = total_db;
    tarkel::views::PlotLane& lane = plot_->lane(0);
    lane.changed();
    // Only the whole EQ decides the view; a stage reaching past it is clipped.
    const plot::Range gain = plot::eq_gain_view(*total_db);
    lane.view_box().set_y_range(gain.lo, gain.hi);
}

// Just the stages are passed on, so the count and the master gain take Eq's defaults while the
// rows keep their settings.
void EqDialog::_set_flat() { _load(calibration::Eq(eq_.stages())); }

// Uses eq_ as last edited, so the coefficients can be copied before OK is pressed.
void EqDialog::_copy_coefficients() {
    QGuiApplication::clipboard()->setText(QString::fromStdString(calibration::c_array(eq_, sr_)));
}
