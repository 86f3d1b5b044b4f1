#include "cli/processing_run.h"

#include "audio/mapped_sound_file.h"
#include "audio/sound_file.h"
#include "calibration/eq_design.h"
#include "cli/cli_plugins.h"
#include "cli/command_line.h"
#include "cli/profile_report.h"
#include "cli/transcription_job.h"
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/ordered_map.h"
#include "foundation/runtime_paths.h"
#include "foundation/text.h"
#include "kits/kit_registry.h"
#include "kits/processors.h"
#include "kits/tarkel_config.h"
#include "plugin_hosts/plugin_wasm.h"
#include "signal/invalid_argument.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

namespace tarkel::cli {

namespace {

constexpr std::string_view MIDDLE_DOT = "\xC2\xB7";

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); }

std::size_t skip_spaces(std::string_view text, std::size_t i) {
    while (i < text.size() && is_space(text[i])) ++i;
    return i;
}

// Length of the separator that starts at `i`, 0 when none does: white space, then a middle dot,
// "|" or "/", then white space; or white space, " - ", white space with at least one blank each side.
std::size_t separator_at(std::string_view text, std::size_t i) {
    std::size_t j = skip_spaces(text, i);
    if (text.substr(j, MIDDLE_DOT.size()) == MIDDLE_DOT) return skip_spaces(text, j + MIDDLE_DOT.size()) - i;
    if (j < text.size() && (text[j] == '|' || text[j] == '/')) return skip_spaces(text, j + 1) - i;
    if (j > i && j < text.size() && text[j] == '-') {
        std::size_t k = skip_spaces(text, j + 1);
        if (k > j + 1) return k - i;
    }
    return 0;
}

std::string_view strip_spaces(std::string_view piece) {
    std::size_t b = 0, e = piece.size();
    while (b < e && is_space(piece[b])) ++b;
    while (e > b && is_space(piece[e - 1])) --e;
    return piece.substr(b, e - b);
}

std::string rejoin(std::string_view label, std::string_view joiner) {
    std::string out;
    std::size_t start = 0, i = 0;
    while (i < label.size()) {
        const std::size_t n = separator_at(label, i);
        if (n == 0) {
            ++i;
            continue;
        }
        out += strip_spaces(label.substr(start, i - start));
        out += joiner;
        i += n;
        start = i;
    }
    out += strip_spaces(label.substr(start));
    return out;
}

std::string value_text(const kits::ParamValue& value) {
    if (const auto* d = std::get_if<double>(&value)) return foundation::repr_real(*d);
    if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (const auto* s = std::get_if<std::string>(&value)) return foundation::quoted(*s);
    if (const auto* eq = std::get_if<calibration::Eq>(&value)) return foundation::quoted(calibration::format_spec(*eq));
    if (const auto* c = std::get_if<calibration::Calibration>(&value)) return foundation::quoted(c->name);
    return "<bytes>";
}

}  // namespace

std::string _normalize_mode(std::string_view label) { return rejoin(label, kits::GROUP_LEVEL_SEP); }

std::string _display_mode(std::string_view label) { return rejoin(label, DISPLAY_SEP); }

std::vector<std::pair<std::string, std::optional<std::string>>> _tarkel_families(const kits::KitRegistry& registry) {
    const bool dev = kits::dev_channel();
    // A shown text met again names the later family, in the earlier one's place.
    foundation::OrderedMap<std::string, std::optional<std::string>> map;
    for (const std::string& family : registry.hardware_families()) {
        // A plug-in the user loaded shows on every channel.
        if (!dev && !registry.family_show_stable(family) && !registry.is_plugin_family(family)) continue;
        std::optional<std::string> value;
        if (family != "External") value = family;
        map.set(registry.hardware_display_label(family), std::move(value));
    }
    return map.items();
}

std::string _beam_key(std::string_view display, const std::optional<std::string>& variant) {
    const std::size_t at = display.find(kits::GROUP_LEVEL_SEP);
    if (variant && !variant->empty() && at != std::string_view::npos)
        return std::string(display.substr(at + kits::GROUP_LEVEL_SEP.size()));
    return std::string(display);
}

namespace {

// Why a built-in kit has no modes when the shipped kit module gave none: the module missing from
// the program's folder, or on disk but damaged (its loader has said why on standard error).
std::string shipped_module_fault() {
    const std::string name(plugin_hosts::wasm::BUNDLED_MODULE_NAME);
    if (const std::optional<std::filesystem::path> module = plugin_hosts::wasm::bundled_vmblock_wasm())
        return "its modes are in the shipped kit module " + module->string() +
               ", which is damaged: it could not be loaded (the line above says why)";
    const std::optional<std::filesystem::path> folder = foundation::bundle_dir();
    return "its modes are in the shipped kit module " + name + ", which is missing" +
           (folder ? " from " + folder->string() : std::string()) + "; reinstall the program";
}

}  // namespace

