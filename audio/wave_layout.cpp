#include "audio/wave_layout.h"

#include "foundation/text.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarkel::audio {
namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | (static_cast<std::uint32_t>(le16(p + 2)) << 16); }
std::uint64_t le64(const std::uint8_t* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }
std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_IEEE_FLOAT = 3;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
// The sub-format of an extensible header, after its first two bytes (the plain format's tag).
constexpr std::array<std::uint8_t, 14> SUBFORMAT_TAIL{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Wave64 names its chunks by GUID: these four, the rest of each after its first four letters.
constexpr std::array<std::uint8_t, 12> W64_CHUNK_TAIL{0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                                      0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::array<std::uint8_t, 16> W64_RIFF{0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                                0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

constexpr std::uint16_t FORMAT_ALAW = 6;
constexpr std::uint16_t FORMAT_MULAW = 7;

struct Format {
    int channels;
    int sample_rate;
    std::size_t frame_bytes;
    std::optional<WaveEncoding> encoding;  // float32 or 16-bit frames the direct reads take
};

/// The format chunk's payload describes uncompressed frames, each the channels' whole bytes: their
/// channels, rate, size and (for float32 or 16-bit samples) encoding; none for anything else.
std::optional<Format> sample_format(const std::vector<std::uint8_t>& fmt) {
    if (fmt.size() < 16) return std::nullopt;
    std::uint16_t tag = le16(fmt.data());
    const std::uint16_t channels = le16(fmt.data() + 2);
    const std::uint32_t rate = le32(fmt.data() + 4);
    const std::uint16_t block_align = le16(fmt.data() + 12);
    const std::uint16_t bits = le16(fmt.data() + 14);
    bool whole_bits = true;
    if (tag == FORMAT_EXTENSIBLE) {
        if (fmt.size() < 40 || !std::equal(SUBFORMAT_TAIL.begin(), SUBFORMAT_TAIL.end(), fmt.begin() + 26))
            return std::nullopt;
        tag = le16(fmt.data() + 24);
        // Fewer valid bits than stored would leave the low bits for the library to treat its way.
        whole_bits = le16(fmt.data() + 18) == bits;
    }
    if (channels == 0 || rate == 0 || rate > 0x7FFFFFFF || bits == 0) return std::nullopt;
    if (tag != FORMAT_PCM && tag != FORMAT_IEEE_FLOAT && tag != FORMAT_ALAW && tag != FORMAT_MULAW) return std::nullopt;
    const std::size_t frame_bytes = std::size_t{channels} * ((bits + 7u) / 8u);
    // A block that is not one frame is a layout the library reads its own way.
    if (block_align != frame_bytes) return std::nullopt;
    Format format{channels, static_cast<int>(rate), frame_bytes, std::nullopt};
    if (tag == FORMAT_IEEE_FLOAT && bits == 32) format.encoding = WaveEncoding::float32;
    if (tag == FORMAT_PCM && bits == 16 && whole_bits) format.encoding = WaveEncoding::pcm16;
    return format;
}

// Frames the check reads at each end of the data: past a header's worth of silence into the
// samples, and through the last frame, so an offset or a length read wrong shows.
constexpr std::size_t CHECKED_FRAMES = 64;

}  // namespace

bool library_agrees(const std::filesystem::path& path, const WaveLayout& layout, const FrameReader& ours) {
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info), &sf_close);
    if (!file || static_cast<std::uint64_t>(info.frames) != layout.frames || info.channels != layout.channels ||
        info.samplerate != layout.sample_rate)
        return false;
    const std::size_t checked = std::min<std::uint64_t>(layout.frames, CHECKED_FRAMES);
    const std::size_t samples = checked * static_cast<std::size_t>(layout.channels);
    std::vector<float> theirs(samples), mine(samples);
    for (const std::uint64_t first : {std::uint64_t{0}, layout.frames - checked}) {
        if (sf_seek(file.get(), static_cast<sf_count_t>(first), SEEK_SET) != static_cast<sf_count_t>(first) ||
            sf_readf_float(file.get(), theirs.data(), static_cast<sf_count_t>(checked)) !=
                static_cast<sf_count_t>(checked) ||
            ours(first, checked, mine.data()) != checked ||
            std::memcmp(theirs.data(), mine.data(), samples * sizeof(float)) != 0)
            return false;
    }
    return true;
}

