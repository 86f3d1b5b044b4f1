#include "doa/doa_take.h"

#include "audio/sound_file.h"
#include "doa/avi_reader.h"
#include "doa/avi_writer.h"
#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"
#include "foundation/short_text.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

namespace tarkel::doa {

namespace fs = std::filesystem;

namespace {

fs::path stem_with(const fs::path& audio_path, std::string_view suffix) {
    return audio_path.parent_path() / (audio_path.stem().string() + std::string(suffix));
}

// A file that is there and holds at least one byte; a folder or an unreadable entry is not.
bool usable_file(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return !error && size > 0;
}

// What our own walk of the video found, or none (the reason logged): a file whose structure does
// not hold together never reaches the vision library.
std::optional<AviVideoInfo> walked(const fs::path& video) {
    try {
        return probe_avi(video);
    } catch (const AviError& error) {
        foundation::write_err_line("[doa-take]", std::string(error.what()) + " -- skipped");
    } catch (const fs::filesystem_error& error) {
        foundation::write_err_line("[doa-take]",
                                   "couldn't probe " + video.filename().string() + ": " + error.code().message());
    }
    return std::nullopt;
}

// The recording's rate and length, none when it cannot be read.
std::optional<audio::SoundFileInfo> recording_info(const fs::path& audio_path) {
    try {
        return audio::sound_file_info(audio_path);
    } catch (const std::exception&) {
        // The recording's information is a refinement only.
    }
    return std::nullopt;
}

// The recording's length in seconds, none when it cannot be read or holds nothing.
std::optional<double> recording_seconds(const std::optional<audio::SoundFileInfo>& info) {
    if (info && info->sample_rate > 0 && info->frames > 0) return static_cast<double>(info->frames) / info->sample_rate;
    return std::nullopt;
}

// The most frames a take can place, and what says so for the log line.
struct FrameBound {
    std::int64_t frames = 0;
    std::string what;
};

// The frames a recording of `duration` seconds holds at the fastest camera.
FrameBound recording_bound(double duration) {
    const double most = std::ceil(duration * MAX_TAKE_FPS) + 1.0;
    return {most < 9.0e18 ? static_cast<std::int64_t>(most) : std::numeric_limits<std::int64_t>::max(),
            "a recording of " + foundation::format_fixed(duration, 2) + " s holds at " +
                foundation::format_fixed(MAX_TAKE_FPS, 0) + " fps"};
}

// The tighter of the video's frames (when it was walked) and the recording's bound (when it
// could be read); none when neither says.
std::optional<FrameBound> frame_bound(const std::optional<AviVideoInfo>& video, const fs::path& video_path,
                                      const std::optional<double>& duration) {
    std::optional<FrameBound> bound;
    if (video)
        bound = FrameBound{video->frames,
                           "the " + std::to_string(video->frames) + " frames of " + video_path.filename().string()};
    if (duration) {
        const FrameBound recording = recording_bound(*duration);
        if (!bound || recording.frames < bound->frames) bound = recording;
    }
    return bound;
}

// What a sidecar may take on disk for `frames` frame times: the writer's line per time is about
// 20 bytes, and the other members a few kilobytes. A larger file is refused before it is parsed,
// which costs some 40 bytes of memory per byte of it.
constexpr std::uint64_t SIDECAR_BYTES_PER_FRAME = 40;
constexpr std::uint64_t SIDECAR_BYTES_BESIDE_FRAMES = std::uint64_t{256} << 10;

// Sample offsets of at most 2^62 convert to a 64-bit index with room to spare.
constexpr double MAX_SAMPLE_OFFSET = 4611686018427387904.0;

// A sidecar member that cannot be read as the timing needs it; the text goes into the bad-fields
// line.
struct BadField {
    std::string text;
};

// The most characters of a member's value that a line about the sidecar shows: the value says
// what was refused, and a text of 64 MiB once went into the log whole.
constexpr std::size_t SHOWN_VALUE_CHARS = 80;

// A member's value as such a line shows it: a text's characters cut to SHOWN_VALUE_CHARS, then
// quoted; any other value's literal form cut there.
std::string shown(const foundation::Value& value) {
    if (value.is_text()) return foundation::quoted(foundation::cut_text(value.as_text(), SHOWN_VALUE_CHARS));
    return foundation::cut_text(value.literal(), SHOWN_VALUE_CHARS);
}

double real_of(const foundation::Value& value, const std::string& name) {
    std::optional<double> real;
    if (value.is_number())
        real = value.as_real();
    else if (value.is_text())
        real = foundation::parse_real(value.as_text(), foundation::NumberText::ascii);
    if (!real) throw BadField{name + " is " + shown(value) + ", not a number"};
    if (!std::isfinite(*real)) throw BadField{name + " is " + foundation::repr_real(*real) + ", not a finite number"};
    return *real;
}

int int_of(const foundation::Value& value, const std::string& name) {
    double number = 0.0;
    if (value.is_int()) {
        const std::int64_t integer = value.as_int();
        if (integer < std::numeric_limits<int>::min() || integer > std::numeric_limits<int>::max())
            throw BadField{name + " is " + shown(value) + ", too large"};
        return static_cast<int>(integer);
    }
    if (value.is_text()) {
        // Text must hold an integer: digits with an optional sign, blanks around.
        const std::string_view text = foundation::strip(value.as_text());
        const std::string_view digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw BadField{name + " is " + shown(value) + ", not an integer"};
        number = *foundation::parse_real(text, foundation::NumberText::ascii);
    } else {
        number = real_of(value, name);
    }
    number = std::trunc(number);
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()))
        throw BadField{name + " is " + shown(value) + ", too large"};
    return static_cast<int>(number);
}

