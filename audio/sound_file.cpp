#include "audio/sound_file.h"

#include "audio/flac_stream.h"
#include "audio/wave_layout.h"
#include "foundation/file_io.h"
#include "foundation/text.h"
#include "signal/out_of_memory.h"
#include "signal/page_populator.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tarkel::audio {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

struct MajorFormat {
    int format = 0;
    std::string name;
    std::string extension;  // lower case, without the dot
};

// libsndfile's own table, in its order: the library decides which extension means which container.
std::vector<MajorFormat> major_formats() {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    std::vector<MajorFormat> formats;
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0 || !info.extension) continue;
        formats.push_back({info.format, info.name ? info.name : "", info.extension});
    }
    return formats;
}

// A sample format the writers offer, with the words their refusals use for it.
struct SampleFormat {
    int subtype;
    const char* name;  // "32-bit float"
};
constexpr SampleFormat FLOAT32{SF_FORMAT_FLOAT, "32-bit float"};
constexpr SampleFormat PCM16{SF_FORMAT_PCM_16, "16-bit PCM"};

bool holds(int major_format, int channels, const SampleFormat& sample) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = major_format | sample.subtype;
    return sf_format_check(&info) == SF_TRUE;
}

std::vector<std::string> container_extensions(const SampleFormat& sample) {
    std::vector<std::string> extensions;
    for (const MajorFormat& format : major_formats())
        if (holds(format.format, 1, sample)) extensions.push_back("." + format.extension);
    std::sort(extensions.begin(), extensions.end());
    extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
    return extensions;
}

std::string accepted_list(const SampleFormat& sample) {
    std::string out;
    for (const std::string& extension : container_extensions(sample)) out += (out.empty() ? "" : ", ") + extension;
    return out;
}

// The container `path` names for `sample`, or the reason there is none. Several table rows can
// share an extension (".wav" is Microsoft's WAV, NIST Sphere and WAVEX): the first that holds the
// samples wins.
int container_of(const std::filesystem::path& path, int channels, const SampleFormat& sample) {
    const std::string dotted = foundation::ascii_lower(path.extension().string());
    const std::string wanted = dotted.empty() ? std::string() : dotted.substr(1);
    std::optional<std::string> refusing;
    if (!wanted.empty()) {
        for (const MajorFormat& format : major_formats()) {
            if (format.extension != wanted) continue;
            if (holds(format.format, channels, sample)) return format.format;
            if (!refusing) refusing = format.name;
        }
    }
    const std::string works = std::string("; ") + sample.name + " files can be " + accepted_list(sample);
    if (refusing) throw SoundFileError(*refusing + " files cannot hold " + sample.name + " samples" + works);
    if (wanted.empty()) throw SoundFileError("no extension to choose the audio container by" + works);
    throw SoundFileError("libsndfile knows no audio container for the extension '" + dotted + "'" + works);
}

}  // namespace

void check_float_container(const std::filesystem::path& path) { (void)container_of(path, 1, FLOAT32); }

std::vector<std::string> float_container_extensions() { return container_extensions(FLOAT32); }

// ---- reading ----

namespace {

// Bytes of 16-bit samples read in one call on the direct path: enough that a long file takes few
// calls, few enough that the block is still in the core's cache when it is converted.
constexpr std::size_t DIRECT_BLOCK_BYTES = std::size_t{128} << 10;

// libsndfile's scaling of 16-bit samples; every product is exact in float32.
void convert_pcm16(const std::int16_t* from, std::size_t n, float* to) {
    for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<float>(from[i]) * (1.0f / 32768.0f);
}

}  // namespace

struct SoundFileReader::Direct {
    int fd = -1;
    WaveLayout layout;
    std::vector<std::int16_t> block;  // one read's 16-bit samples before conversion

    Direct(int descriptor, const WaveLayout& where) : fd(descriptor), layout(where) {}
    ~Direct() { ::close(fd); }
    Direct(const Direct&) = delete;
    Direct& operator=(const Direct&) = delete;

