/*
 * Turns a four-capsule recording into a direction timeline and the results made from it. The pass
 * checks its options and the file's header, then chains two block sources: one reads the file's
 * frames, the other picks four columns and converts them to B-format. The sweep pulls blocks
 * through that chain, feeds the estimator one hop at a time in order and turns each reading into a
 * vector. One sweep fills two timelines, the first for the values file and the second for the
 * scorer.
 */
#include "doa_post/pellow_pass.h"

#include "audio/sound_file.h"
#include "doa/doa_score.h"
#include "doa_post/file_blocks.h"
#include "doa_post/recording_pair.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "signal/invalid_argument.h"
#include "streaming/pellow_capsules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarkel::doa_post {
namespace fs = std::filesystem;

std::array<double, 4> pellow_direction(double azimuth_deg, double elevation_deg, double intensity) {
    const double az = -azimuth_deg * (std::numbers::pi / 180.0);
    const double el = -elevation_deg * (std::numbers::pi / 180.0);
    // max(0, NaN) keeps the 0, as the comparison with a NaN is false.
    const double positive = 0.0 < intensity ? intensity : 0.0;
    // Clamped before the products below, so an intensity of 1.7 gives a unit vector and -0.2 the
    // zero vector.
    const double e = 1.0 < positive ? 1.0 : positive;
    return {(e * std::sin(az)) * std::cos(el), e * std::sin(el), (e * std::cos(az)) * std::cos(el), e};
}

doa::DoaTimeline pellow_timeline(const signal::AudioView& capsules, const PellowTimelineOptions& options,
                                 const decltype(DoaPostDeps::pellow_estimator)& make_estimator,
                                 const foundation::JobControl& control) {
    return pellow_timeline(doa::frame_blocks(capsules), options, make_estimator, control);
}

doa::DoaTimeline pellow_timeline(const doa::FrameBlocks& capsules, const PellowTimelineOptions& options,
                                 const decltype(DoaPostDeps::pellow_estimator)& make_estimator,
                                 const foundation::JobControl& control) {
    // A recording with more than four columns passes; those after the fourth are read with their
    // frames and then dropped.
    if (capsules.is_vector || capsules.channels < 4)
        throw signal::InvalidArgument("The Pellow DoA needs four columns: W, X, Y, Z.");
    const std::size_t channels = capsules.channels;
    // Whole hops only: 48,100 frames give 100 hops and the last 100 frames are not analyzed. Fewer
    // than 480 frames give an empty timeline.
    const auto total = static_cast<std::int64_t>(capsules.frames / PELLOW_HOP);
    // A block of hops as read, and its four columns laid out as rows, so that a hop hands the
    // estimator four contiguous slices.
    const auto block_hops = static_cast<std::size_t>(std::clamp<std::int64_t>(total, 1, doa::SWEEP_BLOCK_HOPS));
    const std::size_t stride = block_hops * PELLOW_HOP;
    std::vector<float> frames(stride * channels);
    std::array<std::vector<float>, 4> rows;
    for (std::vector<float>& row : rows) row.resize(stride);
    auto load = [&](std::int64_t first_hop) {
        const std::size_t length =
            std::min<std::size_t>(block_hops, static_cast<std::size_t>(total - first_hop)) * PELLOW_HOP;
        // The last block may be partial: the span then covers just its whole hops. The rows keep
        // older samples past that length, which the loop below does not reach.
        doa::read_frames(capsules, std::span<float>(frames.data(), length * channels), first_hop * PELLOW_HOP);
        for (std::size_t f = 0; f < length; ++f)
            for (std::size_t c = 0; c < 4; ++c) rows[c][f] = frames[f * channels + c];
    };

    // Made before the try block: if the factory throws, there is no estimator to close.
    std::unique_ptr<streaming::PellowEstimator> estimator = make_estimator(options.algorithm, options.three_d);
    doa::DoaTimeline timeline;
    // Emptied first, so that a timeline used before does not keep old updates ahead of the new
    // ones.
    if (options.presence) options.presence->clear();
    try {
        for (std::int64_t h = 0; h < total; ++h) {
            if (control.stop_requested()) break;
            const auto in_block = static_cast<std::size_t>(h) % block_hops;
            if (in_block == 0) load(h);
            const std::int64_t s = h * PELLOW_HOP;
            // A slice of one row for the current hop: hop 5 of a block takes its samples 2400 to
            // 2879.
            auto block = [&](std::size_t c) {
                return signal::AudioView::vector(
                    std::span<const float>(rows[c]).subspan(in_block * PELLOW_HOP, PELLOW_HOP));
            };
            const streaming::PellowDoaReading r = estimator->chunk(block(0), block(1), block(2), block(3));
            // Both updates of a hop share its sample and angles and differ in the energy alone, so
            // the two timelines line up entry for entry.
            auto update = [&](double energy) -> doa::DoaTimelineEntry {
                const auto [x, y, z, e] = pellow_direction(r.azimuth_deg, r.elevation_deg, energy);
                return {s,
                        {{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(e)}}};
            };
            timeline.push_back(update(r.intensity));
            // Must follow chunk(), as it takes the reading that call returned.
            if (options.presence) options.presence->push_back(update(estimator->presence(r)));
            // Hop 0 reports too, so the first report comes right after the first hop; later ones
            // are 5 s of recording apart.
            if (h % 500 == 0) control.progress(doa::SWEEP_STAGE, h, total);
        }
    } catch (...) {
        try {
            estimator->close();
        } catch (const std::exception&) {  // the loop's error is the one that continues
        }
        // The inner handler has ended here, so the bare throw passes on the loop's exception with
        // its type intact.
        throw;
    }
    // Kept outside the try block: an error from this close reaches the caller without leading to a
    // second close.
    estimator->close();
    control.progress(doa::SWEEP_STAGE, total, total);
    return timeline;
}

