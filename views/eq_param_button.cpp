/*
 * Keeps one optional EQ behind a button whose text sums it up. The constructor and set_value
 * narrow a stored value through eq_of, and a click runs the modal editor on a copy of the EQ. Each
 * change of eq_ is followed by _refresh, so text and value agree.
 */
#include "views/eq_param_button.h"

#include "foundation/translated_text.h"
#include "views/eq_dialog.h"
#include "views/slot_guard.h"

#include <QtCore/QPointer>

#include <utility>
#include <variant>

namespace {

std::optional<tarkel::calibration::Eq> eq_of(const std::optional<tarkel::kits::ParamValue>& value) {
    if (!value) return std::nullopt;
    // get_if gives null for another alternative, so other kinds become none without an exception.
    if (const auto* eq = std::get_if<tarkel::calibration::Eq>(&*value)) return *eq;
    return std::nullopt;
}

}  // namespace

EqParamButton::EqParamButton(const std::optional<tarkel::kits::ParamValue>& eq, RateSource rate_of, QWidget* parent)
    : QPushButton(parent), eq_(eq_of(eq)), rate_of_(std::move(rate_of)) {
    tarkel::views::connect_guarded(this, &QPushButton::clicked, this, [this] { _edit(); });
    _refresh();
}

void EqParamButton::set_value(const std::optional<tarkel::kits::ParamValue>& eq) {
    eq_ = eq_of(eq);
    _refresh();
}

tarkel::calibration::EqSummaryWords EqParamButton::summary_words() {
    return {.off = tr("Off").toStdString(),
            .one_stage = tr("1 stage").toStdString(),
            .stages = tr("{n} stages").toStdString(),
            .gain = tr("{gain} dB").toStdString()};
}

void EqParamButton::_refresh() {
    const tarkel::calibration::EqSummaryWords words = summary_words();
    const QString summary = QString::fromStdString(eq_ ? eq_->summary(words) : words.off);
    setText(tarkel::foundation::fill(tr("{summary} - Edit..."), {{"summary", summary}}));
}

void EqParamButton::_edit() {
    const int rate = rate_of_ ? rate_of_() : 0;
    // exec() runs a nested event loop in which this button, the dialog's parent, can be destroyed.
    // The QPointer then reads null, and eq_ must not be touched any more.
    const QPointer<EqDialog> dialog = new EqDialog(eq_, rate, this);
    const int result = dialog->exec();
    // Deleting the button while the editor runs deletes the editor with it: nothing is left to keep.
    if (!dialog) return;
    if (result == QDialog::Accepted) {
        eq_ = dialog->result_eq();
        _refresh();
    }
    // As a child, the dialog would otherwise live as long as the button, one more per click.
    delete dialog.data();
}
