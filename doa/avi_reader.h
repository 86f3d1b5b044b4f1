#pragma once
#include "doa/camera_frame.h"  // FrameSize held

#include <cstdint>
#include <filesystem>

// Our own walk of a take video's RIFF structure, before the vision library decodes a byte of it:
// that library sized a frame grid of billions of entries from a header's frame count, read past a
// frame buffer on a crafted file and turned a width above INT_MAX into undefined behaviour. The
// walk reads the headers and the idx1 index only (never a frame), through one descriptor opened
// without blocking, so a FIFO or a device never stalls it:
//
//     const AviVideoInfo info = probe_avi(video);   // throws AviError naming the file
//     grid(info.frames, info.fps);
//
// Every chunk must lie inside the chunk that holds it and the RIFF chunk inside the file; every
// idx1 entry must point inside the movi list; the frame size must be one the AVI writer could have
// written. Any thread; no state.
namespace tarkel::doa {

/// What the walk found of a take video's (first) video stream.
struct AviVideoInfo {
    FrameSize frame_size;
    /// Frames per second from the stream header (rate / scale), else from the main header's frame
    /// period; 0.0 when neither gives one.
    double fps = 0.0;
    /// The video frames: the stream's entries of the idx1 index in an AVI 1.0 file; in a file with
    /// OpenDML indexes (whose idx1 covers only its first part) the stream header's length, which
    /// what the file takes on disk must be able to hold (a frame's chunk header alone takes 8
    /// bytes, and a sparse file's holes hold none), cut to the frames its indexes place: its idx1
    /// entries or the durations of its super index's entries, whichever are more.
    std::int64_t frames = 0;
    /// Whether the file carries OpenDML indexes (a file past 1 GiB, whose idx1 covers only its
    /// first part).
    bool open_dml = false;
};

/// Walks `path` as a RIFF AVI file. Throws AviError "<file name>: <reason>" for a file that is no
/// regular file, no RIFF AVI file, or whose chunks, index or video header do not hold together
/// ("… the chunk 'LIST' at byte 4432 runs past its parent's end", "… frame size 707406378 x
/// 539634218 is out of range"), std::filesystem::filesystem_error for one that cannot be read.
[[nodiscard]] AviVideoInfo probe_avi(const std::filesystem::path& path);

}  // namespace tarkel::doa
