#pragma once
#include "gui/model/handed_down.h"
#include "gui/model/loaded_file.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui::testing {

/// Writes a record's fields as its load, its capture or the recorder would, for a test that
/// places a record's state without the worker or the take that makes it, and acts as the owner of
/// a part of a record (its key) for a test of that owner's method. The one place tests write a
/// record (the slices' tests reach it through SliceAccess).
struct RecordAccess {
    /// Every field of a record, writable.
    struct Fields {
        std::string& path;
        std::string& basename;
        std::string& key;
        int& n_channels;
        std::atomic<std::int64_t>& loaded_samples;
        std::atomic<bool>& loading;
        std::atomic<bool>& cancel;
        std::atomic<bool>& live;
        bool& capture_is_quonn;
        std::optional<std::vector<AudacitySection>>& sections;
        int& section_idx;
        std::optional<std::vector<std::string>>& channel_names;
        std::atomic<double>& capture_t0;
        std::optional<std::string>& echo_ref_path;
        std::optional<signal::AudioBuffer>& echo_ref_source;
        int& echo_ref_source_sr;
        std::atomic<std::shared_ptr<const signal::AudioBuffer>>& take_echo_ref;
        std::optional<std::string>& take_echo_ref_path;
        std::optional<signal::AudioBuffer>& echo_cal_played;
        std::atomic<EchoCalState>& echo_cal_state;
        std::atomic<EchoCalState>& echo_cal_next;
        std::atomic<std::int64_t>& echo_cal_trim;
        std::atomic<std::int64_t>& echo_cal_skip;
        std::atomic<std::int64_t>& echo_cal_epoch;
    };

    static Fields fields(LoadedFile& lf) {
        return {lf.path_,
                lf.basename_,
                lf.key_,
                lf.n_channels_,
                lf.loaded_samples_,
                lf.loading_,
                lf.cancel_,
                lf.live_,
                lf.capture_is_quonn_,
                lf.sections_,
                lf.section_idx_,
                lf.channel_names_,
                lf.capture_t0_,
                lf.echo_ref_path_,
                lf.echo_ref_source_,
                lf.echo_ref_source_sr_,
                lf.take_echo_ref_,
                lf.take_echo_ref_path_,
                lf.echo_cal_played_,
                lf.echo_cal_state_,
                lf.echo_cal_next_,
                lf.echo_cal_trim_,
                lf.echo_cal_skip_,
                lf.echo_cal_epoch_};
    }
    /// Replaces the buffer object, as a take's start or a trim does; holders of the old one keep it.
    static void set_audio(LoadedFile& lf, signal::AudioBuffer audio) { lf.set_audio(std::move(audio)); }
    /// Applies a waiting trim as the capture callback does, through its handle `captured`.
    static void apply_captured_trim(LoadedFile& lf, signal::AudioBuffer& captured) {
        lf.apply_echo_cal_trim_to(captured);
    }
    /// The key of `Owner`, to call its methods.
    template <class Owner>
    static OwnerKey<Owner> key() {
        return {};
    }
};

}  // namespace tarkel::gui::testing