    // Reads frames [first, first + n) into `into`: the frames read, fewer where the file ends.
    std::size_t read(std::uint64_t first, std::size_t n, float* into) {
        const std::uint64_t at = layout.data_offset + first * layout.frame_bytes();
        const auto channels = static_cast<std::size_t>(layout.channels);
        if (layout.encoding == WaveEncoding::float32) return checked(read_at(fd, at, into, n * layout.frame_bytes()));
        const std::size_t block_frames = std::max<std::size_t>(1, DIRECT_BLOCK_BYTES / layout.frame_bytes());
        block.resize(block_frames * channels);
        std::size_t done = 0;
        while (done < n) {
            const std::size_t want = std::min(block_frames, n - done);
            const std::size_t got =
                checked(read_at(fd, at + done * layout.frame_bytes(), block.data(), want * layout.frame_bytes()));
            convert_pcm16(block.data(), got * channels, into + done * channels);
            done += got;
            if (got < want) break;
        }
        return done;
    }

    // Whole frames of a read's bytes; a failed read throws.
    std::size_t checked(std::optional<std::size_t> bytes) const {
        if (!bytes) throw SoundFileError(std::system_category().message(errno));
        return *bytes / layout.frame_bytes();
    }
};

struct SoundFileReader::Open {
    explicit Open(int descriptor) : fd(descriptor) {}
    ~Open() {
        flac.reset();
        handle.reset();
        ::close(fd);
    }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

    int fd;  // the library reads through it and leaves it open
    SndfileHandle handle;
    std::unique_ptr<FlacStream> flac;  // in place of the library, for a FLAC file
};

namespace {

// The file opened here rather than by the library, so that one that is not there, is a folder or
// may not be read is said in the system's words ("no such file", "Permission denied") where the
// library would say "System error : No such file or directory.".
// Opened without waiting, so that a FIFO named as a recording is refused rather than waited on
// for ever; a recording is a regular file, as every other file the programs read from outside.
int open_for_reading(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) throw SoundFileError(std::string(NO_SUCH_FILE));
        throw SoundFileError(std::system_category().message(errno));
    }
    struct stat status {};
    const bool examined = ::fstat(fd, &status) == 0;
    if (!examined || !S_ISREG(status.st_mode)) {
        const int reason = examined ? (S_ISDIR(status.st_mode) ? EISDIR : 0) : errno;
        ::close(fd);
        throw SoundFileError(reason == 0 ? std::string("not a regular file") : std::system_category().message(reason));
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The library's count where it can say one: SF_COUNT_MAX is its word for a length the header calls
// unknown.
std::optional<std::int64_t> library_count(sf_count_t frames) {
    if (frames < 0 || frames == SF_COUNT_MAX) return std::nullopt;
    return static_cast<std::int64_t>(frames);
}

// The length of a file the library opened as `library`, weighed against what its chunks say
// (`data`, of a WAV, RF64 or Wave64 file of uncompressed samples): where both can count, the
// shorter holds, since the library reads a Wave64 file's later chunks on as samples and a data
// chunk's size can claim more than the file holds; any other file's count is a claim. Answers the
// chunks' account where it holds, for the direct reads to start from.
std::optional<WaveData> weigh_length(const std::optional<WaveData>& data, const SF_INFO& library, SoundFileInfo& info) {
    const std::optional<std::int64_t> counted = library_count(library.frames);
    if (!data || data->channels != library.channels || data->sample_rate != library.samplerate || !counted) {
        info.length_known = false;
        info.claim.stated = counted;
        info.frames = counted.value_or(0);
        return std::nullopt;
    }
    constexpr std::uint64_t most = std::numeric_limits<std::int64_t>::max();
    const auto held = static_cast<std::int64_t>(std::min(data->held_frames, most));
    info.length_known = true;
    info.frames = std::min(held, *counted);
    info.claim.in_data_chunk = true;
    if (data->declared_frames) info.claim.stated = static_cast<std::int64_t>(std::min(*data->declared_frames, most));
    if (*counted != held) {
        info.claim.library = *counted;
        info.claim.chunk = held;
    }
    info.claim.unclaimed_bytes = data->unclaimed_bytes;
    if (data->own_size_frames)
        info.claim.data_chunk_own = static_cast<std::int64_t>(std::min(*data->own_size_frames, most));
    return data;
}

// "1 frame", "2 frames".
std::string frames_text(std::int64_t frames) { return std::to_string(frames) + (frames == 1 ? " frame" : " frames"); }

// Opens the library on `fd`, from the file's first byte.
SndfileHandle open_library(int fd, SF_INFO& info) {
    if (::lseek(fd, 0, SEEK_SET) != 0) throw SoundFileError(std::system_category().message(errno));
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!file) throw SoundFileError(sf_strerror(nullptr));
    return SndfileHandle(file);
}

}  // namespace