// The member, or null when it counts as missing (absent, null, false, zero, empty).
const foundation::Value* given(const foundation::Object& doc, std::string_view key) {
    const foundation::Value* value = doc.find(key);
    return value && value->truthy() ? value : nullptr;
}

std::string text_of(const foundation::Object& doc, std::string_view key) {
    const foundation::Value* value = given(doc, key);
    return value ? value->plain_text() : std::string();
}

// The sidecar's own video: a bare file name in its folder, so a sidecar cannot lead elsewhere.
fs::path named_video(const fs::path& sidecar, const std::string& named) {
    const bool bare =
        named != "." && named != ".." && named.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
    if (!bare)
        throw TakeError("the sidecar " + sidecar.filename().string() + " names the video " +
                        foundation::quoted(foundation::cut_text(named, SHOWN_VALUE_CHARS)) +
                        ", which is not a file beside it");
    return sidecar.parent_path() / named;
}

struct SidecarTiming {
    std::vector<double> frame_times;
    FrameSize frame_size;
    int sample_rate = 0;
    double audio_t0 = 0.0;
};

SidecarTiming timing_of(const foundation::Object& doc, const foundation::Value::Array& times) {
    SidecarTiming timing;
    timing.frame_times.reserve(times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        timing.frame_times.push_back(real_of(times[i], "frame_times[" + std::to_string(i) + "]"));
    if (const foundation::Value* size = given(doc, "frame_size")) {
        if (!size->is_array() || size->as_array().size() < 2)
            throw BadField{"frame_size is " + shown(*size) + ", not a [width, height] pair"};
        timing.frame_size = {int_of(size->as_array()[0], "frame_size[0]"),
                             int_of(size->as_array()[1], "frame_size[1]")};
    }
    if (const foundation::Value* rate = given(doc, "sample_rate")) timing.sample_rate = int_of(*rate, "sample_rate");
    if (const foundation::Value* t0 = given(doc, "audio_t0")) timing.audio_t0 = real_of(*t0, "audio_t0");
    // Each frame becomes a sample index: its distance from audio sample 0 must be one a recording
    // can have (1e308 after an audio_t0 of -1e308 is none).
    for (std::size_t i = 0; i < timing.frame_times.size(); ++i) {
        const double offset = timing.frame_times[i] - timing.audio_t0;
        if (!(std::abs(offset * std::max(timing.sample_rate, 1)) < MAX_SAMPLE_OFFSET))
            throw BadField{"frame_times[" + std::to_string(i) + "] is " + foundation::repr_real(timing.frame_times[i]) +
                           ", " + foundation::repr_real(offset) + " s from audio_t0, beyond any recording"};
    }
    return timing;
}

std::string size_text(FrameSize size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

// What in a sidecar's timing the recording or the walked video contradicts, as the words after
// the sidecar's name; none when it agrees with both. Each is a claim the render sizes its output
// from: the rate its soundtrack is stamped with, the frame size its headers declare and its marks
// are placed in, and the frame times that give its grid.
std::optional<std::string> disagreement(const SidecarTiming& timing, const fs::path& audio_path,
                                        const std::optional<audio::SoundFileInfo>& recording,
                                        const fs::path& video_path, const AviVideoInfo& video) {
    const std::string audio_name = audio_path.filename().string();
    const std::string video_name = video_path.filename().string();
    if (recording && recording->sample_rate > 0 && timing.sample_rate != recording->sample_rate)
        return "gives a sample rate of " + std::to_string(timing.sample_rate) + " Hz, but " + audio_name + " is " +
               std::to_string(recording->sample_rate) + " Hz";
    if (timing.frame_size != video.frame_size)
        return "gives frames of " + size_text(timing.frame_size) + ", but " + video_name + " holds " +
               size_text(video.frame_size);
    if (const std::optional<double> length = recording_seconds(recording))
        for (std::size_t i = 0; i < timing.frame_times.size(); ++i) {
            const double offset = timing.frame_times[i] - timing.audio_t0;
            if (offset < -FRAME_TIME_MARGIN_S || offset > *length + FRAME_TIME_MARGIN_S)
                return "places frame " + std::to_string(i) + " at " + foundation::format_fixed(offset, 2) +
                       " s, outside the " + foundation::format_fixed(*length, 2) + " s of " + audio_name;
        }
    const std::vector<double>& times = timing.frame_times;
    // Every frame after the one before: the nearest-frame lookup searches the times as sorted.
    for (std::size_t i = 1; i < times.size(); ++i)
        if (!(times[i] > times[i - 1]))
            return "gives frame " + std::to_string(i) + " the time " + foundation::format_fixed(times[i], 6) +
                   " s, not after frame " + std::to_string(i - 1) + "'s " + foundation::format_fixed(times[i - 1], 6) +
                   " s";
    if (times.size() < 2 || !(video.fps > 0.0)) return std::nullopt;
    const double rate = static_cast<double>(times.size() - 1) / (times.back() - times.front());
    if (rate > video.fps * FRAME_RATE_FACTOR || rate < video.fps / FRAME_RATE_FACTOR)
        return "spaces its frames at " + foundation::format_fixed(rate, 2) + " fps, but " + video_name + " runs at " +
               foundation::format_fixed(video.fps, 2) + " fps";
    // Times bunched together pass the mean rate while the frames between them are never shown.
    const double least_step = MIN_FRAME_STEP_SHARE / video.fps;
    for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i] - times[i - 1] < least_step)
            return "places frames " + std::to_string(i - 1) + " and " + std::to_string(i) + " " +
                   foundation::format_fixed(times[i] - times[i - 1], 6) + " s apart, less than " +
                   foundation::format_g(MIN_FRAME_STEP_SHARE * 100.0, 6) + " % of the " +
                   foundation::format_fixed(1.0 / video.fps, 6) + " s between " + video_name + "'s frames";
    // The render lays the recording from the first frame on at the times' rate: a header's rate
    // the times agree with is no bound of its own (1000 fps made 99 frames 60,000).
    if (const std::optional<double> length = recording_seconds(recording)) {
        const double from = std::max(0.0, times.front() - timing.audio_t0);
        const double laid = std::floor(std::max(0.0, *length - from) * rate);
        const std::int64_t most = most_rendered_frames(video.frames);
        if (laid > static_cast<double>(most))
            return "spaces its frames at " + foundation::format_fixed(rate, 2) + " fps, which lays " +
                   foundation::format_fixed(laid, 0) + " frames over the " + foundation::format_fixed(*length, 2) +
                   " s of " + audio_name + ", more than the " + std::to_string(most) + " the " +
                   std::to_string(video.frames) + " frames of " + video_name + " allow";
    }
    return std::nullopt;
}

