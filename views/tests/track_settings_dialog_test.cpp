/*
 * Tests the track settings dialog without a real plug-in. Small builders make parameter records, a
 * fake interface carries them into the dialog, and readers then take rows, editors and results
 * back out. Most tests run a table of cases: build a dialog from records, stored values and
 * options, act on an editor or button, and compare what is shown and what result_config() hands
 * back. Shown and returned values are checked apart, because an untouched editor returns its
 * original value even where its box can show just a rounded or clipped one. The last tests cover
 * translation and painted pixels.
 */
#include "views/track_settings_dialog.h"

#include "calibration/eq_design.h"
#include "foundation/i18n.h"
#include "kits/tests/kit_registry_fakes.h"
#include "views/dev_param_label.h"
#include "views/eq_dialog.h"
#include "views/eq_param_button.h"
#include "views/plot_painter.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::views {
namespace {

using kits::KitParam;
using kits::ParamConfig;
using kits::ParamValue;
using testing::click_and_answer;
using testing::count_pixels;
using testing::grab_png;
using testing::MarkingTranslator;
using testing::test_application;

// Built from the code point, so it does not depend on how the source file is encoded.
const QString DEG = QString(QChar(0x00B0));

// ---- parameter records as a kit's table gives them ----

KitParam number(std::string name, std::string kind, double lo, double hi, double def) {
    // The base of the other builders: a visible, writable record in the "static" group. Tests
    // change single fields from there, so each case shows just what sets it apart.
    KitParam p;
    p.name = std::move(name);
    p.applied = "static";
    p.visible = true;
    p.writable = true;
    p.kind = std::move(kind);
    p.min = lo;
    p.max = hi;
    p.default_value = def;
    return p;
}

KitParam real(std::string name, double lo = 0.0, double hi = 10.0, double def = 1.0) {
    return number(std::move(name), "float", lo, hi, def);
}

// The exact names "Azimuth" and "Elevation" matter: they bring the degree look and the paste row.
// A lower-case "azimuth" is an ordinary number.
KitParam azimuth(double lo = -180.0, double hi = 180.0) { return real("Azimuth", lo, hi, 0.0); }
KitParam elevation() { return real("Elevation", -90.0, 90.0, 0.0); }

KitParam choice(std::string name, std::vector<kits::KitParamOption> options, double def = 0.0) {
    // The range is cleared because an enum is limited by its options. The default is an option's
    // value and not its index.
    KitParam p = number(std::move(name), "enum", 0.0, 0.0, def);
    p.min.reset();
    p.max.reset();
    p.options = std::move(options);
    return p;
}

KitParam blob(std::string name, int type) {
    // Range and default are cleared, as a blob has no number. In these tests type 2 gets the EQ
    // button, while type 1 gets no row in the dialog.
    KitParam p = number(std::move(name), "blob", 0.0, 0.0, 0.0);
    p.min.reset();
    p.max.reset();
    p.default_value.reset();
    p.blob_type = type;
    return p;
}

// Takes the record by value and returns the changed copy, as the two helpers below do, so they can
// be wrapped around any builder without touching a shared record.
KitParam hidden(KitParam p) {
    p.visible = false;
    return p;
}

KitParam read_only(KitParam p) {
    p.writable = false;
    return p;
}

KitParam in_group(KitParam p, std::string applied) {
    p.applied = std::move(applied);
    return p;
}

const std::vector<kits::KitParamOption> THREE_MODES = {{"Off", 0}, {"Soft", 1}, {"Hard", 2}};

// Three running stages under a -2 dB master.
calibration::Eq three_stages() {
    // Works on a copy of the default stages and replaces its first three; the 3 passed below says
    // how many of them run. Each call builds an equal Eq, which lets tests compare by value.
    std::vector<calibration::Stage> stages = calibration::DEFAULT_STAGES();
    stages[0] = calibration::Stage("highpass", 80.0, 0.0, 0.707);
    stages[1] = calibration::Stage("peaking", 1000.0, 3.0, 1.4);
    stages[2] = calibration::Stage("highshelf", 8000.0, -4.0, 0.9);
    return calibration::Eq(std::move(stages), 3, -2.0);
}

std::shared_ptr<kits::testing::FakeIface> iface(std::vector<KitParam> params, std::string name = "Beam") {
    // The parameters are set before the interface reaches a dialog, because the dialog has its
    // rows as soon as it is constructed.
    auto plugin = kits::testing::fake("Tarkel Quad", std::move(name), "1.2");
    plugin->params_ = std::move(params);
    return plugin;
}

std::unique_ptr<PluginConfigDialog> dialog_for(std::vector<KitParam> params, const ParamConfig& config = {},
                                               PluginConfigOptions options = {}) {
    // There is no parent widget, so the returned pointer is the dialog's sole owner.
    return std::make_unique<PluginConfigDialog>(iface(std::move(params)), config, nullptr, std::move(options));
}

// ---- reading the dialog ----

// The form's rows top to bottom: a label's text, "DEV:" and the name for a DevParamLabel,
// "span:" and the text for a row across the form.
std::vector<std::string> rows_of(const PluginConfigDialog& dialog) {
    // Expects a QLabel in each spanning row and each label column; the casts are not checked, so
    // another widget there would crash the helper. DevParamLabel is tried first to keep its mark
    // in the result.
    std::vector<std::string> rows;
    QFormLayout* form = dialog.form();
    for (int row = 0; row < form->rowCount(); ++row) {
        if (QLayoutItem* span = form->itemAt(row, QFormLayout::SpanningRole)) {
            rows.push_back("span:" + qobject_cast<QLabel*>(span->widget())->text().toStdString());
            continue;
        }
        QWidget* label = form->itemAt(row, QFormLayout::LabelRole)->widget();
        if (auto* dev = qobject_cast<DevParamLabel*>(label)) {
            rows.push_back("DEV:" + dev->text().toStdString());
        } else {
            rows.push_back(qobject_cast<QLabel*>(label)->text().toStdString());
        }
    }
    return rows;
}

// The field of the "Paste Direction" row (the form's one line edit: a text parameter shows as
// unsupported), or nullptr.
QLineEdit* paste_field(const PluginConfigDialog& dialog) {
    // Found by its class and not by the row's label, so it works in any language. The field item
    // is checked for null before its widget is asked for.
    QFormLayout* form = dialog.form();
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
        if (auto* edit = field ? qobject_cast<QLineEdit*>(field->widget()) : nullptr) return edit;
    }
    return nullptr;
}