Resolution _resolve_factory(const kits::KitRegistry& registry, std::string_view tarkel, std::string_view mode,
                            std::int64_t n_channels, std::int64_t sr) {
    const auto families = _tarkel_families(registry);
    const std::string wanted_kit = _normalize_mode(tarkel);
    auto kit = std::find_if(families.begin(), families.end(),
                            [&](const auto& entry) { return _normalize_mode(entry.first) == wanted_kit; });
    if (kit == families.end()) {
        std::vector<std::string> keys;
        for (const auto& entry : families) keys.push_back(entry.first);
        std::sort(keys.begin(), keys.end());  // UTF-8 byte order is code-point order
        std::string message = "cli: unknown --tarkel " + foundation::quoted(tarkel) + ". Valid options:";
        for (const std::string& key : keys) message += "\n  " + _display_mode(key);
        throw ExitRequest{1, message};
    }

    std::vector<std::string> channel_labels;
    for (std::int64_t c = 0; c < n_channels; ++c) channel_labels.push_back("Channel " + std::to_string(c));
    kits::OptionInput input;
    input.sample_rate = static_cast<double>(sr);
    const std::optional<std::string_view> family =
        kit->second ? std::optional<std::string_view>(*kit->second) : std::nullopt;
    std::vector<kits::FamilyOption> rows =
        kits::build_options_for_family(registry, kits::mode_table(), channel_labels, family, input);
    if (rows.empty()) {
        // A built-in kit's modes are the shipped kit module's: without the module no input fits.
        if (family && !registry.is_plugin_family(family) && registry.bundled_plugin_ifaces().empty())
            throw ExitRequest{1,
                              "cli: tarkel " + foundation::quoted(tarkel) + " cannot run: " + shipped_module_fault()};
        std::string message = "cli: tarkel " + foundation::quoted(tarkel) + " rejected the input file (" +
                              std::to_string(n_channels) + " channels at " + std::to_string(sr) +
                              " Hz) -- the kit needs a different channel count / sample rate (higher-rate input "
                              "is downsampled; lower-rate is never upsampled).";
        if (const std::string needs = kits::kit_input_requirement(registry, family); !needs.empty())
            message += " It takes " + needs + ".";
        throw ExitRequest{1, message};
    }

    const std::string wanted_mode = _normalize_mode(mode);
    for (kits::FamilyOption& row : rows) {
        if (_normalize_mode(row.display_label) == wanted_mode)
            return Resolution{std::move(row.factory), row.hw_id, _beam_key(row.display_label, row.variant)};
    }
    std::string message = "cli: unknown --mode " + foundation::quoted(mode) + " for tarkel " +
                          foundation::quoted(tarkel) + ". Valid options:";
    for (const kits::FamilyOption& row : rows) message += "\n  " + _display_mode(row.display_label);
    throw ExitRequest{1, message};
}

kits::DriveResult _stream_through(const kits::BlockInput& input, std::int64_t sr, const kits::SourceFactory& factory,
                                  const kits::OutputSink& sink, const std::optional<TrackConfig>& config,
                                  kits::DriveProfile* profile) {
    std::optional<kits::ParamConfig> source_config;
    if (config) source_config = to_param_config(*config);
    try {
        return kits::drive_blocks(input, static_cast<double>(sr), factory, sink, source_config, profile, CHUNK_SECONDS);
    } catch (const kits::NoConfigSource&) {
        throw ExitRequest{1, "cli: this source takes no parameter config (--param is not applicable to it)."};
    }
}

kits::DriveResult stream_for_run(const kits::BlockInput& input, std::int64_t sr, const kits::SourceFactory& factory,
                                 const kits::OutputSink& sink, const std::optional<TrackConfig>& config,
                                 kits::DriveProfile* profile, std::string_view tarkel, std::string_view mode) {
    const std::string failed =
        "cli: tarkel " + foundation::quoted(tarkel) + " mode " + foundation::quoted(mode) + " failed while ";
    try {
        return _stream_through(input, sr, factory, sink, config, profile);
    } catch (const signal::AlgoInputError& error) {
        throw ExitRequest{1, std::string("cli: algorithm input error: ") + error.what()};
    } catch (const signal::InvalidArgument& error) {
        // The input asks for what the pipeline refuses (a resampler design past its budget, say):
        // bad input, told in one line.
        throw ExitRequest{1, failed + "streaming: " + error.what()};
    } catch (const tarkel::Error& error) {
        // A kit that fails while it streams (a trap, an exit, a bad pointer) is named first, in
        // one line; the error goes on to the entry, which adds its trace.
        foundation::write_err(failed + "streaming: " + error.what() + "\n");
        throw;
    }
}

