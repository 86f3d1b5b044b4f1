#pragma once
#include "foundation/thread_launcher.h"  // WorkerThread held by value
#include "signal/audio_buffer.h"         // AudioBuffer in the constructor

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

// A large buffer's pages are fresh, and the kernel clears each one on the first write: reading a
// long recording into its buffer pays for that page by page, on the reader's own thread, and on
// some machines it costs more than the read itself. A PagePopulator faults the pages in on a few
// workers of its own, from the start of the buffer on, so the clearing runs beside the reader that
// fills the buffer in the same order. It asks the kernel to populate the pages as if written
// (MADV_POPULATE_WRITE), which leaves samples already written as they are, so the reader needs no
// coordination with it; a kernel without that request gets no workers.
//
// A buffer sized from a file's header may hold far more rows than the file has samples; a reader
// that keeps such a buffer gives a look-ahead, and the workers stay that far past the rows it
// reports, so no more than that is committed beyond what was read.
//
// A long file mapped read-only is read the same way, ahead of its reader: the workers read its
// pages in and map them, by loading a byte of each, a bounded stretch past the rows the reader
// has reported, so the reader finds them in place instead of waiting for each read at its own
// fault.
//
//   signal::PagePopulator ahead(audio, std::size_t{256} << 20);  // stops and joins when it goes
//   while (...) { read a chunk; ahead.reached(frames_read); }
namespace tarkel::signal {

/// Workers that fault in the pages of one buffer spanning LARGE_BLOCK_BYTES or more (smaller
/// buffers come from the heap and get none). Thread: construct, call and destroy on the buffer's
/// reader.
class PagePopulator {
public:
    /// Starts the workers, which go at most `ahead_bytes` past the frames reported by reached()
    /// (none: through the whole buffer at once); keeps the samples alive until they are done.
    explicit PagePopulator(AudioBuffer audio, std::optional<std::size_t> ahead_bytes = std::nullopt);
    /// Names the buffer of the constructor below: rows of a read-only file mapping.
    struct FileRows {
        AudioView rows;
    };
    /// Starts the workers on a read-only file mapping the caller keeps mapped while this lives:
    /// they read its pages in and map them, at most `ahead_bytes` past the frames reported by
    /// reached(). A page past the end of a file cut meanwhile raises a bus error on a worker:
    /// the caller's handler must cover the mapping (MappedSoundFile's does).
    PagePopulator(FileRows mapped, std::size_t ahead_bytes);
    /// Stops the workers where they are and joins them.
    ~PagePopulator();
    PagePopulator(const PagePopulator&) = delete;
    PagePopulator& operator=(const PagePopulator&) = delete;

    /// The reader has written (or read) the buffer's first `frames` rows: the workers go on from
    /// there to the look-ahead past them, leaving what they had not reached yet; returns once no
    /// worker is populating a step that starts before them.
    void reached(std::size_t frames);
    /// Blocks until the workers have populated every page they may so far (or the kernel
    /// refused); for tests.
    void wait();

private:
    void start(const float* first, std::size_t spanned, std::size_t row_bytes, std::optional<std::size_t> ahead_bytes,
               bool file_rows);

    struct Range;
    std::shared_ptr<Range> range_;
    std::vector<foundation::WorkerThread> workers_;
};

}  // namespace tarkel::signal
