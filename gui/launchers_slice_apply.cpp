// LaunchersSlice, this file's share: Apply DoA from the Tools menu: the launcher that picks a
// recording and gathers what its pass renders with, the modal run of the pass on a worker, the
// Pellow path and the result summary.
#include "gui/launchers_slice.h"

#include "doa/calibration_check.h"
#include "doa/doa_calibration.h"
#include "doa/doa_projection.h"
#include "doa/doa_take.h"
#include "doa/search_grids.h"
#include "doa_post/doa_postprocess.h"
#include "doa_post/pellow_pass.h"
#include "doa_post/recording_pair.h"
#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/gui_constants.h"
#include "gui/model/gui_predicates.h"
#include "gui/model/sample_menu.h"
#include "gui/panes_slice.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "views/dialogs.h"
#include "views/job_runner.h"
#include "views/png_figure_renderer.h"
#include "views/progress_value.h"

#include <QtCore/QDir>
#include <QtCore/QMetaObject>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QProgressDialog>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <variant>

namespace tarkel::gui {

namespace fs = std::filesystem;
using doa_post::ApplyDoaSummary;
using foundation::fill;
using foundation::Object;
using foundation::Value;

namespace {

// Used by source_of when a settings record names no usable _source, so the log line and the
// settings note still say where the values came from.
constexpr const char* KIT_DEFAULTS = "kit defaults";

std::string lower_extension(const fs::path& path) { return foundation::lower_unicode(doa_post::extension_of(path)); }

// The extension is compared in lower case, so "TAKE.WAV" passes. A path that can't be queried
// counts as no sound file instead of throwing.
bool is_sound_file(const fs::path& path) {
    const std::string ext = lower_extension(path);
    std::error_code ignored;
    return (ext == ".wav" || ext == ".flac") && fs::is_regular_file(path, ignored);
}

// The path as the recognition compares it: absolute and lexically normal, links kept.
fs::path comparable_path(const fs::path& path) {
    // The error_code overload keeps a filesystem error from throwing. The normalizing is purely
    // textual: "a/../b.wav" and "b.wav" compare equal, while a symlink and its target do not.
    std::error_code ignored;
    return fs::absolute(path, ignored).lexically_normal();
}

// Folds a stored null into an absent key, so callers test one pointer to choose between a given
// value and their default. The pointer aims into `settings` and is good only while that record
// lives unchanged.
const Value* setting(const Object& settings, std::string_view key) {
    const Value* value = settings.find(key);
    return value && !value->is_null() ? value : nullptr;
}

// A value of the settings record as the log line shows it: None, True/False, a number in its
// plain shortest form, a text as it is.
std::string value_literal(const Value* value) {
    if (!value) return foundation::literal_none();
    if (value->is_bool()) return foundation::literal_bool(value->as_bool());
    if (value->is_int()) return std::to_string(value->as_int());
    if (value->is_real()) return foundation::repr_real(value->as_real());
    if (value->is_text()) return value->as_text();
    // A list or a record is logged by its kind alone.
    return std::string(value->kind_name());
}

std::optional<double> optional_number(const Value* value) {
    // An empty result is not the same as 0.0: it leaves the option unset, and the choice goes to
    // the pass.
    if (!value || !value->is_number()) return std::nullopt;
    return value->as_real();
}

std::string source_of(const Object& settings) {
    const Value* source = setting(settings, "_source");
    return source && source->is_text() && !source->as_text().empty() ? source->as_text() : KIT_DEFAULTS;
}

QString file_name(const fs::path& path) { return foundation::qt_text(path.filename().string()); }

// The job of a pass over `audio_path`: its options with a figure renderer of the job's own, made
// on the worker that runs it.
template <class Options, class Pass>
LaunchersSlice::ApplyDoaJob pass_job(const fs::path& audio_path, const Options& options, Pass pass) {
    // Everything is captured by value, so the job doesn't depend on the locals of the method that
    // built it. Each run works on its own copy of the options, which is the one that points at the
    // renderer. That pointer is good only until the pass returns.
    return [audio_path, options, pass](const foundation::JobControl& control) {
        views::PngFigureRenderer renderer;
        Options run = options;
        run.renderer = &renderer;
        return pass(audio_path, run, control);
    };
}

}  // namespace

// Maps a stage's own count onto one bar from 0 to 100. When a render follows, "analyze" fills 0 to
// 70 and any other stage 70 to 100: half of the analysis shows 35, half of the rendering 85.
// Without a render the analysis has the whole bar, so half of it shows 50.
int LaunchersSlice::_apply_doa_pct(std::string_view stage, double done, double total, bool renders) {
    // A total of 0 counts as no progress, which avoids the division and holds the bar at the start
    // of the stage's share.
    const double frac = total != 0.0 ? done / total : 0.0;
    if (stage == "analyze") return static_cast<int>((renders ? 70.0 : 100.0) * frac);
    return 70 + static_cast<int>(30.0 * frac);
}

// Shared by the camera path and the Pellow path. It ties the job's reports and the Cancel button
// to one progress dialog and runs the job through _start_tool_job. The outcome comes back to
// _end_apply_doa, which calls on_summary only when the pass delivered a summary.
void LaunchersSlice::_run_apply_doa(const fs::path& audio_path, const ApplyDoaJob& job, bool renders,
                                    std::function<void(const ApplyDoaSummary&)> on_summary) {
    const QString name = file_name(audio_path);
    const QString analyzing = fill(tr("Analyzing {name}…"), {{"name", name}});
    const QString rendering = fill(tr("Rendering {name}…"), {{"name", name}});
    auto* dialog = new QProgressDialog(&ctx_.window);
    dialog->setWindowTitle(tr("Apply DoA"));
    dialog->setLabelText(analyzing);
    dialog->setCancelButtonText(tr("Cancel"));
    dialog->setRange(0, 100);
    dialog->setWindowModality(Qt::WindowModal);
    // Zero drops Qt's usual wait before a progress dialog appears. Auto close and auto reset are
    // turned off below, so that the bar reaching its maximum can't hide the dialog while the job
    // still runs.
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    views::JobDialog view = views::progress_job_dialog(
        dialog, [analyzing, rendering, renders](QProgressDialog& shown, const views::JobReport& report) {
            // Any stage other than "analyze" is labelled as rendering, the same split that
            // _apply_doa_pct makes. The text is set only when it changes, not on every report.
            const QString& label = report.stage == "analyze" ? analyzing : rendering;
            if (shown.labelText() != label) shown.setLabelText(label);
            const int pct = _apply_doa_pct(report.stage, static_cast<double>(report.done),
                                           static_cast<double>(report.total), renders);
            // Capped at 99: a last report of 100 of 100 must not show a full bar before the job
            // has returned.
            views::set_progress_value(shown, std::min(99, pct));
        });
    // Qt hides the dialog on Cancel, which would hand the window back while the pass winds down;
    // it comes back at the next turn of the event loop and stays up until the job has returned.
    view.connect_cancel = [dialog](std::function<void()> stop) {
        // The dialog is also the context of the connection, so the connection ends with it and
        // `this` isn't needed in the lambda.
        QObject::connect(dialog, &QProgressDialog::canceled, dialog, [dialog, stop = std::move(stop)] {
            stop();
            // Queued and not called directly, so the show runs after Qt's own handling of the
            // cancel is done, whatever order the slots ran in.
            QMetaObject::invokeMethod(dialog, &QWidget::show, Qt::QueuedConnection);
        });
    };
    views::set_progress_value(*dialog, 0);

    // The lambda captures by reference and moves from `view` and `on_summary`, so it relies on
    // being called once and before this method returns.
    _start_tool_job([&] {
        views::run_modal_job<std::optional<ApplyDoaSummary>>(
            std::move(view), {.launcher = ctx_.deps.launcher, .thread_name = "apply-doa", .clock = ctx_.deps.clock},
            job, [this, on_summary = std::move(on_summary)](views::JobOutcome<std::optional<ApplyDoaSummary>> outcome) {
                // Cleared before the outcome is handled: the boxes and callbacks that follow then
                // run with the tool job over, and an exception from them can't leave the flag set.
                _tool_job_running = false;
                _end_apply_doa(std::move(outcome), on_summary);
            });
    });
}

// Sorts the outcome three ways: an exception from the worker becomes a message box, a missing
// summary becomes the "cancelled" status, and a summary goes on to on_summary.
void LaunchersSlice::_end_apply_doa(views::JobOutcome<std::optional<ApplyDoaSummary>> outcome,
                                    const std::function<void(const ApplyDoaSummary&)>& on_summary) {
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        // A box says what went wrong in the error's own line, never the class that carried it.
        try {
            // Rethrown so that the catch clauses can choose by type. The specific ones have to
            // stand before std::exception, since the first clause that matches wins and a base
            // class matches too.
            std::rethrow_exception(*error);
        } catch (const doa_post::VideoNotWrittenError& e) {
            // The pass got as far as writing values, so the text names the files that now exist
            // beside the reason and the video that is missing.
            QStringList written;
            for (const fs::path& file : e.written()) written << file_name(file);
            QString text = foundation::qt_text(e.reason()) + "\n\n" +
                           fill(tr("The DoA values were written ({written}), but the video {video} was not."),
                                {{"written", written.join(", ")}, {"video", file_name(e.video())}});
            // With the error_code overload, a path that can't be queried counts as absent and the
            // sentence about an earlier video is left out.
            std::error_code unknown;
            // The render abandons what it began: a file at the path is the one before this run.
            if (fs::exists(e.video(), unknown))
                text += " " + fill(tr("The earlier {video} is left as it was."), {{"video", file_name(e.video())}});
            // A refusal is a warning under the title that the preparation's refusals use; anything
            // else is reported as a failure.
            if (e.refused())
                ctx_.deps.dialogs->warning(&ctx_.window, tr("Can't apply DoA"), text);
            else
                ctx_.deps.dialogs->critical(&ctx_.window, tr("Apply DoA failed"), text);
        } catch (const doa_post::MissingPairError& e) {
            ctx_.deps.dialogs->warning(&ctx_.window, tr("Can't apply DoA"), foundation::qt_text(e.what()));
        } catch (const std::exception& e) {
            ctx_.deps.dialogs->critical(&ctx_.window, tr("Apply DoA failed"),
                                        foundation::qt_text(foundation::error_line(e)));
        } catch (...) {
            // What is thrown here isn't derived from std::exception and so has no message to show.
            // Whatever can be told about it goes to the log, and the box stays general.
            foundation::write_err("[doa-post] Apply DoA failed: " + foundation::describe_exception(*error) + "\n");
            ctx_.deps.dialogs->critical(&ctx_.window, tr("Apply DoA failed"),
                                        tr("Apply DoA stopped on an error that carries no message."));
        }
        return;
    }
    // There are two ways to end without a summary: the outcome holds neither error nor result, or
    // the pass returned an empty optional. Both are reported as cancelled.
    const auto* summary = std::get_if<std::optional<ApplyDoaSummary>>(&outcome);
    if (!summary || !*summary) {
        ctx_.show_status(tr("Apply DoA cancelled."));
        return;
    }
    if (on_summary) on_summary(**summary);
}

