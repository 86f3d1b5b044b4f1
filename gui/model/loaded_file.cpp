#include "gui/model/loaded_file.h"

#include "signal/invalid_argument.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarkel::gui {
namespace {

void check_rate(int sample_rate, const std::string& path) {
    if (sample_rate < 1)
        throw signal::InvalidArgument("'" + path + "': the sample rate must be at least 1 Hz, got " +
                                      std::to_string(sample_rate));
}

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
    return "";
}

LoadedFile::LoadedFile(Fields fields)
    : audio_(std::make_shared<const signal::AudioBuffer>(std::move(fields.audio))),
      sample_rate_(fields.sample_rate),
      path_(std::move(fields.path)),
      basename_(std::move(fields.basename)),
      key_(fields.key.empty() ? path_ : std::move(fields.key)),
      n_channels_(fields.n_channels),
      loaded_samples_(fields.loaded_samples),
      loading_(fields.loading),
      live_(fields.live),
      capture_is_quonn_(fields.capture_is_quonn),
      channel_names_(std::move(fields.channel_names)) {
    check_rate(sample_rate_, path_);
}

void LoadedFile::set_audio(signal::AudioBuffer audio) {
    audio_.store(std::make_shared<const signal::AudioBuffer>(std::move(audio)), std::memory_order_release);
}

signal::AudioBuffer LoadedFile::loaded_audio() const {
    const signal::AudioBuffer whole = audio();
    const std::int64_t count = loaded_samples_.load(std::memory_order_acquire);
    return whole.rows(0, std::min(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), whole.frames()));
}

void LoadedFile::set_sample_rate(int sample_rate) {
    check_rate(sample_rate, path_);
    sample_rate_ = sample_rate;
}

// ---- the files slice's ----

std::shared_ptr<LoadedFile> LoadedFile::duplicate(std::string key, std::string basename, OwnerKey<FilesSlice>) const {
    auto copy = std::make_shared<LoadedFile>(Fields{.path = path_,
                                                    .basename = std::move(basename),
                                                    .sample_rate = sample_rate_,
                                                    .n_channels = n_channels_,
                                                    .audio = audio(),
                                                    .key = std::move(key),
                                                    .loaded_samples = loaded_samples_.load(),
                                                    .loading = true,
                                                    .live = live_.load(),
                                                    .capture_is_quonn = capture_is_quonn_,
                                                    .channel_names = channel_names_});
    copy->sections_ = sections_;
    copy->section_idx_ = section_idx_;
    copy->capture_t0_.store(capture_t0_.load());
    copy->doa_take_ = doa_take_;
    copy->echo_ref_path_ = echo_ref_path_;
    copy->echo_ref_source_ = echo_ref_source_;
    copy->echo_ref_source_sr_ = echo_ref_source_sr_;
    copy->take_echo_ref_.store(take_echo_ref_.load());
    copy->take_echo_ref_path_ = take_echo_ref_path_;
    copy->echo_cal_played_ = echo_cal_played_;
    copy->echo_cal_state_.store(echo_cal_state_.load());
    copy->echo_cal_next_.store(echo_cal_next_.load());
    copy->echo_cal_latency_ = echo_cal_latency_;
    copy->echo_cal_confidence_ = echo_cal_confidence_;
    copy->echo_cal_trim_.store(echo_cal_trim_.load());
    copy->echo_cal_skip_.store(echo_cal_skip_.load());
    copy->echo_cal_epoch_.store(echo_cal_epoch_.load());
    return copy;
}

void LoadedFile::end_duplicate_load(OwnerKey<FilesSlice>) { loading_.store(false); }

void LoadedFile::reshape_idle(int n_channels, int sample_rate, OwnerKey<FilesSlice>) {
    n_channels_ = n_channels;
    set_audio(signal::AudioBuffer::matrix(0, static_cast<std::size_t>(n_channels)));
    set_sample_rate(sample_rate);
}

void LoadedFile::select_section(int section_idx, OwnerKey<FilesSlice>) { section_idx_ = section_idx; }

void LoadedFile::request_cancel(OwnerKey<FilesSlice>) { cancel_.store(true, std::memory_order_release); }

void LoadedFile::detach(OwnerKey<FileRegistry>) { detached_.store(true, std::memory_order_release); }

// ---- the render slice's ----

void LoadedFile::advance_load(std::int64_t samples_so_far, OwnerKey<RenderSlice>) {
    if (samples_so_far > loaded_samples_.load()) loaded_samples_.store(samples_so_far);
}