// The words of an unreadable sidecar's line after its name: what kind of failure, and the
// failure's own text, without the library's wording of the file or a class name.
std::string unreadable_reason(const std::exception& error) {
    if (const auto* file = dynamic_cast<const fs::filesystem_error*>(&error))
        return "cannot read: " + file->code().message();
    if (const auto* refused = dynamic_cast<const foundation::FileRefusedError*>(&error)) return refused->reason();
    if (dynamic_cast<const foundation::JsonSyntaxError*>(&error)) return std::string("not JSON: ") + error.what();
    return foundation::error_text(error);
}

// The mutable take of the bare pair, for infer_take and for a sidecar set aside. `recording` is
// what the recording was found to hold where the caller has read it (recording_info), so that it is
// not opened, nor a FLAC decoded, once more; null: it is read here, once the video is usable.
std::shared_ptr<DoaTake> inferred_take(const fs::path& audio_path, const std::optional<fs::path>& video_path,
                                       const std::optional<audio::SoundFileInfo>* recording);

// The bare pair's take in place of a sidecar set aside: `line` in the "[doa-take] " line, and
// `words` on the take for the user; `recording` as inferred_take's.
std::shared_ptr<const DoaTake> fall_back(const fs::path& audio_path, const std::string& line, std::string words,
                                         const std::optional<audio::SoundFileInfo>& recording) {
    foundation::write_err_line("[doa-take]", line + " — falling back to the bare pair");
    std::shared_ptr<DoaTake> take = inferred_take(audio_path, std::nullopt, &recording);
    if (take) take->sidecar_set_aside = std::move(words);
    return take;
}

