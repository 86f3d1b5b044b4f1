/*
 * Keeps one recording's samples together with its load, capture, section and echo calibration
 * state. The samples are a shared, read-only buffer behind an atomic pointer: writers build
 * another buffer and publish it through set_audio, while queries take one snapshot and clamp their
 * indices to it. The count of loaded rows is a separate atomic, so a reader has to bound it by the
 * buffer it holds. Methods meant for one owner take an OwnerKey naming that slice. An echo
 * calibration runs through several calls: set_take_echo_ref marks it pending, set_echo_cal_outcome
 * parks the result, request_echo_cal_trim asks for the cut, and applying the trim makes the result
 * visible.
 */
#include "gui/model/loaded_file.h"

#include "signal/invalid_argument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace tarkel::gui {
namespace {

// Run by the constructor and by set_sample_rate, so sample_rate_ can serve as a divisor when a
// trim moves the capture time. A rate of 1 passes, 0 throws.
void check_rate(int sample_rate, const std::string& path) {
    if (sample_rate < 1)
        throw signal::InvalidArgument("'" + path + "': the sample rate must be at least 1 Hz, got " +
                                      std::to_string(sample_rate));
}

// The number is the zero-based column index, so the first column reads "Channel 0".
std::string generic_channel_label(int ch) { return "Channel " + std::to_string(ch); }

}  // namespace