QAbstractButton* restore_button(const PluginConfigDialog& dialog) {
    // Looks for the reset role instead of the text, because the text is translated. nullptr means
    // that the dialog offers no Restore Defaults.
    auto* box = dialog.findChild<QDialogButtonBox*>();
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QDialogButtonBox::ResetRole) return button;
    }
    return nullptr;
}

template <class Editor>
Editor* editor_of(const PluginConfigDialog& dialog, std::string_view name) {
    // A missing editor or one of another class is recorded as a failure and comes back as nullptr.
    // A fatal assertion is not possible in a function that returns a value.
    auto* editor = qobject_cast<Editor*>(dialog.editor(name));
    EXPECT_NE(editor, nullptr) << "no editor of that class for " << name;
    return editor;
}

// The value the dialog reports for a name, or "absent" when it has no entry.
struct Reported {
    // Two different kinds of nothing are kept apart: present is false when the name has no entry,
    // while an entry without a value has present true and value empty, as an EQ button without an
    // EQ reports.
    bool present = false;
    std::optional<ParamValue> value;
};

Reported reported(const PluginConfigDialog& dialog, std::string_view name) {
    // The result is a list of pairs in order, so the name is searched for. It is asked for afresh
    // on each call and shows the editors as they are now.
    for (const auto& [entry_name, value] : dialog.result_config()) {
        if (entry_name == name) return {true, value};
    }
    return {};
}

std::vector<std::string> names_of(const PluginConfigResult& result) {
    std::vector<std::string> names;
    for (const auto& entry : result) names.push_back(entry.first);
    return names;
}

class PluginConfigDialogTest : public ::testing::Test {
protected:
    // Member initialisers run before the constructor's body, so the QApplication exists by the
    // time the plot defaults are set.
    PluginConfigDialogTest() { set_plot_defaults(); }
    QApplication& application = test_application();
};

// ---- which rows show ----

TEST_F(PluginConfigDialogTest, RowsShowByVisibilityGroupAndNameInTheirOrder) {
    const std::string notice = "span:This plugin exposes no configurable parameters.";
    // An angle row has a name, under which its value is reported, and a label, which is what the
    // form shows. Then come the lowest, highest and starting degree.
    const AngleParam steer{"Steer", QStringLiteral("Steer angle"), -90, 90, 0};
    const AngleParam horizontal{"Azimuth", QStringLiteral("Horizontal angle (°)"), 0, 359, 90};
    struct Row {
        const char* name;
        std::vector<KitParam> params;
        PluginConfigOptions options;
        std::vector<std::string> rows;
        bool restore;
    };
    // Each record is left out for another reason: hidden, omitted by option, and a calibration
    // blob. Development mode brings back the hidden one alone.
    const std::vector<KitParam> nothing_to_show = {hidden(real("Secret")), real("VAD"), blob("Calibration", 1)};
    // Groups come in the order creation, static, dynamic, and records keep their own order within
    // a group; that is why First precedes Early. The paste row needs an Azimuth parameter row and
    // a shown Elevation. Angle rows follow the parameters, and Restore Defaults appears as soon as
    // one row besides the rate exists, even an unsupported one.
    const std::vector<Row> table = {
        {"hidden, omitted and calibration blobs only",
         nothing_to_show,
         {.omit_params = {"VAD"}},
         {"Sample Rate:", notice},
         false},
        {"development mode shows the hidden one alone",
         nothing_to_show,
         {.omit_params = {"VAD"}, .dev_mode = true},
         {"Sample Rate:", "DEV:Secret"},
         true},
        {"no parameters at all", {}, {}, {"Sample Rate:", notice}, false},
        {"a hidden record is absent",
         {real("Gain"), hidden(real("Secret")), real("Mix")},
         {},
         {"Sample Rate:", "Gain", "Mix"},
         true},
        {"in development mode it stands at its place",
         {real("Gain"), hidden(real("Secret")), real("Mix")},
         {.dev_mode = true},
         {"Sample Rate:", "Gain", "DEV:Secret", "Mix"},
         true},
        {"creation, static, dynamic; other groups never",
         {in_group(real("Late"), "dynamic"), in_group(real("First"), "creation"), real("Middle"),
          in_group(real("Odd"), "runtime"), in_group(real("Blank"), ""), in_group(real("Early"), "creation")},
         {.dev_mode = true},
         {"Sample Rate:", "First", "Early", "Middle", "Late"},
         true},
        {"the paste row stands right above Azimuth",
         {real("Gain"), elevation(), azimuth()},
         {},
         {"Sample Rate:", "Gain", "Elevation", "Paste Direction", "Azimuth"},
         true},
        {"Azimuth without Elevation has none",
         {azimuth(), real("Gain")},
         {},
         {"Sample Rate:", "Azimuth", "Gain"},
         true},
        {"a hidden Elevation is not shown", {azimuth(), hidden(elevation())}, {}, {"Sample Rate:", "Azimuth"}, true},
        {"nor one of no known group",
         {azimuth(), in_group(elevation(), "runtime")},
         {},
         {"Sample Rate:", "Azimuth"},
         true},
        {"an angle row replaces Azimuth and brings no paste row",
         {azimuth(), elevation(), real("Gain")},
         {.angle_params = {horizontal}},
         {"Sample Rate:", "Elevation", "Gain", "Horizontal angle (°)"},
         true},
        {"an angle row of no parameter's name",
         {real("Gain")},
         {.angle_params = {steer}},
         {"Sample Rate:", "Gain", "Steer angle"},
         true},
        {"angle rows alone",
         {},
         {.angle_params = {steer, horizontal}},
         {"Sample Rate:", "Steer angle", "Horizontal angle (°)"},
         true},
        {"an unknown kind still has its row",
         {number("Label", "string", 0, 0, 0)},
         {},
         {"Sample Rate:", "Label"},
         true},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const auto dialog = dialog_for(row.params, {}, row.options);
        EXPECT_EQ(rows_of(*dialog), row.rows);
        // The button's presence is checked with the rows, as a dialog that shows just the notice
        // has nothing to restore.
        EXPECT_EQ(restore_button(*dialog) != nullptr, row.restore);
    }
}