// The bare pair's take in place of the sidecar `sidecar_name`, set aside because it `claim`s
// something that does not hold: the claim in the line and the same words on the take.
std::shared_ptr<const DoaTake> set_aside(const fs::path& audio_path, const std::string& sidecar_name,
                                         const std::string& claim,
                                         const std::optional<audio::SoundFileInfo>& recording) {
    return fall_back(audio_path, "sidecar " + sidecar_name + " " + claim, sidecar_name + " " + claim, recording);
}

}  // namespace

std::int64_t most_rendered_frames(std::int64_t video_frames) {
    return static_cast<std::int64_t>(
        std::floor(static_cast<double>(std::max<std::int64_t>(video_frames, 0)) * FRAME_RATE_FACTOR));
}

std::int64_t DoaTake::sample_index_of_frame(std::int64_t frame_idx) const {
    if (frame_times.empty()) return 0;
    const std::int64_t last = static_cast<std::int64_t>(frame_times.size()) - 1;
    const double dt = frame_times[static_cast<std::size_t>(std::clamp<std::int64_t>(frame_idx, 0, last))] - audio_t0;
    // nearbyint rounds in the default mode, to nearest with ties to even.
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::nearbyint(dt * sample_rate)));
}

std::size_t DoaTake::frame_at_sample(std::int64_t sample_idx) const {
    if (frame_times.empty()) return 0;
    const double t = audio_t0 + static_cast<double>(sample_idx) / sample_rate;
    const auto after = std::lower_bound(frame_times.begin(), frame_times.end(), t);
    if (after == frame_times.begin()) return 0;
    if (after == frame_times.end()) return frame_times.size() - 1;
    const auto j = static_cast<std::size_t>(after - frame_times.begin());
    return *after - t < t - *(after - 1) ? j : j - 1;
}

fs::path video_path_for(const fs::path& audio_path) { return stem_with(audio_path, VIDEO_SUFFIX); }

fs::path sidecar_path_for(const fs::path& audio_path) { return stem_with(audio_path, SIDECAR_SUFFIX); }