void LaunchersSlice::_on_apply_doa_clicked() {
    // Asked before the file dialog, so the user doesn't pick a recording only to be turned away.
    if (_refuse_during_tool_job()) return;
    // With no folder stored the start is empty, and Qt chooses where the dialog opens.
    const QString start = ctx_.settings.value(foundation::qt_text(LAST_EXPORT_DIR_KEY), QString()).toString();
    const QString picked = ctx_.deps.dialogs->open_file_name(
        &ctx_.window, tr("Apply DoA to recording"), start,
        tr("Recordings (*.wav *.flac *.avi);;Audio files (*.wav *.flac);;Video files (*.avi);;All files (*)"));
    if (picked.isEmpty()) return;
    // A failure of the preparation outside the refusals (the folder unreadable, say) ends the
    // click with its line; the window goes on working.
    try {
        _apply_doa_to_picked(picked.toStdString());
    } catch (const std::exception& error) {
        foundation::write_err("[doa-post] Apply DoA stopped: " + foundation::describe_error(error) + "\n");
    }
}

// Resolves the picked file to its pair, checks that the results can be written, has the take found
// by a job and goes on in _apply_doa_to_take from that job's callback. A pick without a pair is
// first tried as a Pellow recording and refused only when it isn't one.
void LaunchersSlice::_apply_doa_to_picked(const fs::path& path) {
    const auto refuse = [this](const QString& text) {
        ctx_.deps.dialogs->warning(&ctx_.window, tr("Can't apply DoA"), text);
    };

    fs::path audio_path, video_path;
    try {
        std::tie(audio_path, video_path) = doa_post::resolve_pair(path);
    } catch (const doa_post::MissingPairError& error) {
        // A Pellow recording is sound alone, so a missing pair is the regular way into that path.
        // It follows that a sound file which does have its video takes the camera path, even if
        // _is_pellow_recording would accept it.
        if (_is_pellow_recording(path.string())) {
            if (!_refuse_unwritable_folder(path)) _apply_doa_to_pellow(path);
            return;
        }
        QString message = foundation::qt_text(error.what());
        // The advice about the Pellow is added only for an existing .wav or .flac; it would
        // mislead someone who picked a video.
        if (is_sound_file(path))
            message += "\n\n" + tr("A Pellow recording needs no video: load it with the Pellow selected as its "
                                   "Tarkel, then try again.");
        refuse(message);
        return;
    }

    // Checked before any analysis starts, so a long pass doesn't end at a folder that can't take
    // its results.
    if (_refuse_unwritable_folder(audio_path)) return;

    using TakeFound = std::shared_ptr<const doa::DoaTake>;
    // Copied out of ctx_, so the job holds its own loader and doesn't reach into the slice from
    // the worker.
    const auto load = ctx_.deps.load_take;
    _start_tool_job([&] {
        (void)views::start_job<TakeFound>(
            ctx_.window, {.launcher = ctx_.deps.launcher, .thread_name = "apply-doa-take", .clock = ctx_.deps.clock},
            // The take the pass runs on: found once, so each of the loader's lines is written once.
            [load, audio_path, video_path](const foundation::JobControl&) -> TakeFound {
                return doa_post::take_of_pair(audio_path, video_path, load);
            },
            {},
            [this, audio_path](views::JobOutcome<TakeFound> outcome) {
                // _apply_doa_to_take goes on to start a tool job of its own, so this one has to be
                // over first.
                _tool_job_running = false;
                try {
                    // Rethrowing here puts the worker's exceptions and those of _apply_doa_to_take
                    // under the same handlers. A null take is a valid result and goes on; an
                    // outcome with neither an error nor a take ends quietly.
                    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
                    if (const auto* take = std::get_if<TakeFound>(&outcome)) _apply_doa_to_take(audio_path, *take);
                } catch (const doa::TakeError& refused) {
                    ctx_.deps.dialogs->warning(&ctx_.window, tr("Can't apply DoA"),
                                               fill(tr("The camera take of {name} can't be used: {reason}."),
                                                    {{"name", file_name(audio_path)}, {"reason", refused.what()}}));
                } catch (const std::exception& error) {
                    foundation::write_err("[doa-post] Apply DoA stopped: " + foundation::describe_error(error) + "\n");
                }
            });
    });
}