namespace {

/// A kit that failed as its stream closed after a complete run (its destroy stopped by the call
/// bound, say): named in one line like a failure while streaming, then passed on for the trace.
[[noreturn]] void report_release_failure(const std::exception_ptr& error, std::string_view tarkel,
                                         std::string_view mode) {
    try {
        std::rethrow_exception(error);
    } catch (const tarkel::Error& failure) {
        foundation::write_err("cli: tarkel " + foundation::quoted(tarkel) + " mode " + foundation::quoted(mode) +
                              " failed while closing: " + failure.what() + "\n");
        throw;
    }
}

void check_input_exists(const std::string& input_path) {
    std::error_code ec;
    if (!std::filesystem::exists(input_path, ec)) throw ExitRequest{1, "cli: --input not found: " + input_path};
}

[[noreturn]] void refuse_read(const std::string& input_path, const std::string& reason) {
    throw ExitRequest{1, "cli: failed to read " + input_path + ": " + reason};
}

}  // namespace

RunInput::RunInput(const std::string& input_path) : path_(input_path) {
    check_input_exists(input_path);
    mapped_ = audio::MappedSoundFile::open(input_path);
    audio::SoundFileInfo info;
    try {
        // The summary names the frames before any is processed: a file whose header cannot say
        // them is counted first.
        if (mapped_) {
            info = audio::sound_file_header(input_path);
        } else {
            reader_ = std::make_unique<audio::SoundFileReader>(input_path);
            reader_->count_frames();
            info = reader_->info();
        }
    } catch (const audio::SoundFileError& error) {
        refuse_read(input_path, error.reason());
    }
    frames_ = mapped_ ? mapped_->view().frames() : static_cast<std::size_t>(info.frames);
    channels_ = static_cast<std::size_t>(info.channels);
    sample_rate_ = info.sample_rate;
    if (const std::optional<std::string> note = audio::length_note(input_path, info))
        foundation::write_err("cli: warning: " + *note + "\n");
}

RunInput::~RunInput() = default;

// A mapped input gives back the pages before the frames asked for, which the source has taken,
// so a file larger than memory runs too.
signal::AudioView RunInput::rows(std::size_t start, std::size_t n) {
    if (mapped_) {
        mapped_->release_before(start);
        return mapped_->view().slice(start, n);
    }
    block_.resize(n * channels_);
    std::int64_t got = 0;
    try {
        got = reader_->read(block_);
    } catch (const audio::SoundFileError& error) {
        refuse_read(path_, error.reason());
    }
    if (got != static_cast<std::int64_t>(n)) refuse_read(path_, std::string(audio::FILE_ENDS_EARLY));
    return signal::AudioView::matrix(block_.data(), n, channels_);
}

void RunInput::refuse_if_changed() const {
    if (mapped_ && mapped_->changed()) throw ExitRequest{1, path_ + ": the input file changed while it was read"};
}

std::string params_text(const std::optional<TrackConfig>& config) {
    if (!config || config->empty()) return "{}";
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : *config) {
        if (!first) out += ", ";
        first = false;
        out += foundation::quoted(name) + ": " + value_text(value);
    }
    return out + "}";
}

