/*
 * Writes a camera take: frames go through OpenCV into an MJPG video while their capture times
 * collect in memory, and closing turns those times into the JSON sidecar. The calls run open,
 * write per frame, then close; only close writes the sidecar, so a writer that is merely destroyed
 * leaves a video without one. Close first releases the encoder, then compares the measured frame
 * rate with the rate the video was opened at and, if they differ enough, patches three header
 * fields in place. A small RIFF walker finds those fields and counts the indexed video frames, so
 * that a file whose count disagrees with the recorded times is left as it is. Failures while
 * opening, writing and closing are caught and kept as text or logged, not thrown to the caller.
 */
#include "doa/doa_take_writer.h"

#include "doa/doa_take.h"
#include "doa/opencv_bridge.h"
#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/file_io.h"
#include "foundation/json_writer.h"
#include "foundation/text.h"

#include <opencv2/videoio.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>  // fsync
#endif

namespace tarkel::doa {

namespace fs = std::filesystem;

namespace {

// --- The in-place restamp: a walk over the closed file's RIFF chunks. ---

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// RIFF numbers are little-endian, so the value is built byte by byte and does not depend on the
// host's byte order: 10 27 00 00 (hex) gives 10000. Each byte is widened to unsigned before its
// shift, since a top byte of 0x80 or more shifted by 24 as an int would reach the sign bit.
std::uint32_t u32_at(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// A short read throws just as a failed seek does, so callers may use the buffer without looking at
// a result.
void read_at(std::FILE* file, std::uint64_t at, void* into, std::size_t n) {
    if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 || std::fread(into, 1, n, file) != n)
        throw Error("the file ends inside its headers (at byte " + std::to_string(at) + ")");
}

// The seek does more than position the stream: on a file open for both reading and writing, C
// requires a reposition between a read and a following write.
void write_u32_at(std::FILE* file, std::uint64_t at, std::uint32_t value) {
    const std::array<unsigned char, 4> bytes{static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                             static_cast<unsigned char>(value >> 16),
                                             static_cast<unsigned char>(value >> 24)};
    if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 || std::fwrite(bytes.data(), 1, 4, file) != 4)
        throw Error("couldn't write at byte " + std::to_string(at) + ": " + std::strerror(errno));
}

struct ChunkHead {
    std::string id;
    std::uint32_t size = 0;
    std::string list_type;  // for "LIST" and "RIFF"
};

// Reads the chunk header at `at` and throws unless header and payload both fit before `end`, the
// bound of the enclosing list or file. Callers can therefore step past the returned chunk, or
// descend into it, without checking its size again. For a list the four-byte type is read too; it
// counts towards `size`, which is why a list smaller than 4 is refused.
ChunkHead chunk_at(std::FILE* file, std::uint64_t at, std::uint64_t end) {
    if (at + 8 > end) throw Error("a chunk runs past its list (at byte " + std::to_string(at) + ")");
    std::array<unsigned char, 12> head{};
    read_at(file, at, head.data(), 8);
    ChunkHead chunk{std::string(reinterpret_cast<const char*>(head.data()), 4), u32_at(head.data() + 4), {}};
    if (at + 8 + chunk.size > end) throw Error("the " + chunk.id + " chunk runs past the file's end");
    if (chunk.id == "LIST" || chunk.id == "RIFF") {
        if (chunk.size < 4) throw Error("an empty list at byte " + std::to_string(at));
        read_at(file, at + 8, head.data() + 8, 4);
        chunk.list_type = std::string(reinterpret_cast<const char*>(head.data() + 8), 4);
    }
    return chunk;
}

// Chunks are padded to an even length, but the pad byte is not part of `size`: a 5-byte chunk at
// 100 is followed by one at 114 (100 + 8 + 5 + 1). Without the padding, the walk would read the
// next header one byte off after an odd chunk.
std::uint64_t next_chunk(std::uint64_t at, const ChunkHead& chunk) { return at + 8 + chunk.size + (chunk.size & 1u); }

// Where the fields the rate lives in are, and how the index names the video's chunks.
struct AviLayout {
    // Offsets count from the start of the file. Zero means not found, which is unambiguous because
    // no payload can begin before the RIFF header's own 12 bytes.
    std::uint64_t avih = 0;        // the main header's payload
    std::uint64_t video_strh = 0;  // the video stream header's payload
    std::string video_prefix;      // "00" for stream 0: its chunks are "00dc" or "00db"
    std::uint64_t idx1 = 0;        // the index's payload
    std::uint32_t idx1_size = 0;
};

// `at` is the first chunk after the list's type and `end` the end of its payload. Finding nothing
// is no error here; avi_layout judges the result once the whole file is walked.
void walk_hdrl(std::FILE* file, std::uint64_t at, std::uint64_t end, AviLayout& layout) {
    int stream = 0;
    for (std::uint64_t pos = at; pos + 8 <= end;) {
        const ChunkHead chunk = chunk_at(file, pos, end);
        // Only the first field, the microseconds per frame, is patched later, so four bytes are
        // enough.
        if (chunk.id == "avih" && chunk.size >= 4) layout.avih = pos + 8;
        if (chunk.id == "LIST" && chunk.list_type == "strl") {
            const std::uint64_t strl_end = pos + 8 + chunk.size;
            // The stream header is expected as the list's first chunk, after 8 bytes of list
            // header and 4 of list type.
            const std::uint64_t strh = pos + 12;
            const ChunkHead head = chunk_at(file, strh, strl_end);
            // The rate's two fields lie at payload offsets 20 and 24, four bytes each, so a
            // shorter header than 28 could not be patched. The test on the prefix makes the first
            // video stream win.
            if (head.id == "strh" && head.size >= 28 && layout.video_prefix.empty()) {
                std::array<char, 4> type{};
                read_at(file, strh + 8, type.data(), 4);
                if (std::string_view(type.data(), 4) == "vids") {
                    layout.video_strh = strh + 8;
                    const std::array<char, 3> digits{static_cast<char>('0' + stream / 10),
                                                     static_cast<char>('0' + stream % 10), '\0'};
                    layout.video_prefix = digits.data();
                }
            }
            // Every stream list counts, whatever its kind, because index ids name a stream by its
            // position: with sound first and video second, the video's chunks are "01dc" or
            // "01db".
            ++stream;
        }
        pos = next_chunk(pos, chunk);
    }
}

// Walks the top level of the RIFF chunk and returns a layout with all three parts found, or
// throws. Nothing is written during the walk, so a file that fails it stays unchanged.
AviLayout avi_layout(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) throw Error("the file cannot be sized");
    const auto file_end = static_cast<std::uint64_t>(std::ftell(file));
    const ChunkHead riff = chunk_at(file, 0, file_end);
    if (riff.id != "RIFF" || riff.list_type != "AVI ") throw Error("the file is not a RIFF AVI file");
    AviLayout layout;
    // `size` leaves out the 8 header bytes. Anything in the file behind this first RIFF chunk is
    // not walked.
    const std::uint64_t end = 8 + riff.size;
    for (std::uint64_t pos = 12; pos + 8 <= end;) {
        const ChunkHead chunk = chunk_at(file, pos, end);
        if (chunk.id == "LIST" && chunk.list_type == "hdrl") walk_hdrl(file, pos + 12, pos + 8 + chunk.size, layout);
        if (chunk.id == "idx1") {
            layout.idx1 = pos + 8;
            layout.idx1_size = chunk.size;
        }
        pos = next_chunk(pos, chunk);
    }
    if (!layout.avih) throw Error("the file has no main header");
    if (layout.video_prefix.empty()) throw Error("the file has no video stream");
    if (!layout.idx1) throw Error("the file has no idx1 index");
    return layout;
}