// Returns true after telling the user. It finds out by trying and not by reading permissions,
// which can allow writing on a read-only medium. Only a filesystem_error counts as a refusal; any
// other exception passes through to the handler in _on_apply_doa_clicked, which logs it.
bool LaunchersSlice::_refuse_unwritable_folder(const fs::path& audio_path) {
    try {
        // A file made and gone again, where the values file will be written.
        const foundation::TemporarySibling probe(doa_post::values_path_for(audio_path));
        return false;
    } catch (const fs::filesystem_error& error) {
        // The path is made absolute first because a bare name such as "take.wav" has an empty
        // parent path, which would leave the folder in the message blank.
        std::error_code ignored;
        ctx_.deps.dialogs->warning(
            &ctx_.window, tr("Can't apply DoA"),
            fill(tr("Apply DoA writes its results beside {name}, but {folder} can't be written ({reason}): copy the "
                    "recording and its sidecars to a folder you can write, such as {home}, and apply DoA to the "
                    "copy."),
                 {{"name", file_name(audio_path)},
                  {"folder", fs::absolute(audio_path, ignored).parent_path().string()},
                  {"reason", error.code().message()},
                  {"home", QDir::homePath()}}));
        return true;
    }
}

// Gathers what the pass needs and starts it. An unresolved kit, no calibration file or an
// unreadable one ends the attempt with a box. A calibration that loads with a refusal does not:
// the pass runs without a matrix and the result box explains why.
void LaunchersSlice::_apply_doa_to_take(const fs::path& audio_path, const std::shared_ptr<const doa::DoaTake>& take) {
    const auto refuse = [this](const QString& text) {
        ctx_.deps.dialogs->warning(&ctx_.window, tr("Can't apply DoA"), text);
    };
    // A pair without a take is looked up as an empty DoaTake, which leaves the choice of kit for
    // that case to _take_doa_kit.
    const std::optional<std::string> kit = _take_doa_kit(take ? *take : doa::DoaTake{});
    if (!kit) {
        refuse(fill(tr("This recording was made with {kit}, whose camera comes with its plugin. Load that plugin and "
                       "try again."),
                    {{"kit", take ? take->doa_group : std::string()}}));
        return;
    }
    const std::optional<fs::path> calib = _find_calibration_file(*kit);
    if (!calib) {
        refuse(tr("No camera calibration was found, so the dot can't be placed on the video."));
        return;
    }
    doa::CalibrationLoad calibration;
    try {
        calibration = doa::load_camera_calibration(*calib);
    } catch (const doa::CalibrationError&) {
        // A matrix of another shape reads as no matrix.
    }
    // Neither a calibration nor a refusal: either the load returned nothing usable, or it threw
    // and left `calibration` as it was constructed.
    if (!calibration.calibration && !calibration.refusal) {
        refuse(fill(tr("The camera calibration at {path} couldn't be read."), {{"path", calib->string()}}));
        return;
    }
    // A camera the check refuses is no calibration: the values are the tracker's all the same, and
    // the video shows each talker as an arrow at its edge rather than a dot put wrong.
    QString calibration_note;
    if (calibration.refusal) {
        foundation::write_err("[doa-post] calibration " + calib->filename().string() +
                              " can't be used: " + *calibration.refusal + "; the video gets no dot\n");
        // Kept until the pass is done, since the values are still worth having; the callback at
        // the end puts it in front of the other notes in the result box.
        calibration_note = "\n\n" + fill(tr("The camera calibration {file} can't be used: {reason}. The video shows no "
                                            "dot; measure the camera again with calibrate_camera.sh."),
                                         {{"file", file_name(*calib)}, {"reason", *calibration.refusal}});
    }
    // Matrix and distortion are set together or left out together. The frame size isn't optional,
    // so it falls back to CALIB_NATIVE when there is no calibration.
    const std::optional<doa::Matrix3> mtx =
        calibration.calibration ? std::optional(calibration.calibration->mtx) : std::nullopt;
    const std::optional<doa::Distortion> dist =
        calibration.calibration ? std::optional(calibration.calibration->dist) : std::nullopt;
    const doa::FrameSize calib_size = calibration.calibration ? calibration.calibration->calib_size : doa::CALIB_NATIVE;

    // An open camera window wins over the stored settings. The record is empty when no such window
    // answers, and only then are the stored ones read, trying the resolved kit, the take's kit and
    // its doa_group in that order.
    Object settings = _current_doa_settings();
    if (settings.empty())
        settings = _stored_doa_settings({*kit, take ? std::optional(take->kit) : std::nullopt,
                                         take ? std::optional(take->doa_group) : std::nullopt});
    // The kit's trim is the default. A "trim" entry replaces it only as a list of exactly two
    // numbers, such as [1.5, -2]; a single number or a text in the list leaves the kit's pair
    // whole. The stored settings carry no trim, so with no window open the kit's value stands.
    std::pair<double, double> trim = _doa_trim_for_kit(*kit);
    if (const Value* given = setting(settings, "trim"); given && given->is_array() && given->as_array().size() == 2 &&
                                                        given->as_array()[0].is_number() &&
                                                        given->as_array()[1].is_number())
        trim = {given->as_array()[0].as_real(), given->as_array()[1].as_real()};
    const Value* speakers = setting(settings, "n_speakers");
    // Absent, non-numeric and 0 all end as one speaker. A fraction is cut toward zero: 2.9 gives
    // 2, while 0.5 gives 0 and so becomes 1.
    const int given_speakers = speakers && speakers->is_number() ? static_cast<int>(speakers->as_real()) : 0;
    const int n_speakers = given_speakers != 0 ? given_speakers : 1;
    const Value* vad_value = setting(settings, "vad");
    // On unless the settings say otherwise; three_d below follows the same rule. An absent or null
    // entry therefore doesn't switch anything off.
    const bool vad = vad_value ? vad_value->truthy() : true;
    // The stored settings have no input_gain, so with no window open the log shows None here and
    // the option stays unset.
    const Value* gain = setting(settings, "input_gain");
    const Value* hold = setting(settings, "hold_latency_s");
    const Value* three_d_value = setting(settings, "three_d");
    const bool three_d = three_d_value ? three_d_value->truthy() : true;
    // "1D" needs both: three_d turned off and a ring search that is available. With three_d off
    // but no ring search the pass still uses "2D".
    const std::string search = three_d || !doa::ring_search_available() ? "2D" : "1D";
    const std::string source = source_of(settings);

    foundation::write_err("[doa-post] settings from " + source + ": speakers=" + std::to_string(n_speakers) +
                          " vad=" + (vad ? "on" : "off") + " trim=(" + foundation::format_fixed(trim.first, 2, true) +
                          "," + foundation::format_fixed(trim.second, 2, true) + ") gain=" + value_literal(gain) +
                          " hold=" + value_literal(hold) + " search=" + search + "\n");

    // Travels with the options and names the source of the settings and the calibration file,
    // including one that was found but not used.
    doa_post::SettingsBlock note;
    note.set("settings_from", source.c_str());
    note.set("calibration", (calib->filename().string() +
                             (calibration.refusal ? " (not used: " + *calibration.refusal + ")" : std::string()))
                                .c_str());
    // The designators have to keep the order in which ApplyDoaOptions declares its fields, or the
    // code doesn't compile. The renderer is left out on purpose: pass_job sets it on the worker.
    const doa_post::ApplyDoaOptions options{.take = take,
                                            .mtx = mtx,
                                            .dist = dist,
                                            .calib_size = calib_size,
                                            .trim_rot = doa::angle_trim_rotation(trim.first, trim.second),
                                            .vad = vad,
                                            .n_speakers = n_speakers,
                                            .input_gain = optional_number(gain),
                                            .hold_latency_s = optional_number(hold),
                                            .search = search,
                                            .settings_note = note};
    // `true` says that a render follows, which keeps the last 30 points of the bar for it.
    _run_apply_doa(audio_path, pass_job(audio_path, options, &doa_post::apply_doa), true,
                   [this, calibration_note](const ApplyDoaSummary& summary) {
                       _show_apply_doa_result(summary, calibration_note + _apply_doa_note(summary, false));
                   });
}