std::optional<std::size_t> read_at(int fd, std::uint64_t offset, void* into, std::size_t n) {
    auto* bytes = static_cast<std::uint8_t*>(into);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

namespace {

// A file's bytes at any offset, from a window read ahead of the walk: headers a few bytes apart
// come from one read, however many chunks the file holds.
class FileWindow {
public:
    FileWindow(int fd, std::uint64_t file_size) : fd_(fd), size_(file_size) {}

    // The `n` bytes at `offset` (n at most WINDOW_BYTES) into `into`; false where the file ends
    // before them or reading fails.
    bool read(std::uint64_t offset, std::uint8_t* into, std::size_t n) {
        if (n > size_ || offset > size_ - n) return false;
        if (n == 0) return true;
        if (offset < start_ || offset - start_ + n > held_.size()) {
            held_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(WINDOW_BYTES, size_ - offset)));
            held_.resize(read_at(fd_, offset, held_.data(), held_.size()).value_or(0));
            start_ = offset;
            if (held_.size() < n) return false;
        }
        std::memcpy(into, held_.data() + (offset - start_), n);
        return true;
    }

    static constexpr std::size_t WINDOW_BYTES = std::size_t{64} << 10;

private:
    int fd_;
    std::uint64_t size_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> held_;
};

// A chunk's four letters as a reason quotes them.
std::string chunk_name(const std::uint8_t* id) {
    return foundation::quoted(std::string_view(reinterpret_cast<const char*>(id), 4));
}

