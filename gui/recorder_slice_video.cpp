// RecorderSlice, this file's share: the camera take beside a recorded take: its video capture
// armed, finished or discarded with the take, the take writers' scratch folder and its prune, the
// unexported takes kept at the window's close, and a take's export.
#include "doa/doa_capture_window.h"
#include "doa/doa_take.h"
#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/placeholders.h"
#include "foundation/runtime_paths.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/launcher_windows.h"
#include "gui/model/doa_take_seam.h"
#include "gui/model/loaded_file.h"
#include "gui/panes_slice.h"
#include "gui/recorder_slice.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "views/slot_guard.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QWidget>

#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tarkel::gui {

namespace fs = std::filesystem;

namespace {

constexpr double BYTES_PER_MB = 1048576.0;

// The take writers' scratch folder, and the sub-folder where the window's close keeps the takes
// never exported (the start-up prune does not enter sub-folders).
fs::path scratch_dir() { return foundation::user_data_dir() / "takes"; }
// The name fits neither file pattern the prune deletes, and the prune skips directories, so what
// is moved here outlives the next start.
fs::path kept_dir() { return scratch_dir() / "unexported"; }

// Fills a pattern whose only placeholder is mb, with its own number format: 3145728 bytes through
// "{mb:.1f}" read 3.0.
std::string mb_text(std::string_view pattern, double bytes) {
    const std::array<foundation::Placeholder, 1> values{{{"mb", bytes / BYTES_PER_MB}}};
    return foundation::fill_placeholders(pattern, values);
}

// The DoA window open on a slot, when it is a camera window with a canvas.
struct SlotWindow {
    QWidget* widget = nullptr;
    doa::DoaCaptureWindow* doa = nullptr;
    doa::DoaCaptureCanvas* canvas = nullptr;
};

// Each step depends on the one before, so a set canvas implies that widget and doa are set too.
// Callers test the canvas alone and then use the other two without a check.
SlotWindow slot_window(const LauncherWindows* windows, const std::string& path) {
    SlotWindow found;
    if (!windows) return found;
    found.widget = windows->_doa_window_for(path);
    // The cast gives null for a null widget as well as for a window of another type, so both cases
    // end without a canvas.
    found.doa = dynamic_cast<doa::DoaCaptureWindow*>(found.widget);
    if (found.doa) found.canvas = found.doa->canvas();
    return found;
}

// Hands the slot's running writer over to the caller and drops the map entry in one step, so an
// exception later in the caller leaves no stale entry behind. Null means that no capture was
// registered for the slot.
std::shared_ptr<doa::DoaTakeWriter> take_writer(std::map<std::string, std::shared_ptr<doa::DoaTakeWriter>>& writers,
                                                const std::string& path) {
    const auto it = writers.find(path);
    if (it == writers.end()) return nullptr;
    std::shared_ptr<doa::DoaTakeWriter> writer = std::move(it->second);
    writers.erase(it);
    return writer;
}

bool is_scratch_file_name(const fs::path& entry) {
    // The extension is lowered before the comparison, so it matches only while VIDEO_SUFFIX is
    // itself lower case and starts with its dot. The sidecar is matched on the whole file name,
    // because extension() would return only the part from the last dot.
    return foundation::ascii_lower(entry.extension().string()) == doa::VIDEO_SUFFIX ||
           entry.filename().string().ends_with(doa::SIDECAR_SUFFIX);
}

// A stem for a kept take that names no file already kept.
std::string free_kept_stem(const fs::path& folder, const std::string& stem) {
    // Video and sidecar must share a stem, so a name is free only when neither file exists. With
    // "Take" and "Take (2)" in use by either kind of file, the result is "Take (3)".
    for (int n = 1;; ++n) {
        const std::string candidate = n == 1 ? stem : stem + " (" + std::to_string(n) + ")";
        std::error_code ignored;
        if (!fs::exists(folder / (candidate + std::string(doa::VIDEO_SUFFIX)), ignored) &&
            !fs::exists(folder / (candidate + std::string(doa::SIDECAR_SUFFIX)), ignored))
            return candidate;
    }
}

}  // namespace

// ---- arming ----

void RecorderSlice::_arm_doa_video_capture(const std::string& path, LoadedFile& lf, int sample_rate) {
    // The re-tries hold the slot's record itself, so a slot removed meanwhile leaves none dangling.
    const std::shared_ptr<LoadedFile> record = files_.take_record(path, {});
    // Arming goes ahead only if the slot still holds the very record the caller passed in; a slot
    // whose record was replaced is left alone.
    if (!record || record.get() != &lf) return;
    _arm_doa_video_capture_attempt(path, record, sample_rate, 0, ++_doa_arming);
}