int run(const Arguments& args, const std::optional<TranscriptionRequest>& transcribe) {
    const std::string input_path = args.input.value_or("");
    const std::string tarkel = args.tarkel.value_or("");
    const std::string mode = args.mode.value_or("");

    // A destination that cannot take the result is refused before the work that would fill it.
    if (args.output) {
        // Writing over the recording would replace it with its own beam: the same file by any
        // path or link, whatever the names.
        if (foundation::names_one_file(input_path, *args.output))
            throw ExitRequest{1, "cli: the output " + *args.output + " is the input recording; give another path"};
        try {
            audio::check_float_container(*args.output);
        } catch (const audio::SoundFileError& error) {
            throw ExitRequest{1, "cli: --output " + *args.output + ": " + error.what()};
        }
    }

    kits::KitRegistry& registry = kits::kit_registry();
    const std::vector<std::string> plugins = args.plugin.value_or(std::vector<std::string>{});
    _register_cli_plugins(plugins, registry);
    _apply_channel(registry);

    RunInput input(input_path);
    const int sr = input.sample_rate();
    const auto n_samples = static_cast<std::int64_t>(input.frames());
    const auto n_channels = static_cast<std::int64_t>(input.channels());

    Resolution resolved = _resolve_factory(registry, tarkel, mode, n_channels, sr);
    const std::optional<TrackConfig> config =
        _resolve_param_config(resolved.hw_id, resolved.beam, args.param, registry);
    const std::int64_t algorithm_rate = resolved.factory.output_sample_rate.value_or(sr);

    foundation::write_err("cli: input=" + input_path + " (" + std::to_string(n_samples) + " samples, " +
                          std::to_string(n_channels) + " ch, " + std::to_string(sr) + " Hz)\n");
    foundation::write_err("     tarkel=" + foundation::quoted(tarkel) + " mode=" + foundation::quoted(mode) +
                          " params=" + params_text(config) + "\n");
    foundation::write_err("     wav rate " + std::to_string(sr) + " Hz -> algorithm rate " +
                          std::to_string(algorithm_rate) + " Hz" +
                          (algorithm_rate != sr ? " (input downsampled)" : " (no resampling)") + "\n");

    // The output goes to its file as it comes, through a temporary sibling that becomes the file
    // only once the run is complete: a failed run, a full disk among them, leaves the file already
    // there as it was. A full disk is the user's to fix, not a fault of the program: one line.
    const auto refuse_write = [&](const auto& write) {
        try {
            write();
        } catch (const std::filesystem::filesystem_error& error) {
            throw ExitRequest{1, "cli: could not write " + *args.output + ": " + error.code().message()};
        } catch (const audio::SoundFileError& error) {
            throw ExitRequest{1, std::string("cli: ") + error.what()};
        }
    };
    const auto out_channels = static_cast<int>(resolved.factory.output_channels.value_or(1));
    // The output's missing folders are made for its sibling and taken back, after it, should the
    // run fail before the output is complete: a failed run creates no folder.
    std::optional<foundation::MadeFolders> folders;
    std::optional<audio::FloatSoundFileWriter> writer;
    if (args.output) {
        const std::filesystem::path out_path(*args.output);
        refuse_write([&] {
            folders.emplace(out_path.parent_path());
            writer.emplace(out_path, out_channels, static_cast<int>(algorithm_rate));
        });
    }
    // The transcription takes the whole output at once: it is gathered as it comes, as the
    // model's input, in a scratch file.
    std::optional<TranscriptionInput> heard;
    if (transcribe) heard.emplace(static_cast<double>(algorithm_rate));
    const kits::OutputSink sink = [&](signal::AudioView frames) {
        if (writer) refuse_write([&] { writer->write(frames); });
        if (heard) heard->add(frames);
    };

    std::optional<kits::DriveProfile> profile;
    if (args.profile) profile.emplace();
    // Should a mapped file change meanwhile, the run is refused, also when the kit failed on
    // what it read.
    const kits::BlockInput blocks{input.frames(), input.channels(),
                                  [&input](std::size_t start, std::size_t n) { return input.rows(start, n); }};
    kits::DriveResult result;
    try {
        result =
            stream_for_run(blocks, sr, resolved.factory, sink, config, profile ? &*profile : nullptr, tarkel, mode);
    } catch (...) {
        input.refuse_if_changed();
        throw;
    }
    input.refuse_if_changed();

    if (writer) {
        refuse_write([&] { writer->commit(); });
        folders->keep();
        foundation::write_err("cli: wrote " + *args.output + " (" + std::to_string(result.frames) + " samples, " +
                              std::to_string(result.out_sr) + " Hz)\n");
    }
    // The output is complete and on disk; the run still fails.
    if (result.release_error) report_release_failure(result.release_error, tarkel, mode);

    // The output is on disk before transcription starts, so a failure there keeps it.
    std::optional<TranscriptionResult> transcription;
    if (heard) transcription = _transcription_result(*heard, *transcribe);

    if (profile) {
        ProfileInputs inputs;
        inputs.input_path = input_path;
        inputs.n_samples = n_samples;
        inputs.n_channels = n_channels;
        inputs.sr = sr;
        inputs.output_path = args.output;
        inputs.out_samples = static_cast<std::int64_t>(result.frames);
        inputs.out_sr = result.out_sr;
        inputs.tarkel = tarkel;
        inputs.mode = mode;
        inputs.params = config;
        inputs.hw_id = resolved.hw_id;
        inputs.beam = resolved.beam;
        const ProfileReport report = _profile_report(*profile, inputs, registry);
        if (args.json) {
            foundation::write_out(profile_json(report, transcription));
        } else {
            foundation::write_out(profile_text(report) +
                                  (transcription ? "\n" + transcription_text(*transcription) : ""));
        }
    } else if (transcription) {
        std::optional<ReportOutput> output;
        if (args.output) output = ReportOutput{*args.output, static_cast<std::int64_t>(result.frames), result.out_sr};
        foundation::write_out(args.json ? _transcription_report(*transcription, input_path, n_samples, n_channels, sr,
                                                                output, tarkel, mode)
                                        : transcription_text(*transcription));
    }
    return 0;
}

}  // namespace tarkel::cli
