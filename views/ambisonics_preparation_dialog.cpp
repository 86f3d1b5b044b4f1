#include "views/ambisonics_preparation_dialog.h"

#include "foundation/translated_text.h"
#include "views/progress_value.h"

#include <algorithm>
#include <cmath>

AmbisonicsPreparationDialog::AmbisonicsPreparationDialog(QWidget* parent, const std::string& name)
    : QProgressDialog(parent) {
    setWindowTitle(tr("Ambisonics"));
    preparing_text_ = tarkel::foundation::fill(tr("Preparing {name} for the Ambisonics window…"), {{"name", name}});
    setLabelText(preparing_text_);
    setCancelButtonText(tr("Cancel"));
    setRange(0, STEPS);
    setWindowModality(Qt::ApplicationModal);
    // The opener closes the dialog when the work ends; a full bar must not hide it first.
    setAutoReset(false);
    setAutoClose(false);
    setMinimumDuration(SHOW_AFTER_MS);
    // A value at the minimum restarts the show timer with the duration just set.
    setValue(0);
}

void AmbisonicsPreparationDialog::set_fraction(double fraction) {
    if (maximum() != STEPS) {
        setRange(0, STEPS);
        setLabelText(preparing_text_);
    }
    const double share = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    tarkel::views::set_progress_value(*this, static_cast<int>(std::lround(share * STEPS)));
}

void AmbisonicsPreparationDialog::show_reading_tables() {
    setLabelText(tr("Reading the calibration tables…"));
    // An empty range is the bar's busy form: the reader says nothing until it is done.
    setRange(0, 0);
}

void AmbisonicsPreparationDialog::reject() { emit canceled(); }