// ---- the Pellow path ----

bool LaunchersSlice::_is_pellow_recording(const std::string& path) const {
    // Three signs are tried in turn: a loaded file with this path whose row has the Pellow
    // selected, a kit hint in the name, and the stem of a Pellow export. The first yes decides. A
    // row set to another kit is no veto, as the name is still examined afterwards.
    if (!is_sound_file(path)) return false;
    const fs::path target = comparable_path(path);
    for (const auto& [key, file] : files_.registry().items()) {
        // Leaves out entries without a file and live slots, whose path begins with the live prefix
        // and doesn't name a recording.
        if (!file || file->path().empty() || file->path().starts_with(LIVE_KEY_PREFIX)) continue;
        // A match whose row shows another kit doesn't end the loop, so a later entry with the same
        // path can still say yes.
        if (comparable_path(file->path()) != target) continue;
        const FileWidget* fw = panes_.file_widget_for(key);
        if (fw && fw->selected_hardware() == "Pellow") return true;
    }
    const std::string stem = doa_post::stem_of(_display_basename(path));
    // The filter accepts every kit, so the hint is looked up against the whole registry.
    const SampleKitView kits = sample_kit_view(kits::kit_registry(), [](const std::string&) { return true; });
    if (_kit_hint_for_sample(stem, kits) == "Pellow") return true;
    return is_pellow_export_stem(stem);
}

