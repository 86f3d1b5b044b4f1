#include "gui/recorder_slice.h"

#include "gui/devices_slice.h"
#include "gui/files_slice.h"
#include "gui/playback_slice.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"

namespace tarkel::gui {

RecorderSlice::RecorderSlice(WindowContext& ctx, FilesSlice& files, RenderSlice& render, PlaybackSlice& playback,
                             DevicesSlice& devices)
    : ctx_(ctx), files_(files), render_(render), playback_(playback), devices_(devices) {
    ctx_.upper._discard_doa_video_capture = [this] { _discard_doa_video_capture(); };
    ctx_.upper._stop_echo_ref_playback = [this] { _stop_echo_ref_playback(); };
    ctx_.upper._refresh_echo_ref_pane = [this] { _refresh_echo_ref_pane(); };
}

RecorderSlice::~RecorderSlice() {
    ctx_.upper._discard_doa_video_capture = nullptr;
    ctx_.upper._stop_echo_ref_playback = nullptr;
    ctx_.upper._refresh_echo_ref_pane = nullptr;
}

// Take video, the echo reference and its pane come with take recording; until then there is no
// video to discard, no reference playing and the echo pane stays hidden.
void RecorderSlice::_discard_doa_video_capture() {}
void RecorderSlice::_stop_echo_ref_playback() {}
void RecorderSlice::_refresh_echo_ref_pane() {}
// Recorder slots come with take recording; the button stays disabled until then.
void RecorderSlice::_on_add_recorder_clicked() {}

}  // namespace tarkel::gui