namespace {

/// The columns `cols` (W, L, R, Z) of each frame `file` reads, in B-format as the estimators take
/// them, made a block at a time as the sweep reads it; `file` and `cols` must outlive the source.
doa::FrameBlocks bformat_blocks(const doa::FrameBlocks& file, const std::vector<int>& cols) {
    return {.frames = file.frames,
            .channels = 4,
            .read = [&file, &cols, read = std::vector<float>()](std::span<float> into) mutable {
                // The request counts samples of four columns, the file its own: 1920 floats are
                // 480 frames, for which a six-column file must deliver 2880. The buffer lives in
                // the closure, so its storage serves later calls too.
                read.resize(into.size() / 4 * file.channels);
                const std::int64_t got = file.read(read);
                // Only the frames delivered are converted; after a short read the rest of `into`
                // is left untouched.
                for (std::size_t f = 0; f < static_cast<std::size_t>(got); ++f) {
                    const std::span<float, 4> frame(into.data() + f * 4, 4);
                    for (std::size_t k = 0; k < 4; ++k)
                        frame[k] = read[f * file.channels + static_cast<std::size_t>(cols[k])];
                    // Runs once the frame holds all four picks, as it rewrites them in place. The
                    // picks come from `read`, so columns may stand in any order or repeat.
                    streaming::capsules_to_bformat(frame);
                }
                return got;
            }};
}

// Sorted, so the error message lists "light" before "standard" whatever the table's order.
std::string algorithm_keys() {
    std::vector<std::string> keys;
    for (const auto& [key, label] : PELLOW_ALGORITHMS) keys.push_back(foundation::quoted(key));
    std::sort(keys.begin(), keys.end());
    return foundation::literal_list(keys);
}

}  // namespace

