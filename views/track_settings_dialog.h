#pragma once
#include "kits/kit_interface.h"  // KitInterfacePtr, KitParam and ParamValue held by value

#include <QtCore/QString>
#include <QtWidgets/QDialog>  // base class

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QComboBox;
class QFormLayout;
class QSlider;

namespace tarkel::views {

/// One slider row the caller asks for in place of (or beside) the kit's parameters: the slider
/// sets the parameter `name`, in whole degrees from `min` to `max`, starting at `cur` (clamped).
struct AngleParam {
    std::string name{};
    QString label{};  ///< the row label, shown as given
    int min = 0;
    int max = 0;
    int cur = 0;
};

/// What a track settings dialog offers beside the interface and the track's values.
struct PluginConfigOptions {
    /// The pipeline rates the track may use, Hz, in display order; empty offers 48000 alone.
    std::vector<int> sample_rates{};
    /// The track's rate, Hz; none, or a rate not offered, selects the first.
    std::optional<int> current_rate{};
    std::vector<AngleParam> angle_params{};
    /// Parameters never shown, in development mode too.
    std::set<std::string, std::less<>> omit_params{};
    /// The development channel: hidden parameters show, with the DEV label, and every one is editable.
    bool dev_mode = false;
    /// The interface belongs to a loaded plug-in: the title names it with its version.
    bool show_version = true;
    /// The pane's mode label, which titles a built-in kit's dialog when show_version is false.
    std::optional<std::string> mode_name{};
};

/// The edited values in row order. None stands only for an EQ parameter left without an EQ, the
/// kit's default: the caller erases the track's stored value for it (a flat Eq is not the default).
using PluginConfigResult = std::vector<std::pair<std::string, std::optional<kits::ParamValue>>>;

}  // namespace tarkel::views

/// The modal settings of one track: its pipeline sample rate in the first row, then, when the
/// track's kit has an interface, one editor per tunable parameter, seeded from the track's values
/// (else the parameter's default) and grouped creation, static, dynamic in the interface's order.
/// Hidden parameters show only in development mode, under a DevParamLabel; non-writable ones are
/// disabled outside it. An angle row (slider and degree readout) stands in for a parameter of its
/// name, after all others; when both "Azimuth" and "Elevation" show, a paste row above Azimuth
/// fills them from a direction copied in the DoA window.
///
///     PluginConfigDialog dialog(iface, track_values, pane, {.sample_rates = {48000, 16000}, .current_rate = 16000});
///     if (dialog.exec() == QDialog::Accepted) apply(dialog.result_config(), dialog.selected_sample_rate());
///
/// A number or enum editor nobody has changed reports the very value it was given (after Restore
/// Defaults, the default itself), so Save rewrites nothing the editor cannot hold exactly (1e-5 at
/// 4 decimals, a uint above 2^31 - 1); a stored text that is no number shows the default and stays.
/// The dialog reads no settings and stores nothing; it is built for one use and read after it ends
/// with Accepted. Outside any namespace, so that its texts keep the translation context
/// "PluginConfigDialog". GUI thread only.
class PluginConfigDialog : public QDialog {
    Q_OBJECT

public:
    /// The range an integer editor holds (a 32-bit signed spin box): a wider declared range is clipped.
    static constexpr std::int64_t EDITOR_INT_MIN = -2147483648LL;
    static constexpr std::int64_t EDITOR_INT_MAX = 2147483647LL;
    /// The order of the parameter groups by `applied`; a parameter of any other group gets no row.
    static constexpr std::array<std::string_view, 3> SECTION_ORDER{"creation", "static", "dynamic"};
    /// The two float parameters of a direction (exact names): one decimal, steps of 1.0, "°"; the
    /// paste row fills them.
    static constexpr std::array<std::string_view, 2> DIRECTION_PARAMS{"Azimuth", "Elevation"};

    /// `plugin` the track's kit interface, or none for the sample rate alone; `config` the track's
    /// stored values by parameter name.
    explicit PluginConfigDialog(tarkel::kits::KitInterfacePtr plugin, const tarkel::kits::ParamConfig& config = {},
                                QWidget* parent = nullptr, tarkel::views::PluginConfigOptions options = {});
    ~PluginConfigDialog() override;

    /// The rate picked in the first row, Hz; 0 without one. The EQ editor asks it each time it opens.
    [[nodiscard]] int selected_sample_rate() const;
    /// One entry per registered editor that holds a value, in row order: a real for a float, an
    /// integer for an int, uint, enum or angle slider, the EQ or none for an EQ button. An
    /// "(unsupported)" row and an enum without options have no entry, nor has a parameter without
    /// a row: the caller keeps their stored values.
    [[nodiscard]] tarkel::views::PluginConfigResult result_config() const;
    /// The Restore Defaults button: every editor back to its parameter's default (no EQ, slider at
    /// 0), non-writable ones only in development mode; the sample rate stays.
    void _restore_defaults();

    // ---- the editor builders the constructor lays out; what they return has no parent ----

    /// The editor of one parameter showing `cur` (the stored value, else the default), by kind:
    /// a float's QDoubleSpinBox, an int's or uint's QSpinBox, an enum's QComboBox, an
    /// EqParamButton for a BIQUADS blob asking selected_sample_rate() at each click, else the
    /// label "(unsupported)". A value that is no number shows the default.
    [[nodiscard]] QWidget* _build_widget(const tarkel::kits::KitParam& p,
                                         const std::optional<tarkel::kits::ParamValue>& cur);
    /// A slider from `lo` to `hi` at `cur` (clamped) with its "N°" readout: (row, slider).
    [[nodiscard]] std::pair<QWidget*, QSlider*> _build_angle_row(int lo, int hi, int cur);

    // ---- the widgets, for the dialog's tests and pictures ----

    [[nodiscard]] QComboBox* sr_combo() const { return sr_combo_; }
    [[nodiscard]] QFormLayout* form() const { return form_; }
    /// The editor registered under a parameter name (an angle row's slider), or nullptr.
    [[nodiscard]] QWidget* editor(std::string_view name) const;

private:
    struct Entry {
        std::string name;
        tarkel::kits::KitParam record;
        QWidget* editor = nullptr;
        /// What the editor reports while nobody has changed it: the value it was given.
        std::optional<tarkel::kits::ParamValue> given;
    };

    void _add_direction_paste_row(QFormLayout& form);
    /// The paste row's handler: a text of three numbers sets the Azimuth and Elevation editors.
    void fill(const QString& text);
    /// Registers `editor` under the record's name (replacing an earlier one in place) and, for a
    /// number or enum editor, keeps `given` until the editor changes.
    void _register(const tarkel::kits::KitParam& record, QWidget* editor,
                   std::optional<tarkel::kits::ParamValue> given);
    [[nodiscard]] Entry* _entry(std::string_view name);

    tarkel::kits::KitInterfacePtr plugin_;
    bool dev_mode_ = false;
    QFormLayout* form_ = nullptr;
    QComboBox* sr_combo_ = nullptr;
    std::vector<Entry> widgets_;
};