TEST_F(PluginConfigDialogTest, WithoutAnInterfaceOnlyTheRateSaveAndCancel) {
    // The stored Gain has no record to belong to without an interface, so it gets no row and does
    // not come back in the result.
    PluginConfigDialog dialog(nullptr, {{"Gain", 2.0}});
    EXPECT_EQ(dialog.windowTitle(), "Track Settings");
    EXPECT_EQ(rows_of(dialog), std::vector<std::string>{"Sample Rate:"});
    const auto buttons = dialog.findChild<QDialogButtonBox*>();
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    // The count also rules out a Restore Defaults button, which standardButtons() would not list
    // if it was added by role.
    EXPECT_EQ(buttons->buttons().size(), 2);
    EXPECT_TRUE(dialog.result_config().empty());

    dialog.show();
    buttons->button(QDialogButtonBox::Save)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Save closed the dialog, so it is shown again before Cancel is tried. show() does not block,
    // which lets the test click and then read the result.
    dialog.show();
    buttons->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(PluginConfigDialogTest, TheTitleNamesTheInterfaceOrTheMode) {
    struct Row {
        const char* name;
        std::string mode;  // the interface's
        bool show_version;
        std::optional<std::string> mode_name;
        const char* title;
    };
    // With the version shown, the pane's mode name is ignored: "Linear Fixed" does not appear in
    // the first title. Without it the first text that is not empty wins, in the order mode name,
    // the interface's mode, display name.
    const std::vector<Row> table = {
        {"a plug-in with its version", "Beam", true, "Linear Fixed", "Configure Beam - 1.2"},
        {"a plug-in without a mode name", "", true, std::nullopt, "Configure 1.2"},
        {"a built-in kit by the pane's mode", "Beam", false, "Linear Fixed", "Configure Linear Fixed"},
        {"an empty mode label falls to the name", "Beam", false, "", "Configure Beam"},
        {"no mode label", "Beam", false, std::nullopt, "Configure Beam"},
        {"then the display name", "", false, std::nullopt, "Configure 1.2"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const PluginConfigDialog dialog(iface({}, row.mode), {}, nullptr,
                                        {.show_version = row.show_version, .mode_name = row.mode_name});
        EXPECT_EQ(dialog.windowTitle().toStdString(), row.title);
    }
}

TEST_F(PluginConfigDialogTest, TheRateRowOffersTheGivenRates) {
    struct Row {
        const char* name;
        std::vector<int> rates;
        std::optional<int> current;
        std::vector<std::string> items;
        int selected;
        bool enabled;
    };
    // An empty list falls back to 48000 alone, whatever the current rate is. A current rate
    // missing from the list selects the first entry: 44100 with {16000, 48000} gives 16000. The
    // box is enabled when there is a choice of at least two.
    const std::vector<Row> table = {
        {"none given", {}, std::nullopt, {"48000"}, 48000, false},
        {"none given, a current rate", {}, 16000, {"48000"}, 48000, false},
        {"one rate", {32000}, 32000, {"32000"}, 32000, false},
        {"the current one of several", {48000, 32000, 16000}, 16000, {"48000", "32000", "16000"}, 16000, true},
        {"no current rate", {48000, 16000}, std::nullopt, {"48000", "16000"}, 48000, true},
        {"a current rate not listed", {16000, 48000}, 44100, {"16000", "48000"}, 16000, true},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const auto dialog = dialog_for({real("Gain")}, {}, {.sample_rates = row.rates, .current_rate = row.current});
        std::vector<std::string> items;
        for (int i = 0; i < dialog->sr_combo()->count(); ++i)
            items.push_back(dialog->sr_combo()->itemText(i).toStdString());
        EXPECT_EQ(items, row.items);
        EXPECT_EQ(dialog->selected_sample_rate(), row.selected);
        EXPECT_EQ(dialog->sr_combo()->isEnabled(), row.enabled);
    }
    const auto dialog = dialog_for({});
    // With no item left there is no rate to read, and the dialog answers 0.
    dialog->sr_combo()->clear();
    EXPECT_EQ(dialog->selected_sample_rate(), 0);
}

TEST_F(PluginConfigDialogTest, NonWritableParametersAreLockedOutsideDevelopmentMode) {
    const std::vector<KitParam> params = {read_only(real("Gain", 0.0, 10.0, 1.0)), real("Mix", 0.0, 1.0, 0.5)};
    // Both stored values differ from the defaults, so a reset and a value left alone cannot be
    // confused.
    const ParamConfig stored = {{"Gain", 2.5}, {"Mix", 0.75}};
    for (const bool dev_mode : {false, true}) {
        SCOPED_TRACE(dev_mode ? "development mode" : "stable");
        const auto dialog = dialog_for(params, stored, {.dev_mode = dev_mode});
        EXPECT_EQ(dialog->editor("Gain")->isEnabled(), dev_mode);
        // Restore skips a locked editor: Gain stays at its stored 2.5 in stable mode and goes to
        // 1.0 in development mode, while the writable Mix goes to 0.5 in both.
        restore_button(*dialog)->click();
        EXPECT_EQ(editor_of<QDoubleSpinBox>(*dialog, "Gain")->value(), dev_mode ? 1.0 : 2.5);
        EXPECT_EQ(editor_of<QDoubleSpinBox>(*dialog, "Mix")->value(), 0.5);
        const Reported gain = reported(*dialog, "Gain");
        ASSERT_TRUE(gain.present) << "a locked editor is read like the others";
        EXPECT_EQ(gain.value, ParamValue(dev_mode ? 1.0 : 2.5));
    }
}

// ---- the editors ----

TEST_F(PluginConfigDialogTest, FloatEditorsTakeDecimalsStepAndDegreeLookFromTheRecord) {
    struct Row {
        const char* name;
        KitParam p;
        int decimals;
        double step;
        QString suffix;
        double minimum;
        double maximum;
    };
    // The step is a hundredth of the span: 10 / 100 = 0.1 and 360 / 100 = 3.6. A span of zero or
    // less gets 0.01. Directions have one decimal and a step of 1 instead. An inverted range
    // collapses to its lower bound, so 10 to 0 becomes 10 to 10.
    const std::vector<Row> table = {
        {"a tenth of a 0 to 10 span", real("Gain", 0.0, 10.0), 4, 0.1, "", 0.0, 10.0},
        {"an empty span", real("Gain", 5.0, 5.0), 4, 0.01, "", 5.0, 5.0},
        {"an inverted range", real("Gain", 10.0, 0.0), 4, 0.01, "", 10.0, 10.0},
        {"Azimuth in degrees", azimuth(), 1, 1.0, DEG, -180.0, 180.0},
        {"Elevation in degrees", elevation(), 1, 1.0, DEG, -90.0, 90.0},
        {"the word in lower case is no direction", real("azimuth", -180.0, 180.0), 4, 3.6, "", -180.0, 180.0},
        {"a range rounded to one decimal", real("Azimuth", -0.04, 359.96), 1, 1.0, DEG, 0.0, 360.0},
    };
    // An empty dialog is enough here, since _build_widget takes the record and the value as
    // arguments. The built widget is deleted by the test.
    const auto dialog = dialog_for({});
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<QWidget> widget(dialog->_build_widget(row.p, ParamValue(3.0)));
        auto* spin = qobject_cast<QDoubleSpinBox*>(widget.get());
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->decimals(), row.decimals);
        // The bounds are those of the box after rounding to its decimals, so -0.04 turns into 0
        // and 359.96 into 360.
        EXPECT_DOUBLE_EQ(spin->singleStep(), row.step);
        EXPECT_EQ(spin->suffix(), row.suffix);
        EXPECT_DOUBLE_EQ(spin->minimum(), row.minimum);
        EXPECT_DOUBLE_EQ(spin->maximum(), row.maximum);
    }
}