void LoadedFile::end_load(std::int64_t total_samples, OwnerKey<RenderSlice>) {
    loading_.store(false);
    loaded_samples_.store(total_samples, std::memory_order_release);
}

void LoadedFile::end_capture(std::int64_t total_samples, OwnerKey<RenderSlice>) {
    live_.store(false);
    const signal::AudioBuffer whole = audio();
    if (total_samples < static_cast<std::int64_t>(whole.frames()))
        set_audio(whole.rows(0, static_cast<std::size_t>(std::max<std::int64_t>(total_samples, 0))).copy());
}

void LoadedFile::set_load_findings(std::optional<std::vector<AudacitySection>> sections,
                                   std::vector<float> column_peaks, OwnerKey<RenderSlice>) {
    sections_ = std::move(sections);
    column_peaks_ = std::move(column_peaks);
}

void LoadedFile::set_doa_take(std::shared_ptr<const doa::DoaTake> take, OwnerKey<RenderSlice>) {
    doa_take_ = std::move(take);
}

void LoadedFile::select_default_section(int section_idx, OwnerKey<RenderSlice>) { section_idx_ = section_idx; }

void LoadedFile::empty_failed_take(OwnerKey<RenderSlice>) {
    live_.store(false);
    loading_.store(false);
    loaded_samples_.store(0, std::memory_order_release);
    set_audio(signal::AudioBuffer::matrix(0, static_cast<std::size_t>(n_channels_)));
}

// ---- the recorder's ----

void LoadedFile::start_take(signal::AudioBuffer buffer, int n_channels, int sample_rate, bool capture_is_quonn,
                            OwnerKey<RecorderSlice>) {
    set_audio(std::move(buffer));
    n_channels_ = n_channels;
    set_sample_rate(sample_rate);
    loaded_samples_.store(0, std::memory_order_release);
    loading_.store(true);
    live_.store(true);
    capture_is_quonn_ = capture_is_quonn;
    capture_t0_.store(NO_CAPTURE_TIME);
    cancel_.store(false);
}

void LoadedFile::name_take(std::string basename, OwnerKey<RecorderSlice>) { basename_ = std::move(basename); }

void LoadedFile::stop_take(OwnerKey<RecorderSlice>) { cancel_.store(true, std::memory_order_release); }

void LoadedFile::set_echo_ref(std::string path, signal::AudioBuffer source, int sample_rate, OwnerKey<RecorderSlice>) {
    echo_ref_path_ = std::move(path);
    echo_ref_source_ = std::move(source);
    echo_ref_source_sr_ = sample_rate;
}

void LoadedFile::clear_echo_ref(OwnerKey<RecorderSlice>) {
    echo_ref_path_.reset();
    echo_ref_source_.reset();
    echo_ref_source_sr_ = 0;
}

void LoadedFile::clear_take_echo_ref(OwnerKey<RecorderSlice>) {
    take_echo_ref_.store(nullptr);
    take_echo_ref_path_.reset();
    echo_cal_played_.reset();
    echo_cal_state_.store(EchoCalState::none, std::memory_order_release);
    echo_cal_trim_.store(NO_TRIM, std::memory_order_release);
    echo_cal_next_.store(EchoCalState::none, std::memory_order_relaxed);
    echo_cal_skip_.store(0, std::memory_order_relaxed);
}

void LoadedFile::set_take_echo_ref(signal::AudioBuffer reference, signal::AudioBuffer played, OwnerKey<RecorderSlice>) {
    echo_cal_played_ = std::move(played);
    take_echo_ref_.store(std::make_shared<const signal::AudioBuffer>(std::move(reference)));
    echo_cal_state_.store(EchoCalState::pending, std::memory_order_release);
    take_echo_ref_path_ = echo_ref_path_;
}

void LoadedFile::set_echo_cal_state(EchoCalState state, OwnerKey<RecorderSlice>) {
    echo_cal_state_.store(state, std::memory_order_release);
}

void LoadedFile::set_echo_cal_outcome(std::optional<std::int64_t> latency, double confidence, OwnerKey<RecorderSlice>) {
    echo_cal_latency_ = latency;
    echo_cal_confidence_ = confidence;
    echo_cal_next_.store(latency ? EchoCalState::done : EchoCalState::failed, std::memory_order_relaxed);
}

void LoadedFile::request_echo_cal_trim(std::int64_t k, OwnerKey<RecorderSlice>) {
    echo_cal_trim_.store(k, std::memory_order_release);
}

// ---- queries: the caller's thread ----

std::string LoadedFile::display_label() const {
    return basename_ + " (" + std::to_string(n_channels_) + (n_channels_ == 1 ? " channel, " : " channels, ") +
           std::to_string(sample_rate_ / 1000) + "k)";
}

