#pragma once
#include <QtCore/QString>

// The red status line of a live DoA window whose capture stream has failed, in one wording for
// both: the camera window when the broker refuses its subscribe, the sphere window while its
// stream delivers nothing.
//
//     status->setText(mic_stream_failed_text(reason, true));
//
// GUI thread, like every translation lookup.
namespace tarkel::views {

/// "Mic stream failed: {err}" with `error` in it, and " — waiting for the device to come back…"
/// after it while the window waits for the device.
[[nodiscard]] QString mic_stream_failed_text(const QString& error, bool waiting);

}  // namespace tarkel::views
