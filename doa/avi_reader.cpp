/*
 * Finds a video's frame size, rate and frame count by stepping through its RIFF chunks. probe_avi
 * builds a Walk, whose constructor opens and measures the file; run() then visits the top-level
 * chunks, passing the header list to header_list and stream_list and the idx1 payload to index.
 * These leave what they find in members, and run() chooses the results from them after the last
 * chunk. File order matters: the idx1 check needs the video stream and the movi bounds found
 * before it. A chunk or index entry that breaks its bounds ends the walk with an AviError.
 */
#include "doa/avi_reader.h"

#include "doa/avi_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarkel::doa {

namespace fs = std::filesystem;

namespace {

// The header list holds a few stream descriptions; a larger one is no take video's.
constexpr std::uint64_t MAX_HEADER_LIST_BYTES = std::uint64_t{1} << 20;
// A chunk head is a four-character code and the payload's size as a u32; the size leaves out the
// head itself.
constexpr std::uint64_t CHUNK_HEADER_BYTES = 8;
// Four 4-byte fields: chunk code, flags, offset, length. index() reads the code at 0, the offset
// at 8 and the length at 12.
constexpr std::uint64_t INDEX_ENTRY_BYTES = 16;

// Reads little-endian whatever the host's byte order: 10 27 00 00 gives 0x2710, or 10000. Nothing
// checks the range here, so callers first make sure that four bytes exist at `at`.
std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    // The cast matters where char is signed: a byte of 0xf0 would otherwise widen to a negative
    // int and set all the higher bits.
    for (int b = 3; b >= 0; --b)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(b)]);
    return value;
}

// The code comes from the file and may hold control bytes, which must not reach an error message;
// they show as '?'.
std::string fourcc_text(std::string_view code) {
    std::string out;
    for (const char c : code) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return "'" + out + "'";
}

