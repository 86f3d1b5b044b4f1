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
    : path(std::move(fields.path)),
      basename(std::move(fields.basename)),
      key(fields.key.empty() ? path : std::move(fields.key)),
      n_channels(fields.n_channels),
      loaded_samples(fields.loaded_samples),
      loading(fields.loading),
      live(fields.live),
      capture_is_quonn(fields.capture_is_quonn),
      channel_names(std::move(fields.channel_names)),
      audio_(std::make_shared<const signal::AudioBuffer>(std::move(fields.audio))),
      sample_rate_(fields.sample_rate) {
    check_rate(sample_rate_, path);
}

std::shared_ptr<LoadedFile> LoadedFile::duplicate(std::string key, std::string basename) const {
    auto copy = std::make_shared<LoadedFile>(Fields{.path = path,
                                                    .basename = std::move(basename),
                                                    .sample_rate = sample_rate_,
                                                    .n_channels = n_channels,
                                                    .audio = audio(),
                                                    .key = std::move(key),
                                                    .loaded_samples = loaded_samples.load(),
                                                    .loading = true,
                                                    .live = live.load(),
                                                    .capture_is_quonn = capture_is_quonn,
                                                    .channel_names = channel_names});
    copy->sections = sections;
    copy->section_idx = section_idx;
    copy->capture_t0.store(capture_t0.load());
    copy->doa_take = doa_take;
    copy->echo_ref_path = echo_ref_path;
    copy->echo_ref_source = echo_ref_source;
    copy->echo_ref_source_sr = echo_ref_source_sr;
    copy->take_echo_ref.store(take_echo_ref.load());
    copy->take_echo_ref_path = take_echo_ref_path;
    copy->echo_cal_played = echo_cal_played;
    copy->echo_cal_state.store(echo_cal_state.load());
    copy->echo_cal_next.store(echo_cal_next.load());
    copy->echo_cal_latency = echo_cal_latency;
    copy->echo_cal_confidence = echo_cal_confidence;
    copy->echo_cal_trim.store(echo_cal_trim.load());
    copy->echo_cal_skip.store(echo_cal_skip.load());
    copy->echo_cal_epoch.store(echo_cal_epoch.load());
    return copy;
}

void LoadedFile::set_audio(signal::AudioBuffer audio) {
    audio_.store(std::make_shared<const signal::AudioBuffer>(std::move(audio)), std::memory_order_release);
}

signal::AudioBuffer LoadedFile::loaded_audio() const {
    const signal::AudioBuffer whole = audio();
    const std::int64_t count = loaded_samples.load(std::memory_order_acquire);
    return whole.rows(0, std::min(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), whole.frames()));
}

void LoadedFile::set_sample_rate(int sample_rate) {
    check_rate(sample_rate, path);
    sample_rate_ = sample_rate;
}

// ---- queries: the caller's thread ----

std::string LoadedFile::display_label() const {
    return basename + " (" + std::to_string(n_channels) + (n_channels == 1 ? " channel, " : " channels, ") +
           std::to_string(sample_rate_ / 1000) + "k)";
}

std::string LoadedFile::channel_label(int ch) const {
    if (channel_names && ch >= 0 && static_cast<std::size_t>(ch) < channel_names->size() &&
        !(*channel_names)[static_cast<std::size_t>(ch)].empty())
        return (*channel_names)[static_cast<std::size_t>(ch)];
    return generic_channel_label(ch);
}

std::optional<int> LoadedFile::channel_index_for_label(std::string_view label) const {
    for (int ch = 0; ch < n_channels; ++ch)
        if (label == channel_label(ch) || label == generic_channel_label(ch)) return ch;
    return std::nullopt;
}

std::optional<AudacitySection> LoadedFile::active_section() const {
    if (!sections || sections->empty()) return std::nullopt;
    const int last = static_cast<int>(sections->size()) - 1;
    return (*sections)[static_cast<std::size_t>(std::clamp(section_idx, 0, last))];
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
    const std::shared_ptr<const signal::AudioBuffer> reference = take_echo_ref.load(std::memory_order_acquire);
    if (!reference) return out;
    const auto length = static_cast<std::int64_t>(reference->frames());
    const std::int64_t first = std::max<std::int64_t>(start, 0), last = std::min(end, length);
    for (std::int64_t i = first; i < last; ++i)
        out(static_cast<std::size_t>(i - start), 0) = (*reference)(static_cast<std::size_t>(i), 0);
    return out;
}

// ---- the trim: the audio thread while live, else the GUI thread ----

void LoadedFile::apply_echo_cal_trim() {
    if (echo_cal_trim.load(std::memory_order_acquire) < 0) return;
    signal::AudioBuffer buffer = audio();
    apply_echo_cal_trim_to(buffer);
}

void LoadedFile::apply_echo_cal_trim(signal::AudioBuffer& captured) { apply_echo_cal_trim_to(captured); }

void LoadedFile::apply_echo_cal_trim_to(signal::AudioBuffer& buffer) {
    const std::int64_t k = echo_cal_trim.load(std::memory_order_acquire);
    if (k < 0) return;
    const auto rows = static_cast<std::int64_t>(buffer.frames());
    const std::int64_t pos = std::clamp<std::int64_t>(loaded_samples.load(std::memory_order_relaxed), 0, rows);
    const std::int64_t drop = std::min(k, pos);
    if (live.load(std::memory_order_acquire)) {
        // The only writer of the rows now; memmove copes with the overlap and needs no scratch.
        if (drop > 0 && pos > drop) {
            std::memmove(buffer.data(), buffer.data() + drop * static_cast<std::int64_t>(buffer.channels()),
                         static_cast<std::size_t>(pos - drop) * buffer.channels() * sizeof(float));
        }
        echo_cal_skip.store(k - drop, std::memory_order_relaxed);
    } else {
        set_audio(buffer.rows(static_cast<std::size_t>(drop), static_cast<std::size_t>(pos - drop)).copy());
        echo_cal_epoch.fetch_add(1, std::memory_order_relaxed);
    }
    loaded_samples.store(pos - drop, std::memory_order_release);
    const double t0 = capture_t0.load(std::memory_order_relaxed);
    if (!std::isnan(t0)) capture_t0.store(t0 + static_cast<double>(k) / sample_rate_, std::memory_order_relaxed);
    echo_cal_state.store(echo_cal_next.load(std::memory_order_relaxed), std::memory_order_release);
    echo_cal_trim.store(NO_TRIM, std::memory_order_release);
}

}  // namespace tarkel::gui