// Counts the frames the index gives the video stream. An index entry is 16 bytes and starts with
// its chunk's id; entries of other streams, and other kinds of the same stream, are passed over.
std::size_t video_index_entries(std::FILE* file, const AviLayout& layout) {
    std::vector<unsigned char> index(layout.idx1_size);
    read_at(file, layout.idx1, index.data(), index.size());
    std::size_t n = 0;
    for (std::size_t at = 0; at + 16 <= index.size(); at += 16) {
        const std::string_view id(reinterpret_cast<const char*>(index.data() + at), 4);
        if (id.substr(0, 2) == layout.video_prefix && (id.substr(2) == "dc" || id.substr(2) == "db")) ++n;
    }
    return n;
}

// --- The writer. ---

class OpenCvTakeWriter final : public DoaTakeWriter {
public:
    // The constructor does not fail when the video cannot be opened; the writer is then inactive
    // and error() gives the reason. A rate hint of zero or less becomes 30.
    explicit OpenCvTakeWriter(const DoaTakeWriterArgs& args)
        : args_(args), fps_hint_(args.fps_hint > 0.0 ? args.fps_hint : 30.0) {
        // An empty engine block is treated as none, which keeps the "doa_engine" key out of the
        // sidecar.
        if (args_.engine && args_.engine->empty()) args_.engine.reset();
        open_writer();
    }
    ~OpenCvTakeWriter() override { release_writer(); }

