/*
 * Runs the offline direction-of-arrival pass over one audio and video pair, from the input checks
 * to the summary of what was written. The checked take becomes an engine spec and a gain; one or
 * two searches turn the audio into timelines, and these feed the values files, the scores and the
 * videos in that order. With two searches, each runs on its own thread, and both report into one
 * shared progress bar under a lock. The threads are joined before their results are read, and the
 * later stages run on the caller's thread. The main search is essential, while a failed ring
 * search is noted and the pass goes on without it.
 */
#include "doa_post/doa_postprocess.h"

#include "audio/sound_file.h"
#include "doa/doa_engine.h"
#include "doa/doa_take.h"
#include "doa_post/file_blocks.h"
#include "doa_post/recording_pair.h"
#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "foundation/thread_launcher.h"
#include "signal/invalid_argument.h"
#include "streaming/pellow.h"
#include "streaming/pellow_doa_light.h"

#include <algorithm>
#include <exception>

namespace tarkel::doa_post {
namespace fs = std::filesystem;

namespace {

// Joins the bare file names with ", " for an error message; the separator is added only once
// something stands in the result, so one file gives just its name and an empty list gives an empty
// string.
std::string written_names(const std::vector<fs::path>& written) {
    std::string names;
    for (const fs::path& file : written) names += (names.empty() ? "" : ", ") + file.filename().string();
    return names;
}

}  // namespace

// The base class is initialised before the members, so the message is put together while the
// parameters still hold their values; the moves that empty them come after it.
VideoNotWrittenError::VideoNotWrittenError(std::vector<fs::path> written, fs::path video, std::string reason,
                                           bool refused)
    : Error("Wrote " + written_names(written) + ", but not " + video.filename().string() + ": " + reason),
      written_(std::move(written)),
      video_(std::move(video)),
      reason_(std::move(reason)),
      refused_(refused) {}

// The key is compared exactly, so an unknown or differently cased one is not refused here but gets
// the standard stream.
std::unique_ptr<streaming::PellowEstimator> make_pellow_estimator(std::string_view algorithm, bool three_d) {
    if (algorithm == "light") return std::make_unique<streaming::PellowDoaLightStream>();
    return std::make_unique<streaming::PellowDoaStream>(three_d);
}

// Both totals are seeded before any search reports, so the bar has its full length from the start:
// with 1000 hops and two passes, a first report of 100 shows 100 of 2000, not 100 of 1000. The
// control is kept by reference and must outlive this object.
AnalyzeProgress::AnalyzeProgress(const foundation::JobControl& control, std::int64_t n_hops, int n_passes)
    : control_(control) {
    // A recording shorter than one hop gives 0 here; the floor of 1 keeps the total from being
    // zero.
    const std::int64_t hops = std::max<std::int64_t>(1, n_hops);
    totals_[0] = hops;
    totals_[1] = n_passes == 2 ? hops : 0;
}

// The returned control's sink holds a pointer to this object, so the object must outlive the
// search that reports through it. The index goes unchecked into arrays of two.
foundation::JobControl AnalyzeProgress::stage(int i, std::stop_token stop) {
    return control_.part(std::move(stop), [this, i](std::string_view, std::int64_t d, std::int64_t t) {
        // The lock is held through the report as well as the sums, so two searches cannot deliver
        // their totals out of order. A sink that reported back into a stage of this object would
        // block on the same lock.
        const std::lock_guard hold(lock_);
        done_[i] = d;
        // The search's own total replaces the seeded one, again kept at 1 or more.
        totals_[i] = std::max<std::int64_t>(1, t);
        control_.progress("analyze", done_[0] + done_[1], totals_[0] + totals_[1]);
    });
}

doa::EngineSpec _grid_spec(const doa::EngineSpec& spec, std::string_view grid) {
    if (spec.search_grid == grid) return spec;
    doa::EngineSpec variant = spec;
    variant.search_grid = std::string(grid);
    // A number of points chosen for the other grid does not fit this one, so it is dropped. A spec
    // already on the wanted grid returns above and keeps its number.
    variant.grid_points.reset();
    return variant;
}

// Counts updates, not tracks: an update with two sounding tracks adds one, and an update with no
// tracks adds nothing.
std::int64_t locked_update_count(const doa::DoaTimeline& timeline) {
    return std::count_if(timeline.begin(), timeline.end(), [](const doa::DoaTimelineEntry& update) {
        return std::any_of(update.tracks.begin(), update.tracks.end(),
                           [](const doa::DoaTrack& t) { return t.energy > 0.0f; });
    });
}

doa::DoaTimeline _fold_trim(doa::DoaTimeline timeline, const std::optional<doa::Matrix3>& trim_rot) {
    if (!trim_rot) return timeline;
    for (doa::DoaTimelineEntry& update : timeline)
        for (doa::DoaTrack& t : update.tracks) {
            // The turned direction is computed whole before any component is overwritten; writing
            // x first and then deriving y from it would mix old and new axes.
            const doa::Direction d = doa::trimmed_direction(t.x, t.y, t.z, trim_rot);
            t.x = static_cast<float>(d.x);
            t.y = static_cast<float>(d.y);
            t.z = static_cast<float>(d.z);
        }
    return timeline;
}

// The sink keeps the caller's control by reference, so the returned control must not outlive it.
foundation::JobControl _render_stage(const foundation::JobControl& control, int half, int n_videos) {
    return control.part(control.stop_token(),
                        [&control, half, n_videos](std::string_view, std::int64_t d, std::int64_t t) {
                            // With two videos of 900 frames each, frame 300 of the second one
                            // (half 1) reports 1 x 900 + 300 = 1200 of 1800. The bar runs evenly
                            // only if both videos report the same total.
                            control.progress("render", half * t + d, n_videos * t);
                        });
}

namespace {

std::string name_of(const fs::path& path) { return path.filename().string(); }

std::string general(double value) { return foundation::format_g(value, 6); }

std::vector<std::int64_t> wide(const std::vector<int>& values) { return {values.begin(), values.end()}; }

// What the ring search leaves for the caller's thread: a timeline, or the text of its failure.
// Both stay empty when no ring search runs beside the main one.
struct RingResult {
    std::optional<doa::DoaTimeline> timeline;
    std::string error;
};

/// The settings of the main values file, in their fixed order, the note merged, "search_grid" last.
SettingsBlock run_settings(const doa::DoaTake& take, const doa::EngineSpec& spec, double gain,
                           const ApplyDoaOptions& options, bool only_1d) {
    SettingsBlock settings;
    settings.set("kit", take.kit.empty() ? std::string("(unrecorded)") : take.kit);
    settings.set("abi_group", take.doa_group.empty() ? std::string("(unrecorded)") : take.doa_group);
    settings.set("array", spec.array);
    settings.set("rnnoise_model", spec.model);
    // A described array has no single pair of spacings, so the number of mics is written in their
    // place.
    if (spec.is_generic()) {
        settings.set("mic_spacing_mm", std::to_string(spec.mics ? spec.mics->size() : 0) +
                                           " mics as described (geometry in the sidecar)");
        settings.set("cardioid_columns", SettingValue(wide(spec.mic_columns.value_or(std::vector<int>{}))));
    } else {
        // Each axis falls back by itself, and 0 counts as unset: a horizontal spacing of 0 with a
        // vertical one of 30 gives the array's default horizontally and 30 vertically.
        const auto [h_default, v_default] = doa::array_default_spacing(spec.array);
        const double h = spec.h_mm && *spec.h_mm != 0.0 ? *spec.h_mm : h_default;
        const double v = spec.v_mm && *spec.v_mm != 0.0 ? *spec.v_mm : v_default;
        settings.set("mic_spacing_mm", general(h) + " x " + general(v));
        if (spec.input_cols && !spec.input_cols->empty())
            settings.set("cardioid_columns", SettingValue(wide(*spec.input_cols)));
        else
            settings.set("cardioid_columns", "0-7 (8-channel W/Y feed)");
    }
    // This is the gain the searches ran with, after the caller's and the take's values were
    // considered, which may differ from the spec's own.
    settings.set("input_gain", general(gain));
    settings.set("vad", options.vad ? "on" : "off");
    settings.set("speakers", options.n_speakers);
    settings.set("hold_latency", spec.hold_latency_s > 0.0 ? general(spec.hold_latency_s) + " s" : std::string("off"));
    const doa::DirectionAngles trim = doa::trim_angles(options.trim_rot);
    settings.set("trim_deg", "azimuth " + foundation::format_fixed(trim.azimuth_deg, 2, true) + ", elevation " +
                                 foundation::format_fixed(trim.elevation_deg, 2, true));
    settings.set("calibration_measured_at",
                 std::to_string(options.calib_size.width) + "x" + std::to_string(options.calib_size.height));
    settings.set("frame_size", std::to_string(take.frame_size.width) + "x" + std::to_string(take.frame_size.height));
    settings.set("frame_timing", take.inferred ? "inferred (no sidecar)" : "measured");
    if (options.settings_note)
        for (const auto& [key, value] : options.settings_note->items()) settings.set(key, value);
    settings.set("search_grid", std::string(only_1d ? SEARCH_1D_NAME : SEARCH_2D_NAME));
    return settings;
}

}  // namespace

std::shared_ptr<const doa::DoaTake> take_of_pair(const fs::path& audio_path, const fs::path& video_path,
                                                 const TakeLoader& load) {
    std::shared_ptr<const doa::DoaTake> take = load ? load(audio_path) : nullptr;
    std::error_code unknown;
    // True when the loader would already have looked at this very video for want of a sidecar, so
    // inferring again would only repeat its work and its messages. The error code keeps the file
    // test from throwing.
    const bool inferred_already =
        video_path == doa::video_path_for(audio_path) && !fs::exists(doa::sidecar_path_for(audio_path), unknown);
    if (!take && !inferred_already) take = doa::infer_take(audio_path, video_path);
    return take;
}

// The checks on the pair, rate, take, channels and search argument all come before the first
// values file is written, so a refused run adds none. A stop is tested again between the later
// stages, and files finished by then remain.
std::optional<ApplyDoaSummary> apply_doa(const fs::path& path, const ApplyDoaOptions& options,
                                         const foundation::JobControl& control) {
    const auto [audio_path, video_path] = resolve_pair(path);
    const audio::SoundFileInfo info = audio::sound_file_info(audio_path);
    if (info.sample_rate != doa::SAMPLE_RATE)
        throw MissingPairError(name_of(audio_path) + " is " + std::to_string(info.sample_rate) +
                               " Hz; the direction-of-arrival (DoA) tracker runs at " +
                               std::to_string(doa::SAMPLE_RATE) + " Hz.");
    // The option has two layers: a set option holding null means the caller looked and found no
    // take, which ends in the error below, while an unset option makes the pass look for itself.
    const std::shared_ptr<const doa::DoaTake> take =
        options.take ? *options.take : take_of_pair(audio_path, video_path, [&info](const fs::path& audio) {
            return doa::load_take_with(audio, info);
        });
    if (!take) throw MissingPairError("Couldn't read the video " + name_of(video_path) + ".");

    doa::EngineSpec spec = doa::EngineSpec::for_take(take->engine_fields(), options.deps.camera_lookup);
    if (options.hold_latency_s) spec.hold_latency_s = doa::EngineSpec::clamp_hold(*options.hold_latency_s);
    if (info.channels < spec.min_channels())
        throw MissingPairError(name_of(audio_path) + " has " + std::to_string(info.channels) +
                               " channel(s); this recording's direction-of-arrival (DoA) tracker needs at least " +
                               std::to_string(spec.min_channels()) + ".");
    // The first gain that is not 0 wins, from caller to take, with the spec's as the last resort:
    // a caller's 0, a take's 2.5 and a spec's 1.0 give 2.5.
    double gain = spec.input_gain;
    if (options.input_gain && *options.input_gain != 0.0)
        gain = *options.input_gain;
    else if (take->doa_input_gain != 0.0)
        gain = take->doa_input_gain;

    const int sr = info.sample_rate;
    const std::int64_t audio_frames = info.frames;
    const bool one_search = options.search.has_value();
    // Opened here, so that an audio file the library cannot open fails before the search argument
    // is looked at and before any search starts.
    const doa::FrameBlocks main_audio = file_blocks(audio_path, audio_frames);
    // Two searches read at the same time, so the ring gets its own reader; a single search needs
    // none.
    const std::optional<doa::FrameBlocks> ring_audio =
        one_search ? std::nullopt : std::optional(file_blocks(audio_path, audio_frames));
    const doa::FrameBlocks soundtrack_audio = file_blocks(audio_path, audio_frames);
    if (options.search && *options.search != "2D" && *options.search != "1D")
        throw signal::InvalidArgument("search must be '2D', '1D' or None, not " + foundation::quoted(*options.search));
    const bool only_1d = options.search == "1D";
    const int n_passes = one_search ? 1 : 2;
    // The integer division leaves out a last, partial hop.
    AnalyzeProgress analyze(control, audio_frames / doa::HOP_SIZE, n_passes);

    // The searches stop on the caller's stop, or on a failure of the other search.
    std::stop_source abort;
    // If a stop was requested before this line, the callback runs at once and the searches start
    // out stopped. The stop source is declared first so that it outlives the callback.
    const std::stop_callback forward_stop(control.stop_token(), [&abort] { abort.request_stop(); });
    const doa::SweepOptions main_sweep{
        .gain = gain, .vad = options.vad, .spec = _grid_spec(spec, only_1d ? "ring" : "halfsphere")};
    // Stage 0 belongs to the main sweep whichever grid it covers, so a ring-only run reports here
    // too.
    const foundation::JobControl main_control = analyze.stage(0, abort.get_token());
    doa::DoaTimeline timeline;
    RingResult ring;
    if (n_passes == 1) {
        timeline = options.deps.track_timeline(main_audio, main_sweep, main_control);
    } else {
        // Carries the main search's exception to the caller's thread, where it is rethrown after
        // both workers have ended.
        std::exception_ptr main_error;
        {
            foundation::WorkerThread main_worker = foundation::start_thread("doa-search-0", [&] {
                try {
                    timeline = options.deps.track_timeline(main_audio, main_sweep, main_control);
                } catch (...) {
                    main_error = std::current_exception();
                    // Without the main timeline the pass fails, so the ring search is told to stop
                    // rather than run to its end.
                    abort.request_stop();
                }
            });
            foundation::WorkerThread ring_worker;
            try {
                ring_worker = foundation::start_thread("doa-search-1", [&] {
                    try {
                        ring.timeline = options.deps.track_timeline(
                            *ring_audio, {.gain = gain, .vad = options.vad, .spec = _grid_spec(spec, "ring")},
                            analyze.stage(1, abort.get_token()));
                    } catch (const std::exception& error) {
                        // A ring failure is kept as text and does not stop the main search. The ":
                        // " in the text means it is never empty, so an empty error reliably means
                        // no failure.
                        ring.timeline.reset();
                        ring.error = foundation::error_kind(error) + ": " + error.what();
                    }
                });
            } catch (...) {
                // The ring thread could not be started, so the main search is stopped first;
                // otherwise the join would wait for a whole sweep.
                abort.request_stop();
                throw;  // the main worker's guard joins it first
            }
            // Both results are written by the workers without a lock, so they may be read only
            // after these joins.
            main_worker.join();
            ring_worker.join();
        }
        // Tested before the stop below, so a real failure is reported even if the caller has also
        // asked for a stop.
        if (main_error) std::rethrow_exception(main_error);
    }
    if (!ring.error.empty()) foundation::write_err("[doa-post] 1D search skipped: " + ring.error + "\n");
    // A sweep cut short is never written: the pass ends here with nothing new on disk.
    if (control.stop_requested()) return std::nullopt;

    const std::int64_t locked = locked_update_count(timeline);
    timeline = _fold_trim(std::move(timeline), options.trim_rot);
    if (ring.timeline) ring.timeline = _fold_trim(std::move(*ring.timeline), options.trim_rot);

    const SettingsBlock settings = run_settings(*take, spec, gain, options, only_1d);
    // A ring-only run writes its main values under the same name that the second search uses in a
    // full run; its summary then lists the file as the main values, with no separate ring file.
    const fs::path values_out = only_1d ? az_values_path_for(audio_path) : values_path_for(audio_path);
    const std::string source = name_of(audio_path);
    const auto rows =
        write_doa_values(values_out, timeline, {.sample_rate = sr, .source_name = source, .settings = settings});
    std::optional<fs::path> az_values_out;
    if (ring.timeline) {
        // A copy, because the main settings name the other grid; the remaining settings are shared
        // by both files.
        SettingsBlock az_settings = settings;
        az_settings.set("search_grid", std::string(SEARCH_1D_NAME));
        az_values_out = az_values_path_for(audio_path);
        (void)write_doa_values(*az_values_out, *ring.timeline,
                               {.sample_rate = sr, .source_name = source, .settings = az_settings});
    }

    const fs::path labels_in = doa::labels_path_for(audio_path);
    // The cast keeps fractions of a second: 72000 frames at 48000 Hz give 1.5, where integer
    // division would give 1.
    const std::vector<doa::Label> labels = doa::parse_labels(labels_in, static_cast<double>(audio_frames) / sr);
    doa::DoaScoreResult scored;
    doa::DoaScoreResult az_scored;
    if (!labels.empty()) {
        if (control.stop_requested()) return std::nullopt;
        // The ring is scored first because the main score takes its result as an input.
        if (ring.timeline)
            az_scored = options.deps.score(audio_path, *ring.timeline, sr, doa::HOP_SIZE,
                                           {.labels = labels, .write_png = false, .azimuth_only = true});
        scored = options.deps.score(audio_path, timeline, sr, doa::HOP_SIZE,
                                    {.labels = labels,
                                     .write_png = options.renderer != nullptr,
                                     .ring = az_scored.empty() ? nullptr : &az_scored,
                                     .azimuth_only = only_1d,
                                     .renderer = options.renderer});
    }
    std::error_code no_file;
    const bool labels_exist = fs::exists(labels_in, no_file);
    // A label file that exists but yields no labels is passed on in the summary, so it can be told
    // apart from having no label file.
    const std::optional<fs::path> unreadable = labels.empty() && labels_exist ? std::optional(labels_in) : std::nullopt;

    const BeamChoice beam = options.deps.beam_for_kit(take->doa_group.empty() ? take->kit : take->doa_group);
    std::optional<Soundtrack> soundtrack =
        options.deps.soundtrack(soundtrack_audio, sr, {.beam_name = beam.beam_name, .group_name = beam.group_name});

    // A stop seen by the renderer abandons the video it cut short; a failure leaves what is on
    // disk so far, which its error names.
    std::vector<fs::path> written{values_out};
    if (az_values_out) written.push_back(*az_values_out);
    if (!scored.score_out.empty()) written.push_back(scored.score_out);
    const int n_videos = ring.timeline ? 2 : 1;
    // Reads the list of written files when an error is raised, not when the lambda is made, so a
    // failure of the second video also names the first.
    auto render = [&](const doa::DoaTimeline& tl, const fs::path& out, int half) {
        RenderOptions render_options{
            .mtx = options.mtx,
            .dist = options.dist,
            .calib_size = options.calib_size,
            .n_speakers = options.n_speakers,
            .labels = labels,
            .abandon_on_cancel = true,
        };
        if (soundtrack) {
            render_options.soundtrack = soundtrack->samples();
            // Read once per video, in order: an hour's 691 MB need not stay resident behind it.
            render_options.soundtrack_written = [&track = *soundtrack](std::size_t end) { track.let_go_before(end); };
        }
        try {
            // The handlers go from special to general: a cancellation passes through unchanged, a
            // refused take is marked as refused, and other standard exceptions count as failures.
            return options.deps.render(*take, tl, out, render_options, _render_stage(control, half, n_videos));
        } catch (const Cancelled&) {
            throw;
        } catch (const MissingPairError& refused) {
            throw VideoNotWrittenError(written, out, foundation::error_line(refused), true);
        } catch (const std::exception& failed) {
            throw VideoNotWrittenError(written, out, foundation::error_line(failed), false);
        }
    };
    const fs::path video_out = only_1d ? az_video_path_for(audio_path) : video_path_for(audio_path);
    const RenderedVideo main_video = render(timeline, video_out, 0);
    if (control.stop_requested()) return std::nullopt;
    // Added only after the stop test, so the list never names a video that was cut short.
    written.push_back(video_out);
    std::optional<fs::path> az_video_out;
    if (ring.timeline) {
        az_video_out = az_video_path_for(audio_path);
        (void)render(*ring.timeline, *az_video_out, 1);
        if (control.stop_requested()) return std::nullopt;
    }
    // The frame counts come from the main video; those of the ring video are not reported.
    const std::int64_t frames = main_video.frames;

    foundation::write_err("[doa-post] " + source + ": " + std::to_string(timeline.size()) + " updates (" +
                          std::to_string(locked) + " locked), " + std::to_string(rows) + " rows -> " +
                          name_of(values_out) + ", " + std::to_string(frames) + " frames -> " + name_of(video_out) +
                          (az_video_out ? " + " + name_of(*az_video_out) : std::string()) + "\n");
    ApplyDoaSummary summary;
    summary.audio = audio_path;
    summary.video_in = video_path;
    summary.search = options.search;
    summary.values_out = values_out;
    summary.az_values_out = az_values_out;
    summary.az_score = std::move(az_scored);
    summary.az_error = ring.error;
    summary.video_out = video_out;
    summary.az_video_out = az_video_out;
    summary.updates = static_cast<std::int64_t>(timeline.size());
    summary.locked = locked;
    summary.rows = rows;
    summary.frames = frames;
    summary.undecoded_frames = main_video.undecoded;
    summary.video_frames = main_video.video_frames;
    summary.inferred_timing = take->inferred;
    summary.sidecar_set_aside = take->sidecar_set_aside;
    summary.has_soundtrack = soundtrack && !soundtrack->samples().empty();
    summary.duration_s = static_cast<double>(audio_frames) / sr;
    // The path is copied out before the next line moves the score away.
    if (!scored.score_out.empty()) summary.score_out = scored.score_out;
    summary.score = std::move(scored);
    summary.unreadable_labels = unreadable;
    summary.length_note = audio::length_note(audio_path, info);
    return summary;
}

}  // namespace tarkel::doa_post
