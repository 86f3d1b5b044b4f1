#include "audio/mapped_sound_file.h"

#include "audio/sound_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace tarkel::audio {

namespace {

/// Where a float32 file's samples lie.
struct Layout {
    std::uint64_t data_offset = 0;
    std::uint64_t frames = 0;
    int channels = 0;
    int sample_rate = 0;
};

// ---- the bus-error handler: any thread, inside a signal; no locks, no allocation ----

/// One mapped file's pages, as the handler sees them; begin == end marks a free entry.
struct Watched {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> faulted{false};
};
constexpr int kSlots = 8;
std::array<Watched, kSlots> g_watched;
struct sigaction g_previous {};
std::uintptr_t g_page = 4096;  // the page size, read before the handler goes in

void on_bus_error(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Watched& watched : g_watched) {
        if (address < watched.begin.load(std::memory_order_acquire) ||
            address >= watched.end.load(std::memory_order_acquire))
            continue;
        // The page lies past the file's new end: zeros take its place, and the access is retried.
        void* at = reinterpret_cast<void*>(address & ~(g_page - 1));
        if (::mmap(at, g_page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
        watched.faulted.store(true, std::memory_order_release);
        return;
    }
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(signal, info, context);
    } else if (g_previous.sa_handler == SIG_DFL || g_previous.sa_handler == SIG_IGN) {
        // The access faults again on return, and the default action ends the process.
        ::signal(signal, SIG_DFL);
    } else {
        g_previous.sa_handler(signal);
    }
}

// ---- opening: the caller's thread ----

std::mutex g_slots_mutex;  // guards taking and freeing entries of g_watched, and installing

/// A free entry of the handler's table watching [begin, end), the handler installed first; -1
/// when every entry is taken or the handler cannot go in.
int watch(std::uintptr_t begin, std::uintptr_t end) {
    std::lock_guard lock(g_slots_mutex);
    static const bool installed = [] {
        g_page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = &on_bus_error;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &g_previous) == 0;
    }();
    if (!installed) return -1;
    for (int slot = 0; slot < kSlots; ++slot) {
        Watched& watched = g_watched[static_cast<std::size_t>(slot)];
        if (watched.begin.load() != watched.end.load()) continue;
        watched.faulted.store(false);
        watched.end.store(end, std::memory_order_release);
        watched.begin.store(begin, std::memory_order_release);
        return slot;
    }
    return -1;
}