// The counterpart of _apply_doa_to_take for sound alone: no take, calibration or trim, only the
// four channel columns and the Pellow's own settings, then the same _run_apply_doa.
void LaunchersSlice::_apply_doa_to_pellow(const fs::path& audio_path) {
    const kits::KitInterfacePtr iface = _pellow_iface();
    std::vector<int> cols;
    if (iface) {
        // Takes the first four columns at most; the min keeps the end iterator inside a shorter
        // list. No interface or fewer than four columns ends in the refusal below, which also
        // keeps cols[0] to cols[3] in range for the log line.
        const std::vector<int> channels = iface->wav_channels();
        cols.assign(channels.begin(),
                    channels.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4, channels.size())));
    }
    if (cols.size() < 4) {
        ctx_.deps.dialogs->warning(&ctx_.window, tr("Can't apply DoA"),
                                   tr("The Pellow kit isn't available, so its recording can't be analyzed."));
        return;
    }
    // `true` asks for the sphere window; the stored Pellow settings are read only when no such
    // window answers.
    Object live = _current_doa_settings(true);
    if (live.empty()) live = _stored_pellow_doa_settings();
    const Value* algorithm_value = setting(live, "algorithm");
    // Only the exact text "light" selects it; an absent entry, another type or any other text
    // gives "standard".
    const std::string algorithm =
        algorithm_value && algorithm_value->is_text() && algorithm_value->as_text() == "light" ? "light" : "standard";
    const Value* three_d_value = setting(live, "three_d");
    // Unlike in the camera path, an absent three_d means off here, and the light algorithm rules
    // it out: "light" with three_d on still searches "1D", "standard" with three_d on searches
    // "2D".
    const bool three_d = three_d_value && three_d_value->truthy() && algorithm == "standard";
    const std::string search = three_d ? "2D" : "1D";
    const std::string source = source_of(live);
    foundation::write_err("[doa-post] Pellow settings from " + source + ": algorithm=" + algorithm + " search=" +
                          search + " columns=[" + std::to_string(cols[0]) + ", " + std::to_string(cols[1]) + ", " +
                          std::to_string(cols[2]) + ", " + std::to_string(cols[3]) + "]\n");

    doa_post::SettingsBlock note;
    note.set("settings_from", source.c_str());
    const doa_post::PellowPassOptions options{
        .columns = cols, .algorithm = algorithm, .search = search, .settings_note = note};
    // `false` gives the analysis the whole bar, and `true` in the callback keeps the notes about
    // video timing out of the result.
    _run_apply_doa(
        audio_path, pass_job(audio_path, options, &doa_post::apply_doa_pellow), false,
        [this](const ApplyDoaSummary& summary) { _show_apply_doa_result(summary, _apply_doa_note(summary, true)); });
}