namespace {

// load_take, with `known` as inferred_take's `recording`.
std::shared_ptr<const DoaTake> take_of(const fs::path& audio_path, const std::optional<audio::SoundFileInfo>* known) {
    const fs::path sidecar = sidecar_path_for(audio_path);
    std::error_code missing;
    if (!fs::exists(sidecar, missing)) return inferred_take(audio_path, std::nullopt, known);
    const std::string sidecar_name = sidecar.filename().string();

    // Before a byte is parsed: a sidecar places the frames of the video beside it, which the
    // recording bounds too, and one far larger than their times would take is none of theirs.
    const std::optional<audio::SoundFileInfo> recording = known ? *known : recording_info(audio_path);
    const std::optional<double> duration = recording_seconds(recording);
    std::optional<AviVideoInfo> beside;
    try {
        beside = probe_avi(video_path_for(audio_path));
    } catch (const std::exception&) {
        // Missing or broken: the sidecar may name another video, walked (and reported) below.
    }
    if (const std::optional<FrameBound> bound = frame_bound(beside, video_path_for(audio_path), duration)) {
        std::error_code unsized;
        const std::uintmax_t bytes = fs::file_size(sidecar, unsized);
        const std::uint64_t most =
            SIDECAR_BYTES_BESIDE_FRAMES +
            SIDECAR_BYTES_PER_FRAME * static_cast<std::uint64_t>(std::max<std::int64_t>(bound->frames, 0));
        if (!unsized && bytes > most)
            return set_aside(audio_path, sidecar_name,
                             "is " + std::to_string(bytes) + " bytes, too large for " + bound->what, recording);
    }

    foundation::Value document;
    std::string unreadable;
    try {
        // Only a plain file of a sidecar's size: never a FIFO or a link to an endless device.
        const std::string text = foundation::read_regular_file(sidecar, foundation::SIDECAR_MAX_BYTES);
        std::size_t bad_offset = 0;
        if (foundation::is_valid_utf8(text, &bad_offset))
            document = foundation::parse_json(text);
        else
            unreadable = "not UTF-8 text (at byte " + std::to_string(bad_offset) + ")";
    } catch (const std::exception& error) {
        unreadable = unreadable_reason(error);
    }
    if (!unreadable.empty())
        return fall_back(audio_path, "sidecar unreadable (" + sidecar_name + "): " + unreadable,
                         sidecar_name + " is unreadable: " + unreadable, recording);
    if (!document.is_object()) return inferred_take(audio_path, std::nullopt, &recording);
    const foundation::Object& doc = document.as_object();

    const foundation::Value* version = doc.find("version");
    if (!version || !version->is_number() || version->as_real() != SIDECAR_VERSION)
        return set_aside(audio_path, sidecar_name,
                         "is version " + (version ? shown(*version) : std::string("None")) + ", this build reads " +
                             std::to_string(SIDECAR_VERSION),
                         recording);
    const foundation::Value* times = doc.find("frame_times");
    if (!times || !times->is_array() || times->as_array().empty())
        return inferred_take(audio_path, std::nullopt, &recording);

    SidecarTiming timing;
    try {
        timing = timing_of(doc, times->as_array());
    } catch (const BadField& bad) {
        return set_aside(audio_path, sidecar_name, "has bad fields: " + bad.text, recording);
    }
    if (timing.sample_rate <= 0 || timing.frame_size.width <= 0 || timing.frame_size.height <= 0)
        return inferred_take(audio_path, std::nullopt, &recording);

    const std::string named = text_of(doc, "video");
    const fs::path video = named.empty() ? video_path_for(audio_path) : named_video(sidecar, named);
    if (!usable_file(video)) {
        foundation::write_err_line(
            "[doa-take]", "sidecar " + sidecar_name + " names a missing video (" +
                              foundation::cut_text(video.filename().string(), SHOWN_VALUE_CHARS) + ") -- ignoring");
        return nullptr;
    }
    const std::optional<AviVideoInfo> walk = beside && video == video_path_for(audio_path) ? beside : walked(video);
    if (!walk) return nullptr;
    // Every time must place a frame of the video, and the recording must be able to hold them.
    const auto n_times = static_cast<std::int64_t>(timing.frame_times.size());
    if (const std::optional<FrameBound> bound = frame_bound(walk, video, duration); bound && n_times > bound->frames)
        return set_aside(audio_path, sidecar_name,
                         "holds " + std::to_string(n_times) + " frame times, more than " + bound->what, recording);
    // Fewer times than frames hold the video's last frames on the last time's frame.
    if (n_times < walk->frames)
        return set_aside(audio_path, sidecar_name,
                         "holds " + std::to_string(n_times) + " frame times, fewer than the " +
                             std::to_string(walk->frames) + " frames of " + video.filename().string(),
                         recording);
    if (const std::optional<std::string> claim = disagreement(timing, audio_path, recording, video, *walk))
        return set_aside(audio_path, sidecar_name, *claim, recording);

    auto take = std::make_shared<DoaTake>();
    take->video_path = video;
    take->audio_path = audio_path;
    take->sample_rate = timing.sample_rate;
    take->audio_t0 = timing.audio_t0;
    take->frame_size = timing.frame_size;
    take->frame_times = std::move(timing.frame_times);
    take->kit = text_of(doc, "kit");
    take->doa_group = text_of(doc, "doa_group");
    take->frame_convention = text_of(doc, "frame_convention");
    if (const foundation::Value* gain = given(doc, "doa_input_gain")) {
        try {
            take->doa_input_gain = real_of(*gain, "doa_input_gain");
        } catch (const BadField& bad) {
            throw TakeError("the sidecar " + sidecar_name + "'s " + bad.text);
        }
    }
    if (const foundation::Value* engine = doc.find("doa_engine"); engine && engine->is_object())
        take->engine = engine->as_object();
    take->inferred = false;
    return take;
}

}  // namespace

