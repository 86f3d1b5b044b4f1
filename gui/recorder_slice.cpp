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
    ctx_.upper._finalize_doa_video_capture = [this](const std::string& path) { _finalize_doa_video_capture(path); };
    ctx_.upper._on_echo_ref_load_clicked = [this](const std::string& path) { _on_echo_ref_load_clicked(path); };
    ctx_.upper._populate_aec_sample_menu = [this](const std::string& path) { _populate_aec_sample_menu(path); };
    ctx_.upper._on_echo_ref_clear_clicked = [this](const std::string& path) { _on_echo_ref_clear_clicked(path); };
    ctx_.upper._on_echo_ref_pane_clicked = [this](const std::string& path, double time_seconds) {
        _on_echo_ref_pane_clicked(path, time_seconds);
    };
    ctx_.upper._update_add_recorder_btn_state = [this] { _update_add_recorder_btn_state(); };
}

RecorderSlice::~RecorderSlice() {
    ctx_.upper._discard_doa_video_capture = nullptr;
    ctx_.upper._stop_echo_ref_playback = nullptr;
    ctx_.upper._refresh_echo_ref_pane = nullptr;
    ctx_.upper._finalize_doa_video_capture = nullptr;
    ctx_.upper._on_echo_ref_load_clicked = nullptr;
    ctx_.upper._populate_aec_sample_menu = nullptr;
    ctx_.upper._on_echo_ref_clear_clicked = nullptr;
    ctx_.upper._on_echo_ref_pane_clicked = nullptr;
    ctx_.upper._update_add_recorder_btn_state = nullptr;
}

// Take video, the echo reference and its pane come with take recording; until then there is no
// video to discard or close, no reference playing, the echo pane stays hidden and its requests do nothing.
void RecorderSlice::_discard_doa_video_capture() {}
void RecorderSlice::_stop_echo_ref_playback() {}
void RecorderSlice::_refresh_echo_ref_pane() {}
void RecorderSlice::_finalize_doa_video_capture(const std::string&) {}
void RecorderSlice::_on_echo_ref_load_clicked(const std::string&) {}
void RecorderSlice::_populate_aec_sample_menu(const std::string&) {}
void RecorderSlice::_on_echo_ref_clear_clicked(const std::string&) {}
void RecorderSlice::_on_echo_ref_pane_clicked(const std::string&, double) {}
// The Live Recording button comes with recorder slots; until then there is nothing to gate.
void RecorderSlice::_update_add_recorder_btn_state() {}

// TODO: take video writes its scratch files under takes/ of the data folder; until it does no run
// leaves any. Once it does, a finished take not yet exported when the window closed must survive
// this prune (named in the log at close and spared here), or its video is lost without a word.
void RecorderSlice::_prune_doa_take_scratch() {}
// Recorder slots come with take recording; the button stays disabled until then.
void RecorderSlice::_on_add_recorder_clicked() {}

}  // namespace tarkel::gui