// ---- the result ----

QString LaunchersSlice::_apply_doa_note(const ApplyDoaSummary& r, bool pellow) {
    // At most one note is given and the first match wins. The Pellow case stands first because the
    // next test doesn't look at `pellow` and would take it too. Both come before the timing notes,
    // which say little when no source was ever found.
    if (r.locked == 0 && pellow)
        return "\n\n" +
               tr("The estimator never found a source. Check that the recording carries the Pellow's raw W, X, "
                  "Y and Z channels.");
    if (r.locked == 0)
        return "\n\n" + tr("The tracker never locked onto a source, so the video has no dot on it. Check that the "
                           "recording carries the raw microphone channels.");
    // The reason opens the sentence, so it has to read as a clause. This case must precede the
    // next one, which would otherwise say the pair had no sync file although one was set aside.
    if (r.inferred_timing && !pellow && !r.sidecar_set_aside.empty())
        return "\n\n" + fill(tr("{reason}, so the video timing was estimated from its frame count. The dot may lag "
                                "the picture slightly."),
                             {{"reason", r.sidecar_set_aside}});
    if (r.inferred_timing && !pellow)
        return "\n\n" + tr("This pair had no sync file, so the video timing was estimated from its frame count. The "
                           "dot may lag the picture slightly.");
    return {};
}