// One try at starting the capture. It either gives up, schedules itself again while the audio
// start time is unknown, or builds the writer and connects it to the canvas. The window is looked
// up anew on each try, since it may close between two of them.
void RecorderSlice::_arm_doa_video_capture_attempt(const std::string& path, const std::shared_ptr<LoadedFile>& lf,
                                                   int sample_rate, int attempt, std::uint64_t arming) {
    // The counter is shared by all slots and rises with each new arming, so a timer left over from
    // an earlier arming finds another number here and ends its chain.
    if (arming != _doa_arming) return;
    const SlotWindow window = slot_window(windows_, path);
    if (!window.canvas || !window.widget->isVisible()) return;

    const double capture_t0 = lf->capture_t0();
    // NaN stands for a start time not known yet. The writer needs the real value as its audio_t0,
    // so none is made before it exists.
    if (std::isnan(capture_t0)) {
        // Once this slot is no longer the one recording, there is nothing left to wait for and the
        // polling stops quietly.
        if (_recording_path != path) return;
        // Attempts count from 0, so a limit of 3 would allow three waits, and the fourth try gives
        // up. The audio take itself goes on without video.
        if (attempt >= DOA_ARM_MAX_POLLS) {
            foundation::write_err("[doa-take] no audio callback yet — skipping video capture for this take\n");
            return;
        }
        // Waiting without blocking: the first block arrives on the audio thread.
        QTimer::singleShot(DOA_ARM_POLL_MS, &ctx_.window, [this, path, lf, sample_rate, attempt, arming] {
            views::guarded([&] { _arm_doa_video_capture_attempt(path, lf, sample_rate, attempt + 1, arming); });
        });
        return;
    }

    try {
        const fs::path folder = scratch_dir();
        // The scratch files are named after the recording, while the writer maps are keyed by the
        // slot's path.
        const std::string base = lf->basename().empty() ? std::string("Recording") : lf->basename();

        // The effective spec comes first, then the window's engine spec, then the default, so the
        // sidecar always gets engine values. The reference below points into this local, which has
        // to live until the arguments are built.
        std::optional<doa::EngineSpec> engine = window.doa->_effective_spec();
        if (!engine) engine = window.doa->_engine_spec();
        const doa::EngineSpec& spec = engine ? *engine : doa::DEFAULT_SPEC;

        // The window's own kit wins; the hardware selected in the slot's file pane only fills in
        // when the window names none. It may still be empty afterwards.
        std::string kit = window.doa->kit();
        if (kit.empty())
            if (const FileWidget* fw = panes_.file_widget_for(path)) kit = fw->selected_hardware().toStdString();

        const kits::KitRegistry& registry = kits::kit_registry();
        std::string group;
        // The profile is kept in a local because the value found in it is a pointer used on the
        // following lines.
        const foundation::Object profile = registry.doa_profile(kit);
        if (const foundation::Value* named = profile.find("abi_group_name"); named && named->truthy())
            group = named->plain_text();
        // Without a usable group name in the profile, the registry's representative id for the kit
        // stands in, or an empty string if there is none.
        if (group.empty()) group = registry._representative_hw_id_for_group(kit).value_or("");

        const doa::DoaTakeWriterArgs args{
            .video_path = folder / (base + std::string(doa::VIDEO_SUFFIX)),
            .sidecar_path = folder / (base + std::string(doa::SIDECAR_SUFFIX)),
            .frame_size = window.canvas->frame_size(),
            .sample_rate = sample_rate,
            .audio_t0 = capture_t0,
            .kit = kit,
            .doa_group = group,
            .doa_input_gain = spec.input_gain,
            .frame_convention = _calibration_frame_convention(kit),
            .engine = spec.to_sidecar(),
        };
        const std::shared_ptr<doa::DoaTakeWriter> writer = ctx_.deps.doa_take_video->make_writer(args);
        // A writer without its video has said why.
        if (!writer || !writer->error().empty()) return;
        // The canvas and the map share this one writer. The map's share lets the take be finished
        // even after its window has closed. Registering it last means that a failing start_capture
        // leaves no entry.
        window.canvas->start_capture(writer);
        _doa_take_writers[path] = writer;
        foundation::write_err("[doa-take] capturing video for " + lf->basename() + " -> " + writer->video_path() +
                              "\n");
    } catch (const std::exception& error) {
        foundation::write_err("[doa-take] couldn't start video capture: " + foundation::describe_error(error) + "\n");
    }
}

