#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Where the samples of a WAV, RF64 or Wave64 file lie, found by walking its chunks: the readers
// that use the samples without the sound-file library's per-sample work (the float mapping, the
// direct block reads) start from here, and each checks what it finds against what the library
// reads before it trusts it. The same walk says how long the data chunk claims to be and how much
// of it the file holds, which the reader weighs against the library's own count.
//
// The walk goes over every chunk before the library opens the file, and refuses one that could
// send the library's own walk round for ever: the library adds a LIST chunk's sub-chunk sizes in
// 32 bits, so a sub-chunk of nearly 4 GiB in a small file wraps its count and its open never
// returns. Each step of the walk moves on by at least four bytes, and the headers are read from a
// window of the file read ahead, so a file of a million small chunks is walked in a few reads.
namespace tarkel::audio {

/// The little-endian sample encodings the walk recognises.
enum class WaveEncoding { float32, pcm16 };

struct WaveLayout {
    std::uint64_t data_offset = 0;  // bytes from the file's start to the first sample
    std::uint64_t frames = 0;       // whole frames the file holds, at most what its data chunk declares
    int channels = 0;
    int sample_rate = 0;
    WaveEncoding encoding = WaveEncoding::float32;
    [[nodiscard]] std::size_t frame_bytes() const noexcept {
        return static_cast<std::size_t>(channels) * (encoding == WaveEncoding::float32 ? 4 : 2);
    }
};

/// What the chunks of a WAV, RF64 or Wave64 file of uncompressed samples (integer, float, A-law or
/// mu-law, a frame the channels' whole bytes) say about its data chunk.
struct WaveData {
    std::uint64_t data_offset = 0;
    /// The frames the data chunk's size (RF64: its "ds64" size) declares; none for a RIFF file's
    /// 0xFFFFFFFF, a streaming writer's mark for a size it could not go back to write.
    std::optional<std::uint64_t> declared_frames;
    /// Whole frames the file's bytes hold of it: at most the declared ones, else all that follow.
    std::uint64_t held_frames = 0;
    /// Of a data chunk that declares no samples, the bytes from its start to the file's end when
    /// no further chunk starts there: audio its writer never counted. 0 otherwise.
    std::uint64_t unclaimed_bytes = 0;
    /// Of an RF64 file, the frames its data chunk's own 32-bit size gives where that is neither the
    /// mark for "see ds64" nor the ds64 size (whose figure holds, as for every reader of RF64).
    std::optional<std::uint64_t> own_size_frames;
    int channels = 0;
    int sample_rate = 0;
    std::size_t frame_bytes = 0;
    /// The encoding the direct reads take, for float32 and 16-bit PCM.
    std::optional<WaveEncoding> encoding;
};

/// What the walk over a file's chunks found.
struct ChunkWalk {
    /// Why the file is refused before any library reads it, in a reason that names the chunk: a
    /// chunk before the audio, or a LIST sub-chunk anywhere, that runs past the chunk holding it
    /// or past the file's end; a second data chunk; a Core Audio file whose data chunk states no
    /// size. None for a file whose chunks hold together, and for a file of any other kind.
    std::optional<std::string> refusal;
    /// The data chunk of a WAV, RF64 or Wave64 file of uncompressed samples whose chunks the walk
    /// follows; none for any other file, and for compressed samples.
    std::optional<WaveData> data;
};

/// Walks every chunk of the file open on `fd` (a regular file of `file_size` bytes; a RIFF, RIFX,
/// RF64 or Wave64 file's, a Core Audio file's up to its data chunk) with pread() alone, in time
/// linear in its chunks and never past its end.
[[nodiscard]] ChunkWalk walk_chunks(int fd, std::uint64_t file_size);
/// Where the direct reads find the samples of `data`: at least one frame of float32 or 16-bit PCM;
/// none otherwise.
[[nodiscard]] std::optional<WaveLayout> direct_layout(const WaveData& data);

/// A file whose samples its chunks say where to find, open for reading; whoever takes it closes
/// `fd`.
struct WaveFile {
    int fd = -1;
    WaveLayout layout;
    struct stat status {};  // the descriptor's, as it was opened
};

/// Opens `path` without blocking (so a FIFO never stalls the caller) and walks its chunks: the open
/// file when it is a regular WAV (plain or extensible format), RF64 or Wave64 file holding at least
/// one frame of float32 or 16-bit PCM samples, on a little-endian host; none otherwise (a file
/// whose chunks the walk cannot follow or refuses included), with nothing left open. Reads with
/// pread().
[[nodiscard]] std::optional<WaveFile> open_wave_file(const std::filesystem::path& path);

/// Reads frames [first, first + n) of a file as float32 frames into `into`; answers the frames read.
using FrameReader = std::function<std::size_t(std::uint64_t first, std::size_t n, float* into)>;

/// Whether the sound-file library reads `path` as `layout` says: the same frame count, channels
/// and rate, and its first and last frames (up to 64 each) as `ours` reads them, bit for bit.
/// False, not a throw, for a file the library cannot read.
[[nodiscard]] bool library_agrees(const std::filesystem::path& path, const WaveLayout& layout, const FrameReader& ours);

/// Reads `n` bytes at `offset` of `fd` into `into`, going on after a short or interrupted read:
/// the bytes read, fewer where the file ends, or none when reading fails (errno says why).
[[nodiscard]] std::optional<std::size_t> read_at(int fd, std::uint64_t offset, void* into, std::size_t n);

}  // namespace tarkel::audio