std::string LoadedFile::channel_label(int ch) const {
    if (channel_names_ && ch >= 0 && static_cast<std::size_t>(ch) < channel_names_->size() &&
        !(*channel_names_)[static_cast<std::size_t>(ch)].empty())
        return (*channel_names_)[static_cast<std::size_t>(ch)];
    return generic_channel_label(ch);
}

std::optional<int> LoadedFile::channel_index_for_label(std::string_view label) const {
    for (int ch = 0; ch < n_channels_; ++ch)
        if (label == channel_label(ch) || label == generic_channel_label(ch)) return ch;
    return std::nullopt;
}

std::optional<AudacitySection> LoadedFile::active_section() const {
    if (!sections_ || sections_->empty()) return std::nullopt;
    const int last = static_cast<int>(sections_->size()) - 1;
    return (*sections_)[static_cast<std::size_t>(std::clamp(section_idx_, 0, last))];
}

std::pair<std::int64_t, std::int64_t> LoadedFile::section_slice() const {
    const auto rows = static_cast<std::int64_t>(audio().frames());
    const std::optional<AudacitySection> section = active_section();
    if (!section) return {0, rows};
    const std::int64_t start = std::clamp<std::int64_t>(section->start_sample, 0, rows);
    return {start, std::clamp<std::int64_t>(section->end_sample, start, rows)};
}

signal::AudioBuffer LoadedFile::section_audio() const {
    const signal::AudioBuffer whole = audio();
    const std::optional<AudacitySection> section = active_section();
    if (!section) return whole;
    const auto rows = static_cast<std::int64_t>(whole.frames());
    const std::int64_t start = std::clamp<std::int64_t>(section->start_sample, 0, rows);
    const std::int64_t end = std::clamp<std::int64_t>(section->end_sample, start, rows);
    return whole.rows(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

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
    signal::AudioBuffer out =
        signal::AudioBuffer::vector(static_cast<std::size_t>(std::max<std::int64_t>(0, end - start)));
    const std::shared_ptr<const signal::AudioBuffer> reference = take_echo_ref_.load(std::memory_order_acquire);
    if (!reference) return out;
    const auto length = static_cast<std::int64_t>(reference->frames());
    const std::int64_t first = std::max<std::int64_t>(start, 0), last = std::min(end, length);
    for (std::int64_t i = first; i < last; ++i)
        out(static_cast<std::size_t>(i - start), 0) = (*reference)(static_cast<std::size_t>(i), 0);
    return out;
}

// ---- the trim: the audio thread while live, else the GUI thread ----

void LoadedFile::apply_echo_cal_trim(OwnerKey<RecorderSlice>) {
    if (echo_cal_trim_.load(std::memory_order_acquire) < 0) return;
    signal::AudioBuffer buffer = audio();
    apply_echo_cal_trim_to(buffer);
}

void LoadedFile::apply_echo_cal_trim_to(signal::AudioBuffer& buffer) {
    const std::int64_t k = echo_cal_trim_.load(std::memory_order_acquire);
    if (k < 0) return;
    const auto rows = static_cast<std::int64_t>(buffer.frames());
    const std::int64_t pos = std::clamp<std::int64_t>(loaded_samples_.load(std::memory_order_relaxed), 0, rows);
    const std::int64_t drop = std::min(k, pos);
    if (live_.load(std::memory_order_acquire)) {
        // The only writer of the rows now; memmove copes with the overlap and needs no scratch.
        if (drop > 0 && pos > drop) {
            std::memmove(buffer.data(), buffer.data() + drop * static_cast<std::int64_t>(buffer.channels()),
                         static_cast<std::size_t>(pos - drop) * buffer.channels() * sizeof(float));
        }
        echo_cal_skip_.store(k - drop, std::memory_order_relaxed);
    } else {
        set_audio(buffer.rows(static_cast<std::size_t>(drop), static_cast<std::size_t>(pos - drop)).copy());
        echo_cal_epoch_.fetch_add(1, std::memory_order_relaxed);
    }
    loaded_samples_.store(pos - drop, std::memory_order_release);
    const double t0 = capture_t0_.load(std::memory_order_relaxed);
    if (!std::isnan(t0)) capture_t0_.store(t0 + static_cast<double>(k) / sample_rate_, std::memory_order_relaxed);
    echo_cal_state_.store(echo_cal_next_.load(std::memory_order_relaxed), std::memory_order_release);
    echo_cal_trim_.store(NO_TRIM, std::memory_order_release);
}

}  // namespace tarkel::gui
