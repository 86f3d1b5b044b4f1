#pragma once
#include <QtWidgets/QDialog>  // base class

#include <optional>
#include <string>
#include <tuple>
#include <vector>

class QSpinBox;
namespace tarkel::views {
class NoWheelComboBox;
}

/// The modal pre-flight dialog of a live recording: the input device, the hardware kit whose
/// channel count the take will have, and the maximum duration that caps the buffer allocated in
/// advance. It opens no device and checks nothing: the opener filters the devices and reads the
/// choices back after Start. Outside any namespace, so that tr() uses the context
/// "RecordingDialog". GUI thread only.
class RecordingDialog : public QDialog {
    Q_OBJECT
public:
    /// Seconds the duration box shows when the dialog opens.
    static constexpr int DEFAULT_MAX_SEC = 300;

    /// One offered input device: the index the opener opens it by, its name, its input channels.
    using InputDevice = std::tuple<int, std::string, int>;

    /// Lists the devices and kit ids in the order given; preselects `default_hardware` only when
    /// it equals a kit id exactly. 420 x 200, modal.
    RecordingDialog(const std::vector<InputDevice>& input_devices, const std::vector<std::string>& hardware_labels,
                    const std::optional<std::string>& default_hardware = std::nullopt, QWidget* parent = nullptr);

    /// The index of the current device entry; none while the list is empty.
    [[nodiscard]] std::optional<int> selected_device_index() const;
    /// The current device entry as shown, "name  (N ch)"; "" while the list is empty.
    [[nodiscard]] std::string selected_device_name() const;
    /// The current kit id; "" while the list is empty.
    [[nodiscard]] std::string selected_hardware_label() const;
    /// The duration box's value in seconds, 5 to 3600.
    [[nodiscard]] int max_duration_sec() const;

    tarkel::views::NoWheelComboBox* device_combo;
    tarkel::views::NoWheelComboBox* hw_combo;
    QSpinBox* dur_spin;
};
