#pragma once
#include "calibration/eq_design.h"  // Eq held by value, MAX_STAGES
#include "plot/figure.h"            // Curve, DoubleArray

#include <QtWidgets/QDialog>  // base class

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QVBoxLayout;

namespace tarkel::views {
class PlotWidget;
}

/// The modal editor of one output EQ (a kit parameter of the BIQUADS blob sub-type): a master gain,
/// how many of the ten stages run, each stage's type, frequency, gain and Q, and the magnitude
/// response they give at the track's pipeline rate, redrawn on every edit: one dashed curve per
/// running stage alone and the solid curve of the whole EQ. Flat bypasses the EQ and keeps every
/// stage; Copy Coefficients puts the designed biquads on the clipboard as C source for firmware.
///
///     EqDialog dialog(stored_eq, pipeline_rate, button);
///     if (dialog.exec() == QDialog::Accepted) stored_eq = dialog.result_eq();  // none: flat
///
/// The caller's EQ is a value and never changes; the dialog reads and writes no settings. The
/// widgets clamp what they are given (a frequency above 0.49 × the rate shows and reads back as
/// that limit; a type no item carries as "peaking"). Outside any namespace, so that its texts keep
/// the translation context "EqDialog". GUI thread only.
class EqDialog : public QDialog {
    Q_OBJECT

public:
    /// How many frequencies the response curves are evaluated at, from 20 Hz to 0.49 × the rate.
    static constexpr std::size_t PLOT_POINTS = 600;
    /// The design rate, Hz, when none, zero or a negative one is given.
    static constexpr int FALLBACK_SAMPLE_RATE = 48000;

    /// The widgets of one stage, left to right.
    struct StageRow {
        QLabel* number = nullptr;
        QComboBox* kind = nullptr;  // type keys as item data
        QDoubleSpinBox* freq = nullptr;
        QDoubleSpinBox* gain = nullptr;
        QDoubleSpinBox* q = nullptr;
    };

    /// Shows `eq`, or a flat Eq() when none, designed at `sample_rate` Hz.
    EqDialog(std::optional<tarkel::calibration::Eq> eq, std::optional<int> sample_rate, QWidget* parent = nullptr);
    ~EqDialog() override;

    /// The EQ the widgets show, all ten stages; none when it is flat (no running stage, 0 dB
    /// master), which is the kit's default. Read after the dialog ends with Accepted.
    [[nodiscard]] std::optional<tarkel::calibration::Eq> result_eq() const;
    /// The rate, Hz, at which the EQ is designed, plotted and copied.
    [[nodiscard]] int sample_rate() const { return sr_; }

    // ---- the widgets and curves, for the dialog's tests and pictures ----

    [[nodiscard]] QDoubleSpinBox* master_spin() const { return master_spin_; }
    [[nodiscard]] QSpinBox* count_spin() const { return count_spin_; }
    [[nodiscard]] const std::array<StageRow, tarkel::calibration::MAX_STAGES>& rows() const { return rows_; }
    [[nodiscard]] tarkel::views::PlotWidget* plot() const { return plot_; }
    /// The PLOT_POINTS frequencies of every curve, Hz.
    [[nodiscard]] const std::vector<double>& freqs() const { return *freqs_; }
    /// The dashed curve of stage row `index` (empty while the row does not run).
    [[nodiscard]] const tarkel::plot::Curve& stage_curve(std::size_t index) const;
    /// The solid curve of the whole EQ, master gain included.
    [[nodiscard]] const tarkel::plot::Curve& total_curve() const;

private:
    void _build_form(QVBoxLayout& layout);
    void _build_stage_grid(QVBoxLayout& layout);
    void _build_plot(QVBoxLayout& layout);
    void _build_buttons(QVBoxLayout& layout);
    [[nodiscard]] tarkel::plot::Curve& curve(std::size_t item) const;

    /// Shows `eq` in the widgets quietly, then runs _edited() once.
    void _load(const tarkel::calibration::Eq& eq);
    /// The EQ the widgets show now.
    [[nodiscard]] tarkel::calibration::Eq _read() const;
    /// After any edit: reads the EQ back, enables the running rows and redraws.
    void _edited();
    void _set_flat();
    void _copy_coefficients();

    int sr_;
    tarkel::calibration::Eq eq_;
    bool loading_ = false;
    QDoubleSpinBox* master_spin_ = nullptr;
    QSpinBox* count_spin_ = nullptr;
    std::array<StageRow, tarkel::calibration::MAX_STAGES> rows_{};
    tarkel::views::PlotWidget* plot_ = nullptr;
    tarkel::plot::DoubleArray freqs_;                                          // shared by every curve's x
    std::array<std::size_t, tarkel::calibration::MAX_STAGES> stage_curves_{};  // item indices in the plot
    std::size_t total_curve_ = 0;
};
