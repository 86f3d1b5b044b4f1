/*
 * Turns a recording into one mono track by running a single kit beam over it block by block.
 * soundtrack_for looks the beam up, checks its rate and columns against the recording, and feeds a
 * stream whose output RenderedTrack gathers in a scratch file while it takes the peak. That peak
 * decides whether made_up writes a second, louder file in place of the first. Samples cross the
 * scratch file as raw floats, so append_floats and the Soundtrack constructor must agree on that
 * layout. Standard exceptions from the sources or the render end as one stderr line and an empty
 * result.
 */
#include "doa_post/soundtrack.h"

#include "foundation/console.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "kits/kit_registry.h"
#include "kits/kit_registry_adapters.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <span>

namespace tarkel::doa_post {
namespace {

void report(const std::string& line) { foundation::write_err("[doa-post] " + line + "\n"); }

std::string kind_and_message(const std::exception& error) {
    return foundation::error_kind(error) + ": " + error.what();
}

/// The text of a present, non-empty text entry; else "".
std::string text_entry(const foundation::Object& object, std::string_view key) {
    const foundation::Value* value = object.find(key);
    return value && value->is_text() ? value->as_text() : std::string();
}

// The size test comes first because the subtraction is unsigned: with a shorter text it would wrap
// and substr would throw.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Writes the floats in their in-memory layout, which is what lets the Soundtrack constructor view
// the mapped file as floats directly.
void append_floats(foundation::ScratchFile& file, std::span<const float> samples) {
    file.append(std::as_bytes(samples));
}

/// The beam's output gathered into a scratch file a block at a time, non-finite samples made 0 and
/// the peak taken as they pass.
class RenderedTrack {
public:
    /// The frames of column 0 of a stream's output.
    void add(const kits::KitStreamOutput& output) {
        // The stride is at least 1, so an output that states no columns cannot stall the loop
        // below.
        const std::size_t columns = static_cast<std::size_t>(std::max(1, output.columns));
        for (std::size_t i = 0; i < output.samples.size(); i += columns) {
            float sample = output.samples[i];
            // Replaced before the peak is taken: an infinity let through would become the peak and
            // switch the makeup gain off.
            if (!std::isfinite(sample)) sample = 0.0f;
            peak_ = std::max(peak_, std::abs(static_cast<double>(sample)));
            pending_.push_back(sample);
        }
        // Pending samples may run past one block by whatever a single output brings; the remainder
        // waits for the next flush or for take().
        if (pending_.size() >= SOUNDTRACK_BLOCK_FRAMES) flush();
    }
    void flush() {
        append_floats(*file_, pending_);
        pending_.clear();
    }
    [[nodiscard]] double peak() const noexcept { return peak_; }
    // Ends the gathering: the file leaves with the caller, so neither add() nor flush() may
    // follow.
    std::unique_ptr<foundation::ScratchFile> take() {
        flush();
        return std::move(file_);
    }

private:
    std::unique_ptr<foundation::ScratchFile> file_ = std::make_unique<foundation::ScratchFile>();
    std::vector<float> pending_;
    double peak_ = 0.0;
};

/// The samples of `track` times `gain`, in a scratch file of their own; what is read of `track` is
/// let go behind the reading, so that the two are never resident whole.
std::unique_ptr<foundation::ScratchFile> made_up(Soundtrack& track, double gain) {
    auto file = std::make_unique<foundation::ScratchFile>();
    std::vector<float> block;
    const std::span<const float> samples = track.samples();
    for (std::size_t at = 0; at < samples.size(); at += SOUNDTRACK_BLOCK_FRAMES) {
        const std::span<const float> part = samples.subspan(at, std::min(SOUNDTRACK_BLOCK_FRAMES, samples.size() - at));
        block.assign(part.begin(), part.end());
        for (float& sample : block) sample = static_cast<float>(sample * gain);
        append_floats(*file, block);
        // Comes after the part has been copied and appended, since it is the pages just read that
        // are dropped.
        track.let_go_before(at + part.size());
    }
    return file;
}

}  // namespace

// The view points into the mapping owned by file_. Moving a Soundtrack moves the pointer and
// leaves the ScratchFile where it is, so the view stays valid in the new object.
Soundtrack::Soundtrack(std::unique_ptr<foundation::ScratchFile> file) : file_(std::move(file)) {
    const std::span<const std::byte> bytes = file_->map();
    samples_ = {reinterpret_cast<const float*>(bytes.data()), bytes.size() / sizeof(float)};
}

void Soundtrack::let_go_before(std::size_t end) noexcept {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t bytes = std::min(end, samples_.size()) * sizeof(float);
    // A smaller end means a reader has started over, so counting begins again from the first byte.
    if (bytes < released_bytes_) released_bytes_ = 0;
    // Whole pages from where the last call stopped: a page that two stretches share is let go with
    // the second.
    const std::size_t upto = bytes / page * page;
    if (upto <= released_bytes_) return;
    // With 4096-byte pages, an end of 1500 samples is 6000 bytes and releases bytes 0 to 4096; an
    // end of 3000 is 12000 bytes and then releases 4096 to 8192.
    file_->let_go(reinterpret_cast<const std::byte*>(samples_.data()) + released_bytes_, upto - released_bytes_);
    released_bytes_ = upto;
}

Soundtrack Soundtrack::of(std::span<const float> samples) {
    auto file = std::make_unique<foundation::ScratchFile>();
    append_floats(*file, samples);
    return Soundtrack(std::move(file));
}

// Each function asks kit_registry() when it is called, not when this object is built.
KitLookups KitLookups::registry() {
    return {
        .doa_camera_config = [](std::string_view kit) { return kits::kit_registry().doa_camera_config(kit); },
        .doa_profile = [](std::string_view kit) { return kits::kit_registry().doa_profile(kit); },
        .representative_group =
            [](std::string_view kit) { return kits::kit_registry()._representative_hw_id_for_group(kit); },
    };
}

// The group is looked for in the profile first, then through the representative group, and last
// the kit name itself stands in if a camera block exists. A kit "K" with a camera block that names
// no beam, and no group elsewhere, gives {"Summed Cardioids", "K"}.
BeamChoice soundtrack_beam_for_kit(std::optional<std::string_view> kit, const KitLookups& lookups) {
    if (!kit || kit->empty()) return {};
    try {
        const foundation::Object camera = lookups.doa_camera_config(*kit).value_or(foundation::Object{});
        std::string group = text_entry(lookups.doa_profile(*kit), "abi_group_name");
        if (group.empty()) group = lookups.representative_group(*kit).value_or("");
        if (group.empty() && !camera.empty()) group = std::string(*kit);
        if (group.empty() || camera.empty()) return {};
        std::string beam = text_entry(camera, "soundtrack_beam");
        return {beam.empty() ? std::string(SOUNDTRACK_BEAM) : beam, group};
    } catch (const std::exception&) {
        // Whatever was found before the error is dropped, so a beam name never goes out without
        // its group.
        return {};
    }
}

BeamSources BeamSources::program() {
    return {
        .shipped = [] { return kits::load_bundled_kit_interfaces(false); },
        .plugins = [] { return kits::kit_registry().loaded_plugin_interfaces(); },
    };
}

// A peak of 0.1 gives 0.7 / 0.1 = 7. The lower bound keeps silence from being divided by zero and
// near-silence from being blown up.
double _soundtrack_makeup(double peak) {
    if (peak <= 1e-06 || peak >= SOUNDTRACK_QUIET_PEAK) return 1.0;
    return SOUNDTRACK_TARGET_PEAK / peak;
}

std::optional<Soundtrack> soundtrack_for(const doa::FrameBlocks& audio, int sample_rate,
                                         const SoundtrackOptions& options) {
    const std::string beam_label = foundation::quoted(options.beam_name);
    // Shipped interfaces go in ahead of the plug-ins and the first match wins, so a shipped beam
    // is preferred over a plug-in's of the same name and group.
    std::vector<kits::KitInterfacePtr> candidates;
    try {
        candidates = options.sources.shipped();
    } catch (const std::exception& error) {
        report("no soundtrack (" + kind_and_message(error) + ")");
        return std::nullopt;
    }
    try {
        for (auto& iface : options.sources.plugins()) candidates.push_back(std::move(iface));
    } catch (const std::exception&) {
        // The shipped interfaces alone are searched.
    }

    // An empty group name counts as no group, and the suffix match applies.
    const bool by_suffix = !options.group_name || options.group_name->empty();
    kits::KitInterfacePtr beam;
    for (const auto& iface : candidates) {
        if (!iface || iface->name() != options.beam_name) continue;
        const std::string group = iface->category();
        if (by_suffix ? ends_with(group, SOUNDTRACK_GROUP_SUFFIX) : group == *options.group_name) {
            beam = iface;
            break;
        }
    }
    if (!beam) {
        report("no soundtrack: " + beam_label + " not found in the bundled kits");
        return std::nullopt;
    }

    // An interface that lists no rates is taken to run at its own sample_rate() alone.
    const std::vector<int> rates = beam->supported_rates().value_or(std::vector<int>{beam->sample_rate()});
    if (std::find(rates.begin(), rates.end(), sample_rate) == rates.end()) {
        report("no soundtrack: " + beam_label + " doesn't run at " + std::to_string(sample_rate) + " Hz");
        return std::nullopt;
    }
    const std::vector<int> columns = beam->wav_channels();
    const int widest = columns.empty() ? -1 : *std::max_element(columns.begin(), columns.end());
    const auto n_channels = static_cast<int>(audio.channels);
    // Checked apart from the widest column, because the maximum hides a negative one: {-1, 3} has
    // the maximum 3. Columns {1, 3, 5, 7} need a recording of at least 8 channels.
    const bool negative = std::any_of(columns.begin(), columns.end(), [](int c) { return c < 0; });
    if (widest >= n_channels || negative) {
        report("no soundtrack: the beam wants wav columns " + foundation::literal_int_list(columns) +
               " but the file has " + std::to_string(n_channels));
        return std::nullopt;
    }

    std::optional<Soundtrack> track;
    try {
        RenderedTrack rendered;
        std::unique_ptr<kits::KitStream> stream = beam->open_stream(0, std::nullopt, sample_rate);
        try {
            const auto frames = static_cast<std::size_t>(std::max<std::int64_t>(0, audio.frames));
            const std::size_t channels = audio.channels;
            // No larger than the recording needs, and empty when it has no frames or no channels;
            // the loop then ends without a read.
            std::vector<float> block(std::min(frames, SOUNDTRACK_BLOCK_FRAMES) * channels);
            std::vector<std::vector<float>> inputs(columns.size());
            while (const auto got = static_cast<std::size_t>(block.empty() ? 0 : audio.read(block))) {
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    const auto column = static_cast<std::size_t>(columns[i]);
                    inputs[i].resize(got);
                    // Picks one column out of interleaved frames: with 8 channels, column 3 of
                    // frame 2 lies at 2 * 8 + 3 = 19.
                    for (std::size_t f = 0; f < got; ++f) inputs[i][f] = block[f * channels + column];
                }
                // Built anew for each block, after the resizing, because a resize may move a
                // vector's storage.
                const std::vector<std::span<const float>> spans(inputs.begin(), inputs.end());
                rendered.add(stream->chunk(spans));
            }
            rendered.add(stream->flush());
        } catch (...) {
            try {
                stream->close();
            } catch (const std::exception&) {  // the render's error is the one reported
            }
            throw;
        }
        // Outside the inner try, so an error from this close is reported as a failed render
        // without a second close.
        stream->close();
        const double peak = rendered.peak();
        track.emplace(rendered.take());
        const double gain = _soundtrack_makeup(peak);
        std::string line = "soundtrack: " + beam_label + ", " +
                           foundation::format_fixed(static_cast<double>(audio.frames) / sample_rate, 2) + "s, peak " +
                           foundation::format_fixed(peak, 4);
        if (gain != 1.0) {
            // The argument is evaluated before emplace destroys the old track, so made_up can read
            // the quiet samples to their end.
            track.emplace(made_up(*track, gain));
            line += " -> " + foundation::format_fixed(peak * gain, 3) + " (x" + foundation::format_fixed(gain, 0) +
                    " makeup)";
        }
        // Written after the gain has been applied, so a failure in made_up leaves the failure line
        // alone.
        report(line);
    } catch (const std::exception& error) {
        report("soundtrack render failed: " + kind_and_message(error));
        return std::nullopt;
    }
    return track;
}

}  // namespace tarkel::doa_post