    std::string video_path() const override { return args_.video_path.string(); }
    std::string sidecar_path() const override { return args_.sidecar_path.string(); }
    const std::vector<double>& frame_times() const override { return frame_times_; }
    std::string error() const override { return error_; }
    bool active() const override { return writer_ && !closed_; }
    int dropped_frames() const override { return dropped_frames_; }
    double audio_t0() const override { return args_.audio_t0; }
    // The value is read when the sidecar is built, so a change reaches the written file only if it
    // comes before close().
    void set_audio_t0(double seconds) override { args_.audio_t0 = seconds; }

    std::int64_t bytes_written() const override {
        std::error_code error;
        const auto size = fs::file_size(args_.video_path, error);
        return error ? 0 : static_cast<std::int64_t>(size);
    }

    // n times bound n - 1 intervals: 61 frames whose times span 2 s give 60 / 2 = 30 fps. With
    // fewer than two frames or no positive span there is nothing to measure, and the opening rate
    // stands.
    double measured_fps() const override {
        if (frame_times_.size() < 2) return fps_hint_;
        const double span = frame_times_.back() - frame_times_.front();
        return span > 0.0 ? static_cast<double>(frame_times_.size() - 1) / span : fps_hint_;
    }

    // Times are stored as given and in call order. Calls on an inactive writer do nothing and do
    // not count as dropped frames.
    void write(const BgrFrame& frame, double t_monotonic) override {
        if (!active()) return;
        // The video has one fixed frame size. A dropped frame leaves no time behind either, so
        // later frames keep their own times; the message appears once, the count goes on.
        if (frame.size != args_.frame_size) {
            if (!logged_size_mismatch_) {
                logged_size_mismatch_ = true;
                foundation::write_err_line("[doa-take]", "dropping " + size_text(frame.size) +
                                                             " frames — this take was opened at " +
                                                             size_text(args_.frame_size));
            }
            ++dropped_frames_;
            return;
        }
        try {
            writer_->write(cv_bridge::frame_mat(frame));
            // The time is added only after the encoder call has returned, so a frame whose write
            // throws has no entry.
            frame_times_.push_back(t_monotonic);
        } catch (const std::exception& failure) {
            error_ = cv_bridge::describe(failure);
            foundation::write_err_line("[doa-take]", "frame write failed, stopping capture: " + error_);
            // Releasing makes active() false and ends the capture, but the times gathered so far
            // remain, and close() still writes a sidecar for them.
            release_writer();
        }
    }