std::string_view echo_cal_state_text(EchoCalState state) {
    switch (state) {
        case EchoCalState::none:
            return "";
        case EchoCalState::pending:
            return "pending";
        case EchoCalState::done:
            return "done";
        case EchoCalState::failed:
            return "failed";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

// The path is copied, not moved, because the key falls back to it when the given key is empty.
LoadedFile::LoadedFile(Fields fields)
    : audio_(std::make_shared<const signal::AudioBuffer>(std::move(fields.audio))),
      sample_rate_(fields.sample_rate),
      state_{.path = fields.path,
             .basename = std::move(fields.basename),
             .key = fields.key.empty() ? fields.path : std::move(fields.key),
             .n_channels = fields.n_channels,
             .loaded_samples = fields.loaded_samples,
             .loading = fields.loading,
             .live = fields.live,
             .capture_is_quonn = fields.capture_is_quonn,
             .channel_names = std::move(fields.channel_names)} {
    // Runs once state_ is filled, since the error message quotes the stored path.
    check_rate(sample_rate_, state_.path);
}

// Swaps in a new buffer object and leaves the old one as it was. The release order lets a reader
// that acquires the pointer see the finished samples.
void LoadedFile::set_audio(signal::AudioBuffer audio) {
    audio_.store(std::make_shared<const signal::AudioBuffer>(std::move(audio)), std::memory_order_release);
}

// The buffer and the count are read at two moments and may not belong together, hence the clamp to
// the rows at hand: a count of 500 over a 300-row buffer gives 300 rows, a negative count gives
// none.
signal::AudioBuffer LoadedFile::loaded_audio() const {
    const signal::AudioBuffer whole = audio();
    const std::int64_t count = state_.loaded_samples.load(std::memory_order_acquire);
    return whole.rows(0, std::min(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), whole.frames()));
}

// The check comes first, so a refused rate leaves the old one in force.
void LoadedFile::set_sample_rate(int sample_rate) {
    check_rate(sample_rate, state_.path);
    sample_rate_ = sample_rate;
}

// ---- the files slice's ----

std::shared_ptr<LoadedFile> LoadedFile::duplicate(std::string key, std::string basename, OwnerKey<FilesSlice>) const {
    // The copy starts out as loading, whatever this file's state, and stays so until
    // end_duplicate_load. The cancel and detached flags are not carried over.
    auto copy = std::make_shared<LoadedFile>(Fields{.path = state_.path,
                                                    .basename = std::move(basename),
                                                    .sample_rate = sample_rate_,
                                                    .n_channels = state_.n_channels,
                                                    .audio = audio(),
                                                    .key = std::move(key),
                                                    .loaded_samples = state_.loaded_samples.load(),
                                                    .loading = true,
                                                    .live = state_.live.load(),
                                                    .capture_is_quonn = state_.capture_is_quonn,
                                                    .channel_names = state_.channel_names});
    // From here on come the members the constructor does not take. A new member of that kind has
    // to be added here too, or the copy keeps its initial value.
    copy->state_.sections = state_.sections;
    copy->state_.section_idx = state_.section_idx;
    copy->state_.capture_t0.store(state_.capture_t0.load());
    copy->doa_take_ = doa_take_;
    copy->state_.echo_ref_path = state_.echo_ref_path;
    copy->state_.echo_ref_source = state_.echo_ref_source;
    copy->state_.echo_ref_source_sr = state_.echo_ref_source_sr;
    // Atomics cannot be copied as members, so the value is loaded and stored. Both files then
    // point to the same reference object.
    copy->state_.take_echo_ref.store(state_.take_echo_ref.load());
    copy->state_.take_echo_ref_path = state_.take_echo_ref_path;
    copy->state_.echo_cal_played = state_.echo_cal_played;
    copy->state_.echo_cal_speaker = state_.echo_cal_speaker;
    copy->state_.echo_cal_state.store(state_.echo_cal_state.load());
    copy->state_.echo_cal_next.store(state_.echo_cal_next.load());
    copy->echo_cal_latency_ = echo_cal_latency_;
    copy->echo_cal_confidence_ = echo_cal_confidence_;
    copy->state_.echo_cal_trim.store(state_.echo_cal_trim.load());
    copy->state_.echo_cal_skip.store(state_.echo_cal_skip.load());
    copy->state_.echo_cal_epoch.store(state_.echo_cal_epoch.load());
    return copy;
}

void LoadedFile::end_duplicate_load(OwnerKey<FilesSlice>) { state_.loading.store(false); }

// Leaves zero rows but the right number of columns. loaded_samples is not reset; loaded_audio
// still returns no rows, as it clamps to the buffer.
void LoadedFile::reshape_idle(int n_channels, int sample_rate, OwnerKey<FilesSlice>) {
    state_.n_channels = n_channels;
    set_audio(signal::AudioBuffer::matrix(0, static_cast<std::size_t>(n_channels)));
    set_sample_rate(sample_rate);
}

// Stored unchecked; active_section clamps the index when it is read.
void LoadedFile::select_section(int section_idx, OwnerKey<FilesSlice>) { state_.section_idx = section_idx; }

void LoadedFile::request_cancel(OwnerKey<FilesSlice>) { state_.cancel.store(true, std::memory_order_release); }

void LoadedFile::detach(OwnerKey<FileRegistry>) { detached_.store(true, std::memory_order_release); }

// ---- the render slice's ----

void LoadedFile::advance_load(std::int64_t samples_so_far, OwnerKey<RenderSlice>) {
    // Progress moves only forward: after 4000, a report of 3000 is ignored. The test and the store
    // are two steps, so this relies on one thread reporting at a time.
    if (samples_so_far > state_.loaded_samples.load()) state_.loaded_samples.store(samples_so_far);
}

// Unlike advance_load, this sets the count outright and may lower it. loading is cleared first, so
// whoever acquires the final count also sees the load as ended.
void LoadedFile::end_load(std::int64_t total_samples, OwnerKey<RenderSlice>) {
    state_.loading.store(false);
    state_.loaded_samples.store(total_samples, std::memory_order_release);
}

// Takes the complete replacement buffer, not rows to append, and leaves the loaded count alone.
void LoadedFile::grow_load(signal::AudioBuffer rows, OwnerKey<RenderSlice>) { set_audio(std::move(rows)); }

// Cuts off rows beyond the total: 30000 of a 48000-row buffer keeps the first 30000. A negative
// total, or one that reaches the buffer's length, changes nothing.
void LoadedFile::keep_loaded_rows(std::int64_t total_samples, OwnerKey<RenderSlice>) {
    const signal::AudioBuffer whole = audio();
    if (total_samples >= 0 && static_cast<std::size_t>(total_samples) < whole.frames())
        set_audio(whole.rows(0, static_cast<std::size_t>(total_samples)));
}

// Here a negative total counts as 0 and empties the buffer, where keep_loaded_rows would ignore
// it. The kept rows are copied, so they do not depend on the larger capture buffer.
void LoadedFile::end_capture(std::int64_t total_samples, OwnerKey<RenderSlice>) {
    state_.live.store(false);
    const signal::AudioBuffer whole = audio();
    if (total_samples < static_cast<std::int64_t>(whole.frames()))
        set_audio(whole.rows(0, static_cast<std::size_t>(std::max<std::int64_t>(total_samples, 0))).copy());
}

void LoadedFile::set_load_findings(std::optional<std::vector<AudacitySection>> sections,
                                   std::vector<float> column_peaks, OwnerKey<RenderSlice>) {
    state_.sections = std::move(sections);
    column_peaks_ = std::move(column_peaks);
}

void LoadedFile::set_doa_take(std::shared_ptr<const doa::DoaTake> take, OwnerKey<RenderSlice>) {
    doa_take_ = std::move(take);
}

void LoadedFile::select_default_section(int section_idx, OwnerKey<RenderSlice>) { state_.section_idx = section_idx; }

// The channel count survives, so readers find zero rows of the usual width.
void LoadedFile::empty_failed_take(OwnerKey<RenderSlice>) {
    state_.live.store(false);
    state_.loading.store(false);
    state_.loaded_samples.store(0, std::memory_order_release);
    set_audio(signal::AudioBuffer::matrix(0, static_cast<std::size_t>(state_.n_channels)));
}

// ---- the recorder's ----

void LoadedFile::start_take(signal::AudioBuffer buffer, int n_channels, int sample_rate, bool capture_is_quonn,
                            OwnerKey<RecorderSlice>) {
    set_audio(std::move(buffer));
    state_.n_channels = n_channels;
    set_sample_rate(sample_rate);
    // The buffer, shape, rate and zero count are in place before live is set, so a thread that
    // sees live as true does not meet the previous take's count.
    state_.loaded_samples.store(0, std::memory_order_release);
    state_.loading.store(true);
    state_.live.store(true);
    state_.capture_is_quonn = capture_is_quonn;
    state_.capture_t0.store(NO_CAPTURE_TIME);
    // Clears a stop or cancel left from before, which would otherwise apply to the new take.
    state_.cancel.store(false);
}

void LoadedFile::name_take(std::string basename, OwnerKey<RecorderSlice>) { state_.basename = std::move(basename); }

void LoadedFile::stop_take(OwnerKey<RecorderSlice>) { state_.cancel.store(true, std::memory_order_release); }

void LoadedFile::set_echo_ref(std::string path, signal::AudioBuffer source, int sample_rate, OwnerKey<RecorderSlice>) {
    state_.echo_ref_path = std::move(path);
    state_.echo_ref_source = std::move(source);
    state_.echo_ref_source_sr = sample_rate;
}

void LoadedFile::clear_echo_ref(OwnerKey<RecorderSlice>) {
    state_.echo_ref_path.reset();
    state_.echo_ref_source.reset();
    state_.echo_ref_source_sr = 0;
}

// Resets the take's own reference and its calibration; the chosen reference held in echo_ref_path
// and echo_ref_source stays.
void LoadedFile::clear_take_echo_ref(OwnerKey<RecorderSlice>) {
    state_.take_echo_ref.store(nullptr);
    state_.take_echo_ref_path.reset();
    state_.echo_cal_played.reset();
    state_.echo_cal_speaker.reset();
    state_.echo_cal_state.store(EchoCalState::none, std::memory_order_release);
    state_.echo_cal_trim.store(NO_TRIM, std::memory_order_release);
    state_.echo_cal_next.store(EchoCalState::none, std::memory_order_relaxed);
    state_.echo_cal_skip.store(0, std::memory_order_relaxed);
}

void LoadedFile::set_take_echo_ref(signal::AudioBuffer reference, std::vector<signal::AudioBuffer> played,
                                   std::vector<signal::AudioBuffer> speaker, OwnerKey<RecorderSlice>) {
    state_.echo_cal_played = std::move(played);
    state_.echo_cal_speaker = std::move(speaker);
    state_.take_echo_ref.store(std::make_shared<const signal::AudioBuffer>(std::move(reference)));
    // Stored after the recordings and the reference, so a thread that acquires pending finds them
    // ready.
    state_.echo_cal_state.store(EchoCalState::pending, std::memory_order_release);
    // A copy of the chosen path, so a later clear_echo_ref does not take it from this take.
    state_.take_echo_ref_path = state_.echo_ref_path;
}

void LoadedFile::set_echo_cal_state(EchoCalState state, OwnerKey<RecorderSlice>) {
    state_.echo_cal_state.store(state, std::memory_order_release);
}

// The result goes to echo_cal_next, not to the visible state, which changes once the trim is
// applied. Call this before request_echo_cal_trim: its release store is what publishes the relaxed
// write here. The test is for presence, so a latency of 0 counts as done.
void LoadedFile::set_echo_cal_outcome(std::optional<std::int64_t> latency, double confidence, OwnerKey<RecorderSlice>) {
    echo_cal_latency_ = latency;
    echo_cal_confidence_ = confidence;
    state_.echo_cal_next.store(latency ? EchoCalState::done : EchoCalState::failed, std::memory_order_relaxed);
}

// Any k of 0 or more is a request; a negative value means that none is waiting.
void LoadedFile::request_echo_cal_trim(std::int64_t k, OwnerKey<RecorderSlice>) {
    state_.echo_cal_trim.store(k, std::memory_order_release);
}

// ---- queries: the caller's thread ----

std::string LoadedFile::display_label() const {
    // Integer division drops the fraction, so 44100 Hz shows as "44k".
    return state_.basename + " (" + std::to_string(state_.n_channels) +
           (state_.n_channels == 1 ? " channel, " : " channels, ") + std::to_string(sample_rate_ / 1000) + "k)";
}

std::string LoadedFile::channel_label(int ch) const {
    if (state_.channel_names && ch >= 0 && static_cast<std::size_t>(ch) < state_.channel_names->size() &&
        !(*state_.channel_names)[static_cast<std::size_t>(ch)].empty())
        return (*state_.channel_names)[static_cast<std::size_t>(ch)];
    return generic_channel_label(ch);
}

// Accepts a channel's own name or its generic one, and the lowest index wins: if channel 0 is
// named "Channel 1", that label finds channel 0.
std::optional<int> LoadedFile::channel_index_for_label(std::string_view label) const {
    for (int ch = 0; ch < state_.n_channels; ++ch)
        if (label == channel_label(ch) || label == generic_channel_label(ch)) return ch;
    return std::nullopt;
}

std::optional<AudacitySection> LoadedFile::active_section() const {
    if (!state_.sections || state_.sections->empty()) return std::nullopt;
    // The empty list has already returned, as clamp needs an upper bound not below 0. With three
    // sections, index 7 picks the last and -1 the first.
    const int last = static_cast<int>(state_.sections->size()) - 1;
    return (*state_.sections)[static_cast<std::size_t>(std::clamp(state_.section_idx, 0, last))];
}

// Returns start and end, the end exclusive. The end is clamped no lower than the start, so the
// length cannot be negative: in 1000 rows, a section from 1200 to 1500 becomes {1000, 1000}.
std::pair<std::int64_t, std::int64_t> LoadedFile::section_slice() const {
    const auto rows = static_cast<std::int64_t>(audio().frames());
    const std::optional<AudacitySection> section = active_section();
    if (!section) return {0, rows};
    const std::int64_t start = std::clamp<std::int64_t>(section->start_sample, 0, rows);
    return {start, std::clamp<std::int64_t>(section->end_sample, start, rows)};
}

// Repeats section_slice's clamping on its own snapshot, because a second call to audio() could
// return a different buffer than the one being cut.
signal::AudioBuffer LoadedFile::section_audio() const {
    const signal::AudioBuffer whole = audio();
    const std::optional<AudacitySection> section = active_section();
    if (!section) return whole;
    const auto rows = static_cast<std::int64_t>(whole.frames());
    const std::int64_t start = std::clamp<std::int64_t>(section->start_sample, 0, rows);
    const std::int64_t end = std::clamp<std::int64_t>(section->end_sample, start, rows);
    return whole.rows(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// A channel is silent when its samples all equal exactly zero. Without an active section the set
// is empty; a section clamped to zero rows lists every channel, as no sample speaks against it.
std::set<int> LoadedFile::silent_channels_in_section() const {
    std::set<int> silent;
    if (!active_section() || audio().frames() == 0) return silent;
    const signal::AudioBuffer section = section_audio();
    for (std::size_t c = 0; c < section.channels(); ++c) {
        bool zeros = true;
        for (std::size_t f = 0; f < section.frames() && zeros; ++f) zeros = section(f, c) == 0.0f;
        if (zeros) silent.insert(static_cast<int>(c));
    }
    return silent;
}

signal::AudioBuffer LoadedFile::take_echo_ref_slice(std::int64_t start, std::int64_t end) const {
    const std::shared_ptr<const signal::AudioBuffer> reference = state_.take_echo_ref.load(std::memory_order_acquire);
    const auto length = reference ? static_cast<std::int64_t>(reference->frames()) : 0;
    // Where the reference covers the range, its own samples: an hour's copy held the window half a
    // second at the end of a take. Nothing writes a reference once it is set.
    if (reference && reference->is_vector() && start >= 0 && start < end && end <= length)
        return reference->rows(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    // The result has the length asked for even where the reference falls short, and an inverted
    // range gives an empty one.
    signal::AudioBuffer out =
        signal::AudioBuffer::vector(static_cast<std::size_t>(std::max<std::int64_t>(0, end - start)));
    if (!reference) return out;
    // Copies just the overlap, shifted by start: for -100 to 200 over 150 samples, samples 0 to
    // 149 land at 100 to 249 of 300.
    const std::int64_t first = std::max<std::int64_t>(start, 0), last = std::min(end, length);
    for (std::int64_t i = first; i < last; ++i)
        out(static_cast<std::size_t>(i - start), 0) = (*reference)(static_cast<std::size_t>(i), 0);
    return out;
}

// ---- the trim: the audio thread while live, else the GUI thread ----

void LoadedFile::apply_echo_cal_trim(OwnerKey<RecorderSlice>) {
    if (state_.echo_cal_trim.load(std::memory_order_acquire) < 0) return;
    signal::AudioBuffer buffer = audio();
    apply_echo_cal_trim_to(buffer);
}

// Drops the first k rows of the recording. A request of 0 moves no samples but still runs to the
// end, which is how its outcome reaches echo_cal_state.
void LoadedFile::apply_echo_cal_trim_to(signal::AudioBuffer& buffer) {
    const std::int64_t k = state_.echo_cal_trim.load(std::memory_order_acquire);
    if (k < 0) return;
    const auto rows = static_cast<std::int64_t>(buffer.frames());
    const std::int64_t pos = std::clamp<std::int64_t>(state_.loaded_samples.load(std::memory_order_relaxed), 0, rows);
    // No more can be dropped than has arrived: with k 500 and 300 rows loaded, 300 go now.
    const std::int64_t drop = std::min(k, pos);
    if (state_.live.load(std::memory_order_acquire)) {
        // The only writer of the rows now; memmove copes with the overlap and needs no scratch.
        if (drop > 0 && pos > drop) {
            // Rows are interleaved, so offsets are multiplied by the channel count: dropping 200
            // of 1000 stereo rows moves 1600 floats down from index 400.
            std::memmove(buffer.data(), buffer.data() + drop * static_cast<std::int64_t>(buffer.channels()),
                         static_cast<std::size_t>(pos - drop) * buffer.channels() * sizeof(float));
        }
        // The part of k still to come, 200 in the case of 500 against 300, is left for rows not
        // yet captured.
        state_.echo_cal_skip.store(k - drop, std::memory_order_relaxed);
    } else {
        // Outside a live take the samples are not moved in place: a trimmed copy is published, and
        // the epoch records the change.
        set_audio(buffer.rows(static_cast<std::size_t>(drop), static_cast<std::size_t>(pos - drop)).copy());
        state_.echo_cal_epoch.fetch_add(1, std::memory_order_relaxed);
    }
    // Released after the rows have moved, so a reader that acquires the shorter count sees the
    // shifted samples.
    state_.loaded_samples.store(pos - drop, std::memory_order_release);
    const double t0 = state_.capture_t0.load(std::memory_order_relaxed);
    // Shifts by the full k, not by drop, since the skipped rows also precede the new first sample:
    // 2400 rows at 48000 Hz add 0.05 s. NaN means no capture time is known.
    if (!std::isnan(t0)) state_.capture_t0.store(t0 + static_cast<double>(k) / sample_rate_, std::memory_order_relaxed);
    state_.echo_cal_state.store(state_.echo_cal_next.load(std::memory_order_relaxed), std::memory_order_release);
    // Cleared last, so a thread that acquires NO_TRIM from here also sees the new count, time and
    // state.
    state_.echo_cal_trim.store(NO_TRIM, std::memory_order_release);
}

}  // namespace tarkel::gui
