/*
 * Prepares tracks for playback and computes what the player's window shows. prepare brings a track
 * to SAMPLE_RATE, finds its playable parts and estimates the front from them, in that order
 * because the later steps count frames at the new rate. build_schedule groups source spans by name
 * in start order, which playing_sources relies on for its search; legend_html then draws both
 * results. The remaining functions turn frames, times, angles and levels into display values.
 * Nothing is kept between calls, so results depend on the arguments and constant tables.
 */
#include "ambisonics/window_model.h"

#include "ambisonics/field_analysis.h"
#include "ambisonics/source_style.h"
#include "foundation/error.h"
#include "foundation/text.h"
#include "signal/resampler.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace tarkel::ambisonics {

namespace {

/// A track position at the new rate: p × ratio truncated toward zero, held inside int64 so an
/// absurd sidecar position cannot overflow the conversion.
std::int64_t rescaled(std::int64_t position, double ratio) {
    // With a ratio of 1.5, position 3 becomes 4 and -3 becomes -4.
    const double scaled = std::trunc(static_cast<double>(position) * ratio);
    constexpr double limit = 9.2e18;  // just inside int64's range
    return static_cast<std::int64_t>(std::clamp(scaled, -limit, limit));
}

std::string decimal(std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the string is built from the two pointers. The
    // longest int64 value takes 20 characters, which fits the buffer.
    return {buffer, result.ptr};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    // Division in C++ truncates toward zero, so an inexact quotient with operands of opposite sign
    // is one too high. For -1 and 48, q is 0 with a remainder, and the result is -1. b must not be
    // zero.
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::string hex6(std::uint32_t color) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(6, '0');
    // Fills from the right, four bits at a time, so leading zeros stay and bits above the low 24
    // are ignored: 0xA0FF gives 00a0ff.
    for (int i = 5; i >= 0; --i, color >>= 4) out[static_cast<std::size_t>(i)] = digits[color & 0xF];
    return out;
}

/// Input frames resampled between two progress reports: one second at 48 kHz.
constexpr std::size_t RESAMPLE_CHUNK = 48000;

// The track at SAMPLE_RATE, resampled `chunk_frames` input frames at a time (all at once for 0),
// each piece reported to `control` as signal::resample_oneshot does.
std::shared_ptr<const AmbisonicsTrack> resampled_track(std::shared_ptr<const AmbisonicsTrack> track,
                                                       std::size_t chunk_frames,
                                                       const foundation::JobControl& control) {
    // A null track or one already at the rate comes back as the same object, with no progress
    // reported.
    if (!track || track->sample_rate == SAMPLE_RATE) return track;
    // The resampler refuses a rate below 1 before the ratio below could divide by zero.
    signal::AudioBuffer capsules =
        signal::resample_oneshot(track->capsules, track->sample_rate, SAMPLE_RATE, chunk_frames, control);
    // Sections and sources are scaled by the same ratio as the audio to stay aligned with it.
    // Their ends are not held to the new length here; playable_parts clamps sections before
    // reading rows.
    const double ratio = static_cast<double>(SAMPLE_RATE) / static_cast<double>(track->sample_rate);
    std::vector<Section> sections;
    sections.reserve(track->sections.size());
    for (const Section& section : track->sections)
        sections.emplace_back(section.name(), rescaled(section.start(), ratio), rescaled(section.end(), ratio));
    std::vector<SourceSpan> sources;
    sources.reserve(track->sources.size());
    for (const SourceSpan& span : track->sources)
        sources.emplace_back(span.name(), rescaled(span.start(), ratio), rescaled(span.end(), ratio));
    return std::make_shared<const AmbisonicsTrack>(track->name, std::move(capsules), SAMPLE_RATE, std::move(sections),
                                                   std::move(sources));
}

/// Rows [start, end) of `capsules` as a view, the bounds already within the buffer.
signal::AudioView rows_of(const signal::AudioBuffer& capsules, std::int64_t start, std::int64_t end) {
    // A negative start or an end before start would wrap to a huge size in these casts, so callers
    // clamp first.
    return capsules.view().slice(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

bool is_live_source(const std::optional<AudioChoice>& choice) { return choice && choice->kind == LIVE_TAG; }

std::shared_ptr<const AmbisonicsTrack> track_at_rate(std::shared_ptr<const AmbisonicsTrack> track) {
    // A default stop token can never request a stop, so this form runs to completion.
    return resampled_track(std::move(track), 0, foundation::JobControl(std::stop_token()));
}

std::vector<PlayablePart> playable_parts(const AmbisonicsTrack* track) {
    std::vector<PlayablePart> parts;
    if (!track) return parts;
    const auto frames = static_cast<std::int64_t>(track->capsules.frames());
    // A track without sections counts as one unnamed part covering everything. Once sections exist
    // there is no such fallback: if none qualifies, the list is empty.
    if (track->sections.empty()) {
        if (has_live_z(track->capsules.view())) parts.push_back({std::nullopt, 0, frames});
        return parts;
    }
    for (const Section& section : track->sections) {
        if (section.end() <= section.start()) continue;
        // In a track of 1000 frames, a section from -50 to 1200 becomes 0 to 1000, while one from
        // 1100 to 1200 collapses to 1000 to 1000 and is dropped by the test below.
        const std::int64_t start = std::clamp<std::int64_t>(section.start(), 0, frames);
        const std::int64_t end = std::clamp<std::int64_t>(section.end(), 0, frames);
        if (end > start && has_live_z(rows_of(track->capsules, start, end)))
            parts.push_back({section.name(), start, end});
    }
    return parts;
}

PreparedTrack prepare(std::shared_ptr<const AmbisonicsTrack> track, ViewRenderer* renderer,
                      const foundation::JobControl& control) {
    const auto check = [&control] { control.throw_if_stopped(); };
    const auto report = [&control](double done) {
        control.progress(PREPARE_STAGE, std::llround(done * static_cast<double>(PREPARE_STEPS)), PREPARE_STEPS);
    };
    // Resampling is most of the work on a long recording; the estimate reads a bounded share of it.
    check();
    PreparedTrack prepared;
    // The resampler gets the same stop token but its own progress callback, which maps its work
    // onto the first 80 percent: half done reports 0.4. A total of zero counts as finished.
    prepared.track = resampled_track(
        std::move(track), RESAMPLE_CHUNK,
        control.part(control.stop_token(), [&report](std::string_view, std::int64_t done, std::int64_t total) {
            report(0.8 * (total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0));
        }));
    prepared.parts = playable_parts(prepared.track.get());
    // Repeated here because a track already at the rate skips the resampler and would report
    // nothing.
    report(0.8);
    // The last chance to stop: estimate_front is not given the control.
    check();
    // With nothing playable there is no audio to estimate from, so front keeps its initial value.
    if (!prepared.parts.empty()) {
        std::vector<RowRange> ranges;
        ranges.reserve(prepared.parts.size());
        for (const PlayablePart& part : prepared.parts) ranges.emplace_back(part.start, part.end);
        prepared.front = estimate_front(prepared.track->capsules.view(), ranges, renderer);
    }
    report(1.0);
    return prepared;
}

Schedule build_schedule(const AmbisonicsTrack* track) {
    Schedule schedule;
    if (!track) return schedule;
    std::vector<const SourceSpan*> spans;
    spans.reserve(track->sources.size());
    for (const SourceSpan& span : track->sources) spans.push_back(&span);
    // Sorting before grouping leaves the starts of every source ascending, as the binary search in
    // playing_sources requires. Equal starts keep the track's order.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const SourceSpan* a, const SourceSpan* b) { return a->start() < b->start(); });
    for (const SourceSpan* span : spans) {
        const bool known =
            std::ranges::any_of(SOURCE_STYLE, [&](const SourceStyle& s) { return s.name == span->name(); });
        // Sources without a style are left out, so they neither light up nor appear in the legend.
        if (!known) continue;
        // starts and ends grow together, so the same index in both describes one span.
        SourceTimes& times = schedule[span->name()];
        times.starts.push_back(span->start());
        times.ends.push_back(span->end());
    }
    return schedule;
}

std::set<std::string, std::less<>> playing_sources(const Schedule& schedule, const std::optional<AudioChoice>& choice,
                                                   bool scrubbing, std::int64_t slider_ms, std::int64_t position) {
    std::set<std::string, std::less<>> lit;
    if (schedule.empty() || !choice || choice->kind != FILE_TAG) return lit;
    // Slider and position count from the start of the chosen part, while the schedule counts from
    // the start of the track, so the part's start is added.
    const std::int64_t t = choice->start + (scrubbing ? ms_to_frames(slider_ms) : position);
    for (const auto& [name, times] : schedule) {
        // Every span that has started may still cover t: a long one outlasts a later short one.
        const auto started = std::upper_bound(times.starts.begin(), times.starts.end(), t) - times.starts.begin();
        // Spans include their start and exclude their end. With starts {0, 100}, ends {500, 150}
        // and t = 200, both have started and the first still covers t, so the source is lit.
        if (std::any_of(times.ends.begin(), times.ends.begin() + started, [t](std::int64_t end) { return end > t; }))
            lit.insert(name);
    }
    return lit;
}

std::string fmt_time(double sec) {
    // NaN and every value not above 0 read 0:00; the upper bound keeps +inf's conversion defined.
    sec = sec > 0.0 ? std::min(sec, 9.0e18) : 0.0;
    const auto whole = static_cast<std::int64_t>(sec);
    const std::int64_t seconds = whole % 60;
    // Fractions of a second are dropped and minutes never roll over into hours: 3725.9 reads
    // 62:05.
    return decimal(whole / 60) + (seconds < 10 ? ":0" : ":") + decimal(seconds);
}

// Rounds down, also below zero: at 48 frames per millisecond, 47 frames give 0 and -1 gives -1.
// Whole milliseconds therefore survive a trip through ms_to_frames and back.
std::int64_t frames_to_ms(std::int64_t frames) { return floor_div(frames, SAMPLE_RATE / 1000); }

std::int64_t ms_to_frames(std::int64_t ms) { return ms * (SAMPLE_RATE / 1000); }

TransportView transport_view(const std::optional<AudioChoice>& choice, bool playing, std::int64_t length,
                             std::int64_t position, bool scrubbing, std::int64_t slider_ms, bool has_inputs,
                             bool has_outputs) {
    const bool live = is_live_source(choice);
    TransportView view;
    view.playing = playing;
    view.play_enabled = choice.has_value() && has_outputs;
    view.seek_enabled = choice && !live;
    view.input_enabled = has_inputs;
    // Live input has no length, so its slider gets a range and position of zero.
    const std::int64_t n = live ? 0 : length;
    view.slider_max = std::max<std::int64_t>(0, frames_to_ms(n));
    // During a scrub the slider itself supplies the time, so the playback position must not be
    // written over it.
    if (!scrubbing) view.slider_value = n != 0 ? frames_to_ms(position) : 0;
    if (live) {
        view.label = playing ? TimeLabel::live : TimeLabel::live_stopped;
        return view;
    }
    // While scrubbing, the label follows the slider, showing where playback would land.
    const double shown = scrubbing ? static_cast<double>(slider_ms) / 1000.0
                                   : static_cast<double>(position) / static_cast<double>(SAMPLE_RATE);
    view.times = fmt_time(shown) + " / " + fmt_time(static_cast<double>(n) / static_cast<double>(SAMPLE_RATE));
    return view;
}

std::vector<HeadingPart> heading_parts(double pan, double tilt, double roll) {
    std::vector<HeadingPart> parts;
    const auto add = [&parts](double angle, Turn positive, Turn negative) {
        // nearbyint rounds an exact half to the even neighbour in the default rounding mode.
        const double rounded = std::nearbyint(angle);
        // Angles that round to zero are left out, as is NaN, which fails both comparisons. Pan
        // -12.6, tilt 0.5 and roll 3 give 13 to the right and a roll of 3 to the right, with no
        // tilt.
        if (rounded > 0.0)
            parts.push_back({positive, static_cast<int>(rounded)});
        else if (rounded < 0.0)
            parts.push_back({negative, static_cast<int>(-rounded)});
    };
    add(pan, Turn::pan_left, Turn::pan_right);
    add(tilt, Turn::tilt_up, Turn::tilt_down);
    add(roll, Turn::roll_right, Turn::roll_left);
    return parts;
}

// Zero reads +0 dB; negative values bring their own minus sign from decimal.
std::string volume_text(int db) { return (db >= 0 ? "+" : "") + decimal(db) + " dB"; }

std::string legend_html(const Schedule& schedule, const std::set<std::string, std::less<>>& playing) {
    std::string html;
    // Walking the style table rather than the schedule keeps the legend in a fixed order. A filled
    // circle and bold code mark a playing source, a hollow circle and grey code a silent one.
    for (const SourceStyle& style : SOURCE_STYLE) {
        if (!schedule.contains(style.name)) continue;
        if (!html.empty()) html += "&nbsp;&nbsp;";
        html += "<span style='color:#" + hex6(style.color);
        if (playing.contains(style.name))
            html += "'>&#9679;</span>&nbsp;<b>" + std::string(style.code) + "</b>";
        else
            html += "'>&#9675;</span>&nbsp;<span style='color:#888888'>" + std::string(style.code) + "</span>";
    }
    return html;
}

std::string talker_line(double front) {
    // front is in radians and shown in degrees: pi / 6 becomes 30.
    return "[ambisonics] talker found at " + foundation::format_fixed(front * (180.0 / std::numbers::pi), 1, true) +
           " deg; aligned to the front";
}

}  // namespace tarkel::ambisonics