TEST_F(PluginConfigDialogTest, IntegerEditorsAreClippedTo32Bits) {
    struct Row {
        const char* name;
        KitParam p;
        std::optional<ParamValue> cur;
        int minimum;
        int maximum;
        int value;
    };
    // QSpinBox holds a 32-bit int, so range and value are both cut to -2147483648 to 2147483647. A
    // stored 3000000000 shows as 2147483647. Fractions are dropped, so -2.9 becomes -2 and not -3.
    // Blanks around a number in a text are accepted; a text without a number falls to the record's
    // default of 4.
    const std::vector<Row> table = {
        {"a plain range", number("Taps", "int", -8, 8, 0), ParamValue(std::int64_t{3}), -8, 8, 3},
        {"uint up to 4294967295", number("Seed", "uint", 0, 4294967295.0, 0), ParamValue(std::int64_t{3000000000}), 0,
         2147483647, 2147483647},
        {"int from -4294967296", number("Offset", "int", -4294967296.0, 0, 0), ParamValue(-5.0e9), -2147483648, 0,
         -2147483648},
        {"a real truncates toward zero", number("Taps", "int", -8, 8, 0), ParamValue(-2.9), -8, 8, -2},
        {"a text holding a number", number("Taps", "int", -8, 8, 0), ParamValue(std::string(" 5 ")), -8, 8, 5},
        {"a text of no number shows the default", number("Taps", "int", -8, 8, 4), ParamValue(std::string("five")), -8,
         8, 4},
        {"a value above the range", number("Taps", "int", -8, 8, 0), ParamValue(std::int64_t{99}), -8, 8, 8},
    };
    const auto dialog = dialog_for({});
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<QWidget> widget(dialog->_build_widget(row.p, row.cur));
        auto* spin = qobject_cast<QSpinBox*>(widget.get());
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->minimum(), row.minimum);
        EXPECT_EQ(spin->maximum(), row.maximum);
        EXPECT_EQ(spin->value(), row.value);
        EXPECT_EQ(spin->singleStep(), 1);
    }
}

TEST_F(PluginConfigDialogTest, EnumEditorsSelectTheMatchingOptionElseTheFirst) {
    struct Row {
        const char* name;
        std::vector<kits::KitParamOption> options;
        std::optional<ParamValue> cur;
        int index;
    };
    // The match is made by an option's value, not its position: -3 selects index 1 in {7, -3}.
    // Reals and texts holding a number match too. A value without an option selects the first one,
    // and a box without items has index -1.
    const std::vector<Row> table = {
        {"value 2 is the third", THREE_MODES, ParamValue(std::int64_t{2}), 2},
        {"value 5 matches none", THREE_MODES, ParamValue(std::int64_t{5}), 0},
        {"a real", THREE_MODES, ParamValue(1.0), 1},
        {"a text", THREE_MODES, ParamValue(std::string("2")), 2},
        {"no value", THREE_MODES, std::nullopt, 0},
        {"values out of order", {{"High", 7}, {"Low", -3}}, ParamValue(std::int64_t{-3}), 1},
        {"no options", {}, ParamValue(std::int64_t{0}), -1},
    };
    const auto dialog = dialog_for({});
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<QWidget> widget(dialog->_build_widget(choice("Mode", row.options), row.cur));
        auto* combo = qobject_cast<QComboBox*>(widget.get());
        ASSERT_NE(combo, nullptr);
        // The loop below indexes the options by the box's count, so a wrong count must stop the
        // test first.
        ASSERT_EQ(combo->count(), static_cast<int>(row.options.size()));
        for (int i = 0; i < combo->count(); ++i) {
            EXPECT_EQ(combo->itemText(i).toStdString(), row.options[static_cast<std::size_t>(i)].label);
            // The option's number is kept as item data, which makes the result independent of the
            // item's position.
            EXPECT_EQ(combo->itemData(i).toInt(), row.options[static_cast<std::size_t>(i)].value);
        }
        EXPECT_EQ(combo->currentIndex(), row.index);
    }
}

TEST_F(PluginConfigDialogTest, BlobsAndUnknownKinds) {
    const auto dialog = dialog_for({});
    const std::unique_ptr<QWidget> eq(dialog->_build_widget(blob("Output EQ", 2), ParamValue(three_stages())));
    auto* button = qobject_cast<EqParamButton*>(eq.get());
    ASSERT_NE(button, nullptr);
    // Compared with a second, separately built EQ, so it is the contents that have to match.
    EXPECT_EQ(button->value(), three_stages());
    struct Row {
        const char* name;
        KitParam p;
    };
    // Kinds are matched exactly, so "FLOAT" is as unknown as "string". These widgets are plain
    // labels and do not stop the rest of the dialog from working.
    for (const Row& row : std::vector<Row>{{"a calibration blob", blob("Calibration", 1)},
                                           {"an unknown kind", number("Label", "string", 0, 0, 0)},
                                           {"a kind in capitals", number("Gain", "FLOAT", 0, 1, 0)}}) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<QWidget> widget(dialog->_build_widget(row.p, ParamValue(1.0)));
        auto* label = qobject_cast<QLabel*>(widget.get());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "(unsupported)");
    }
    // In a dialog such a row gives no value.
    const auto shown = dialog_for({number("Label", "string", 0, 0, 0), real("Gain")});
    // The unsupported row is left out of the result altogether and does not appear with an empty
    // value.
    EXPECT_EQ(names_of(shown->result_config()), std::vector<std::string>{"Gain"});
}

