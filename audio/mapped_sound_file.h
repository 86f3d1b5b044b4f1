#pragma once
#include "foundation/process_memory.h"  // available_memory_bytes() as open()'s default
#include "signal/audio_buffer.h"        // AudioView handed out

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

// A recording's samples used where they lie on disk. A 32-bit float file is already what the
// processing chain reads (little-endian float32 frames, interleaved), so copying it into fresh
// memory only costs time (every fresh page is zeroed by the system first) and memory (as much as
// the file). A little-endian float32 WAV, RF64 or Wave64 file is therefore mapped read-only and
// privately, and its data chunk handed out as the samples; pages already consumed can be given
// back, so a file larger than memory runs too. The mapping takes the kernel's default read-ahead:
// with the sequential-read advice, a long file that no longer fits the page cache took 1.25 to 1.6
// times as long as libsndfile streaming it, without it 1.1 to 1.2 times. A long file's pages are
// read in and mapped on workers a bounded stretch ahead of the frames released, so the caller
// finds them in place instead of waiting for each read at its own fault, and no more is held
// than that stretch when memory is tight: with memory tight the median run went from 1.25 to 1.8
// times libsndfile's to 0.78 to 0.93 times.
//
// A file that takes more than half the memory available is not kept in the page cache behind the
// reader: the pages it read first would be reclaimed before a second read reached them, and
// while it filled the cache the reader's own faults waited on the kernel reclaiming it, so its
// time rose and fell with the reclaim's. Pages given back are dropped from the cache as well,
// and the reader reuses the same few pages from start to end: with memory tight, a 2.8 GB file
// read in 0.4 to 1.6 s before, moving with the machine's reclaim, and in 0.39 to 0.57 s after,
// except where other builds freed and took memory by the GiB meanwhile.
//
// A mapped file that shrinks while it is read (another program truncating it) would end the
// process with a bus error on the next page past its new end. A handler for that signal instead
// puts zero pages where the missing ones were and marks the file changed; the caller asks
// changed() when it is done and refuses the run. Any other bus error goes on to the handler
// that was there before.
//
//     if (auto mapped = MappedSoundFile::open(path)) {
//         run(mapped->view(), [&](std::size_t done) { mapped->release_before(done); });
//         if (mapped->changed()) fail("...");
//     } else {
//         read_sound_file(path)...;   // any other file
//     }
namespace tarkel::signal {
class PagePopulator;  // signal/page_populator.h
}

namespace tarkel::audio {

/// Whether a mapped file of `file_bytes` stays in the page cache behind its reader when the
/// system could still give `available` bytes (none: it does not say): when it takes at most half.
[[nodiscard]] bool keeps_file_cached(std::uint64_t file_bytes, std::optional<std::uint64_t> available);

class MappedSoundFile {
public:
    /// The float32 samples of `path` mapped in place, or null when the file is not a regular
    /// little-endian float32 WAV, RF64 or Wave64 file whose frames, channels, rate and first
    /// samples the sound-file library reads the same (or holds no frame, or cannot be mapped):
    /// the caller reads it the usual way then. Throws nothing for a file it does not take.
    /// `available` is the memory the system could still give (see keeps_file_cached).
    static std::unique_ptr<MappedSoundFile> open(
        const std::filesystem::path& path,
        std::optional<std::uint64_t> available = foundation::available_memory_bytes());

    ~MappedSoundFile();
    MappedSoundFile(const MappedSoundFile&) = delete;
    MappedSoundFile& operator=(const MappedSoundFile&) = delete;

    /// Frames x channels (a mono file as one column), as read_sound_file() gives them. Valid
    /// while this object lives.
    [[nodiscard]] signal::AudioView view() const noexcept;
    [[nodiscard]] int sample_rate() const noexcept { return sample_rate_; }

    /// The caller is done with frames before `frame`: their pages are dropped from the process
    /// (read again from the file should they be touched after all), and the read-ahead moves on
    /// past them. Any thread, one at a time.
    void release_before(std::size_t frame) noexcept;

    /// Whether the file changed while mapped: a page past its end was touched (and read as
    /// zeros), or its size or modification time differs from when it was opened.
    [[nodiscard]] bool changed() const noexcept;

private:
    MappedSoundFile() = default;

    int fd_ = -1;
    std::uint64_t file_size_ = 0;  // and the modification time, as opened
    std::int64_t mtime_sec_ = 0;
    std::int64_t mtime_nsec_ = 0;
    const std::uint8_t* base_ = nullptr;
    std::size_t mapped_bytes_ = 0;
    std::size_t data_offset_ = 0;
    std::size_t frames_ = 0;
    std::size_t channels_ = 1;
    int sample_rate_ = 0;
    std::size_t released_ = 0;                      // bytes from base_ already given back, a whole number of pages
    bool drops_behind_ = false;                     // pages given back leave the page cache too
    std::size_t dropped_ = 0;                       // bytes from base_ out of the cache, whole huge pages
    int slot_ = -1;                                 // this mapping's entry in the bus-error handler's table
    std::unique_ptr<signal::PagePopulator> ahead_;  // stopped before the pages are unmapped
};

}  // namespace tarkel::audio