std::string RecorderSlice::_calibration_frame_convention(const std::optional<std::string>& kit) const {
    try {
        const DoaTakeSeam& seam = *ctx_.deps.doa_take_video;
        // An absent kit is passed on as absent, not as an empty name. No calibration file found
        // gives an empty convention.
        const std::optional<fs::path> file =
            seam.find_calibration_file(kit ? std::optional<std::string_view>(*kit) : std::nullopt);
        return file ? seam.read_frame_convention(*file) : std::string();
    } catch (...) {
        // The take then records no convention, as for a kit without a calibration.
        return "";
    }
}

// ---- the take's end ----

void RecorderSlice::_finalize_doa_video_capture(const std::string& path) {
    std::shared_ptr<doa::DoaTakeWriter> writer = take_writer(_doa_take_writers, path);
    try {
        // A window closed mid-take has left the map; its writer is finished from ours.
        if (const SlotWindow window = slot_window(windows_, path); window.canvas) {
            // The canvas is told to stop even when the map already supplied the writer, so that it
            // is detached before the close below. Its return value matters only when the map had
            // none.
            std::shared_ptr<doa::DoaTakeWriter> fed = window.canvas->stop_capture();
            if (!writer) writer = std::move(fed);
        }
        if (!writer) return;
        writer->close();
    } catch (const std::exception& error) {
        foundation::write_err("[doa-take] finalize failed: " + foundation::describe_error(error) + "\n");
        return;
    }
    // Read after the close, when the capture has ended. A take without a single frame is not made
    // pending.
    const std::size_t frames = writer->frame_times().size();
    if (frames == 0) return;
    foundation::write_err("[doa-take] captured " + std::to_string(frames) + " frames (" +
                          mb_text("{mb:.1f}", static_cast<double>(writer->bytes_written())) + " MB) for " + path +
                          "\n");
    // From here the take waits for its export; a newer take in the same slot replaces the older
    // entry.
    _doa_take_pending[path] = std::move(writer);
    // The mark may belong to the slot's previous take. Left in place, it would make the window's
    // close treat this new take as exported and not keep it.
    _doa_take_exported.erase(path);
}

// Counterpart of the finalize step for a take that is not wanted: the capture stops in the same
// way, but both scratch files are deleted and nothing becomes pending.
void RecorderSlice::_discard_doa_video_capture(const std::string& path) {
    std::shared_ptr<doa::DoaTakeWriter> writer = take_writer(_doa_take_writers, path);
    _doa_take_pending.erase(path);
    _doa_take_exported.erase(path);
    try {
        if (const SlotWindow window = slot_window(windows_, path); window.canvas)
            if (std::shared_ptr<doa::DoaTakeWriter> fed = window.canvas->stop_capture()) writer = std::move(fed);
        if (!writer) return;
        // Closed before the removal, since some platforms refuse to delete a file that is still
        // open.
        writer->close();
        std::error_code ignored;
        // A file that is already missing is no error here, and a failure on the video does not
        // stop the attempt on the sidecar.
        fs::remove(writer->video_path(), ignored);
        fs::remove(writer->sidecar_path(), ignored);
    } catch (...) {
        // A take that failed or was removed goes without a word, whatever is left of it.
    }
}

// ---- the scratch folder ----

void RecorderSlice::_prune_doa_take_scratch() {
    std::error_code error;
    fs::path folder;
    try {
        folder = scratch_dir();
    } catch (const std::exception&) {
        return;  // no data folder: nothing was ever captured there
    }
    if (!fs::is_directory(folder, error)) return;

    // The names are collected first and deleted afterwards, because it is unspecified whether a
    // directory iterator notices files removed during its walk.
    std::vector<fs::path> scratch;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (is_scratch_file_name(it->path()) && !it->is_directory(error)) scratch.push_back(it->path());

    std::uintmax_t total = 0;
    for (const fs::path& file : scratch) {
        // Each file has its own error code, so one that is locked or unreadable is skipped and the
        // rest are still pruned.
        std::error_code entry_error;
        // The size has to be taken before the removal; it is added to the total only once the file
        // is really gone.
        const std::uintmax_t size = fs::file_size(file, entry_error);
        if (entry_error) continue;
        if (!fs::remove(file, entry_error) || entry_error) continue;
        total += size;
    }
    if (total > 0)
        foundation::write_err(
            mb_text("[doa-take] pruned {mb:.0f} MB of last session's capture scratch\n", static_cast<double>(total)));

    // Takes a closing window could not let go unexported stay until the user moves them.
    std::error_code kept_error;
    // This pass only lists the kept videos and deletes nothing. If the folder does not exist, the
    // iterator reports an error and the loop does not run.
    for (fs::directory_iterator it(kept_dir(), kept_error), end; !kept_error && it != end; it.increment(kept_error))
        if (foundation::ascii_lower(it->path().extension().string()) == doa::VIDEO_SUFFIX)
            foundation::write_err("[doa-take] kept, never exported: " + it->path().string() + "\n");
}