// Owns the descriptor for one pass over one file. run() fills the members as it goes, so an object
// serves a single run.
class Walk {
public:
    explicit Walk(const fs::path& path) : name_(path.filename().string()) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw fs::filesystem_error("cannot read", path, std::error_code(errno, std::generic_category()));
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            // close may overwrite errno, so it is kept first. A constructor that throws gets no
            // destructor call, hence the explicit close on both failure paths.
            const int error = errno;
            ::close(fd_);
            throw fs::filesystem_error("cannot read", path, std::error_code(error, std::generic_category()));
        }
        // Tested on the open descriptor, not on the path, so the file checked is the file read.
        if (!S_ISREG(info.st_mode)) {
            ::close(fd_);
            throw AviError(name_ + ": not a regular file");
        }
        size_ = static_cast<std::uint64_t>(info.st_size);
        // What the file takes on disk, so that a sparse file's holes vouch for no frame; a system
        // that reports no blocks at all (some network mounts) leaves the plain size.
        const std::uint64_t blocks = static_cast<std::uint64_t>(info.st_blocks) * 512;
        // The smaller of the two, because whole blocks can exceed the content: a file of 5000
        // bytes that takes 8192 on disk counts as 5000.
        allocated_ = info.st_blocks > 0 ? std::min(size_, blocks) : size_;
    }
    ~Walk() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    AviVideoInfo run() {
        const std::string head = read(0, 12);
        if (head.size() < 12 || head.substr(0, 4) != "RIFF" || head.substr(8, 4) != "AVI ") fail("not a RIFF AVI file");
        // The size field counts from byte 8 on, so the head is added back. Bytes beyond this end,
        // such as further RIFF parts, are not walked.
        const std::uint64_t riff_end = CHUNK_HEADER_BYTES + u32_at(head, 4);
        if (riff_end > size_)
            fail("its RIFF chunk ends at byte " + std::to_string(riff_end) + ", past the file's " +
                 std::to_string(size_));
        for (std::uint64_t at = 12; at + CHUNK_HEADER_BYTES <= riff_end;) {
            // Reads the head and, for a list, its type code. The last chunk of a file may yield
            // fewer than 12 bytes, which the list_type line below allows for.
            const std::string chunk = read(at, 12);
            const std::string_view id = std::string_view(chunk).substr(0, 4);
            const std::uint64_t payload = u32_at(chunk, 4);
            const std::uint64_t end = checked_end(at, payload, riff_end, id);
            const std::string_view list_type = chunk.size() >= 12 ? std::string_view(chunk).substr(8, 4) : "";
            if (id == "LIST" && payload >= 4 && list_type == "hdrl") {
                // Must come before the read, which allocates as many bytes as the payload claims.
                if (payload > MAX_HEADER_LIST_BYTES) fail("its header list is larger than 1 MiB");
                // Skips the 8-byte head and the type code; the second argument lets errors inside
                // the list name positions in the file.
                header_list(read(at + 12, payload - 4), at + 12);
            } else if (id == "LIST" && payload >= 4 && list_type == "movi") {
                movi_start_ = at + CHUNK_HEADER_BYTES;  // where idx1 offsets count from
                // The pad byte is left out, so an index entry may not reach into it.
                movi_end_ = end;
            } else if (id == "idx1") {
                index(at + CHUNK_HEADER_BYTES, payload);
            }
            // Chunks start on even offsets. A payload of 5 at byte 12 ends at 25 and the next
            // chunk starts at 26. If the final pad is missing, `at` passes riff_end and the loop
            // stops.
            at = end + (payload & 1);
        }
        // frame_size() and the lines below dereference video_, so this check comes first.
        if (!video_) fail("no video stream");
        AviVideoInfo info;
        info.frame_size = frame_size();
        info.open_dml = open_dml_;
        // A rate of 29970 over a scale of 1000 gives 29.97. A zero in either field falls back to
        // the main header, where 40000 microseconds give 25.
        if (video_->scale > 0 && video_->rate > 0)
            info.fps = static_cast<double>(video_->rate) / video_->scale;
        else if (us_per_frame_ > 0)
            info.fps = 1e6 / us_per_frame_;
        // The index count wins over the header's claims, even when it is 0. With OpenDML indexes
        // it covers just the first part and cannot stand alone.
        if (index_frames_ && !open_dml_) {
            info.frames = *index_frames_;
        } else {
            const std::uint64_t declared = video_->length > 0 ? video_->length : total_frames_;
            // With 4096 bytes allocated, no more than 512 chunk heads fit, so a header that
            // declares 513 frames is refused.
            const std::uint64_t most = allocated_ / CHUNK_HEADER_BYTES;
            if (declared > most)
                fail("its header declares " + std::to_string(declared) + " frames; a file of " +
                     std::to_string(allocated_) + " bytes on disk holds at most " + std::to_string(most));
            // The indexes place the frames there are: idx1 all of a file of one RIFF part, the
            // super index's entries those of every part of a larger one.
            const std::uint64_t indexed = std::max<std::uint64_t>(static_cast<std::uint64_t>(index_frames_.value_or(0)),
                                                                  video_->super_index_frames);
            if (declared > 0 && indexed == 0)
                fail("its header declares " + std::to_string(declared) + " frames and its indexes hold none");
            // The lower figure holds: 5000 declared and 4800 indexed give 4800. When nothing is
            // declared the result is 0.
            info.frames = static_cast<std::int64_t>(std::min(declared, indexed));
        }
        return info;
    }