std::optional<ApplyDoaSummary> apply_doa_pellow(const fs::path& path, const PellowPassOptions& options,
                                                const foundation::JobControl& control) {
    const fs::path& audio_path = path;
    const std::string name = audio_path.filename().string();
    if (!fs::exists(audio_path)) throw MissingPairError(name + " doesn't exist.");
    const auto algorithm = std::find_if(PELLOW_ALGORITHMS.begin(), PELLOW_ALGORITHMS.end(),
                                        [&](const auto& entry) { return entry.first == options.algorithm; });
    // The sweep would take any text as the Standard estimator, so a misspelt key has to be refused
    // here. The match is exact: "Light" fails.
    if (algorithm == PELLOW_ALGORITHMS.end())
        throw signal::InvalidArgument("algorithm must be one of " + algorithm_keys() + ", not " +
                                      foundation::quoted(options.algorithm));
    // Tested before the Light estimator's override below, so a wrong search fails with either
    // algorithm.
    if (options.search != "1D" && options.search != "2D")
        throw signal::InvalidArgument("search must be '2D' or '1D', not " + foundation::quoted(options.search));
    // The Light estimator is planar: azimuth only.
    const std::string search = options.algorithm == "light" ? "1D" : options.search;
    // This one flag sets the estimator's mode, the recorded search grid, the values path and the
    // scorer's azimuth_only, which keeps the four in agreement.
    const bool only_1d = search == "1D";
    // The min keeps the range inside a shorter list, which is refused further down with the file's
    // channel count in the message.
    const std::vector<int> cols(
        options.columns.begin(),
        options.columns.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4, options.columns.size())));

    const audio::SoundFileInfo info = audio::sound_file_info(audio_path);
    // The samples reach the estimator at the file's own rate, so a 44100 Hz recording is refused,
    // not resampled.
    if (info.sample_rate != PELLOW_SAMPLE_RATE)
        throw MissingPairError(name + " is " + std::to_string(info.sample_rate) +
                               " Hz; the Pellow's direction-of-arrival (DoA) runs at " +
                               std::to_string(PELLOW_SAMPLE_RATE) + " Hz.");
    // A negative index would read outside the file's columns.
    const bool unusable =
        cols.size() < 4 || std::any_of(cols.begin(), cols.end(), [&](int c) { return c < 0 || c >= info.channels; });
    // Columns count from 0: in a four-channel file 3 passes and 4 does not.
    if (unusable)
        throw MissingPairError(name + " has " + std::to_string(info.channels) +
                               " channel(s); the Pellow's direction-of-arrival (DoA) needs its W, X, Y and Z columns.");

    const int sr = info.sample_rate;
    const doa::FrameBlocks file = file_blocks(audio_path, info.frames);
    const doa::FrameBlocks capsules = bformat_blocks(file, cols);
    // The values file holds the readings as the live window shows them; the score counts a talker
    // by the estimator's presence, which for the Light estimator ends before its display release.
    doa::DoaTimeline scored_timeline;
    const PellowTimelineOptions sweep{
        .algorithm = options.algorithm, .three_d = !only_1d, .presence = &scored_timeline};
    // Renames the sweep's stage and lifts a total of 0 to 1, so a file shorter than one hop ends
    // with (0, 1) and a receiver can divide by the total.
    const foundation::JobControl analyze =
        control.part(control.stop_token(), [&control](std::string_view, std::int64_t d, std::int64_t t) {
            control.progress("analyze", d, std::max<std::int64_t>(t, 1));
        });
    // Also fills scored_timeline through the pointer in `sweep`, so both are complete when this
    // returns.
    const doa::DoaTimeline timeline = pellow_timeline(capsules, sweep, options.deps.pellow_estimator, analyze);
    // A sweep cut short is never written.
    if (control.stop_requested()) return std::nullopt;
    // Counted on the displayed intensities, not on the presence values that are scored.
    const std::int64_t locked = locked_update_count(timeline);

    SettingsBlock settings;
    settings.set("kit", "Pellow");
    settings.set("abi_group", "XYZ + Omni Tarkel (Pellow)");
    settings.set("algorithm", std::string(algorithm->second));
    settings.set("input_columns", foundation::literal_int_list(cols) + " (W, L, R, Z)");
    // At 48000 Hz this reads "480 samples (10 ms)".
    settings.set("update_every", std::to_string(PELLOW_HOP) + " samples (" +
                                     foundation::format_g(1000.0 * PELLOW_HOP / sr, 6) + " ms)");
    settings.set("speech_only", "on (the estimator localizes speech only)");
    settings.set("front", "the Pellow's azimuth 0");
    settings.set("readout", "azimuth_deg = -HORIZ and elevation_deg = -ELEV of the DoA window's readout");
    if (options.settings_note)
        for (const auto& [key, value] : options.settings_note->items()) settings.set(key, value);
    settings.set("search_grid", std::string(only_1d ? SEARCH_1D_NAME : SEARCH_2D_SPHERE_NAME));

    const fs::path values_out = only_1d ? az_values_path_for(audio_path) : values_path_for(audio_path);
    const int rows =
        write_doa_values(values_out, timeline, {.sample_rate = sr, .source_name = name, .settings = settings});

    const fs::path labels_in = doa::labels_path_for(audio_path);
    // The length counts the frames after the last whole hop too: 48,100 frames are about 1.002 s,
    // though the sweep covers 1 s.
    const std::vector<doa::Label> labels = doa::parse_labels(labels_in, static_cast<double>(file.frames) / sr);
    doa::DoaScoreResult scored;
    // Without labels nothing is scored, and `scored` keeps its empty defaults for the summary.
    if (!labels.empty()) {
        if (control.stop_requested()) return std::nullopt;
        scored = options.deps.score(audio_path, scored_timeline, sr, PELLOW_HOP,
                                    {.labels = labels,
                                     .write_png = options.renderer != nullptr,
                                     .azimuth_only = only_1d,
                                     .renderer = options.renderer});
    }
    // With the error code, a failed lookup counts as no labels file instead of throwing after the
    // values file has been written.
    std::error_code no_file;
    const bool labels_exist = fs::exists(labels_in, no_file);

    foundation::write_err("[doa-post] " + name + " (Pellow, " + options.algorithm + ", " + search + "): " +
                          std::to_string(timeline.size()) + " updates (" + std::to_string(locked) + " with energy), " +
                          std::to_string(rows) + " rows -> " + values_out.filename().string() + "\n");
    ApplyDoaSummary summary;
    summary.audio = audio_path;
    summary.search = search;
    summary.values_out = values_out;
    summary.updates = static_cast<std::int64_t>(timeline.size());
    summary.locked = locked;
    summary.rows = rows;
    summary.duration_s = static_cast<double>(file.frames) / sr;
    // Has to come before the move below, which empties `scored`.
    if (!scored.score_out.empty()) summary.score_out = scored.score_out;
    summary.score = std::move(scored);
    // A labels file that is there but gave no label is named in the summary; with no such file the
    // field stays unset.
    if (labels.empty() && labels_exist) summary.unreadable_labels = labels_in;
    summary.length_note = audio::length_note(audio_path, info);
    return summary;
}

}  // namespace tarkel::doa_post