TEST_F(PluginConfigDialogTest, TheEqButtonDesignsAtTheRateTheFirstRowShowsWhenClicked) {
    const auto dialog = dialog_for({blob("Output EQ", 2)}, {{"Output EQ", three_stages()}},
                                   {.sample_rates = {48000, 16000}, .current_rate = 48000});
    auto* button = editor_of<EqParamButton>(*dialog, "Output EQ");
    std::vector<int> opened_at;
    // Starts with the rate that is not selected at first. If the button kept the rate from its
    // construction, the first opening would report 48000.
    for (const int index : {1, 0}) {
        dialog->sr_combo()->setCurrentIndex(index);
        EXPECT_TRUE(click_and_answer<EqDialog>(*button, [&](EqDialog& editor) {
            opened_at.push_back(editor.sample_rate());
            // Cancelling the editor must leave the stored EQ as it was, which the last check reads
            // from the dialog.
            editor.reject();
        }));
    }
    EXPECT_EQ(opened_at, (std::vector<int>{16000, 48000}));
    EXPECT_EQ(reported(*dialog, "Output EQ").value, ParamValue(three_stages()));
}

TEST_F(PluginConfigDialogTest, AngleRowsClampTheStartAndTheReadoutFollows) {
    struct Row {
        const char* name;
        int lo, hi, cur;
        int value;
    };
    const auto dialog = dialog_for({});
    for (const Row& row : std::vector<Row>{
             {"above the range", 0, 359, 400, 359}, {"below it", 0, 359, -5, 0}, {"inside", -90, 90, 30, 30}}) {
        SCOPED_TRACE(row.name);
        // The slider is a child of the row widget, so owning the row is enough to free both.
        const auto [row_widget, slider] = dialog->_build_angle_row(row.lo, row.hi, row.cur);
        const std::unique_ptr<QWidget> owner(row_widget);
        auto* readout = row_widget->findChild<QLabel*>();
        EXPECT_EQ(slider->parent(), row_widget);
        EXPECT_EQ(slider->orientation(), Qt::Horizontal);
        EXPECT_EQ(slider->minimum(), row.lo);
        EXPECT_EQ(slider->maximum(), row.hi);
        EXPECT_EQ(slider->value(), row.value);
        // The readout is right before the slider is moved for the first time, and it shows the
        // clamped start and not the 400 or -5 that was asked for.
        EXPECT_EQ(readout->text(), QString::number(row.value) + DEG);
        EXPECT_EQ(readout->minimumWidth(), 44);
        EXPECT_EQ(readout->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        // 45 lies in each of the ranges and differs from each start, so the slider does change and
        // has to update the readout.
        slider->setValue(45);
        EXPECT_EQ(readout->text(), "45" + DEG);
    }
}

// ---- what Save hands back ----

TEST_F(PluginConfigDialogTest, UntouchedEditorsReportTheValueTheyWereGiven) {
    // The records are chosen so that most boxes cannot show what they are given: too many
    // decimals, too large, not a number, not an option. An editor nobody touched must still hand
    // back the original, or opening and saving the dialog would alter the settings.
    const std::vector<KitParam> params = {
        real("Tiny", 0.0, 1.0, 0.5),
        azimuth(),
        number("Seed", "uint", 0, 4294967295.0, 0),
        real("Word", 0.0, 1.0, 0.5),
        choice("Mode", THREE_MODES, 1),
        real("Unstored", 0.0, 1.0, 1e-5),
        choice("Empty", {}, 0),
        blob("Output EQ", 2),
    };
    // "Unstored" and "Empty" are missing here, so they start from their records' defaults.
    const ParamConfig stored = {
        {"Tiny", 1e-5},
        {"Azimuth", 12.34},
        {"Seed", std::int64_t{3000000000}},
        {"Word", std::string("loud")},
        {"Mode", std::int64_t{5}},
        {"Output EQ", calibration::Bytes(20, 0)},
    };
    const auto dialog = dialog_for(params, stored);
    // 0.00001 rounds to 0.0000 in a box of four decimals, yet the result below still has 1e-5.
    EXPECT_EQ(editor_of<QDoubleSpinBox>(*dialog, "Tiny")->value(), 0.0) << "what 4 decimals make of it";
    EXPECT_DOUBLE_EQ(editor_of<QDoubleSpinBox>(*dialog, "Azimuth")->value(), 12.3);
    EXPECT_EQ(editor_of<QSpinBox>(*dialog, "Seed")->value(), 2147483647);
    EXPECT_EQ(editor_of<QDoubleSpinBox>(*dialog, "Word")->value(), 0.5) << "a text of no number shows the default";
    EXPECT_EQ(editor_of<QComboBox>(*dialog, "Mode")->currentIndex(), 0);

    // The comparison covers the order too: entries follow the parameters. "Unstored" reports its
    // default of 1e-5, although its box cannot show that either.
    const PluginConfigResult expected = {
        {"Tiny", ParamValue(1e-5)},
        {"Azimuth", ParamValue(12.34)},
        {"Seed", ParamValue(std::int64_t{3000000000})},
        {"Word", ParamValue(std::string("loud"))},
        {"Mode", ParamValue(std::int64_t{5})},
        {"Unstored", ParamValue(1e-5)},
        {"Output EQ", std::nullopt},  // coefficient bytes are no EQ; an empty enum gives no entry
    };
    EXPECT_EQ(dialog->result_config(), expected);
}

TEST_F(PluginConfigDialogTest, AnEditedEditorReportsWhatItShows) {
    const std::vector<KitParam> params = {real("Tiny", 0.0, 1.0, 0.5), number("Seed", "uint", 0, 4294967295.0, 0),
                                          choice("Mode", THREE_MODES, 1), real("Word", 0.0, 1.0, 0.5),
                                          real("Gain", 0.0, 10.0, 1.0)};
    // Four of the values cannot be shown as stored, so after an edit the reported value has to
    // come from the box. Gain is left alone as a check on the untouched case.
    const ParamConfig stored = {{"Tiny", 1e-5},
                                {"Seed", std::int64_t{3000000000}},
                                {"Mode", std::int64_t{5}},
                                {"Word", std::string("loud")},
                                {"Gain", 2.0}};
    const auto dialog = dialog_for(params, stored);
    editor_of<QDoubleSpinBox>(*dialog, "Tiny")->setValue(0.25);
    editor_of<QSpinBox>(*dialog, "Seed")->setValue(7);
    editor_of<QComboBox>(*dialog, "Mode")->setCurrentIndex(2);
    // Typed in and back: the editor changed, so it reports what it shows.
    auto* word = editor_of<QDoubleSpinBox>(*dialog, "Word");
    // The last value equals the one shown at the start, so comparing before and after would miss
    // the edit. The stored text "loud" has to give way to 0.5 all the same.
    word->setValue(0.75);
    word->setValue(0.5);
    const PluginConfigResult expected = {
        {"Tiny", ParamValue(0.25)},
        {"Seed", ParamValue(std::int64_t{7})},
        {"Mode", ParamValue(std::int64_t{2})},
        {"Word", ParamValue(0.5)},
        {"Gain", ParamValue(2.0)},
    };
    EXPECT_EQ(dialog->result_config(), expected);
}

TEST_F(PluginConfigDialogTest, RestoreDefaultsResetsEveryEditorButTheRateAndStaysOpen) {
    // Two defaults cannot be shown exactly, 1e-5 and 3000000000, and one, the 7 of Orphan, matches
    // no option. Restoring has to keep the first two as they are and leave the third's selection
    // alone.
    const std::vector<KitParam> params = {
        real("Gain", 0.0, 10.0, 2.5),
        real("Tiny", 0.0, 1.0, 1e-5),
        number("Count", "int", 0, 100, 4),
        number("Seed", "uint", 0, 4294967295.0, 3000000000.0),
        choice("Mode", THREE_MODES, 1),
        choice("Orphan", THREE_MODES, 7),
        blob("Output EQ", 2),
    };
    const ParamConfig stored = {{"Gain", 7.0},
                                {"Tiny", 0.5},
                                {"Count", std::int64_t{9}},
                                {"Seed", std::int64_t{12}},
                                {"Mode", std::int64_t{2}},
                                {"Orphan", std::int64_t{2}},
                                {"Output EQ", three_stages()}};
    const auto dialog = dialog_for(params, stored,
                                   {.sample_rates = {48000, 16000},
                                    .current_rate = 48000,
                                    .angle_params = {{"Steer", QStringLiteral("Steer angle"), -90, 90, 30}}});
    // The rate is moved off its start, so that a reset of it would be seen below.
    dialog->sr_combo()->setCurrentIndex(1);
    dialog->show();
    restore_button(*dialog)->click();
    EXPECT_TRUE(dialog->isVisible()) << "Restore Defaults does not close the dialog";
    EXPECT_EQ(dialog->selected_sample_rate(), 16000);
    EXPECT_EQ(editor_of<QDoubleSpinBox>(*dialog, "Gain")->value(), 2.5);
    EXPECT_EQ(editor_of<QSpinBox>(*dialog, "Count")->value(), 4);
    EXPECT_EQ(editor_of<QComboBox>(*dialog, "Mode")->currentIndex(), 1);
    EXPECT_EQ(editor_of<QComboBox>(*dialog, "Orphan")->currentIndex(), 2) << "no item has the default";
    // An EQ has no default in its record, so restoring empties it.
    EXPECT_EQ(editor_of<EqParamButton>(*dialog, "Output EQ")->value(), std::nullopt);
    // A slider goes to 0 and not back to the 30 it started with.
    EXPECT_EQ(editor_of<QSlider>(*dialog, "Steer")->value(), 0);
    EXPECT_EQ(dialog->findChild<QSlider*>()->parentWidget()->findChild<QLabel*>()->text(), "0" + DEG);
    // Seed reports its full default though its box stops at 2147483647. Orphan has no option for 7
    // and so reports the 2 that is still selected. The angle row's value comes last, as an
    // integer.
    const PluginConfigResult expected = {
        {"Gain", ParamValue(2.5)},
        {"Tiny", ParamValue(1e-5)},  // the default itself, not the 0 its box shows
        {"Count", ParamValue(std::int64_t{4})},
        {"Seed", ParamValue(std::int64_t{3000000000})},
        {"Mode", ParamValue(std::int64_t{1})},
        {"Orphan", ParamValue(std::int64_t{2})},
        {"Output EQ", std::nullopt},
        {"Steer", ParamValue(std::int64_t{0})},
    };
    EXPECT_EQ(dialog->result_config(), expected);
}

TEST_F(PluginConfigDialogTest, AnAngleRowStandsInForItsParameter) {
    // The stored 12.34 for Azimuth is not used: the slider starts from the angle record's own 90.
    // Steer asks for 400 and is clamped to its upper limit of 90.
    const auto dialog = dialog_for({azimuth(), real("Gain")}, {{"Azimuth", 12.34}},
                                   {.angle_params = {{"Azimuth", QStringLiteral("Horizontal angle (°)"), 0, 359, 90},
                                                     {"Steer", QStringLiteral("Steer angle"), -90, 90, 400}}});
    EXPECT_NE(editor_of<QSlider>(*dialog, "Azimuth"), nullptr);
    // The replaced parameter must not keep a second, numeric editor beside its slider, since both
    // would answer to one name.
    EXPECT_EQ(dialog->findChildren<QDoubleSpinBox*>().size(), 1) << "Gain's alone";
    const PluginConfigResult expected = {
        {"Gain", ParamValue(1.0)},
        {"Azimuth", ParamValue(std::int64_t{90})},
        {"Steer", ParamValue(std::int64_t{90})},
    };
    EXPECT_EQ(dialog->result_config(), expected);
}

// ---- the paste row ----

struct PasteCase {
    // One pasted text and the two angles it should give, azimuth first. Without angles both boxes
    // have to keep their stored values.
    const char* name;
    const char* text;
    std::optional<std::pair<double, double>> angles;  // none: nothing changes
};

TEST_F(PluginConfigDialogTest, APastedDirectionFillsAzimuthAndElevation) {
    // Azimuth is atan2(x, z) and elevation atan2(y, hypot(x, z)), in degrees. So (1, 1, 0) gives
    // atan2(1, 0) = 90 and atan2(1, 1) = 45. (0.1234, -0.05, 0.991) gives 7.098 and -2.866, shown
    // as 7.1 and -2.9. Fewer than three numbers, a word or nan change nothing.
    const std::vector<PasteCase> table = {
        {"straight ahead", "(0.0, 0.0, 1.0)", std::pair(0.0, 0.0)},
        {"right and up", "(1.0, 1.0, 0.0)", std::pair(90.0, 45.0)},
        {"in brackets", "[1.0, 1.0, 0.0]", std::pair(90.0, 45.0)},
        {"bare", "1.0, 1.0, 0.0", std::pair(90.0, 45.0)},
        {"blank-separated", "1.0 1.0 0.0", std::pair(90.0, 45.0)},
        {"rounded to the boxes' decimal", "(0.1234, -0.0500, 0.9910)", std::pair(7.1, -2.9)},
        {"two numbers", "(1.0, 1.0)", std::nullopt},
        {"a word", "(1.0, up, 0.0)", std::nullopt},
        {"not a number", "(nan, 0, 1)", std::nullopt},
        {"half typed", "(1.0, 1.", std::nullopt},
    };
    for (const PasteCase& row : table) {
        SCOPED_TRACE(row.name);
        // The stored angles have one decimal, so they pass through the boxes unchanged and can be
        // compared when a paste is refused.
        const auto dialog = dialog_for({azimuth(), elevation()}, {{"Azimuth", 12.3}, {"Elevation", -7.5}});
        auto* paste = paste_field(*dialog);
        ASSERT_NE(paste, nullptr);
        EXPECT_EQ(paste->placeholderText(), "Paste (x, y, z) from the DoA window");
        // Setting the text is enough to fill the boxes; no Enter key is sent. The field thus also
        // has to cope with text that is only half typed.
        paste->setText(QString::fromUtf8(row.text));
        const auto [az, el] = row.angles.value_or(std::pair(12.3, -7.5));
        EXPECT_DOUBLE_EQ(editor_of<QDoubleSpinBox>(*dialog, "Azimuth")->value(), az);
        EXPECT_DOUBLE_EQ(editor_of<QDoubleSpinBox>(*dialog, "Elevation")->value(), el);
        EXPECT_EQ(paste->text().toStdString(), row.text) << "the field keeps its text";
        // A refused text must not count as an edit either, so the reported value is still the
        // stored one.
        EXPECT_EQ(reported(*dialog, "Azimuth").value, ParamValue(row.angles ? az : 12.3));
    }
}

TEST_F(PluginConfigDialogTest, APasteIsClampedRoundedForWholeDegreesAndSparesLockedEditors) {
    {
        SCOPED_TRACE("an azimuth of -90 into a 0 to 360 box");
        const auto dialog = dialog_for({azimuth(0.0, 360.0), elevation()}, {{"Azimuth", 30.0}});
        paste_field(*dialog)->setText("(-1, 0, 0)");
        // The angle is clamped to the box's range and not wrapped round: -90 becomes 0, not 270.
        EXPECT_EQ(editor_of<QDoubleSpinBox>(*dialog, "Azimuth")->value(), 0.0);
    }
    {
        SCOPED_TRACE("an integer box takes the nearest degree");
        // Elevation atan2(0.5, hypot(1, 1)) = 19.47 degrees, azimuth 45.
        const auto dialog = dialog_for({azimuth(), number("Elevation", "int", -90, 90, 0)});
        paste_field(*dialog)->setText("(1, 0.5, 1)");
        EXPECT_DOUBLE_EQ(editor_of<QDoubleSpinBox>(*dialog, "Azimuth")->value(), 45.0);
        EXPECT_EQ(editor_of<QSpinBox>(*dialog, "Elevation")->value(), 19);
        paste_field(*dialog)->setText("(1, -0.72, 1)");  // -26.98 degrees
        // Cutting the fraction off would give -26, so this case tells rounding from truncation,
        // which the 19.47 above cannot.
        EXPECT_EQ(editor_of<QSpinBox>(*dialog, "Elevation")->value(), -27);
    }
    for (const bool dev_mode : {false, true}) {
        SCOPED_TRACE(dev_mode ? "a locked Elevation in development mode" : "a locked Elevation");
        const auto dialog =
            dialog_for({azimuth(), read_only(elevation())}, {{"Elevation", -7.5}}, {.dev_mode = dev_mode});
        paste_field(*dialog)->setText("(1.0, 1.0, 0.0)");
        // A locked partner does not block the paste: Azimuth is filled while Elevation keeps -7.5.
        // In development mode the lock is lifted and both are filled.
        EXPECT_EQ(editor_of<QDoubleSpinBox>(*dialog, "Azimuth")->value(), 90.0);
        EXPECT_EQ(editor_of<QDoubleSpinBox>(*dialog, "Elevation")->value(), dev_mode ? 45.0 : -7.5);
    }
}

TEST_F(PluginConfigDialogTest, APasteFillsASliderRegisteredUnderADirectionName) {
    // Elevation as an angle row keeps Azimuth a parameter, so the paste row stands and fills the slider.
    const auto dialog =
        dialog_for({azimuth(), elevation()}, {}, {.angle_params = {{"Elevation", QStringLiteral("Tilt"), -90, 90, 0}}});
    paste_field(*dialog)->setText("(1, 0.5, 1)");
    // The 19.47 degrees are rounded for the slider as for an integer box, and the readout follows
    // as it does when the slider is dragged.
    EXPECT_EQ(editor_of<QSlider>(*dialog, "Elevation")->value(), 19);
    EXPECT_EQ(dialog->findChild<QSlider*>()->parentWidget()->findChild<QLabel*>()->text(), "19" + DEG);
}

// ---- texts and pixels ----

TEST_F(PluginConfigDialogTest, TextsGoThroughTheTranslation) {
    // Texts are taken while a dialog is built, so all three dialogs are made while this translator
    // is installed.
    MarkingTranslator translator("PluginConfigDialog");
    QCoreApplication::installTranslator(&translator);
    const auto rows = dialog_for({azimuth(), elevation(), number("Label", "string", 0, 0, 0)});
    const auto empty = dialog_for({});
    const PluginConfigDialog bare(nullptr);
    // Translators belong to the whole application; this one is removed before the checks, so that
    // it does not reach other tests.
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(rows->windowTitle(), MarkingTranslator::mark("Configure Beam - 1.2"));
    EXPECT_EQ(bare.windowTitle(), MarkingTranslator::mark("Track Settings"));
    // Parameter names come from the plug-in's records and stay as they are, whereas the dialog's
    // own texts carry the mark.
    EXPECT_EQ(rows_of(*rows), (std::vector<std::string>{MarkingTranslator::mark("Sample Rate:").toStdString(),
                                                        MarkingTranslator::mark("Paste Direction").toStdString(),
                                                        "Azimuth", "Elevation", "Label"}));
    EXPECT_EQ(restore_button(*rows)->text(), MarkingTranslator::mark("Restore Defaults"));
    EXPECT_EQ(paste_field(*rows)->placeholderText(), MarkingTranslator::mark("Paste (x, y, z) from the DoA window"));
    EXPECT_EQ(qobject_cast<QLabel*>(rows->editor("Label"))->text(), MarkingTranslator::mark("(unsupported)"));
    EXPECT_EQ(rows_of(*empty).back(),
              "span:" + MarkingTranslator::mark("This plugin exposes no configurable parameters.").toStdString());
}

// In French the whole dialog reads French: its own rows and buttons, and Qt's standard Save and
// Cancel, which come from Qt's catalogue of the language.
TEST_F(PluginConfigDialogTest, InFrenchEveryTextOfTheDialogIsFrenchQtsButtonsToo) {
    QCoreApplication& app = *QCoreApplication::instance();
    // Without the French catalogue the comparisons below would mean nothing, so the test stops
    // here.
    ASSERT_TRUE(foundation::install_translator(app, "fr"));
    const auto dialog = dialog_for({azimuth(), elevation(), real("Gain", 0.0, 10.0, 1.0)});
    // The language is switched back as soon as the dialog is built, so a failing check cannot
    // leave the application in French. The texts compared below are those taken at construction.
    foundation::install_translator(app, "en");
    EXPECT_EQ(rows_of(*dialog), (std::vector<std::string>{"Fréquence d’échantillonnage :", "Coller la direction",
                                                          "Azimuth", "Elevation", "Gain"}));
    const auto* buttons = dialog->findChild<QDialogButtonBox*>();
    EXPECT_EQ(buttons->button(QDialogButtonBox::Save)->text(), "Enregistrer");
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), "Annuler");
    EXPECT_EQ(restore_button(*dialog)->text(), QString::fromUtf8("Rétablir les valeurs par défaut"));
}