    void close() override {
        if (closed_) return;
        // Set before the work, so a second close() neither restamps the video nor writes the
        // sidecar again.
        closed_ = true;
        // The restamp opens the file by path and needs its finished headers and index, so the
        // encoder must let go of it first.
        release_writer();
        if (frame_times_.empty()) {
            if (dropped_frames_ > 0)
                foundation::write_err_line("[doa-take]", "no take written — all " + std::to_string(dropped_frames_) +
                                                             " frames were the wrong size");
            std::error_code ignored;
            fs::remove(args_.video_path, ignored);
            return;
        }
        restamp_frame_rate();
        try {
            foundation::write_file_atomically(args_.sidecar_path, sidecar_text(sidecar_dict({}, {})));
        } catch (const std::exception& failure) {
            error_ = cv_bridge::describe(failure);
            foundation::write_err_line("[doa-take]", "sidecar write failed: " + error_);
        }
    }

    // Empty names stand for the take's own: the video's file name, and its stem with ".wav".
    // close() passes both empty.
    foundation::Object sidecar_dict(const std::string& video_name, const std::string& audio_name) const override {
        foundation::Object record;
        record.set("version", SIDECAR_VERSION);
        record.set("video", video_name.empty() ? args_.video_path.filename().string() : video_name);
        record.set("wav", audio_name.empty() ? args_.video_path.stem().string() + ".wav" : audio_name);
        record.set("sample_rate", args_.sample_rate);
        record.set("audio_t0", args_.audio_t0);
        record.set("frame_size", foundation::Value::Array{args_.frame_size.width, args_.frame_size.height});
        foundation::Value::Array times;
        times.reserve(frame_times_.size());
        // To the microsecond: the nearest double to the time written with six decimals.
        for (double t : frame_times_) times.emplace_back(std::stod(foundation::format_fixed(t, 6)));
        record.set("frame_times", foundation::Value(std::move(times)));
        record.set("kit", args_.kit);
        record.set("doa_group", args_.doa_group);
        record.set("doa_input_gain", args_.doa_input_gain);
        record.set("frame_convention", args_.frame_convention);
        if (args_.engine) record.set("doa_engine", *args_.engine);
        return record;
    }

private:
    static std::string size_text(FrameSize size) {
        return std::to_string(size.width) + "x" + std::to_string(size.height);
    }

    // writer_ is set only once the video is open, so active() can rely on the pointer alone.
    void open_writer() {
        try {
            cv_bridge::quiet();
            // A bare file name has an empty parent path, which cannot be created as a folder; "."
            // stands in for it.
            fs::create_directories(args_.video_path.parent_path().empty() ? fs::path(".")
                                                                          : args_.video_path.parent_path());
            auto writer = std::make_unique<cv::VideoWriter>(
                args_.video_path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps_hint_,
                cv::Size(args_.frame_size.width, args_.frame_size.height), true);
            if (!writer->isOpened()) {
                error_ = "couldn't open " + args_.video_path.filename().string() + " for writing";
                writer->release();
                return;
            }
            writer_ = std::move(writer);
        } catch (const std::exception& failure) {
            writer_.reset();
            error_ = cv_bridge::describe(failure);
            foundation::write_err_line("[doa-take]", "video writer unavailable: " + error_);
        }
    }

    void release_writer() {
        if (!writer_) return;
        // The member is emptied before the release, so the writer counts as released even if that
        // call throws. The destructor comes through here as well, and no exception may leave it.
        const std::unique_ptr<cv::VideoWriter> writer = std::move(writer_);
        try {
            writer->release();
        } catch (const std::exception&) {
            // The file is as complete as the encoder left it; the sidecar still places its frames.
        }
    }