std::optional<std::string> length_note(const std::filesystem::path& path, const SoundFileInfo& info) {
    if (!info.length_known) return std::nullopt;
    const LengthClaim& claim = info.claim;
    const std::string name = path.string();
    const std::string held = std::to_string(info.frames);
    if (claim.unclaimed_bytes > 0)
        return name + ": its data chunk claims no samples, though " + std::to_string(claim.unclaimed_bytes) +
               " bytes follow it; reading none";
    const std::string where = claim.in_data_chunk ? " in its data chunk" : " in its header";
    if (claim.stated && *claim.stated != info.frames)
        return name + " declares " + frames_text(*claim.stated) + where + " but holds " + held + "; reading the " +
               (info.frames == 1 ? held + " frame there is" : held + " frames there are");
    if (claim.library && claim.chunk)
        return name + ": the sound-file library reads " + std::to_string(*claim.library) +
               " frames where its data chunk holds " + std::to_string(*claim.chunk) + "; reading the " + held;
    if (claim.data_chunk_own)
        return name + ": its data chunk's own size says " + frames_text(*claim.data_chunk_own) +
               " where its ds64 chunk says " + held + "; reading the " + held + " of the ds64 chunk";
    if (claim.cut_frame)
        return name + ": its last frame is cut short; reading the " + frames_text(info.frames) + " before it";
    if (claim.trailing_bytes > 0)
        return name + ": " + std::to_string(claim.trailing_bytes) +
               " bytes after its last frame are no audio of its stream; reading the " + frames_text(info.frames) +
               " before them";
    return std::nullopt;
}

SoundFileReader::SoundFileReader(const std::filesystem::path& path) : path_(path) {
    file_ = std::make_unique<Open>(open_for_reading(path));
    struct stat status {};
    if (::fstat(file_->fd, &status) == 0 && S_ISREG(status.st_mode))
        file_bytes_ = static_cast<std::uint64_t>(status.st_size);
    // The chunks are walked before the library sees the file: its own walk of some never ends.
    const ChunkWalk walked = walk_chunks(file_->fd, file_bytes_);
    if (walked.refusal) throw SoundFileError(*walked.refusal);
    if (holds_flac(file_->fd, file_bytes_)) {
        file_->flac = std::make_unique<FlacStream>(file_->fd, file_bytes_);
        info_.channels = file_->flac->channels();
        info_.sample_rate = file_->flac->sample_rate();
        info_.float_exact = file_->flac->bits_per_sample() <= 24;
        // Its STREAMINFO's count is a claim, which only reading every frame can check.
        info_.length_known = false;
        info_.claim.stated = file_->flac->stated_frames();
        info_.frames = info_.claim.stated.value_or(0);
        return;
    }
    SF_INFO info{};
    file_->handle = open_library(file_->fd, info);
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool float_exact = subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8 ||
                             subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_FLOAT;
    info_.channels = info.channels;
    info_.sample_rate = info.samplerate;
    info_.float_exact = float_exact;
    if (const std::optional<WaveData> data = weigh_length(walked.data, info, info_))
        direct_layout_ = direct_layout(*data);
}

SoundFileReader::~SoundFileReader() = default;

void SoundFileReader::seek_library(std::int64_t frame) {
    if (sf_seek(file_->handle.get(), frame, SEEK_SET) != frame) throw SoundFileError(sf_strerror(file_->handle.get()));
}