private:
    struct Stream {
        // Position among all strl lists, not just the video ones, because chunk codes in the movi
        // list carry this number.
        int number = 0;
        std::uint32_t scale = 0;
        std::uint32_t rate = 0;
        std::uint32_t length = 0;
        std::uint64_t super_index_frames = 0;                         // what its OpenDML super index gives, if any
        std::optional<std::pair<std::int32_t, std::int32_t>> bitmap;  // strf width and height
    };

    [[noreturn]] void fail(const std::string& why) const { throw AviError(name_ + ": " + why); }

    // The end of a chunk's payload at `at`, which must lie inside its parent (the pad byte of an odd
    // payload may be missing at the very end).
    std::uint64_t checked_end(std::uint64_t at, std::uint64_t payload, std::uint64_t parent_end,
                              std::string_view id) const {
        // Summed in 64 bits, so a payload near 4 GiB cannot wrap round to a small end and pass the
        // check.
        const std::uint64_t end = at + CHUNK_HEADER_BYTES + payload;
        if (end > parent_end)
            fail("the chunk " + fourcc_text(id) + " at byte " + std::to_string(at) + " runs past its parent's end");
        return end;
    }

    // Returns fewer bytes than asked when the file ends early, so callers compare sizes. pread
    // takes its own offset, which leaves no file position to keep track of.
    std::string read(std::uint64_t at, std::uint64_t count) const {
        std::string out(static_cast<std::size_t>(count), '\0');
        std::size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(at + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail("cannot be read (" + std::generic_category().message(errno) + ")");
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        out.resize(got);
        return out;
    }

    // The chunks of the header list, `bytes` read from the file at `base`.
    void header_list(std::string_view bytes, std::uint64_t base) {
        int stream_number = 0;
        for (std::uint64_t at = 0; at + CHUNK_HEADER_BYTES <= bytes.size();) {
            const std::string_view id = bytes.substr(at, 4);
            const std::uint64_t payload = u32_at(bytes, at + 4);
            // checked_end works in file positions so that its message names them; subtracting
            // `base` turns the result back into an offset within `bytes`.
            const std::uint64_t end = checked_end(base + at, payload, base + bytes.size(), id) - base;
            const std::string_view body = bytes.substr(at + CHUNK_HEADER_BYTES, payload);
            // 40 bytes reach just past the height, the last field used, which lies at offset 36.
            if (id == "avih" && body.size() >= 40) {
                us_per_frame_ = u32_at(body, 0);
                total_frames_ = u32_at(body, 16);
                main_size_ = {u32_at(body, 32), u32_at(body, 36)};
            } else if (id == "LIST" && body.size() >= 4 && body.substr(0, 4) == "strl") {
                stream_list(body.substr(4), base + at + 12, stream_number++);
            }
            at = end + (payload & 1);
        }
    }

    void stream_list(std::string_view bytes, std::uint64_t base, int number) {
        Stream stream;
        stream.number = number;
        bool video = false;
        for (std::uint64_t at = 0; at + CHUNK_HEADER_BYTES <= bytes.size();) {
            const std::string_view id = bytes.substr(at, 4);
            const std::uint64_t payload = u32_at(bytes, at + 4);
            const std::uint64_t end = checked_end(base + at, payload, base + bytes.size(), id) - base;
            const std::string_view body = bytes.substr(at + CHUNK_HEADER_BYTES, payload);
            // The length field at offset 32 ends at byte 36, hence the minimum size.
            if (id == "strh" && body.size() >= 36) {
                video = body.substr(0, 4) == "vids";
                stream.scale = u32_at(body, 20);
                stream.rate = u32_at(body, 24);
                stream.length = u32_at(body, 32);
            } else if (id == "strf" && body.size() >= 12) {
                // Taken from an audio stream's strf too, where these bytes are no frame size; that
                // does no harm, since only a video stream is kept below.
                stream.bitmap = {
                    {static_cast<std::int32_t>(u32_at(body, 4)), static_cast<std::int32_t>(u32_at(body, 8))}};
            } else if (id == "indx") {
                // Set for an indx in whichever stream, audio included, and it stops run() from
                // relying on the idx1 count alone.
                open_dml_ = true;
                stream.super_index_frames = super_index_frames(body);
            }
            at = end + (payload & 1);
        }
        // Copied after the loop so that strf and indx, which follow strh, are in it. The first
        // video stream wins.
        if (video && !video_) video_ = stream;
    }

    // The frames an OpenDML super index gives its standard indexes (their durations); 0 for an
    // index of chunks, or of another shape, which says nothing here.
    static std::uint64_t super_index_frames(std::string_view body) {
        constexpr std::size_t HEADER_BYTES = 24;
        constexpr std::size_t ENTRY_BYTES = 16;
        if (body.size() < HEADER_BYTES) return 0;
        const auto longs_per_entry = static_cast<unsigned char>(body[0]) | (static_cast<unsigned char>(body[1]) << 8);
        const auto index_type = static_cast<unsigned char>(body[3]);
        if (index_type != 0 || longs_per_entry != 4) return 0;
        // The declared count is cut to what the body holds: 1000 entries claimed in a 56-byte body
        // give (56 - 24) / 16 = 2.
        const std::uint64_t entries =
            std::min<std::uint64_t>(u32_at(body, 4), (body.size() - HEADER_BYTES) / ENTRY_BYTES);
        std::uint64_t frames = 0;
        for (std::uint64_t i = 0; i < entries; ++i) frames += u32_at(body, HEADER_BYTES + i * ENTRY_BYTES + 12);
        return frames;
    }

    // The idx1 entries: each must point inside the movi list; the video stream's are counted.
    void index(std::uint64_t start, std::uint64_t payload) {
        // Both checks guard the loop below, where is_video_chunk dereferences video_ and the
        // bounds test dereferences movi_start_.
        if (!video_) fail("no video stream before its idx1 index");
        if (!movi_start_) fail("its idx1 index comes before the movi list");
        const std::uint64_t entries = payload / INDEX_ENTRY_BYTES;
        std::int64_t frames = 0;
        // Offsets count from the movi list's type code in most files and from the file's start in
        // some; the first entry tells which, as readers of the format have always told it.
        std::optional<std::uint64_t> origin;
        // Entries per read, 64 KiB at a time, so a long index is not held in memory whole.
        constexpr std::uint64_t BLOCK = 4096;
        for (std::uint64_t first = 0; first < entries; first += BLOCK) {
            const std::uint64_t count = std::min(BLOCK, entries - first);
            const std::string block = read(start + first * INDEX_ENTRY_BYTES, count * INDEX_ENTRY_BYTES);
            if (block.size() < count * INDEX_ENTRY_BYTES) fail("its idx1 index is cut short");
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::string_view entry = std::string_view(block).substr(i * INDEX_ENTRY_BYTES, INDEX_ENTRY_BYTES);
                const std::uint64_t offset = u32_at(entry, 8);
                const std::uint64_t length = u32_at(entry, 12);
                // With the movi code at 220, a first offset of 4 sets the origin to 220 and a
                // first offset of 224 sets it to 0. The choice then holds for the rest of the
                // index.
                if (!origin) origin = offset >= *movi_start_ ? 0 : *movi_start_;
                const std::uint64_t chunk_end = *origin + offset + CHUNK_HEADER_BYTES + length;
                if (*origin + offset < *movi_start_ || chunk_end > movi_end_)
                    fail("idx1 entry " + std::to_string(first + i) + " points outside the movi list");
                if (is_video_chunk(entry.substr(0, 4))) ++frames;
            }
        }
        // Stored only once all entries have passed.
        index_frames_ = frames;
    }

    bool is_video_chunk(std::string_view id) const {
        // Codes carry two digits, so stream 0 matches 00dc and 00db.
        const std::string number = (video_->number < 10 ? "0" : "") + std::to_string(video_->number);
        return id.substr(0, 2) == number && (id.substr(2) == "dc" || id.substr(2) == "db");
    }

    FrameSize frame_size() const {
        // A bitmap's height is negative for rows stored top-down.
        std::int64_t width = main_size_.first;
        std::int64_t height = main_size_.second;
        if (video_->bitmap) {
            width = video_->bitmap->first;
            // Widened before the sign is dropped, as -2147483648 has no positive int32. The range
            // check below then refuses the result.
            height = std::llabs(static_cast<long long>(video_->bitmap->second));
        }
        if (width <= 0 || height <= 0 || width > AVI_MAX_SIDE || height > AVI_MAX_SIDE)
            fail("frame size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range");
        return {static_cast<int>(width), static_cast<int>(height)};
    }

    std::string name_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    // Upper bound for what a header may declare; never above size_.
    std::uint64_t allocated_ = 0;
    std::uint32_t us_per_frame_ = 0;
    std::uint32_t total_frames_ = 0;
    std::pair<std::uint32_t, std::uint32_t> main_size_{0, 0};
    std::optional<Stream> video_;
    bool open_dml_ = false;
    // File position of the movi type code, 8 bytes past the list's start.
    std::optional<std::uint64_t> movi_start_;
    std::uint64_t movi_end_ = 0;
    // Empty until an idx1 chunk has been read, which differs from an index without video entries.
    std::optional<std::int64_t> index_frames_;
};

}  // namespace

// The temporary closes the descriptor at the end of the statement, also when run() throws.
AviVideoInfo probe_avi(const fs::path& path) { return Walk(path).run(); }

}  // namespace tarkel::doa
