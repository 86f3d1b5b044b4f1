#include "audio/flac_stream.h"

#include "audio/sound_file.h"
#include "audio/wave_layout.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace tarkel::audio {
namespace {

// An ID3v1 tag, as taggers append it: the file's last 128 bytes, beginning "TAG".
constexpr std::uint64_t ID3V1_BYTES = 128;

// The bytes an ID3v2 tag at a file's start takes, from its ten-byte header; none where there is
// no such header.
std::optional<std::uint64_t> id3v2_bytes(const std::array<std::uint8_t, 10>& head) {
    if (std::memcmp(head.data(), "ID3", 3) != 0 || head[3] == 0xFF || head[4] == 0xFF) return std::nullopt;
    std::uint64_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) {
        if (head[i] & 0x80) return std::nullopt;
        size = size << 7 | head[i];
    }
    const bool footer = (head[5] & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

bool is_flac_mark(int fd, std::uint64_t offset) {
    std::array<std::uint8_t, 4> mark{};
    const std::optional<std::size_t> got = read_at(fd, offset, mark.data(), mark.size());
    return got == mark.size() && std::memcmp(mark.data(), "fLaC", 4) == 0;
}

}  // namespace

bool holds_flac(int fd, std::uint64_t file_size) {
    std::array<std::uint8_t, 10> head{};
    const std::optional<std::size_t> got = read_at(fd, 0, head.data(), head.size());
    if (!got || *got < 4) return false;
    if (std::memcmp(head.data(), "fLaC", 4) == 0) return true;
    const std::optional<std::uint64_t> tag = *got == head.size() ? id3v2_bytes(head) : std::nullopt;
    return tag && *tag < file_size && is_flac_mark(fd, *tag);
}

struct FlacStream::Decoder {
    Decoder(int descriptor, std::uint64_t bytes) : fd(descriptor), size(bytes) {}
    ~Decoder() {
        if (flac) FLAC__stream_decoder_delete(flac);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    int fd;
    std::uint64_t size;
    std::uint64_t offset = 0;  // the next byte the decoder asks for
    int read_error = 0;        // errno of a read that failed
    FLAC__StreamDecoder* flac = nullptr;
    std::optional<FLAC__StreamMetadata_StreamInfo> info;
    bool in_frames = false;            // past the metadata, where a stream error ends the frames
    bool stopped = false;              // a stream error came: no frame after it is taken
    bool ended = false;                // the frames have ended
    std::uint64_t frames_end = 0;      // the byte after the last whole frame taken
    std::vector<FLAC__int32> pending;  // the last frame's samples, interleaved
    std::size_t pending_at = 0;        // of them, the next to hand out
    unsigned pending_bits = 16;        // their bits per sample
};

namespace {

FlacStream::Decoder& of(void* client) { return *static_cast<FlacStream::Decoder*>(client); }

FLAC__StreamDecoderReadStatus read_bytes(const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* bytes,
                                         void* client) {
    FlacStream::Decoder& d = of(client);
    // Once a stream error has ended the frames, nothing after it is read: the decoder would look
    // through the rest of the file, however long, for a frame to resume at.
    if (d.offset >= d.size || d.stopped) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(*bytes, d.size - d.offset));
    const std::optional<std::size_t> got = read_at(d.fd, d.offset, buffer, wanted);
    if (!got) {
        d.read_error = errno;
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = *got;
    d.offset += *got;
    // A file cut since it was opened ends where it now ends.
    if (*got == 0) d.size = d.offset;
    return *got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seek_bytes(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client) {
    of(client).offset = offset;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus tell_bytes(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
    *offset = of(client).offset;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus length_bytes(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client) {
    *length = of(client).size;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool at_end(const FLAC__StreamDecoder*, void* client) { return of(client).offset >= of(client).size; }

FLAC__StreamDecoderWriteStatus take_frame(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* client) {
    FlacStream::Decoder& d = of(client);
    // After an error, or in a frame of another channel count, the stream is no longer the one its
    // STREAMINFO describes: its frames ended before.
    if (d.stopped || !d.info || frame->header.channels != d.info->channels || frame->header.bits_per_sample == 0 ||
        frame->header.bits_per_sample > 32) {
        d.stopped = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const std::size_t channels = frame->header.channels;
    const std::size_t frames = frame->header.blocksize;
    d.pending.resize(frames * channels);
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i) d.pending[i * channels + c] = buffer[c][i];
    d.pending_at = 0;
    d.pending_bits = frame->header.bits_per_sample;
    FLAC__uint64 end = 0;
    if (FLAC__stream_decoder_get_decode_position(decoder, &end)) d.frames_end = end;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void take_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
    FlacStream::Decoder& d = of(client);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO && !d.info) d.info = metadata->data.stream_info;
}

void take_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    FlacStream::Decoder& d = of(client);
    if (d.in_frames) d.stopped = true;
}

// Reads the metadata from the stream's start up to its first frame.
void read_metadata(FlacStream::Decoder& d) {
    const FLAC__bool read = FLAC__stream_decoder_process_until_end_of_metadata(d.flac);
    if (d.read_error != 0) throw SoundFileError(std::system_category().message(d.read_error));
    if (FLAC__stream_decoder_get_state(d.flac) == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR)
        throw SoundFileError("not enough memory to decode its FLAC stream");
    const FLAC__StreamMetadata_StreamInfo* info = d.info ? &*d.info : nullptr;
    if (!read || !info || info->channels == 0 || info->sample_rate == 0 || info->bits_per_sample == 0)
        throw SoundFileError("its FLAC stream has no STREAMINFO block that can be read");
    d.in_frames = true;
    FLAC__uint64 end = 0;
    d.frames_end = FLAC__stream_decoder_get_decode_position(d.flac, &end) ? end : d.offset;
}

}  // namespace

FlacStream::FlacStream(int fd, std::uint64_t file_size) : decoder_(std::make_unique<Decoder>(fd, file_size)) {
    Decoder& d = *decoder_;
    d.flac = FLAC__stream_decoder_new();
    if (!d.flac) throw SoundFileError("not enough memory to decode its FLAC stream");
    if (FLAC__stream_decoder_init_stream(d.flac, read_bytes, seek_bytes, tell_bytes, length_bytes, at_end, take_frame,
                                         take_metadata, take_error, &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        throw SoundFileError("the FLAC decoder cannot be started");
    read_metadata(d);
}

FlacStream::~FlacStream() = default;

int FlacStream::channels() const noexcept { return static_cast<int>(decoder_->info->channels); }
int FlacStream::sample_rate() const noexcept { return static_cast<int>(decoder_->info->sample_rate); }
int FlacStream::bits_per_sample() const noexcept { return static_cast<int>(decoder_->info->bits_per_sample); }

std::optional<std::int64_t> FlacStream::stated_frames() const noexcept {
    const FLAC__uint64 total = decoder_->info->total_samples;
    if (total == 0) return std::nullopt;
    return static_cast<std::int64_t>(total);
}

std::uint64_t FlacStream::bytes_read() const noexcept { return decoder_->offset; }

std::int64_t FlacStream::read(float* into, std::int64_t frames) { return read_frames(into, frames); }
std::int64_t FlacStream::read(double* into, std::int64_t frames) { return read_frames(into, frames); }

template <class Sample>
std::int64_t FlacStream::read_frames(Sample* into, std::int64_t frames) {
    Decoder& d = *decoder_;
    const auto channels = static_cast<std::size_t>(d.info->channels);
    std::int64_t done = 0;
    while (done < frames) {
        if (d.pending_at == d.pending.size() && !next_frame()) break;
        const std::size_t take = std::min<std::size_t>((d.pending.size() - d.pending_at) / channels,
                                                       static_cast<std::size_t>(frames - done));
        // The sound-file library's scaling: the sample times 2^-(bits - 1), in the sample's own type.
        const auto scale = static_cast<Sample>(1.0 / static_cast<double>(std::uint64_t{1} << (d.pending_bits - 1)));
        Sample* to = into + static_cast<std::size_t>(done) * channels;
        const FLAC__int32* from = d.pending.data() + d.pending_at;
        for (std::size_t i = 0; i < take * channels; ++i) to[i] = static_cast<Sample>(from[i]) * scale;
        d.pending_at += take * channels;
        done += static_cast<std::int64_t>(take);
    }
    return done;
}

bool FlacStream::next_frame() {
    Decoder& d = *decoder_;
    if (d.ended) return false;
    d.pending.clear();
    d.pending_at = 0;
    while (d.pending.empty() && !d.stopped) {
        const std::uint64_t before = d.offset;
        const FLAC__bool decoded = FLAC__stream_decoder_process_single(d.flac);
        if (d.read_error != 0) throw SoundFileError(std::system_category().message(d.read_error));
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d.flac);
        if (state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR)
            throw SoundFileError("not enough memory to decode its FLAC stream");
        if (!d.pending.empty()) break;
        // The decoder has taken in the rest of the file, or gives nothing for bytes it took.
        if (!decoded || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED ||
            d.offset == before)
            break;
    }
    if (!d.pending.empty()) return true;
    d.ended = true;
    find_ending();
    return false;
}

void FlacStream::find_ending() {
    const Decoder& d = *decoder_;
    if (d.frames_end >= d.size) return;
    const std::uint64_t rest = d.size - d.frames_end;
    std::array<std::uint8_t, 3> start{};
    (void)read_at(d.fd, d.frames_end, start.data(), static_cast<std::size_t>(std::min<std::uint64_t>(rest, 3)));
    if (rest == ID3V1_BYTES && std::memcmp(start.data(), "TAG", 3) == 0) return;
    // A frame begins with its sync code; a frame cut short is shorter than any whole one can be:
    // STREAMINFO's largest, or one of verbatim samples with a bit to spare per sample.
    const FLAC__StreamMetadata_StreamInfo& info = *d.info;
    const std::uint64_t block = info.max_blocksize != 0 ? info.max_blocksize : 65535;
    const std::uint64_t largest = info.max_framesize != 0
                                      ? info.max_framesize
                                      : 18 + info.channels * (2 + (block * (info.bits_per_sample + 1) + 7) / 8);
    const bool sync = rest >= 2 && start[0] == 0xFF && (start[1] & 0xFE) == 0xF8;
    ending_ = Ending{rest, sync && rest < largest};
}

void FlacStream::rewind() {
    Decoder& d = *decoder_;
    if (!FLAC__stream_decoder_reset(d.flac)) throw SoundFileError("the FLAC decoder cannot start again");
    d.offset = 0;
    d.in_frames = false;
    d.stopped = false;
    d.ended = false;
    d.pending.clear();
    d.pending_at = 0;
    ending_.reset();
    read_metadata(d);
}

}  // namespace tarkel::audio
