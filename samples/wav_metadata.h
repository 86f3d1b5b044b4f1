#pragma once
#include "foundation/error.h"  // WavMetadataError's base

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The per-channel names of multichannel WAV files. They live in the file's iXML chunk as the
// TRACK_LIST of its iXML document, the structure field recorders and audio editors read too, so a
// recording named there shows the same tracks everywhere. Only the RIFF container is looked at:
// the format and the audio are never read.
//
// A file is walked chunk by chunk, reading nothing but the 8-byte chunk headers:
//
//     auto walk = _iter_chunks(data);      // reads nothing yet
//     while (auto chunk = walk.next()) {   // the first call tests the RIFF/WAVE header
//         if (chunk->chunk_id == ChunkId{'i', 'X', 'M', 'L'}) break;
//     }
//
// Everything here holds no state between calls and takes no lock: any thread may call it.
namespace tarkel::samples {

/// The one error of this module's walk: the data is not RIFF/WAVE ("not a RIFF/WAVE file").
class WavMetadataError : public Error {
public:
    using Error::Error;
};

/// A chunk id: four raw bytes as stored, neither decoded, trimmed nor case-folded.
using ChunkId = std::array<char, 4>;

/// One top-level chunk as the walk finds it. Offsets and sizes in bytes from the data's first
/// byte; 64 bits wide, since one chunk may span up to 4,294,967,304 bytes with its header and pad.
struct RiffChunk {
    ChunkId chunk_id;
    std::uint64_t payload_start;  // the chunk's 8-byte header lies just before it
    std::uint64_t payload_size;   // as stored: not clipped to the bytes present, pad byte not counted
    friend bool operator==(const RiffChunk&, const RiffChunk&) = default;
};

/// A lazy, forward-only walk over the top-level chunks of RIFF/WAVE data. A container chunk (LIST)
/// is one chunk; what it holds is not visited. The data's length is the only limit: the RIFF size
/// field is never read, sizes are not checked for plausibility, and a walk over n bytes delivers at
/// most (n - 12) / 8 chunks. The caller may stop after any chunk; nothing needs releasing.
class ChunkWalk {
public:
    /// Fills `into` with the bytes at `offset`. The walk asks only for bytes inside its length; an
    /// exception thrown here (a failed file read) ends the walk and reaches the caller of next().
    using ReadAt = std::function<void(std::uint64_t offset, std::span<char> into)>;

    /// The walk over `length` bytes read through `read_at`. Reads nothing yet.
    ChunkWalk(std::uint64_t length, ReadAt read_at);

    /// The next chunk whose whole 8-byte header lies inside the data, or none at the end. The first
    /// call tests the header first: data shorter than 12 bytes, or without "RIFF" at offset 0 and
    /// "WAVE" at offset 8 (case-sensitive, so RIFX and RF64 too), throws WavMetadataError "not a
    /// RIFF/WAVE file". After the end or an exception every call gives none.
    [[nodiscard]] std::optional<RiffChunk> next();

private:
    std::uint64_t length_;
    ReadAt read_at_;
    std::optional<std::uint64_t> position_;  // the next chunk header's offset; none before the header test
    bool ended_ = false;
};

/// The walk over `data`, the whole content of one file. The walk refers to `data`, which must stay
/// alive and unchanged while it is used.
[[nodiscard]] ChunkWalk _iter_chunks(std::string_view data);

/// The most bytes of an iXML chunk read_channel_names() reads: a track list of a few hundred
/// channels takes some kilobytes, and one of 250 MB once held the window 3.9 s and took 1.07 GB.
inline constexpr std::uint64_t IXML_MAX_BYTES = std::uint64_t{4} << 20;

/// The channel names of the WAV file at `path`, by channel position (slot 0 is channel 1; a
/// position no track names holds empty text), or none when the file gives no usable names. The
/// first top-level "iXML" chunk alone is read: its payload cut at the end of the file, trailing
/// NUL bytes dropped, decoded leniently as UTF-8 whatever the XML declaration says, then parsed as
/// one XML document (namespace-aware, no external entities loaded). Every element named TRACK
/// counts, in document order, wherever it stands; from its direct children it takes the first
/// NAME (trimmed of Unicode white space) and the first INTERLEAVE_INDEX with text, else the first
/// CHANNEL_INDEX with text, as a decimal integer with an optional sign. A track without a name or
/// without such an index is passed over, and so is one whose position is 0 or below; where two
/// tracks give one position the later wins. The list is as long as the largest position; a
/// position above 65,535 (a WAV's format chunk counts channels in 16 bits) makes the answer none.
/// Reads only the chunk headers before the iXML chunk, a block at a time so that each costs the
/// same however many there are (a million empty chunks after the audio take milliseconds), and that
/// chunk's payload; an iXML chunk past IXML_MAX_BYTES is not read: none, with `refused` (when
/// given) set to why, "its iXML chunk is larger than 4 MiB". Never throws, shows or logs anything:
/// a file that cannot be read or is no regular file (a FIFO is never waited on), is not RIFF/WAVE
/// (every FLAC file), has no iXML chunk or an unusable one gives none. Any thread.
[[nodiscard]] std::optional<std::vector<std::string>> read_channel_names(const std::filesystem::path& path,
                                                                         std::string* refused = nullptr) noexcept;

/// Stores `names` (channel 1 first) in the WAV file at `path` as its one iXML chunk, a TRACK_LIST
/// document of 7 + 5·N lines (CHANNEL_INDEX and INTERLEAVE_INDEX both the 1-based position; "&",
/// ">" and "<" escaped), placed last. Every top-level "iXML" chunk is dropped; every other chunk is
/// copied with its header as stored, in order; a tail of fewer than 8 bytes after the last chunk is
/// left out; an odd last chunk missing its pad byte gets it, so the new chunk can be found. The
/// new file replaces the old one by a rename (a link is followed to its target), keeping its
/// permission bits, so a failure at any point leaves the recording as it was. The chunks are copied
/// in pieces, never the whole recording in memory. Throws WavMetadataError ("not a RIFF/WAVE file",
/// "channel name <k> is not valid UTF-8", "<path> would exceed the 4 GiB limit of a RIFF file",
/// "the last chunk of <path> runs past the end of the file") or std::filesystem::filesystem_error.
void write_channel_names(const std::filesystem::path& path, const std::vector<std::string>& names);

/// What read_channel_names() answers for a file whose whole content is `data`, the cap included.
[[nodiscard]] std::optional<std::vector<std::string>> channel_names_in(std::string_view data) noexcept;

/// The fuzz harness of the reader: reads the names in `data` with channel_names_in() and throws
/// InternalError when the answer breaks what read_channel_names() promises (an empty list, a list
/// past 65,535 slots or without one name, a name that is not UTF-8 or has white space at an end).
void fuzz_channel_names(std::span<const std::uint8_t> data);

}  // namespace tarkel::samples