// The file read by a descriptor of its own when it is a WAV, RF64 or Wave64 file of float32 or
// 16-bit samples that the library reads alike: the layout the chunks gave when it was opened, read
// on a copy of the same descriptor, so the walk is not made again on what may by then be another
// file at the path.
void SoundFileReader::try_direct() {
    direct_checked_ = true;
    if (!direct_layout_) return;
    const int fd = ::fcntl(file_->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return;
    const WaveLayout layout = *direct_layout_;
    auto direct = std::make_unique<Direct>(fd, layout);
    const auto frames_read_directly = [&direct](std::uint64_t first, std::size_t n, float* into) {
        return direct->read(first, n, into);
    };
    // The library's header read must be this one, since its frame count bounds the reads.
    if (static_cast<std::int64_t>(layout.frames) != info_.frames ||
        !library_agrees(path_, layout, frames_read_directly))
        return;
    ::posix_fadvise(direct->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    direct_ = std::move(direct);
}

void SoundFileReader::count_frames(const std::function<void(std::int64_t frames_so_far)>& after_block) {
    if (info_.length_known) return;
    if (!file_) throw InternalError("a count of a closed sound file");
    std::vector<float> block((std::size_t{1} << 16) * static_cast<std::size_t>(info_.channels));
    while (read(block) > 0) {
        if (after_block) after_block(position_);
    }
    if (file_->flac) {
        file_->flac->rewind();
    } else if (sf_seek(file_->handle.get(), 0, SEEK_SET) != 0) {
        // A decoder that cannot seek back after its end is opened afresh, on the same file.
        file_->handle.reset();
        SF_INFO info{};
        file_->handle = open_library(file_->fd, info);
    }
    position_ = 0;
}

std::int64_t SoundFileReader::within_length(std::int64_t wanted) const {
    if (!info_.length_known) return wanted;
    return std::clamp<std::int64_t>(info_.frames - position_, 0, wanted);
}

void SoundFileReader::note_end(std::int64_t wanted, std::int64_t got) {
    if (got >= wanted) return;
    // Short of what was asked: the data ends here, whatever the header said.
    if (!info_.length_known || position_ < info_.frames) {
        info_.frames = position_;
        info_.length_known = true;
    }
    if (file_ && file_->flac && file_->flac->ending()) {
        info_.claim.cut_frame = file_->flac->ending()->cut_frame;
        info_.claim.trailing_bytes = info_.claim.cut_frame ? 0 : file_->flac->ending()->bytes;
    }
}

std::int64_t SoundFileReader::read(std::span<float> into) {
    const std::int64_t asked = wanted_frames(into.size());
    const std::int64_t wanted = within_length(asked);
    if (!direct_checked_) try_direct();
    std::int64_t got = 0;
    if (!direct_) {
        got = read_library(into.data(), wanted, sf_readf_float);
    } else {
        got = static_cast<std::int64_t>(
            direct_->read(static_cast<std::uint64_t>(position_), static_cast<std::size_t>(wanted), into.data()));
        position_ += got;
    }
    note_end(asked, got);
    return got;
}

std::int64_t SoundFileReader::read(std::span<double> into) {
    const std::int64_t asked = wanted_frames(into.size());
    // The direct reads have moved on without the library.
    if (direct_) seek_library(position_);
    const std::int64_t got = read_library(into.data(), within_length(asked), sf_readf_double);
    note_end(asked, got);
    return got;
}

double SoundFileReader::fraction_read() const noexcept {
    if (file_bytes_ == 0 || !file_) return 0.0;
    std::uint64_t at = 0;
    if (direct_) {
        at = direct_->layout.data_offset + static_cast<std::uint64_t>(position_) * direct_->layout.frame_bytes();
    } else if (file_->flac) {
        at = file_->flac->bytes_read();
    } else {
        const off_t offset = ::lseek(file_->fd, 0, SEEK_CUR);
        if (offset > 0) at = static_cast<std::uint64_t>(offset);
    }
    return std::min(1.0, static_cast<double>(at) / static_cast<double>(file_bytes_));
}

std::int64_t SoundFileReader::wanted_frames(std::size_t samples) const {
    if (!file_) throw InternalError("read from a closed sound file");
    const auto channels = static_cast<std::size_t>(info_.channels);
    if (channels == 0 || samples % channels != 0)
        throw InternalError("a sound-file read into " + std::to_string(samples) + " samples of " +
                            std::to_string(channels) + " channel(s)");
    return static_cast<std::int64_t>(samples / channels);
}

template <class Sample, class ReadFrames>
std::int64_t SoundFileReader::read_library(Sample* into, std::int64_t wanted, ReadFrames read_frames) {
    if (wanted == 0) return 0;
    if (file_->flac) {
        const std::int64_t decoded = file_->flac->read(into, wanted);
        position_ += decoded;
        return decoded;
    }
    const sf_count_t got = read_frames(file_->handle.get(), into, static_cast<sf_count_t>(wanted));
    // A short read is the end of the data unless the library says it failed.
    if (got < wanted && sf_error(file_->handle.get()) != SF_ERR_NO_ERROR)
        throw SoundFileError(sf_strerror(file_->handle.get()));
    position_ += static_cast<std::int64_t>(got);
    return static_cast<std::int64_t>(got);
}

void SoundFileReader::close() noexcept {
    direct_.reset();
    file_.reset();
}

SoundFileInfo sound_file_info(const std::filesystem::path& path) {
    SoundFileReader reader(path);
    reader.count_frames();
    return reader.info();
}

SoundFileInfo sound_file_header(const std::filesystem::path& path) { return SoundFileReader(path).info(); }

namespace {

// Frames a whole-file read of unknown length takes at a time.
constexpr std::size_t WHOLE_READ_BLOCK_FRAMES = std::size_t{1} << 16;

// The whole file as samples of `Sample`, read to its end: at once where the length is known, else a
// block at a time into growing room, so that nothing is sized by a claim. Each size asked for is
// weighed against what the process may take then, the samples named by `what`.
template <class Sample>
std::vector<Sample> read_all(SoundFileReader& reader, const std::string& what) {
    const auto channels = static_cast<std::size_t>(reader.info().channels);
    std::vector<Sample> samples;
    std::size_t held = 0;
    if (reader.info().length_known) {
        const std::size_t count = static_cast<std::size_t>(reader.info().frames) * channels;
        signal::require_memory(what, static_cast<std::uint64_t>(count) * sizeof(Sample));
        samples.resize(count);
        held = static_cast<std::size_t>(reader.read(std::span<Sample>(samples)));
    } else {
        for (;;) {
            // The room doubles, its old block given back only once the new one holds the samples.
            if (const std::size_t wanted = (held + WHOLE_READ_BLOCK_FRAMES) * channels; wanted > samples.capacity()) {
                const std::size_t next = std::max(wanted, 2 * samples.capacity());
                signal::require_memory(what, static_cast<std::uint64_t>(next) * sizeof(Sample), 0,
                                       signal::Need::so_far);
                samples.reserve(next);
            }
            samples.resize((held + WHOLE_READ_BLOCK_FRAMES) * channels);
            const auto got = static_cast<std::size_t>(
                reader.read(std::span<Sample>(samples).subspan(held * channels, WHOLE_READ_BLOCK_FRAMES * channels)));
            held += got;
            if (got < WHOLE_READ_BLOCK_FRAMES) break;
        }
    }
    samples.resize(held * channels);
    return samples;
}

void report(const SoundFileReader& reader, int* sample_rate, SoundFileInfo* read_info) {
    if (sample_rate) *sample_rate = reader.info().sample_rate;
    if (read_info) *read_info = reader.info();
}

signal::AudioBuffer read_whole(const std::filesystem::path& path, int* sample_rate, SoundFileInfo* read_info) {
    SoundFileReader reader(path);
    const SoundFileInfo& info = reader.info();
    const auto channels = static_cast<std::size_t>(info.channels);
    const std::string name = path.filename().string();
    if (!info.length_known) {
        signal::AudioBuffer audio = signal::AudioBuffer::matrix(read_all<float>(reader, name), channels);
        report(reader, sample_rate, read_info);
        return audio;
    }
    // Straight into the buffer that is returned, a large block of it mapped for huge pages.
    signal::AudioBuffer audio = signal::AudioBuffer::matrix(static_cast<std::size_t>(info.frames), channels, name);
    std::int64_t held = 0;
    {
        // The buffer's fresh pages are faulted in beside the read instead of inside it.
        const signal::PagePopulator ahead(audio);
        held = reader.read(audio.samples());
    }
    report(reader, sample_rate, read_info);
    if (static_cast<std::size_t>(held) < audio.frames()) return audio.rows(0, static_cast<std::size_t>(held));
    return audio;
}

template <class Sample>
signal::NdArray<Sample> read_whole_array(const std::filesystem::path& path, int* sample_rate,
                                         SoundFileInfo* read_info) {
    SoundFileReader reader(path);
    const auto channels = static_cast<std::size_t>(reader.info().channels);
    std::vector<Sample> samples = read_all<Sample>(reader, path.filename().string());
    report(reader, sample_rate, read_info);
    const std::size_t frames = samples.size() / channels;
    return signal::NdArray<Sample>({frames, channels}, std::move(samples));
}

}  // namespace

signal::AudioBuffer read_sound_file(const std::filesystem::path& path, int* sample_rate, SoundFileInfo* read_info) {
    return naming_the_file(path, [&] { return read_whole(path, sample_rate, read_info); });
}

signal::NdArray<double> read_sound_file_f64(const std::filesystem::path& path, int* sample_rate,
                                            SoundFileInfo* read_info) {
    return naming_the_file(path, [&] { return read_whole_array<double>(path, sample_rate, read_info); });
}

signal::NdArray<float> read_sound_file_f32(const std::filesystem::path& path, int* sample_rate,
                                           SoundFileInfo* read_info) {
    return naming_the_file(path, [&] { return read_whole_array<float>(path, sample_rate, read_info); });
}

namespace {

[[noreturn]] void write_failed(const std::filesystem::path& path, const std::string& reason) {
    throw SoundFileError("could not write " + path.string() + ": " + reason, reason);
}

// The container `path`'s extension names, a refusal naming the file as every writer's error does.
int container_for_writing(const std::filesystem::path& path, int channels, const SampleFormat& sample) {
    try {
        return container_of(path, channels, sample);
    } catch (const SoundFileError& error) {
        write_failed(path, error.reason());
    }
}

/// What the writer hands libsndfile at a time.
constexpr std::size_t WRITE_SLICE_BYTES = std::size_t{8} << 20;

}  // namespace

struct FloatSoundFileWriter::Open {
    std::filesystem::path path;
    std::optional<foundation::TemporarySibling> part;
    SndfileHandle file;
    int channels = 0;
};

namespace {

// Opens a temporary sibling of `path` for samples in `format`.
std::unique_ptr<FloatSoundFileWriter::Open> open_writer(const std::filesystem::path& path, int channels,
                                                        int sample_rate, int format) {
    if (sample_rate <= 0) write_failed(path, "sample rate must be positive, got " + std::to_string(sample_rate));
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = format;
    auto open = std::make_unique<FloatSoundFileWriter::Open>();
    open->path = path;
    open->channels = channels;
    try {
        open->part.emplace(path);
    } catch (const std::filesystem::filesystem_error& error) {
        write_failed(path, error.code().message());
    }
    SNDFILE* raw = sf_open_fd(open->part->fd(), SFM_WRITE, &info, SF_FALSE);
    if (!raw) write_failed(path, sf_strerror(nullptr));
    open->file.reset(raw);
    // The PEAK chunk holds the time of writing; leaving it out keeps the output reproducible.
    sf_command(raw, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Without clipping libsndfile wraps a sample past full scale into integer formats (1.5 would
    // become -16386); clipped, it stays at the limit.
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) sf_command(raw, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return open;
}

// Appends `audio` to the open sibling.
void write_frames(FloatSoundFileWriter::Open& open, signal::AudioView audio) {
    if (!open.file) write_failed(open.path, "the file is no longer open for writing");
    if (audio.frames() == 0) return;
    if (static_cast<int>(audio.channels()) != open.channels)
        throw InternalError("a block of " + std::to_string(audio.channels()) + " channel(s) for a file of " +
                            std::to_string(open.channels));
    // In slices, each handed to the disk as soon as it is written: the flush that makes the file
    // the target then waits for the last slice rather than for the whole file.
    const auto frames = static_cast<sf_count_t>(audio.frames());
    const sf_count_t slice = std::max<sf_count_t>(
        1, static_cast<sf_count_t>(WRITE_SLICE_BYTES / sizeof(float)) / std::max(open.channels, 1));
    sf_count_t written = 0;
    while (written < frames) {
        const sf_count_t count = std::min(slice, frames - written);
        const sf_count_t done = sf_writef_float(open.file.get(), audio.data() + written * open.channels, count);
        written += done;
        if (done != count) {
            // A full disk or a size limit is the system's refusal: its own text ("No space left
            // on device") rather than libsndfile's wrapping of it.
            const int system_error = errno;
            const std::string reason = sf_error(open.file.get()) == SF_ERR_SYSTEM && system_error != 0
                                           ? std::generic_category().message(system_error)
                                           : sf_strerror(open.file.get());
            open.file.reset();
            write_failed(open.path, reason);
        }
#ifdef __linux__
        if (written < frames) ::sync_file_range(open.part->fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    }
}

void commit_writer(FloatSoundFileWriter::Open& open) {
    if (!open.file) write_failed(open.path, "the file is no longer open for writing");
    const std::string reason = sf_strerror(open.file.get());
    if (sf_close(open.file.release()) != 0) write_failed(open.path, reason);
    try {
        open.part->keep_target_mode();  // a file written again keeps the mode its owner gave it
        open.part->commit();
    } catch (const std::filesystem::filesystem_error& error) {
        write_failed(open.path, error.code().message());
    }
}

// Writes `audio` in `format` through a temporary sibling renamed over `path`.
void write_sound_file(const std::filesystem::path& path, signal::AudioView audio, int sample_rate, int format) {
    const auto open = open_writer(path, static_cast<int>(audio.channels()), sample_rate, format);
    write_frames(*open, audio);
    commit_writer(*open);
}

}  // namespace

FloatSoundFileWriter::FloatSoundFileWriter(const std::filesystem::path& path, int channels, int sample_rate)
    : open_(
          open_writer(path, channels, sample_rate, container_for_writing(path, channels, FLOAT32) | SF_FORMAT_FLOAT)) {}

FloatSoundFileWriter::~FloatSoundFileWriter() = default;

void FloatSoundFileWriter::write(signal::AudioView block) { write_frames(*open_, block); }

void FloatSoundFileWriter::commit() { commit_writer(*open_); }

void write_float_sound_file(const std::filesystem::path& path, signal::AudioView audio, int sample_rate) {
    const int container = container_for_writing(path, static_cast<int>(audio.channels()), FLOAT32);
    write_sound_file(path, audio, sample_rate, container | SF_FORMAT_FLOAT);
}

void write_float_sound_file(const std::filesystem::path& path, const signal::AudioBuffer& audio, int sample_rate,
                            const foundation::JobControl& control) {
    const auto channels = static_cast<int>(audio.channels());
    const auto open =
        open_writer(path, channels, sample_rate, container_for_writing(path, channels, FLOAT32) | SF_FORMAT_FLOAT);
    const std::size_t frames = audio.frames();
    const std::size_t block = std::max<std::size_t>(1, WRITE_SLICE_BYTES / sizeof(float) / audio.channels());
    for (std::size_t at = 0; at < frames; at += block) {
        const signal::AudioBuffer rows = audio.rows(at, std::min(block, frames - at));
        write_frames(*open, rows.is_contiguous() ? rows : rows.copy());
        control.progress(WRITE_STAGE, static_cast<std::int64_t>(at + rows.frames()), static_cast<std::int64_t>(frames));
        control.throw_if_stopped();
    }
    commit_writer(*open);
}

void write_pcm16_sound_file(const std::filesystem::path& path, signal::AudioView audio, int sample_rate) {
    const int container = container_for_writing(path, static_cast<int>(audio.channels()), PCM16);
    write_sound_file(path, audio, sample_rate, container | SF_FORMAT_PCM_16);
}

void write_pcm16_wav(const std::filesystem::path& path, signal::AudioView audio, int sample_rate) {
    write_sound_file(path, audio, sample_rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

}  // namespace tarkel::audio