// Whether a chunk header starts at `position`: a Wave64 chunk's GUID, or four printable letters
// and a size within the file. An empty data chunk before another chunk holds nothing unclaimed.
bool chunk_at(FileWindow& bytes, std::uint64_t position, std::uint64_t file_size, bool w64) {
    std::array<std::uint8_t, 24> header{};
    const std::size_t header_bytes = w64 ? 24 : 8;
    if (!bytes.read(position, header.data(), header_bytes)) return false;
    if (w64) return std::equal(W64_CHUNK_TAIL.begin(), W64_CHUNK_TAIL.end(), header.begin() + 4);
    const bool named =
        std::all_of(header.begin(), header.begin() + 4, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
    return named && le32(header.data() + 4) <= file_size - position - header_bytes;
}

// The sound-file library reads the inside of a LIST chunk as one flat run of marks, "INFO" and
// "adtl" standing alone and every other followed by its size, and adds up what it has read in 32
// bits: a sub-chunk that runs past the LIST chunk's end (`end`) wraps that sum, and the library's
// walk never ends. Such a sub-chunk is refused; the run is read no further than the file holds.
// The sizes are little-endian, or big-endian in a RIFX file (`big`).
std::optional<std::string> list_refusal(FileWindow& bytes, std::uint64_t list_at, std::uint64_t payload,
                                        std::uint64_t end, std::uint64_t file_size, bool big) {
    std::uint64_t position = payload + 4;  // past the list's own form type
    std::array<std::uint8_t, 8> sub{};
    while (position + 4 <= std::min(end, file_size) && bytes.read(position, sub.data(), 4)) {
        if (std::memcmp(sub.data(), "INFO", 4) == 0 || std::memcmp(sub.data(), "adtl", 4) == 0) {
            position += 4;
            continue;
        }
        if (!bytes.read(position, sub.data(), 8)) break;  // the file ends inside the sub-chunk's header
        const std::uint64_t size = big ? be32(sub.data() + 4) : le32(sub.data() + 4);
        if (position + 8 > end || size > end - position - 8)
            return "its LIST chunk at byte " + std::to_string(list_at) + " holds a sub-chunk " +
                   chunk_name(sub.data()) + " of " + std::to_string(size) +
                   " bytes, which runs past the end of the LIST chunk";
        position += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// A Core Audio file whose data chunk states the size -1, as a writer that streamed the file leaves
// it: legal, but a file the sound-file library refuses in words of its own ("file is malformed").
std::optional<std::string> caf_refusal(FileWindow& bytes, std::uint64_t file_size) {
    std::array<std::uint8_t, 12> header{};
    if (!bytes.read(0, header.data(), 8) || std::memcmp(header.data(), "caff", 4) != 0) return std::nullopt;
    std::uint64_t position = 8;
    while (bytes.read(position, header.data(), header.size())) {
        std::uint64_t size = 0;
        for (std::size_t i = 4; i < 12; ++i) size = size << 8 | header[i];
        if (std::memcmp(header.data(), "data", 4) == 0 && size == ~std::uint64_t{0})
            return std::string(
                "its data chunk states no size (-1), as a program writing it as a stream leaves it; "
                "the sound-file library cannot read such a Core Audio file");
        if (size > file_size - position - header.size()) break;
        position += header.size() + size;
    }
    return std::nullopt;
}

// RIFF, RIFX and RF64 walk 8-byte chunk headers (RF64's data size in its "ds64" chunk), Wave64
// 24-byte ones, every chunk to the file's end: the data chunk described as the library reads it, and any
// chunk the library's own walk could not get past refused. After the audio, a chunk cut short by
// the file's end only ends the walk: a recording cut in its last chunk keeps its samples.
ChunkWalk walk(int fd, std::uint64_t file_size) {
    FileWindow bytes(fd, file_size);
    std::array<std::uint8_t, 40> head{};
    const auto head_bytes = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, head.size()));
    if (!bytes.read(0, head.data(), head_bytes)) return {};
    const bool wave = head_bytes >= 12 && std::memcmp(head.data() + 8, "WAVE", 4) == 0;
    const bool riff = wave && std::memcmp(head.data(), "RIFF", 4) == 0;
    const bool rf64 = wave && std::memcmp(head.data(), "RF64", 4) == 0;
    // RIFF with big-endian sizes: its chunks are walked for the library's sake, its samples left
    // to the library.
    const bool rifx = wave && std::memcmp(head.data(), "RIFX", 4) == 0;
    const bool w64 = head_bytes == head.size() && std::equal(W64_RIFF.begin(), W64_RIFF.end(), head.begin()) &&
                     std::memcmp(head.data() + 24, "wave", 4) == 0 &&
                     std::equal(W64_CHUNK_TAIL.begin(), W64_CHUNK_TAIL.end(), head.begin() + 28);
    if (!riff && !rf64 && !rifx && !w64) return {caf_refusal(bytes, file_size), std::nullopt};

    ChunkWalk walked;
    const std::size_t header_bytes = w64 ? 24 : 8;
    std::uint64_t position = w64 ? 40 : 12;
    bool followed = !rifx;  // every chunk before the data is one whose meaning the walk knows
    std::optional<std::uint64_t> ds64_data_size;
    std::optional<Format> format;
    bool data_seen = false;
    while (position + header_bytes <= file_size) {
        std::array<std::uint8_t, 24> header{};
        if (!bytes.read(position, header.data(), header_bytes)) break;
        const bool guid = !w64 || std::equal(W64_CHUNK_TAIL.begin(), W64_CHUNK_TAIL.end(), header.begin() + 4);
        const std::uint64_t size =
            w64 ? le64(header.data() + 16) : (rifx ? be32(header.data() + 4) : le32(header.data() + 4));
        if (w64 && size < header_bytes) {
            if (data_seen) break;
            walked.refusal = "its " + chunk_name(header.data()) + " chunk at byte " + std::to_string(position) +
                             " states " + std::to_string(size) + " bytes, fewer than its own header";
            return walked;
        }
        const std::uint64_t payload = position + header_bytes;
        const std::uint64_t payload_size = w64 ? size - header_bytes : size;
        const std::uint64_t after = file_size - payload;
        const auto is = [&](const char* id) { return guid && std::memcmp(header.data(), id, 4) == 0; };
        if (is("data")) {
            if (data_seen) {
                walked.refusal = "it holds a second data chunk, at byte " + std::to_string(position) +
                                 ", where a recording holds one";
                return walked;
            }
            data_seen = true;
            // The bytes of samples as the library reads them; none for a RIFF file's 0xFFFFFFFF.
            std::optional<std::uint64_t> declared = payload_size;
            if (rf64 && ds64_data_size) {
                declared = *ds64_data_size;
            } else if (!w64 && size == 0xFFFFFFFF) {
                declared.reset();
                followed = followed && riff;  // RF64's size is in its ds64 chunk, which it lacks
            }
            if (followed && format) {
                WaveData data;
                data.data_offset = payload;
                data.channels = format->channels;
                data.sample_rate = format->sample_rate;
                data.frame_bytes = format->frame_bytes;
                data.encoding = format->encoding;
                if (declared) data.declared_frames = *declared / data.frame_bytes;
                data.held_frames = std::min(declared.value_or(after), after) / data.frame_bytes;
                if (declared == 0u && after >= data.frame_bytes && !chunk_at(bytes, payload, file_size, w64))
                    data.unclaimed_bytes = after;
                if (rf64 && ds64_data_size && size != 0xFFFFFFFF && size != (*ds64_data_size & 0xFFFFFFFF))
                    data.own_size_frames = size / data.frame_bytes;
                walked.data = data;
            }
            // Audio to the file's end leaves no chunk after it to walk.
            if (!declared || *declared > after || (walked.data && walked.data->unclaimed_bytes > 0)) break;
            position = payload + (w64 ? (size - header_bytes + 7) / 8 * 8 : *declared + (*declared & 1));
            continue;
        }
        if (payload_size > after && !data_seen) {
            walked.refusal = "its " + chunk_name(header.data()) + " chunk at byte " + std::to_string(position) +
                             " states " + std::to_string(payload_size) + " bytes, past the end of the file";
            return walked;
        }
        if (!w64 && is("LIST")) {
            walked.refusal = list_refusal(bytes, position, payload, payload + payload_size, file_size, rifx);
            if (walked.refusal) return walked;
        }
        if (payload_size > after) break;  // the file was cut inside a chunk after its audio
        if (!data_seen) {
            if (!guid) {
                followed = false;
            } else if (is("fmt ")) {
                std::vector<std::uint8_t> fmt(static_cast<std::size_t>(std::min<std::uint64_t>(payload_size, 4097)));
                if (format || fmt.size() > 4096 || !bytes.read(payload, fmt.data(), fmt.size())) {
                    followed = false;
                } else {
                    format = sample_format(fmt);
                    followed = followed && format;
                }
            } else if (rf64 && is("ds64")) {
                std::array<std::uint8_t, 16> sizes{};
                if (payload_size < sizes.size() || !bytes.read(payload, sizes.data(), sizes.size())) {
                    followed = false;
                } else {
                    ds64_data_size = le64(sizes.data() + 8);
                }
            }
        }
        position += w64 ? (size + 7) / 8 * 8 : header_bytes + size + (size & 1);
    }
    if (!followed) walked.data.reset();
    return walked;
}

}  // namespace

std::optional<WaveFile> open_wave_file(const std::filesystem::path& path) {
    if constexpr (std::endian::native != std::endian::little) return std::nullopt;
    WaveFile file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) return std::nullopt;
    std::optional<WaveData> data;
    if (::fstat(file.fd, &file.status) == 0 && S_ISREG(file.status.st_mode)) {
        const ChunkWalk walked = walk(file.fd, static_cast<std::uint64_t>(file.status.st_size));
        if (!walked.refusal) data = walked.data;
    }
    const std::optional<WaveLayout> layout = data ? direct_layout(*data) : std::nullopt;
    if (!layout) {
        ::close(file.fd);
        return std::nullopt;
    }
    file.layout = *layout;
    return file;
}

std::optional<WaveLayout> direct_layout(const WaveData& data) {
    if (!data.encoding || data.held_frames == 0) return std::nullopt;
    return WaveLayout{data.data_offset, data.held_frames, data.channels, data.sample_rate, *data.encoding};
}

ChunkWalk walk_chunks(int fd, std::uint64_t file_size) {
    ChunkWalk walked = walk(fd, file_size);
    if constexpr (std::endian::native != std::endian::little) walked.data.reset();
    return walked;
}

}  // namespace tarkel::audio