// Gathers the takes still being captured and the finished ones never exported, then moves their
// files out of the reach of the next prune. Each take has its own error handling, so one failure
// does not cost the others.
void RecorderSlice::_keep_unexported_doa_takes() {
    std::vector<std::pair<std::string, std::shared_ptr<doa::DoaTakeWriter>>> unexported;
    // The exchange empties the member map before any writer is closed, and the loop works on the
    // old contents.
    for (auto& [path, writer] : std::exchange(_doa_take_writers, {})) {
        try {
            if (const SlotWindow window = slot_window(windows_, path); window.canvas)
                (void)window.canvas->stop_capture();
            writer->close();
            if (!writer->frame_times().empty()) unexported.emplace_back(path, writer);
        } catch (const std::exception& error) {
            foundation::write_err("[doa-take] finalize failed: " + foundation::describe_error(error) + "\n");
        }
    }
    for (const auto& [path, writer] : _doa_take_pending)
        if (!_doa_take_exported.contains(path)) unexported.emplace_back(path, writer);

    for (const auto& [path, writer] : unexported) {
        const fs::path video = writer->video_path();
        try {
            const fs::path folder = kept_dir();
            fs::create_directories(folder);
            // Takes from different sessions can share a recording name, so a free stem is sought
            // instead of overwriting an earlier kept take.
            const std::string stem = free_kept_stem(folder, video.stem().string());
            const fs::path kept_video = folder / (stem + std::string(doa::VIDEO_SUFFIX));
            // Across file systems a rename fails (EXDEV): the move then copies and flushes first.
            foundation::move_file(video, kept_video, ctx_.deps.rename_file);
            // The video is already in place by now. A file system error on the sidecar is
            // swallowed here so that the outer handler does not report the video as lost.
            try {
                foundation::move_file(writer->sidecar_path(), folder / (stem + std::string(doa::SIDECAR_SUFFIX)),
                                      ctx_.deps.rename_file);
            } catch (const fs::filesystem_error&) {
                // A take without its sidecar is still its video: the sidecar is optional.
            }
            foundation::write_err("[doa-take] the video of " + path + " was never exported; kept as " +
                                  kept_video.string() + "\n");
        } catch (const std::exception& error) {
            // The video is still in the scratch folder after a failed move, and the prune at start
            // deletes it there, hence the warning with its full path.
            foundation::write_err("[doa-take] the video of " + path + " was never exported and could not be kept (" +
                                  foundation::describe_error(error) + "); the next start deletes " + video.string() +
                                  "\n");
        }
    }
}

// ---- export ----

std::pair<std::string, std::string> RecorderSlice::_export_doa_take(const std::string& path,
                                                                    const std::string& wav_out_path) {
    // The pair is a message suffix and an error. Both are empty when the slot has no take to
    // export, only the first is set on success, and only the second on failure.
    const auto pending = _doa_take_pending.find(path);
    if (pending == _doa_take_pending.end() || !pending->second || pending->second->frame_times().empty()) return {};
    const doa::DoaTakeWriter& writer = *pending->second;
    try {
        const fs::path wav(wav_out_path);
        const fs::path video_target = doa::video_path_for(wav);
        const fs::path sidecar_target = doa::sidecar_path_for(wav);
        // A WAV file saved under the video's own name would be replaced by the copy.
        if (video_target == wav || sidecar_target == wav)
            throw Error("the take's video would replace " + foundation::quoted(wav.filename().string()));
        // A copy, not a move: the scratch video stays, so the same take can be exported again
        // under another name.
        foundation::copy_file_keeping_times(writer.video_path(), video_target);
        // The sidecar is written afresh instead of copied, because it names the exported video and
        // WAV files, not the scratch ones.
        const foundation::Object sidecar =
            writer.sidecar_dict(video_target.filename().string(), wav.filename().string());
        foundation::write_file_atomically(sidecar_target, doa::sidecar_text(sidecar));
        // Marked only after both files are written. If either step throws, the take still counts
        // as unexported and is kept at the window's close.
        _doa_take_exported.insert(path);
        // For example, 300 frames and 12582912 bytes give " Video: 300 frames, 12 MB."; the
        // leading space lets the text follow another sentence.
        const QString suffix = foundation::fill(tr(" Video: {frames} frames, {mb:.0f} MB."),
                                                {{"frames", static_cast<std::int64_t>(writer.frame_times().size())},
                                                 {"mb", static_cast<double>(writer.bytes_written()) / BYTES_PER_MB}});
        return {suffix.toStdString(), ""};
    } catch (const std::exception& error) {
        return {"", foundation::describe_error(error)};
    }
}

}  // namespace tarkel::gui
