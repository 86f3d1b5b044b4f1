#pragma once
#include "calibration/eq_design.h"  // Eq held by value
#include "kits/kit_interface.h"     // ParamValue taken by the constructor

#include <QtWidgets/QPushButton>  // base class

#include <functional>
#include <optional>

/// The row control of one EQ parameter (a blob of the BIQUADS sub-type) in the track settings:
/// a button reading "{summary} - Edit..." ("Off - Edit...", "3 stages, -2 dB - Edit...") that
/// opens EqDialog modally on a click, designed at the rate its rate source gives at that moment.
/// It holds the EQ as a calibration::Eq value, or none for no EQ (the kit's default); a stored
/// value of any other kind (coefficient bytes, a number) counts as none. Outside any namespace,
/// so that its texts keep the translation context "EqParamButton". GUI thread only.
class EqParamButton : public QPushButton {
    Q_OBJECT

public:
    /// Gives the pipeline rate, Hz, each time the editor opens; 0 (or an empty source) designs at
    /// 48000 Hz.
    using RateSource = std::function<int()>;

    /// `eq` is the track's stored value for the parameter, or none (a blob's default).
    EqParamButton(const std::optional<tarkel::kits::ParamValue>& eq, RateSource rate_of, QWidget* parent = nullptr);

    /// The EQ held: an Eq, or none for no EQ.
    [[nodiscard]] const std::optional<tarkel::calibration::Eq>& value() const { return eq_; }
    /// Holds `eq` as the constructor does and rewrites the text.
    void set_value(const std::optional<tarkel::kits::ParamValue>& eq);

    /// The fixed words of an EQ's summary in the interface's language, for this button and for a
    /// track's settings line.
    [[nodiscard]] static tarkel::calibration::EqSummaryWords summary_words();

private:
    void _refresh();
    /// Runs the editor modally; keeps its result only when it ends with Accepted.
    void _edit();

    std::optional<tarkel::calibration::Eq> eq_;
    RateSource rate_of_;
};