void unwatch(int slot) {
    std::lock_guard lock(g_slots_mutex);
    Watched& watched = g_watched[static_cast<std::size_t>(slot)];
    watched.begin.store(0, std::memory_order_release);
    watched.end.store(0, std::memory_order_release);
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | (static_cast<std::uint32_t>(le16(p + 2)) << 16); }
std::uint64_t le64(const std::uint8_t* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

bool read_at(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, into + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

constexpr std::uint16_t FORMAT_IEEE_FLOAT = 3;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
// The sub-format of an extensible header holding IEEE floats.
constexpr std::array<std::uint8_t, 16> FLOAT_SUBFORMAT{0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Wave64 names its chunks by GUID: these four, the rest of each after its first four letters.
constexpr std::array<std::uint8_t, 12> W64_CHUNK_TAIL{0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                                      0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::array<std::uint8_t, 16> W64_RIFF{0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                                0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

/// The format chunk's payload describes float32 frames: its channels and rate, or none.
std::optional<std::pair<int, int>> float_format(const std::vector<std::uint8_t>& fmt) {
    if (fmt.size() < 16) return std::nullopt;
    const std::uint16_t tag = le16(fmt.data());
    const std::uint16_t channels = le16(fmt.data() + 2);
    const std::uint32_t rate = le32(fmt.data() + 4);
    const std::uint16_t block_align = le16(fmt.data() + 12);
    const std::uint16_t bits = le16(fmt.data() + 14);
    bool is_float = tag == FORMAT_IEEE_FLOAT;
    if (tag == FORMAT_EXTENSIBLE && fmt.size() >= 40)
        is_float = std::equal(FLOAT_SUBFORMAT.begin(), FLOAT_SUBFORMAT.end(), fmt.begin() + 24);
    if (!is_float || bits != 32 || channels == 0 || block_align != 4u * channels || rate == 0 || rate > 0x7FFFFFFF)
        return std::nullopt;
    return std::pair{static_cast<int>(channels), static_cast<int>(rate)};
}

/// Where the samples of a float32 file lie: RIFF and RF64 walk 8-byte chunk headers (RF64's data
/// size in its "ds64" chunk), Wave64 24-byte ones. None for anything else.
std::optional<Layout> float_layout(int fd, std::uint64_t file_size) {
    std::array<std::uint8_t, 40> head{};
    if (file_size < head.size() || !read_at(fd, 0, head.data(), head.size())) return std::nullopt;
    const bool riff = std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "WAVE", 4) == 0;
    const bool rf64 = std::memcmp(head.data(), "RF64", 4) == 0 && std::memcmp(head.data() + 8, "WAVE", 4) == 0;
    const bool w64 = std::equal(W64_RIFF.begin(), W64_RIFF.end(), head.begin()) &&
                     std::memcmp(head.data() + 24, "wave", 4) == 0 &&
                     std::equal(W64_CHUNK_TAIL.begin(), W64_CHUNK_TAIL.end(), head.begin() + 28);
    if (!riff && !rf64 && !w64) return std::nullopt;

    const std::size_t header_bytes = w64 ? 24 : 8;
    std::uint64_t position = w64 ? 40 : 12;
    std::optional<std::uint64_t> ds64_data_size;
    std::optional<std::pair<int, int>> format;
    while (position + header_bytes <= file_size) {
        std::array<std::uint8_t, 24> header{};
        if (!read_at(fd, position, header.data(), header_bytes)) return std::nullopt;
        if (w64 && !std::equal(W64_CHUNK_TAIL.begin(), W64_CHUNK_TAIL.end(), header.begin() + 4)) return std::nullopt;
        const std::uint64_t size = w64 ? le64(header.data() + 16) : le32(header.data() + 4);
        if (w64 && size < header_bytes) return std::nullopt;
        const std::uint64_t payload = position + header_bytes;
        const std::uint64_t payload_size = w64 ? size - header_bytes : size;
        const auto is = [&](const char* id) { return std::memcmp(header.data(), id, 4) == 0; };
        if (is("fmt ")) {
            if (format || payload_size > 4096 || payload + payload_size > file_size) return std::nullopt;
            std::vector<std::uint8_t> bytes(payload_size);
            if (!read_at(fd, payload, bytes.data(), bytes.size())) return std::nullopt;
            format = float_format(bytes);
            if (!format) return std::nullopt;
        } else if (rf64 && is("ds64")) {
            std::array<std::uint8_t, 16> sizes{};
            if (payload_size < sizes.size() || !read_at(fd, payload, sizes.data(), sizes.size())) return std::nullopt;
            ds64_data_size = le64(sizes.data() + 8);
        } else if (is("data")) {
            if (!format) return std::nullopt;
            std::uint64_t declared = payload_size;
            if (rf64 && size == 0xFFFFFFFF) {
                if (!ds64_data_size) return std::nullopt;
                declared = *ds64_data_size;
            }
            // Samples that are no floats' distance apart from the file's start would be read
            // misaligned.
            if (payload % sizeof(float) != 0) return std::nullopt;
            const std::uint64_t frame_bytes = 4u * static_cast<std::uint64_t>(format->first);
            const std::uint64_t present = std::min(declared, file_size - payload);
            return Layout{payload, present / frame_bytes, format->first, format->second};
        }
        // A chunk that runs past the file's end leaves no data chunk after it to find (and a Wave64
        // size near 2^64 would wrap the step to nothing).
        if (payload_size > file_size - payload) return std::nullopt;
        const std::uint64_t step = w64 ? (size + 7) / 8 * 8 : header_bytes + size + (size & 1);
        position += step;
    }
    return std::nullopt;
}

/// Whether the sound-file library reads the file as `layout` says, its first frames included.
bool library_agrees(const std::filesystem::path& path, const Layout& layout, const float* samples) {
    try {
        SoundFileReader reader(path);
        const SoundFileInfo& info = reader.info();
        if (static_cast<std::uint64_t>(info.frames) != layout.frames || info.channels != layout.channels ||
            info.sample_rate != layout.sample_rate)
            return false;
        const std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(layout.frames, 64));
        std::vector<float> first(frames * static_cast<std::size_t>(layout.channels));
        if (reader.read(first) != static_cast<std::int64_t>(frames)) return false;
        return std::memcmp(first.data(), samples, first.size() * sizeof(float)) == 0;
    } catch (const SoundFileError&) {
        return false;
    }
}

}  // namespace

std::unique_ptr<MappedSoundFile> MappedSoundFile::open(const std::filesystem::path& path) {
    if constexpr (std::endian::native != std::endian::little) return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat info {};
    std::optional<Layout> layout;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        layout = float_layout(fd, static_cast<std::uint64_t>(info.st_size));
    if (!layout || layout->frames == 0) {
        ::close(fd);
        return nullptr;
    }
    const std::uint64_t end = layout->data_offset + layout->frames * 4u * static_cast<std::uint64_t>(layout->channels);
    void* base = ::mmap(nullptr, end, PROT_READ, MAP_PRIVATE, fd, 0);
    if (base == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(base);
    const int slot = watch(begin, begin + end);
    const auto* samples = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(base) + layout->data_offset);
    if (slot < 0 || !library_agrees(path, *layout, samples)) {
        if (slot >= 0) unwatch(slot);
        ::munmap(base, end);
        ::close(fd);
        return nullptr;
    }
    ::madvise(base, end, MADV_SEQUENTIAL);
    std::unique_ptr<MappedSoundFile> mapped(new MappedSoundFile);
    mapped->fd_ = fd;
    mapped->file_size_ = static_cast<std::uint64_t>(info.st_size);
    mapped->mtime_sec_ = info.st_mtim.tv_sec;
    mapped->mtime_nsec_ = info.st_mtim.tv_nsec;
    mapped->base_ = static_cast<const std::uint8_t*>(base);
    mapped->mapped_bytes_ = end;
    mapped->data_offset_ = layout->data_offset;
    mapped->frames_ = layout->frames;
    mapped->channels_ = static_cast<std::size_t>(layout->channels);
    mapped->sample_rate_ = layout->sample_rate;
    mapped->slot_ = slot;
    return mapped;
}

MappedSoundFile::~MappedSoundFile() {
    ::munmap(const_cast<std::uint8_t*>(base_), mapped_bytes_);
    unwatch(slot_);
    ::close(fd_);
}

signal::AudioView MappedSoundFile::view() const noexcept {
    return signal::AudioView::matrix(reinterpret_cast<const float*>(base_ + data_offset_), frames_, channels_);
}

void MappedSoundFile::release_before(std::size_t frame) noexcept {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t byte = data_offset_ + std::min(frame, frames_) * channels_ * sizeof(float);
    const std::size_t until = byte / page * page;
    if (until <= released_) return;
    ::madvise(const_cast<std::uint8_t*>(base_) + released_, until - released_, MADV_DONTNEED);
    released_ = until;
}

bool MappedSoundFile::changed() const noexcept {
    if (g_watched[static_cast<std::size_t>(slot_)].faulted.load(std::memory_order_acquire)) return true;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return true;
    return static_cast<std::uint64_t>(info.st_size) != file_size_ || info.st_mtim.tv_sec != mtime_sec_ ||
           info.st_mtim.tv_nsec != mtime_nsec_;
}

}  // namespace tarkel::audio