std::shared_ptr<const DoaTake> load_take(const fs::path& audio_path) { return take_of(audio_path, nullptr); }

std::shared_ptr<const DoaTake> load_take_with(const fs::path& audio_path, const audio::SoundFileInfo& recording) {
    const std::optional<audio::SoundFileInfo> known = recording;
    return take_of(audio_path, &known);
}

namespace {

std::shared_ptr<DoaTake> inferred_take(const fs::path& audio_path, const std::optional<fs::path>& video_path,
                                       const std::optional<audio::SoundFileInfo>* recording) {
    const fs::path video = video_path ? *video_path : video_path_for(audio_path);
    if (!usable_file(video)) return nullptr;

    const std::optional<AviVideoInfo> header = walked(video);
    if (!header) return nullptr;
    const int width = header->frame_size.width;
    const int height = header->frame_size.height;
    double rate = header->fps > 0.0 ? header->fps : 30.0;
    const std::int64_t count = header->frames;
    if (count <= 0) return nullptr;

    int sample_rate = 48000;
    std::string source = "the video header";
    // The recording's information is a refinement only: without it the header's rate and 48 kHz
    // stand.
    if (const std::optional<audio::SoundFileInfo> info = recording ? *recording : recording_info(audio_path)) {
        sample_rate = info->sample_rate;
        const double duration = info->sample_rate > 0 ? static_cast<double>(info->frames) / info->sample_rate : 0.0;
        // The grid is as long as the video's frames: never longer than the recording could hold
        // at the fastest camera, whatever the header says.
        if (const FrameBound bound = recording_bound(duration); duration > 0.0 && count > bound.frames) {
            foundation::write_err_line("[doa-take]", video.filename().string() + ": " + std::to_string(count) +
                                                         " frames are more than " + bound.what + " -- skipped");
            return nullptr;
        }
        if (duration > 0.0) {
            const double derived = static_cast<double>(count) / duration;
            if (std::abs(derived - rate) / std::max(rate, 1e-6) > 0.05) {
                rate = derived;
                source = "frames / audio duration";
            }
        }
    }
    if (sample_rate <= 0) sample_rate = 48000;
    foundation::write_err_line("[doa-take]", "no sidecar for " + audio_path.filename().string() +
                                                 " — assuming a uniform " + foundation::format_fixed(rate, 2) +
                                                 " fps grid over " + std::to_string(count) + " frames (rate from " +
                                                 source + "; timing is approximate)");

    auto take = std::make_shared<DoaTake>();
    take->video_path = video;
    take->audio_path = audio_path;
    take->sample_rate = sample_rate;
    take->frame_size = {width, height};
    take->frame_times.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < take->frame_times.size(); ++i) take->frame_times[i] = static_cast<double>(i) / rate;
    take->doa_input_gain = 0.0;
    take->inferred = true;
    return take;
}

}  // namespace

std::shared_ptr<const DoaTake> infer_take(const fs::path& audio_path, const std::optional<fs::path>& video_path) {
    return inferred_take(audio_path, video_path, nullptr);
}

}  // namespace tarkel::doa
