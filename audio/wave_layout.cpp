#include "audio/wave_layout.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace tarkel::audio {
namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | (static_cast<std::uint32_t>(le16(p + 2)) << 16); }
std::uint64_t le64(const std::uint8_t* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

bool read_whole(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t n) {
    const std::optional<std::size_t> got = read_at(fd, offset, into, n);
    return got && *got == n;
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

// Whether a chunk header starts at `position`: a Wave64 chunk's GUID, or four printable letters
// and a size within the file. An empty data chunk before another chunk holds nothing unclaimed.
bool chunk_at(int fd, std::uint64_t position, std::uint64_t file_size, bool w64) {
    std::array<std::uint8_t, 24> header{};
    const std::size_t header_bytes = w64 ? 24 : 8;
    if (position + header_bytes > file_size || !read_whole(fd, position, header.data(), header_bytes)) return false;
    if (w64) return std::equal(W64_CHUNK_TAIL.begin(), W64_CHUNK_TAIL.end(), header.begin() + 4);
    const bool named =
        std::all_of(header.begin(), header.begin() + 4, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
    return named && le32(header.data() + 4) <= file_size - position - header_bytes;
}

// RIFF and RF64 walk 8-byte chunk headers (RF64's data size in its "ds64" chunk), Wave64 24-byte
// ones.
std::optional<WaveData> walk(int fd, std::uint64_t file_size) {
    std::array<std::uint8_t, 40> head{};
    if (file_size < head.size() || !read_whole(fd, 0, head.data(), head.size())) return std::nullopt;
    const bool riff = std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "WAVE", 4) == 0;
    const bool rf64 = std::memcmp(head.data(), "RF64", 4) == 0 && std::memcmp(head.data() + 8, "WAVE", 4) == 0;
    const bool w64 = std::equal(W64_RIFF.begin(), W64_RIFF.end(), head.begin()) &&
                     std::memcmp(head.data() + 24, "wave", 4) == 0 &&
                     std::equal(W64_CHUNK_TAIL.begin(), W64_CHUNK_TAIL.end(), head.begin() + 28);
    if (!riff && !rf64 && !w64) return std::nullopt;

    const std::size_t header_bytes = w64 ? 24 : 8;
    std::uint64_t position = w64 ? 40 : 12;
    std::optional<std::uint64_t> ds64_data_size;
    std::optional<Format> format;
    while (position + header_bytes <= file_size) {
        std::array<std::uint8_t, 24> header{};
        if (!read_whole(fd, position, header.data(), header_bytes)) return std::nullopt;
        if (w64 && !std::equal(W64_CHUNK_TAIL.begin(), W64_CHUNK_TAIL.end(), header.begin() + 4)) return std::nullopt;
        const std::uint64_t size = w64 ? le64(header.data() + 16) : le32(header.data() + 4);
        if (w64 && size < header_bytes) return std::nullopt;
        const std::uint64_t payload = position + header_bytes;
        const std::uint64_t payload_size = w64 ? size - header_bytes : size;
        const auto is = [&](const char* id) { return std::memcmp(header.data(), id, 4) == 0; };
        if (is("fmt ")) {
            if (format || payload_size > 4096 || payload + payload_size > file_size) return std::nullopt;
            std::vector<std::uint8_t> bytes(payload_size);
            if (!read_whole(fd, payload, bytes.data(), bytes.size())) return std::nullopt;
            format = sample_format(bytes);
            if (!format) return std::nullopt;
        } else if (rf64 && is("ds64")) {
            std::array<std::uint8_t, 16> sizes{};
            if (payload_size < sizes.size() || !read_whole(fd, payload, sizes.data(), sizes.size()))
                return std::nullopt;
            ds64_data_size = le64(sizes.data() + 8);
        } else if (is("data")) {
            if (!format) return std::nullopt;
            std::optional<std::uint64_t> declared = payload_size;
            if (rf64 && size == 0xFFFFFFFF) {
                if (!ds64_data_size) return std::nullopt;
                declared = *ds64_data_size;
            } else if (riff && size == 0xFFFFFFFF) {
                declared.reset();
            }
            WaveData data;
            data.data_offset = payload;
            data.channels = format->channels;
            data.sample_rate = format->sample_rate;
            data.frame_bytes = format->frame_bytes;
            data.encoding = format->encoding;
            const std::uint64_t after = file_size - payload;
            if (declared) data.declared_frames = *declared / data.frame_bytes;
            data.held_frames = std::min(declared.value_or(after), after) / data.frame_bytes;
            if (declared == 0u && after >= data.frame_bytes && !chunk_at(fd, payload, file_size, w64))
                data.unclaimed_bytes = after;
            return data;
        }
        // A chunk that runs past the file's end leaves no data chunk after it to find (and a Wave64
        // size near 2^64 would wrap the step to nothing).
        if (payload_size > file_size - payload) return std::nullopt;
        const std::uint64_t step = w64 ? (size + 7) / 8 * 8 : header_bytes + size + (size & 1);
        position += step;
    }
    return std::nullopt;
}

}  // namespace

std::optional<WaveFile> open_wave_file(const std::filesystem::path& path) {
    if constexpr (std::endian::native != std::endian::little) return std::nullopt;
    WaveFile file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) return std::nullopt;
    std::optional<WaveData> data;
    if (::fstat(file.fd, &file.status) == 0 && S_ISREG(file.status.st_mode))
        data = walk(file.fd, static_cast<std::uint64_t>(file.status.st_size));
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

std::optional<WaveData> wave_data(int fd, std::uint64_t file_size) {
    if constexpr (std::endian::native != std::endian::little) return std::nullopt;
    return walk(fd, file_size);
}

}  // namespace tarkel::audio
