#include "audio/mapped_sound_file.h"

#include "audio/wave_layout.h"
#include "signal/page_populator.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

namespace tarkel::audio {

namespace {

// How far the workers read the file in ahead of the frames released: a few of the callers' chunks
// of ten seconds (23 MB of 12-channel float at 48 kHz), little beside the memory a machine keeps
// free, so pages read ahead are still there when they are reached.
constexpr std::size_t READ_AHEAD_BYTES = std::size_t{64} << 20;

// The largest piece the page cache keeps a file's pages in, a huge page, which starts at a
// multiple of its size in the file.
constexpr std::size_t LARGEST_FOLIO_BYTES = std::size_t{2} << 20;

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

}  // namespace

bool keeps_file_cached(std::uint64_t file_bytes, std::optional<std::uint64_t> available) {
    return !available || file_bytes <= *available / 2;
}

std::unique_ptr<MappedSoundFile> MappedSoundFile::open(const std::filesystem::path& path,
                                                       std::optional<std::uint64_t> available) {
    std::optional<WaveFile> wave = open_wave_file(path);
    if (!wave) return nullptr;
    const int fd = wave->fd;
    const WaveLayout& layout = wave->layout;
    const struct stat& info = wave->status;
    // Samples that are no floats' distance apart from the file's start would be read misaligned.
    if (layout.encoding != WaveEncoding::float32 || layout.data_offset % sizeof(float) != 0) {
        ::close(fd);
        return nullptr;
    }
    const std::uint64_t end = layout.data_offset + layout.frames * 4u * static_cast<std::uint64_t>(layout.channels);
    void* base = ::mmap(nullptr, end, PROT_READ, MAP_PRIVATE, fd, 0);
    if (base == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(base);
    const int slot = watch(begin, begin + end);
    const auto* samples = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(base) + layout.data_offset);
    const auto frames_here = [&](std::uint64_t first, std::size_t n, float* into) {
        std::memcpy(into, samples + first * static_cast<std::size_t>(layout.channels), n * layout.frame_bytes());
        return n;
    };
    if (slot < 0 || !library_agrees(path, layout, frames_here)) {
        if (slot >= 0) unwatch(slot);
        ::munmap(base, end);
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<MappedSoundFile> mapped(new MappedSoundFile);
    mapped->fd_ = fd;
    mapped->file_size_ = static_cast<std::uint64_t>(info.st_size);
    mapped->mtime_sec_ = info.st_mtim.tv_sec;
    mapped->mtime_nsec_ = info.st_mtim.tv_nsec;
    mapped->base_ = static_cast<const std::uint8_t*>(base);
    mapped->mapped_bytes_ = end;
    mapped->data_offset_ = layout.data_offset;
    mapped->frames_ = layout.frames;
    mapped->channels_ = static_cast<std::size_t>(layout.channels);
    mapped->sample_rate_ = layout.sample_rate;
    mapped->slot_ = slot;
    mapped->drops_behind_ = !keeps_file_cached(end, available);
    mapped->ahead_ =
        std::make_unique<signal::PagePopulator>(signal::PagePopulator::FileRows{mapped->view()}, READ_AHEAD_BYTES);
    return mapped;
}

MappedSoundFile::~MappedSoundFile() {
    ahead_.reset();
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
    ahead_->reached(std::min(frame, frames_));
    if (until <= released_) return;
    ::madvise(const_cast<std::uint8_t*>(base_) + released_, until - released_, MADV_DONTNEED);
    // The cache lets a piece go only whole and unmapped, and where one stays it drains every
    // processor's batches of new pages and tries again, waiting on all of them: whole huge pages
    // go, the ones this mapping no longer maps.
    const std::size_t drop_until = until / LARGEST_FOLIO_BYTES * LARGEST_FOLIO_BYTES;
    if (drops_behind_ && drop_until > dropped_) {
        (void)::posix_fadvise(fd_, static_cast<off_t>(dropped_), static_cast<off_t>(drop_until - dropped_),
                              POSIX_FADV_DONTNEED);
        dropped_ = drop_until;
    }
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
