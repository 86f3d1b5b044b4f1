#include "calibration/eq_design.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/dev_param_label.h"
#include "views/eq_dialog.h"
#include "views/eq_param_button.h"
#include "views/tests/qt_test_support.h"

#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <chrono>
#include <utility>
#include <vector>

namespace tarkel::tools {
namespace {

using calibration::Eq;
using calibration::Stage;

// A bass shelf, a presence cut and a low-pass (its gain box disabled), under a -2 dB master.
Eq three_stages() {
    std::vector<Stage> stages = calibration::DEFAULT_STAGES();
    stages[0] = Stage("lowshelf", 120.0, 4.5, 0.7);
    stages[1] = Stage("peaking", 2500.0, -6.0, 1.4);
    stages[2] = Stage("lowpass", 12000.0, 0.0, 0.707);
    return Eq(std::move(stages), 3, -2.0);
}

// The widget shown at its own size once its layout and paint have settled.
QImage shown(QWidget& widget) {
    widget.adjustSize();
    widget.show();
    views::testing::pump_for(std::chrono::milliseconds(50));
    return widget.grab().toImage();
}

QImage editor(std::optional<Eq> eq, int rate) {
    EqDialog dialog(std::move(eq), rate);
    return shown(dialog);
}

// Track-settings rows: a plain label, a development-only parameter's label with its chip, and an
// EQ parameter's button, each beside its editor.
QImage setting_rows() {
    QWidget host;
    auto* form = new QFormLayout(&host);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto spin = [](double value) {
        auto* box = new QDoubleSpinBox;
        box->setDecimals(4);
        box->setValue(value);
        return box;
    };
    form->addRow(new QLabel(QStringLiteral("Gain")), spin(1.0));
    form->addRow(new views::DevParamLabel(QStringLiteral("Beam Width")), spin(0.35));
    form->addRow(new QLabel(QStringLiteral("Output EQ")), new EqParamButton(three_stages(), [] { return 48000; }));
    form->addRow(new views::DevParamLabel(QStringLiteral("Debug EQ")), new EqParamButton(std::nullopt, {}));
    host.resize(420, 10);
    return shown(host);
}

}  // namespace

std::vector<PictureScene> eq_scenes() {
    return {
        // The EQ editor at 48 kHz: three running stages (the low-pass's gain disabled), the rest
        // idle, the dashed stage curves under the total curve, ticks up to "20k".
        {"eq_editor", [] { return editor(three_stages(), 48000); }},
        // A track at 16 kHz with no EQ: flat, every row idle, ticks up to "5k", the top stages at 7840 Hz.
        {"eq_editor_16k_flat", [] { return editor(std::nullopt, 16000); }},
        // Track-settings rows with a DEV parameter label and the EQ button's texts.
        {"track_setting_rows", setting_rows},
    };
}

}  // namespace tarkel::tools