// Pixels darker than the form's text would be when disabled.
bool dark(QColor c) { return c.lightness() < 110; }

TEST_F(PluginConfigDialogTest, ShownRowsPaintTheirLabelsEditorsAndReadout) {
    const std::string markup = "<b>Gain</b>";
    // "Locked" and "Open" have the same range and the same value, so the darkness of their digits
    // differs by the enabled state alone.
    const auto dialog = dialog_for({real(markup), read_only(real("Locked", 0.0, 10.0, 5.0)),
                                    real("Open", 0.0, 10.0, 5.0), hidden(real("Secret")), blob("Output EQ", 2)},
                                   {{"Output EQ", three_stages()}},
                                   {.angle_params = {{"Steer", QStringLiteral("Steer angle"), 0, 359, 0}}});
    dialog->resize(460, dialog->sizeHint().height());
    dialog->show();
    // Positions and pixels are meaningful once the window is laid out and exposed, so nothing is
    // measured before this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    const QImage shot = grab_png(*dialog, "track_settings_dialog_rows");
    // Maps a widget's rectangle into the dialog's coordinates, which are those of the screenshot.
    // This works at any depth of nesting.
    const auto area = [&](QWidget* widget) { return QRect(widget->mapTo(dialog.get(), QPoint(0, 0)), widget->size()); };

    // A parameter name is plain text: the markup shows as written, as wide as a plain label draws it.
    auto* label = qobject_cast<QLabel*>(dialog->form()->labelForField(dialog->editor(markup)));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    QLabel plain(QString::fromStdString(markup));
    plain.setTextFormat(Qt::PlainText);
    // A label that read the tags as rich text would draw only "Gain" and be narrower than this
    // one.
    EXPECT_EQ(label->sizeHint(), plain.sizeHint());
    EXPECT_GT(count_pixels(shot, dark, area(label)), 0);

    // A locked editor greys its value; the same value in an open one is drawn dark.
    EXPECT_GT(count_pixels(shot, dark, area(dialog->editor("Open")).adjusted(3, 3, -20, -3)), 10);
    EXPECT_EQ(count_pixels(shot, dark, area(dialog->editor("Locked")).adjusted(3, 3, -20, -3)), 0);

    // The readout's digits keep their right edge as the value grows.
    auto* slider = editor_of<QSlider>(*dialog, "Steer");
    auto* readout = slider->parentWidget()->findChild<QLabel*>();
    // Finds the rectangle around the readout's dark pixels by uniting one-pixel rectangles. An
    // empty QRect united with another gives the other, so the box needs no special start and stays
    // empty if nothing is dark.
    const auto ink = [&](const char* name) {
        const QImage image = grab_png(*readout, name);
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (dark(image.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRect zero = ink("track_settings_readout_0");
    slider->setValue(359);
    const QRect most = ink("track_settings_readout_359");
    ASSERT_FALSE(zero.isEmpty());
    // "359" has two digits more than "0", so the ink has to grow to the left by more than 5 px
    // while its right edge stays within 1 px. Left-aligned text would do the opposite.
    EXPECT_LT(most.left(), zero.left() - 5);
    EXPECT_NEAR(most.right(), zero.right(), 1);
    EXPECT_GE(readout->width(), 44);
}

TEST_F(PluginConfigDialogTest, TheNoticeAndThePasteHintShowWhole) {
    const auto empty = dialog_for({hidden(real("Secret"))});
    empty->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(empty.get()));
    // Row 0 is the sample rate, so the notice is row 1 and spans both columns.
    auto* notice = qobject_cast<QLabel*>(empty->form()->itemAt(1, QFormLayout::SpanningRole)->widget());
    ASSERT_NE(notice, nullptr);
    // The label must be at least as wide as its text in its own font, or the end of the notice
    // would be cut off.
    EXPECT_GE(notice->width(), notice->fontMetrics().horizontalAdvance(notice->text()));
    EXPECT_GT(count_pixels(grab_png(*notice, "track_settings_notice"), dark), 50);

    const auto pasting = dialog_for({azimuth(), elevation()});
    pasting->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pasting.get()));
    QLineEdit* paste = paste_field(*pasting);
    // Comparing widths alone leaves out the field's inner margins, so a little room is asked for
    // on top of the hint's width.
    EXPECT_GE(paste->width(), paste->fontMetrics().horizontalAdvance(paste->placeholderText()) + 6);
    // The hint's grey ink ends clear of the field's right frame.
    const QImage field = grab_png(*paste, "track_settings_paste_hint");
    // Holds the last column with ink; -1 stands for none and fails the check that the hint reaches
    // past the middle.
    int right = -1;
    // Goes through the columns from left to right and keeps the latest with a pixel darker than
    // 200. The last 4 columns and the 4 rows at the top and bottom are skipped, so that the frame
    // is not taken for text.
    for (int x = 0; x < field.width() - 4; ++x)
        if (count_pixels(
                field, [](QColor c) { return c.lightness() < 200; }, QRect(x, 4, 1, field.height() - 8)) > 0)
            right = x;
    EXPECT_GT(right, field.width() / 2) << "the hint is drawn";
    // Ink running right up to the edge of the scanned area would mean that the hint is cut off by
    // the frame.
    EXPECT_LT(right, field.width() - 6);
}

}  // namespace
}  // namespace tarkel::views