// Builds the result box and then the status line from one summary. The box carries the counts, the
// score if there is one, the files written and the notes.
void LaunchersSlice::_show_apply_doa_result(const ApplyDoaSummary& r, const QString& note) {
    const doa::DoaScoreResult& sc = r.score;
    const bool scored = sc.scored;
    QStringList written{file_name(r.values_out)};
    // These outputs are optional, and both an unset and an empty path mean the file wasn't
    // written.
    for (const auto* out : {&r.az_values_out, &r.video_out, &r.az_video_out})
        if (*out && !(*out)->empty()) written << file_name(**out);

    QStringList paragraphs{fill(tr("{name} — {locked} tracked updates over {dur:.1f}s."),
                                {{"name", file_name(r.audio)}, {"locked", r.locked}, {"dur", r.duration_s}})};
    if (scored) {
        if (r.score_out && !r.score_out->empty()) written << file_name(*r.score_out);
        // One helper serves both patterns, since they use the same placeholders; the error figure
        // is an angle over both axes in one and over azimuth alone in the other.
        const auto line = [](const QString& text, const doa::DoaScoreResult& score) {
            return fill(text,
                        {{"err", score.mean_error_deg}, {"det", score.detection_pct}, {"fa", score.false_alarm_pct}});
        };
        const QString line_2d =
            tr("Azimuth+Elevation: angular error {err:.1f}° · Detection {det:.0f}% · False alarm {fa:.0f}%");
        const QString line_1d = tr("Azimuth: azimuth error {err:.1f}° · Detection {det:.0f}% · False alarm {fa:.0f}%");
        paragraphs << fill(tr("Scored against {labels} ({n} labels):"),
                           {{"labels", sc.labels_path.filename().string()}, {"n", sc.n_labels}}) +
                          "\n" + line(sc.azimuth_only ? line_1d : line_2d, sc);
        // A separate azimuth score adds a second line, so one box can show both results for the
        // same labels.
        if (r.az_score.scored) paragraphs << line(line_1d, r.az_score);
    }
    paragraphs << tr("Wrote:") + "\n" + written.join("\n");
    QString full_note = note;
    // Without this a recording with a labels file beside it would come back unscored and
    // unexplained.
    if (r.unreadable_labels && !r.unreadable_labels->empty())
        full_note += "\n\n" + fill(tr("{labels} is beside this recording but holds no readable labels, so the result "
                                      "wasn't scored. Each line needs a start time, an end time and a direction, "
                                      "tab-separated — for example:\n8.201596\t10.296267\t(-0.0273, 0.2234, 0.9743)"),
                                   {{"labels", file_name(*r.unreadable_labels)}});
    // The message names the video, so video_in is tested before it is dereferenced.
    if (r.undecoded_frames > 0 && r.video_in)
        full_note +=
            "\n\n" + fill(tr("{n} of the {total} frames of {video} couldn't be decoded, so the frame before "
                             "each is shown in its place."),
                          {{"n", r.undecoded_frames}, {"total", r.video_frames}, {"video", file_name(*r.video_in)}});
    if (r.length_note) full_note += "\n\n" + QString::fromStdString(*r.length_note);
    ctx_.deps.dialogs->information(&ctx_.window, tr("DoA applied"), paragraphs.join("\n\n") + full_note);
    panes_._remember_export_dir(r.values_out.string());

    const QString name = file_name(r.audio);
    // The status line gives the score when there is one, otherwise the files including the video,
    // otherwise the values file alone.
    if (scored)
        ctx_.show_status(
            fill(tr("DoA applied to {name} — angular error {err:.1f}°, detection {det:.0f}%, false alarm "
                    "{fa:.0f}%."),
                 {{"name", name}, {"err", sc.mean_error_deg}, {"det", sc.detection_pct}, {"fa", sc.false_alarm_pct}}));
    else if (r.video_out && !r.video_out->empty())
        ctx_.show_status(
            fill(tr("DoA applied to {name} — wrote {values} and {video}."),
                 {{"name", name}, {"values", file_name(r.values_out)}, {"video", file_name(*r.video_out)}}));
    else
        ctx_.show_status(
            fill(tr("DoA applied to {name} — wrote {values}."), {{"name", name}, {"values", file_name(r.values_out)}}));
}

}  // namespace tarkel::gui