    void restamp_frame_rate() {
        const double actual = measured_fps();
        // With a hint of 30, a measured 29 is 3.3 % off and stays, while 18 is 40 % off and is
        // stamped. The negated comparison also turns away a NaN.
        if (!(actual > 0.0) || std::abs(actual - fps_hint_) / fps_hint_ <= 0.05) return;
        try {
            if (_restamp_avi_frame_rate(args_.video_path, actual, frame_times_.size()))
                foundation::write_err_line("[doa-take]", "video re-stamped " + foundation::format_fixed(fps_hint_, 1) +
                                                             " -> " + foundation::format_fixed(actual, 2) +
                                                             " fps (as captured)");
        } catch (const std::exception& failure) {
            // A failed restamp is only logged and does not set error_; the sidecar is still
            // written.
            foundation::write_err_line("[doa-take]", "frame-rate restamp skipped: " + cv_bridge::describe(failure));
        }
    }

    DoaTakeWriterArgs args_;
    double fps_hint_;
    std::vector<double> frame_times_;
    std::string error_;
    int dropped_frames_ = 0;
    bool logged_size_mismatch_ = false;
    std::unique_ptr<cv::VideoWriter> writer_;
    bool closed_ = false;
};

}  // namespace

std::string sidecar_text(const foundation::Object& sidecar) {
    std::string text = foundation::json_document(foundation::Value(sidecar));
    // The sidecar text ends without a final line break.
    if (!text.empty() && text.back() == '\n') text.pop_back();
#ifdef _WIN32
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // Only layout breaks are affected, since JSON strings carry a line break in escaped form.
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    text = std::move(crlf);
#endif
    return text;
}

// The pointer is not null even when the video could not be opened; active() tells whether frames
// will be taken.
std::shared_ptr<DoaTakeWriter> open_take_writer(const DoaTakeWriterArgs& args) {
    return std::make_shared<OpenCvTakeWriter>(args);
}

// Returns true once the new rate is on file, false when the index and `n_frames` disagree, and
// throws for a rate that does not fit or a file that cannot be read or written. All checks come
// before the first write.
bool _restamp_avi_frame_rate(const fs::path& path, double fps, std::size_t n_frames) {
    const double us_per_frame = std::nearbyint(1e6 / fps);
    const double rate = std::nearbyint(fps * 1000.0);
    // Both numbers go into unsigned 32-bit fields, so their range is settled before the casts.
    // Written as negations, the tests refuse NaN too.
    if (!(fps > 0.0) || !(rate >= 1.0 && rate <= 4294967295.0) || us_per_frame > 4294967295.0)
        throw Error("a frame rate of " + foundation::format_g(fps) + " fps does not fit the AVI headers");
    const File file(std::fopen(path.string().c_str(), "r+b"), &std::fclose);
    if (!file) throw Error("couldn't open " + path.filename().string() + ": " + std::strerror(errno));
    const AviLayout layout = avi_layout(file.get());
    const std::size_t indexed = video_index_entries(file.get(), layout);
    if (indexed != n_frames) {
        foundation::write_err_line("[doa-take]", "restamp read " + std::to_string(indexed) + " frames but recorded " +
                                                     std::to_string(n_frames) + " timestamps — keeping the original");
        return false;
    }
    // The rate is stored twice: as microseconds per frame in the main header, and as rate over
    // scale in the stream header. For 18 fps that is 55556, and 18000 over 1000, which keeps three
    // decimals of the rate.
    write_u32_at(file.get(), layout.avih, static_cast<std::uint32_t>(us_per_frame));
    write_u32_at(file.get(), layout.video_strh + 20, 1000);
    write_u32_at(file.get(), layout.video_strh + 24, static_cast<std::uint32_t>(rate));
    // The file handle's deleter discards the result of closing, so a late write error has to be
    // caught by flushing here.
    if (std::fflush(file.get()) != 0)
        throw Error("couldn't write " + path.filename().string() + ": " + std::strerror(errno));
#ifndef _WIN32
    // Flushing hands the bytes to the system; this call waits until they have been passed on to
    // the storage device.
    if (::fsync(fileno(file.get())) != 0)
        throw Error("couldn't write " + path.filename().string() + ": " + std::strerror(errno));
#endif
    return true;
}

}  // namespace tarkel::doa
