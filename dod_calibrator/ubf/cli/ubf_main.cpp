#include "dod_calibrator/ubf/cli/ubf_main.h"

#include "audio/sound_file.h"
#include "dod_calibrator/ubf/ai.h"
#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/cli/kits.h"
#include "dod_calibrator/ubf/cli/recording_capture.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/input_checks.h"
#include "dod_calibrator/ubf/product/presets.h"
#include "dod_calibrator/ubf/scratch.h"
#include "dod_calibrator/ubf/stats.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"
#include "foundation/text.h"
#include "signal/out_of_memory.h"
#include "signal/resampler.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <numeric>
#include <optional>
#include <system_error>
#include <vector>

namespace tarkel::ubf {
namespace {

constexpr std::int64_t OUT_RATE = 48000;

const foundation::CommandLineParser& parser() {
    using foundation::ArgumentKind;
    static const foundation::CommandLineParser instance(
        "ubf", "",
        {
            {"input", ArgumentKind::positional},
            {"output", ArgumentKind::positional},
            {"--preset", ArgumentKind::value, "default 'full'; with --cal, the preset the calibration was made with",
             "", preset_names()},
            {"--session", ArgumentKind::value,
             "measurement session name; uses its labelled clean-prefix and noise-only spans. Without it the segments are "
             "found blind."},
            {"--reference", ArgumentKind::value, "reference stimulus wav, enables the speech-path EQ"},
            {"--kit", ArgumentKind::value,
             "tarkel preset selecting the same channel subset the shipping engine reads (grellis_long_boom, vosker_nose, "
             "pellow, ...). Use --list-kits to see them."},
            {"--list-kits", ArgumentKind::flag},
            {"--save-cal", ArgumentKind::value,
             "CALIBRATE: measure this recording and write a calibration file. Everything that needs to look at the whole "
             "take happens here.",
             "CAL.npz"},
            {"--cal", ArgumentKind::value,
             "RUN: apply a stored calibration. Every remaining stage is causal, so this is what a streaming plugin would "
             "do.",
             "CAL.npz"},
            {"--show-cal", ArgumentKind::value, "", "CAL.npz"},
            {"--channels", ArgumentKind::value, "explicit channel list, overrides --kit"},
            {"--ai", ArgumentKind::real, "neural stage strength 0..1"},
            {"--no-wind", ArgumentKind::flag},
            {"--no-agc", ArgumentKind::flag,
             "AGC is ON by default and is free on this scorer (a constant gain is what its level calibration removes); "
             "only disable for debugging"},
            {"--no-dereverb", ArgumentKind::flag},
            {"--quiet", ArgumentKind::flag},
        });
    return instance;
}

std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

bool given(const std::optional<std::string>& text) { return text && !text->empty(); }

// What the stimulus file `path` takes as `values` samples of `Sample`, weighed against what the
// process may take before they are made: a refusal in one line, never the allocator's failure.
template <class Sample>
void require_room(const std::string& path, std::size_t values) {
    signal::require_memory(file_name(path), static_cast<std::uint64_t>(values) * sizeof(Sample));
}

// A reference stimulus at the output rate. The resampler works in single precision, in which the
// samples were read; a long one is made in a scratch file of `place`. Converted on as many threads
// as the enhancer then takes, the same bits as on one.
NdArray<double> at_output_rate(NdArray<double> x, std::int64_t rate, const ScratchPlace& place,
                               const std::string& path) {
    if (rate == OUT_RATE) return x;
    require_room<float>(path, x.size());
    const NdArray<float> in = x.cast<float>();
    const auto from = static_cast<double>(rate), to = static_cast<double>(OUT_RATE);
    NdArray<float> out = array_in<float>(place, Shape{signal::oneshot_frames(in.size(), from, to)});
    foundation::IndexWorkers workers(enhancer_threads(), "ubf-resample");
    signal::resample_oneshot_into(signal::AudioView::vector(in.values()), from, to, out.values(), workers);
    require_room<double>(path, out.size());
    return out.cast<double>();
}

// The line a file whose header claims other than it holds gets, on standard error.
void say_length(const std::string& path, const audio::SoundFileInfo& info, foundation::CommandLineOutput& output) {
    if (const std::optional<std::string> note = audio::length_note(path, info))
        output.err += "ubf: warning: " + *note + "\n";
}

// A whole stimulus file in single precision, which holds every sample of an 8-, 16- or 24-bit or
// float file exactly and is what a rate conversion works in anyway: in double only where other
// samples stay at their rate. The header alone chooses, and the length rule's line comes from the
// read, which reads to the end: a file whose header cannot say its length is decoded once, not
// counted first. libsndfile's refusal, naming the file, as the calibrator's own error.
NdArray<double> read_reference(const std::string& path, int& rate, foundation::CommandLineOutput& output) {
    audio::SoundFileInfo held;
    NdArray<double> read = [&] {
        try {
            const audio::SoundFileInfo header = audio::sound_file_header(path);
            if (header.float_exact || header.sample_rate != OUT_RATE) {
                const NdArray<float> narrow = audio::read_sound_file_f32(path, &rate, &held);
                require_room<double>(path, narrow.size());
                return narrow.cast<double>();
            }
            return audio::read_sound_file_f64(path, &rate, &held);
        } catch (const audio::SoundFileError& error) {
            throw UbfError(path + ": " + error.reason());
        }
    }();
    say_length(path, held, output);
    return read;
}

NdArray<double> first_column(const NdArray<double>& x, const std::string& path) {
    require_room<double>(path, x.dim(0));
    std::vector<double> column(x.dim(0));
    for (std::size_t i = 0; i < column.size(); ++i) column[i] = x(i, 0);
    return NdArray<double>::vector(std::move(column));
}

std::vector<std::int64_t> every_column(std::int64_t columns) {
    std::vector<std::int64_t> all(static_cast<std::size_t>(columns));
    std::iota(all.begin(), all.end(), 0);
    return all;
}

// A kit whose recording is narrower than the file, as on a board's wider raw capture, whose first
// columns are the kit's own: the --channels that picks its capsules. Empty for any other kit.
std::string capsules_hint(const std::optional<std::string>& kit, std::int64_t columns) {
    const kits::KitPreset* preset = given(kit) ? kits::find_kit(*kit) : nullptr;
    if (!preset || preset->ch || !preset->n || *preset->n >= columns) return {};
    std::string list;
    for (const std::int64_t c : every_column(*preset->n)) list += (list.empty() ? "" : ",") + std::to_string(c);
    return "kit " + foundation::quoted(*kit) + " records " + std::to_string(*preset->n) +
           " capsules, which --channels " + list + " picks";
}

std::string kit_lines() {
    std::string out;
    for (const auto& kit : kits::KITS()) {
        std::string name(kit.name);
        if (name.size() < 20) name.append(20 - name.size(), ' ');
        out += "  " + name + " " + std::string(kit.note) + "\n";
    }
    return out;
}

int run(std::span<const std::string> argv, foundation::CommandLineOutput& output, const UbfSeams& seams) {
    const foundation::CommandLineParser& cli = parser();
    const foundation::ParsedArguments args = cli.parse(argv, output);
    // A strength past the help's range (or NaN, which no comparison passes) is a wrong command line.
    if (const auto ai = args.real("--ai"); ai && !(*ai >= 0.0 && *ai <= 1.0))
        cli.refuse("argument --ai: strength must be within 0..1, not " + foundation::quoted(*args.value("--ai")),
                   output);
    if (args.flag("--list-kits")) {
        output.out += kit_lines();
        return 0;
    }
    if (const auto show = args.value("--show-cal")) {
        output.out += CalFile::load(*show).describe() + "\n";
        return 0;
    }
    const auto input = args.value("input");
    const auto output_path = args.value("output");
    if (!given(input) || !given(output_path)) cli.refuse("input and output are required", output);
    // Writing over the recording would replace the take with its own enhanced mono: the same file
    // by any path or link, whatever the names. The calibration to be saved may be neither.
    if (foundation::names_one_file(*input, *output_path))
        throw UbfError("the output " + *output_path + " is the input recording; give another path");
    if (const auto save_to = args.value("--save-cal"); given(save_to)) {
        const std::string calibration = "the calibration " + CalFile::file_for(*save_to).string();
        if (foundation::names_one_file(CalFile::file_for(*save_to), *input))
            throw UbfError(calibration + " is the input recording; give another path");
        if (foundation::names_one_file(CalFile::file_for(*save_to), *output_path))
            throw UbfError(calibration + " is the output " + *output_path + "; give another path");
    }

    // The recording is read as the run goes: what it holds (its header where that can say, else a
    // first pass that counts) is what the run needs.
    const audio::SoundFileInfo info = recording_info(*input);
    say_length(*input, info, output);
    const std::int64_t columns = info.channels;
    auto [chans, chan_note] = kits::resolve(args.value("--kit"), args.value("--channels"), columns);
    require_channel_count(chans ? chans->size() : static_cast<std::size_t>(columns),
                          chans ? std::string() : capsules_hint(args.value("--kit"), columns));
    // Only the columns the run reads must be finite: leaving a broken capsule out is what
    // --channels is for.
    RecordingCapture capture(*input, info, OUT_RATE, chans ? *chans : every_column(columns), enhancer_threads());
    const std::int64_t sr = OUT_RATE;

    const auto cal_path = args.value("--cal");
    std::optional<CalFile> loaded;
    if (given(cal_path)) loaded = CalFile::load(*cal_path);

    std::string preset_name = "full";
    if (const auto chosen = args.value("--preset")) {
        preset_name = *chosen;
    } else if (loaded) {
        const foundation::Value* stored = loaded->meta.find("preset");
        if (stored && stored->is_text() && !stored->as_text().empty()) preset_name = stored->as_text();
    }

    PresetRecord kw = preset(preset_name);
    if (const auto ai = args.real("--ai")) lay_over(kw, {{"ai", *ai}});
    if (args.flag("--no-wind")) lay_over(kw, {{"wind_fallback", false}});
    if (args.flag("--no-agc")) lay_over(kw, {{"agc", false}});
    if (args.flag("--no-dereverb")) lay_over(kw, {{"dereverb", false}});

    std::optional<Spans> spans;
    std::optional<NdArray<double>> ref_sig;
    if (const auto session_name = args.value("--session")) {
        if (!seams.session) throw UbfError("session harness not available in this build");
        Session session = seams.session(*session_name);
        spans = std::move(session.spans);
        ref_sig = std::move(session.ref);
    }
    if (const auto reference = args.value("--reference")) {
        int reference_rate = 0;
        const NdArray<double> read = read_reference(*reference, reference_rate, output);
        require_finite(read, *reference);
        // The speech-path EQ compares the reference with the recording sample by sample, so it
        // follows the recording to the output rate.
        ref_sig = at_output_rate(first_column(read, *reference), reference_rate, seams.scratch, *reference);
    }
    if (!spans) {
        lay_over(kw, {{"calib_blind", true}, {"ref_eq", false}});
    } else {
        lay_over(kw, {{"ref_eq", ref_sig.has_value()}});
    }
    const UBFConfig cfg = make_config(kw);

    if (loaded && !chans) {
        chans.emplace();
        for (std::int64_t c = 0; c < columns; ++c) chans->push_back(c);
    }

    ProcessOptions options;
    options.channels = chans;
    options.return_summary = true;
    options.spans = spans;
    options.ref_sig = ref_sig;
    options.scratch = seams.scratch;
    options.single_precision_output = true;
    if (cfg.ai > 0) options.ai = ai_settings_from_environment();
    const auto save_path = args.value("--save-cal");
    const bool calibrate = given(save_path);
    if (calibrate) {
        options.return_cal = true;
    } else {
        options.cal = loaded;
    }
    // The enhancer refuses a disk without room for the whole run or a missing neural engine before
    // it reads a sample.
    ProcessResult result =
        seams.process ? seams.process(capture, sr, cfg, options) : process(capture, sr, cfg, options);

    if (!result.summary) throw UbfError("the enhancer returned no summary of its run");
    const std::size_t ref_channel = result.summary->ref;
    const std::vector<std::size_t> dropped = std::move(result.summary->dropped);
    std::optional<NdArray<double>> wind;
    if (calibrate) {
        if (!result.cal) throw UbfError("the enhancer returned no calibration");
        CalFile& out_cal = *result.cal;
        out_cal.meta.set("source", file_name(*input));
        out_cal.meta.set("preset", preset_name);
        if (const auto kit = args.value("--kit"); given(kit)) out_cal.meta.set("device", *kit);
        // The line names the file as written: a path without ".npz" gains it.
        const std::string written = CalFile::file_for(*save_path).string();
        try {
            (void)out_cal.save(*save_path);
        } catch (const std::filesystem::filesystem_error& error) {
            throw UbfError("could not write " + written + ": " + error.code().message());
        }
        if (!args.flag("--quiet"))
            output.out += "  calibration written: " + written + " (" + out_cal.describe() + ")\n";
    } else {
        wind = std::move(result.summary->wind);
    }
    // The output is written with nothing else of the run held, a long take's from a scratch file.
    NdArray<float> mono = std::move(result.y_single);
    result = ProcessResult{};
    audio::write_pcm16_sound_file(*output_path, signal::AudioView::vector(mono.values()), static_cast<int>(sr));

    if (!args.flag("--quiet")) {
        std::vector<std::string> parts{std::to_string(columns) + " ch -> mono", chan_note, "preset=" + preset_name};
        if (given(cal_path)) {
            parts.push_back("calibration=" + file_name(*cal_path));
        } else {
            parts.push_back(std::string("segments=") + (spans && !spans->empty() ? "labelled" : "blind"));
        }
        parts.push_back("reference channel " + std::to_string(ref_channel));
        if (!dropped.empty())
            parts.push_back("dropped " + foundation::literal_int_list(dropped) + " (incoherent with the array)");
        if (wind && !wind->empty()) {
            const double p90 = percentile(wind->values(), 90.0);
            if (p90 > cfg.wind_onset)
                parts.push_back("wind fallback engaged (p90 evidence " + foundation::format_fixed(p90, 2) + ")");
        }
        if (cfg.ai > 0) parts.push_back("neural stage " + foundation::format_fixed(cfg.ai, 2));
        std::string line = file_name(*input) + ": ";
        for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
        output.out += line + " -> " + *output_path + "\n";
    }
    return 0;
}

}  // namespace

int ubf_main(std::span<const std::string> argv, foundation::CommandLineOutput& output, const UbfSeams& seams) {
    try {
        return run(argv, output, seams);
    } catch (const foundation::CommandLineExit& exit) {
        // A refusal carries its own message; the usage errors were written by the parser.
        if (exit.message) {
            output.err += "ubf: " + *exit.message + "\n";
            return 1;
        }
        return exit.status;
    } catch (const ScratchShortage& refusal) {
        output.err += foundation::error_text(refusal) + "\n";
        return 1;
    } catch (const std::exception& error) {
        output.err += "ubf: " + foundation::error_text(error) + "\n";
        return 1;
    }
}

}  // namespace tarkel::ubf
