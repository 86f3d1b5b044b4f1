/*
 * Builds the modal settings dialog for one track and turns its editors back into parameter values.
 * The constructor filters the kit's parameters, makes an editor for each and registers it in
 * widgets_, the list that lookup, paste, restore and read-out all work on. An entry pairs an
 * editor with the exact value it was seeded with, and a change signal drops that value, so the
 * read-out can tell an untouched editor from an edited one. Seeding must therefore come before
 * registration, and any code that sets an editor later must settle the remembered value
 * afterwards.
 */
#include "views/track_settings_dialog.h"

#include "calibration/eq_design.h"
#include "doa/doa_projection.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "views/dev_param_label.h"
#include "views/eq_param_button.h"
#include "views/slot_guard.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFrame>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>
#include <variant>

namespace {

using tarkel::kits::KitParam;
using tarkel::kits::ParamValue;
using tarkel::views::connect_guarded;

constexpr int FALLBACK_SAMPLE_RATE = 48000;
constexpr int READOUT_MIN_WIDTH = 44;
// What a line edit keeps beside its text (margins, cursor) with a little air, px.
constexpr int PASTE_TEXT_MARGINS = 10;

QString degrees(int value) { return QString::number(value) + QChar(0x00B0); }

QString utf8(const std::string& text) { return QString::fromStdString(text); }

// Every row label is plain text: a kit's parameter name is never read as markup.
QLabel* plain_label(const QString& text) {
    auto* label = new QLabel(text);
    // QLabel's default AutoText guesses the format, so a name such as "<b>Gain</b>" would
    // otherwise show in bold.
    label->setTextFormat(Qt::PlainText);
    return label;
}

bool is_direction_param(std::string_view name) {
    // The match is exact and case-sensitive: "azimuth" is an ordinary parameter.
    return std::ranges::find(PluginConfigDialog::DIRECTION_PARAMS, name) != PluginConfigDialog::DIRECTION_PARAMS.end();
}

// The number a stored value stands for; none for a value that is no number (a text that does not
// read as one, a byte block, an EQ, a calibration) or NaN, which then shows the default instead.
std::optional<double> number_of(const ParamValue& value) {
    std::optional<double> number;
    if (const auto* real = std::get_if<double>(&value)) number = *real;
    if (const auto* whole = std::get_if<std::int64_t>(&value)) number = static_cast<double>(*whole);
    if (const auto* text = std::get_if<std::string>(&value)) number = tarkel::foundation::parse_real(*text);
    // NaN is turned into none here, so callers need one test for both cases. An infinity passes
    // and is left to the editor's range.
    if (number && std::isnan(*number)) return std::nullopt;
    return number;
}

// A number as an integer editor holds it: truncated toward zero, then clipped to 32 bits.
int editor_int(double value) {
    if (std::isnan(value)) return 0;
    const double whole = std::trunc(value);
    // The clamp works on doubles before the cast, because casting a double outside the int range
    // is undefined. 4294967295.0 becomes 2147483647, and -3.9 has already become -3.
    return static_cast<int>(std::clamp(whole, static_cast<double>(PluginConfigDialog::EDITOR_INT_MIN),
                                       static_cast<double>(PluginConfigDialog::EDITOR_INT_MAX)));
}

// The index of the option whose value the number is (truncated), or -1.
int option_index(const KitParam& p, double value) {
    for (std::size_t i = 0; i < p.options.size(); ++i) {
        // A stored 2.9 picks the option with value 2. NaN equals nothing and so falls through to
        // -1; of two options with the same value the first wins.
        if (static_cast<double>(p.options[i].value) == std::trunc(value)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// The editors are created without a parent; the layouts installed on the dialog adopt them as rows
// are added, so Qt deletes them with the dialog.
PluginConfigDialog::PluginConfigDialog(tarkel::kits::KitInterfacePtr plugin, const tarkel::kits::ParamConfig& config,
                                       QWidget* parent, tarkel::views::PluginConfigOptions options)
    : QDialog(parent), plugin_(std::move(plugin)), dev_mode_(options.dev_mode) {
    if (plugin_) {
        std::string name = plugin_->display_name();
        // With the version shown the title is display_name(). Otherwise a non-empty mode name
        // wins, then a non-empty name(), and display_name() remains when both are empty.
        if (!options.show_version) {
            if (options.mode_name && !options.mode_name->empty()) {
                name = *options.mode_name;
            } else if (!plugin_->name().empty()) {
                name = plugin_->name();
            }
        }
        setWindowTitle(tarkel::foundation::fill(tr("Configure {name}"), {{"name", name}}));
    } else {
        setWindowTitle(tr("Track Settings"));
    }

    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    // Some platform styles keep fields at their size hint by default; this policy lets the editors
    // widen with the dialog on every one.
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addLayout(form_);

    std::vector<int> rates = options.sample_rates;
    if (rates.empty()) rates.push_back(FALLBACK_SAMPLE_RATE);
    sr_combo_ = new QComboBox;
    // The rate goes in as item data too, which is what findData() and selected_sample_rate() read;
    // the text is for display.
    for (const int rate : rates) sr_combo_->addItem(QString::number(rate), rate);
    // findData() returns -1 for a rate not offered, and max() turns that into row 0. With rates
    // {48000, 16000}, a current rate of 16000 selects row 1 and 44100 selects row 0.
    if (options.current_rate) sr_combo_->setCurrentIndex(std::max(0, sr_combo_->findData(*options.current_rate)));
    sr_combo_->setEnabled(rates.size() > 1);
    form_->addRow(plain_label(tr("Sample Rate:")), sr_combo_);

    std::vector<KitParam> params;
    if (plugin_) {
        // An interface that returns no parameter list is treated like one with an empty list. The
        // list is a temporary of this loop, so its elements may be moved out.
        for (KitParam& p : plugin_->params().value_or(std::vector<KitParam>{})) {
            if (!p.visible && !dev_mode_) continue;
            if (options.omit_params.contains(p.name)) continue;
            // A blob of another type is dropped before the row count, so it gets no
            // "(unsupported)" row and no entry in the result.
            if (p.kind == "blob" && p.blob_type != tarkel::calibration::BLOB_TYPE_BIQUADS) continue;
            // A parameter of no known group never shows, so it does not count as shown either.
            if (std::ranges::find(SECTION_ORDER, p.applied) == SECTION_ORDER.end()) continue;
            params.push_back(std::move(p));
        }
    }
    std::set<std::string, std::less<>> angle_names;
    for (const tarkel::views::AngleParam& angle : options.angle_params) angle_names.insert(angle.name);
    // Taken from the filtered list before angle rows replace anything, so an Elevation parameter
    // that an angle slider stands in for still counts as shown.
    const bool elevation_shown =
        std::ranges::any_of(params, [](const KitParam& p) { return p.name == DIRECTION_PARAMS[1]; });

    bool rows_added = false;
    // Walking the sections outside and the parameters inside groups the rows while keeping the
    // interface's order within each group.
    for (const std::string_view section : SECTION_ORDER) {
        for (const KitParam& p : params) {
            if (p.applied != section || angle_names.contains(p.name)) continue;
            if (p.name == DIRECTION_PARAMS[0] && elevation_shown) _add_direction_paste_row(*form_);
            const auto stored = config.find(p.name);
            // A stored value wins even when the editor cannot show it; _build_widget() then
            // displays the default while the stored value is still the one remembered.
            std::optional<ParamValue> cur =
                stored != config.end() ? std::optional(stored->second) : tarkel::kits::param_default(p);
            QWidget* editor = _build_widget(p, cur);
            // Disabling blocks the user's input alone: the entry is registered all the same, and
            // result_config() reports its value like the others.
            if (!p.writable && !dev_mode_) editor->setEnabled(false);
            // Must follow _build_widget(), which still reads cur and sets the editor's first
            // value; connected earlier, that first value would count as a change.
            _register(p, editor, std::move(cur));
            QWidget* label = p.visible ? static_cast<QWidget*>(plain_label(utf8(p.name)))
                                       : new tarkel::views::DevParamLabel(utf8(p.name));
            form_->addRow(label, editor);
            rows_added = true;
        }
    }
    for (const tarkel::views::AngleParam& angle : options.angle_params) {
        const auto [row, slider] = _build_angle_row(angle.min, angle.max, angle.cur);
        // An angle row has no kit parameter behind it, so a record is made up for it. Writable
        // lets paste and restore reach the slider, and the default of 0 is what restore sets.
        KitParam record;
        record.name = angle.name;
        record.visible = true;
        record.writable = true;
        record.kind = "int";
        record.default_value = 0.0;
        _register(record, slider, std::nullopt);
        form_->addRow(plain_label(angle.label), row);
        rows_added = true;
    }
    // Without an interface the dialog is about the sample rate alone, so the message would be out
    // of place.
    if (plugin_ && !rows_added) {
        form_->addRow(new QLabel(tr("This plugin exposes no configurable parameters.")));
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (rows_added) {
        // A button with the reset role neither accepts nor rejects, so the dialog stays open and
        // the restored values can still be edited or cancelled.
        QPushButton* restore = buttons->addButton(tr("Restore Defaults"), QDialogButtonBox::ResetRole);
        connect_guarded(restore, &QPushButton::clicked, this, [this] { _restore_defaults(); });
    }
    layout->addWidget(buttons);
}

// widgets_ holds plain pointers and frees nothing; the editors go as child widgets of the dialog.
PluginConfigDialog::~PluginConfigDialog() = default;

int PluginConfigDialog::selected_sample_rate() const { return sr_combo_->currentData().toInt(); }

QWidget* PluginConfigDialog::editor(std::string_view name) const {
    const auto it = std::ranges::find(widgets_, name, &Entry::name);
    return it == widgets_.end() ? nullptr : it->editor;
}

// The pointer leads into widgets_ and holds only until the next push_back, so use it at once and
// do not keep it.
PluginConfigDialog::Entry* PluginConfigDialog::_entry(std::string_view name) {
    const auto it = std::ranges::find(widgets_, name, &Entry::name);
    return it == widgets_.end() ? nullptr : &*it;
}

QWidget* PluginConfigDialog::_build_widget(const KitParam& p, const std::optional<ParamValue>& cur) {
    // A stored value that is no number shows the default; the hosts give every number kind its
    // bounds and default, so the fallbacks below never show.
    // NaN stands for no number (a plain double: GCC cannot follow an optional one through here).
    double shown = std::nan("");
    if (cur) shown = number_of(*cur).value_or(shown);
    // The order of choice is the stored number, then the default, then 0 through shown_or_zero.
    // The enum branch uses shown itself, so that a missing number does not select an option whose
    // value is 0.
    if (std::isnan(shown) && p.default_value && !std::isnan(*p.default_value)) shown = *p.default_value;
    const double shown_or_zero = std::isnan(shown) ? 0.0 : shown;

    if (p.kind == "float") {
        auto* spin = new QDoubleSpinBox;
        // The box rounds its range and value to its decimals, so the value comes last, after the
        // direction look has cut the decimals to one.
        spin->setDecimals(4);
        const double lo = p.min.value_or(0.0);
        const double hi = p.max.value_or(0.0);
        spin->setRange(lo, hi);
        // One step is a hundredth of the range: 0 to 50 steps by 0.5. An empty range would give a
        // step of 0, hence the 0.01.
        spin->setSingleStep(hi - lo > 0.0 ? (hi - lo) / 100.0 : 0.01);
        if (is_direction_param(p.name)) {
            spin->setDecimals(1);
            spin->setSingleStep(1.0);
            spin->setSuffix(QString(QChar(0x00B0)));
        }
        spin->setValue(shown_or_zero);
        return spin;
    }
    if (p.kind == "int" || p.kind == "uint") {
        auto* spin = new QSpinBox;
        // A uint declared up to 4294967295 ends at 2147483647 here; a larger stored value shows as
        // that maximum but is remembered unclipped until the box changes.
        spin->setRange(editor_int(p.min.value_or(0.0)), editor_int(p.max.value_or(0.0)));
        spin->setValue(editor_int(shown_or_zero));
        return spin;
    }
    if (p.kind == "enum") {
        auto* combo = new QComboBox;
        // Rows are added in the order of p.options, so an index from option_index() is also a row
        // number.
        for (const tarkel::kits::KitParamOption& option : p.options) combo->addItem(utf8(option.label), option.value);
        // NaN is no option's value, so nothing shown keeps the first row.
        if (const int index = option_index(p, shown); index >= 0) combo->setCurrentIndex(index);
        return combo;
    }
    if (p.kind == "blob" && p.blob_type == tarkel::calibration::BLOB_TYPE_BIQUADS) {
        return new EqParamButton(cur, [this] { return selected_sample_rate(); });
    }
    return new QLabel(tr("(unsupported)"));
}

std::pair<QWidget*, QSlider*> PluginConfigDialog::_build_angle_row(int lo, int hi, int cur) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(lo, hi);
    // Unlike std::clamp, this nesting is defined for lo above hi too, where it yields lo. From -90
    // to 90, a cur of 120 becomes 90.
    slider->setValue(std::max(lo, std::min(hi, cur)));
    // The first text is read back from the slider, since the signal is connected after the value
    // is set and does not report it.
    auto* readout = new QLabel(degrees(slider->value()));
    // Readouts narrower than this take the same room, so the slider does not change length between
    // "5°" and "45°".
    readout->setMinimumWidth(READOUT_MIN_WIDTH);
    readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(slider, &QSlider::valueChanged, readout, [readout](int value) { readout->setText(degrees(value)); });
    layout->addWidget(slider, 1);
    layout->addWidget(readout);
    return {row, slider};
}

void PluginConfigDialog::_add_direction_paste_row(QFormLayout& form) {
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(tr("Paste (x, y, z) from the DoA window"));
    // The hint is all the row says about what it takes, so the field shows it whole: its text
    // and the margins, cursor and frame a line edit draws around it.
    QStyleOptionFrame frame;
    frame.initFrom(edit);
    frame.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, edit);
    const QSize hint(edit->fontMetrics().horizontalAdvance(edit->placeholderText()) + PASTE_TEXT_MARGINS,
                     edit->fontMetrics().height());
    edit->setMinimumWidth(edit->style()->sizeFromContents(QStyle::CT_LineEdit, &frame, hint, edit).width());
    // The signal comes with every change of the text, typing included, so fill() also sees
    // half-finished input.
    connect_guarded(edit, &QLineEdit::textChanged, this, [this](const QString& text) { fill(text); });
    form.addRow(plain_label(tr("Paste Direction")), edit);
}

void PluginConfigDialog::fill(const QString& text) {
    const std::optional<tarkel::doa::Direction> d = tarkel::doa::parse_direction(text.toStdString());
    // Text that does not parse leaves both editors as they are, including when the field is
    // cleared.
    if (!d) return;
    const tarkel::doa::DirectionAngles angles = tarkel::doa::azimuth_elevation(d->x, d->y, d->z);
    // Must stand in the order of DIRECTION_PARAMS, because the loop pairs the two by index. Each
    // angle is handled alone, so one can be set while the other is skipped.
    const std::array<double, 2> values{angles.azimuth_deg, angles.elevation_deg};
    for (std::size_t k = 0; k < DIRECTION_PARAMS.size(); ++k) {
        // A NaN would show as the box's maximum.
        if (!std::isfinite(values[k])) continue;
        Entry* entry = _entry(DIRECTION_PARAMS[k]);
        // A paste edits what the user may edit, no more: a disabled editor keeps its value.
        if (!entry || (!entry->record.writable && !dev_mode_)) continue;
        // Integer editors take the nearest degree, halves away from zero: 44.6 becomes 45 and -0.5
        // becomes -1. A real box gets the unrounded angle and rounds it to its own decimals.
        const int whole = static_cast<int>(std::lround(values[k]));
        if (auto* real = qobject_cast<QDoubleSpinBox*>(entry->editor)) {
            real->setValue(values[k]);
        } else if (auto* spin = qobject_cast<QSpinBox*>(entry->editor)) {
            spin->setValue(whole);
        } else if (auto* slider = qobject_cast<QSlider*>(entry->editor)) {
            slider->setValue(whole);
        } else {
            continue;
        }
        // Needed although the change signal does the same: a box already showing the pasted value
        // emits nothing. With 30.04 stored and shown as 30.0, pasting 30.0 would otherwise still
        // report 30.04.
        entry->given.reset();
    }
}

void PluginConfigDialog::_register(const KitParam& record, QWidget* editor, std::optional<ParamValue> given) {
    // Looks the entry up by its editor at each signal instead of holding a pointer to it, since
    // widgets_ may move its entries as it grows.
    const auto forget_given = [this, editor] {
        for (Entry& entry : widgets_) {
            if (entry.editor == editor) entry.given.reset();
        }
    };
    if (auto* real = qobject_cast<QDoubleSpinBox*>(editor)) {
        connect(real, &QDoubleSpinBox::valueChanged, this, forget_given);
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        connect(spin, &QSpinBox::valueChanged, this, forget_given);
    } else if (auto* combo = qobject_cast<QComboBox*>(editor); combo && combo->count() > 0) {
        // An enum without options is left to the last branch: it loses its given value and has no
        // current row, so result_config() leaves it out.
        connect(combo, &QComboBox::currentIndexChanged, this, forget_given);
    } else {
        // A slider reports its own integer, an EQ button its EQ; the rest report nothing.
        given.reset();
    }
    Entry entry{record.name, record, editor, std::move(given)};
    // A repeated name keeps its first position in the result but reports the later editor. Signals
    // of the earlier editor then match no entry.
    if (Entry* existing = _entry(record.name)) {
        *existing = std::move(entry);
    } else {
        widgets_.push_back(std::move(entry));
    }
}

tarkel::views::PluginConfigResult PluginConfigDialog::result_config() const {
    tarkel::views::PluginConfigResult result;
    for (const Entry& entry : widgets_) {
        // Tested before given because an EQ button's entry is added even when it holds nothing;
        // that none is what tells the caller to erase the stored value.
        if (const auto* button = qobject_cast<const EqParamButton*>(entry.editor)) {
            std::optional<ParamValue> eq;
            if (button->value()) eq = *button->value();
            result.emplace_back(entry.name, std::move(eq));
        } else if (entry.given) {
            result.emplace_back(entry.name, entry.given);
        } else if (const auto* combo = qobject_cast<const QComboBox*>(entry.editor)) {
            // No current row means no data, which would read as option value 0.
            if (combo->currentIndex() >= 0)
                result.emplace_back(entry.name, ParamValue(static_cast<std::int64_t>(combo->currentData().toInt())));
        } else if (const auto* real = qobject_cast<const QDoubleSpinBox*>(entry.editor)) {
            result.emplace_back(entry.name, ParamValue(real->value()));
        } else if (const auto* slider = qobject_cast<const QSlider*>(entry.editor)) {
            result.emplace_back(entry.name, ParamValue(static_cast<std::int64_t>(slider->value())));
        } else if (const auto* spin = qobject_cast<const QSpinBox*>(entry.editor)) {
            result.emplace_back(entry.name, ParamValue(static_cast<std::int64_t>(spin->value())));
        }
    }
    return result;
}

void PluginConfigDialog::_restore_defaults() {
    for (Entry& entry : widgets_) {
        const KitParam& p = entry.record;
        // The same rule as for enabling the editors, so restore does not alter a value the user
        // could not edit.
        if (!p.writable && !dev_mode_) continue;
        const double fallback = p.default_value.value_or(0.0);
        if (auto* button = qobject_cast<EqParamButton*>(entry.editor)) {
            button->set_value(std::nullopt);
            continue;
        }
        if (auto* combo = qobject_cast<QComboBox*>(entry.editor)) {
            const int index = p.default_value ? option_index(p, *p.default_value) : -1;
            // A default that matches no option leaves the entry as it was, remembered value
            // included.
            if (index < 0) continue;
            combo->setCurrentIndex(index);
        } else if (auto* real = qobject_cast<QDoubleSpinBox*>(entry.editor)) {
            real->setValue(fallback);
        } else if (auto* slider = qobject_cast<QSlider*>(entry.editor)) {
            // The slider clips to its own range, so restoring one that runs from 10 to 90 gives
            // 10. It reports its position, hence no remembered value.
            slider->setValue(editor_int(fallback));
            continue;
        } else if (auto* spin = qobject_cast<QSpinBox*>(entry.editor)) {
            spin->setValue(editor_int(fallback));
        } else {
            continue;
        }
        // The editor shows the default as closely as it can; Save hands on the default itself.
        entry.given = tarkel::kits::param_default(p);
    }
}
