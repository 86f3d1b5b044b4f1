// The recorder's capture and export: the worker that fills a take from the capture broker, and
// the take's export as a WAV file laid out the way the slot's kit reads a loaded recording.
#include "gui/devices_slice.h"
#include "gui/model/capture_worker.h"
#include "gui/model/loaded_file.h"
#include "gui/recorder_slice.h"
#include "gui/window_context.h"

#include <memory>
#include <utility>

namespace tarkel::gui {

// ---- capture ----

void RecorderSlice::_start_input_stream_worker(std::shared_ptr<LoadedFile> lf, int device_idx, int n_channels,
                                               int sample_rate) {
    CaptureSeams seams{.broker = devices_._input_broker,
                       .backend = ctx_.deps.audio_backend,
                       .queue = ctx_._result_q,
                       .sleep = ctx_.deps.sleep};
    ctx_.workers.start(
        "recorder-capture",
        [lf, device_idx, n_channels, sample_rate, seams = std::move(seams)](std::stop_token) {
            _input_stream_worker(lf, device_idx, n_channels, sample_rate, seams);
        },
        [lf] { lf->cancel.store(true, std::memory_order_release); });
}

}  // namespace tarkel::gui
