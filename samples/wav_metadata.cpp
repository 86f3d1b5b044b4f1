#include "samples/wav_metadata.h"

#include "foundation/descriptor.h"
#include "foundation/file_io.h"
#include "foundation/text.h"
#include "foundation/xml_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace tarkel::samples {
namespace {

constexpr ChunkId IXML_ID{'i', 'X', 'M', 'L'};
constexpr std::size_t RIFF_HEADER_SIZE = 12;
constexpr std::size_t CHUNK_HEADER_SIZE = 8;

// A WAV's format chunk counts channels in 16 bits; a larger position names no channel, and
// refusing it keeps a one-line document from asking for billions of slots.
constexpr std::int64_t MAX_CHANNEL_POSITION = 65535;

std::uint32_t little_endian_u32(std::span<const char> bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

// The texts one TRACK element gives: each from the first direct child of that name, none when the
// element has no such child.
struct TrackFields {
    std::optional<std::string> name;
    std::optional<std::string> interleave_index;
    std::optional<std::string> channel_index;
};

using TrackField = std::optional<std::string> TrackFields::*;

TrackField track_field_named(std::string_view element) {
    if (element == "NAME") return &TrackFields::name;
    if (element == "INTERLEAVE_INDEX") return &TrackFields::interleave_index;
    if (element == "CHANNEL_INDEX") return &TrackFields::channel_index;
    return nullptr;
}

// Collects the TRACK elements of one document from the reader's events. An element's text is its
// character data before its first child element (comments between the pieces do not split it);
// only the texts of a TRACK's own NAME and index children are kept.
class TrackCollector {
public:
    std::vector<TrackFields> tracks;  // in document order: a TRACK before the TRACKs inside it

    void start(std::string_view element) {
        Open opened;
        if (!open_.empty()) {
            Open& parent = open_.back();
            parent.had_child = true;
            if (parent.track) {
                const TrackField field = track_field_named(element);
                if (field && !(tracks[*parent.track].*field)) {
                    (tracks[*parent.track].*field).emplace();
                    opened.text_of = std::pair{*parent.track, field};
                }
            }
        }
        if (element == "TRACK") {
            opened.track = tracks.size();
            tracks.emplace_back();
        }
        open_.push_back(opened);
    }

    void end() { open_.pop_back(); }

    void text(std::string_view data) {
        if (open_.empty()) return;
        const Open& current = open_.back();
        if (current.text_of && !current.had_child) {
            const auto& [track, field] = *current.text_of;
            *(tracks[track].*field) += data;
        }
    }

private:
    struct Open {
        std::optional<std::size_t> track;                           // set when this element is a TRACK
        std::optional<std::pair<std::size_t, TrackField>> text_of;  // the track field its text fills
        bool had_child = false;
    };
    std::vector<Open> open_;
};

// Collects the tracks from the reader's events. Only elements in no namespace count: a
// namespaced TRACK is another element.
class TrackReader final : public foundation::XmlHandler {
public:
    TrackCollector collector;

    void start_element(const foundation::XmlName& name, std::span<const foundation::XmlAttribute>) override {
        collector.start(name.uri.empty() ? name.local : std::string_view());
    }
    void end_element() override { collector.end(); }
    void text(std::string_view data) override { collector.text(data); }
};

// The TRACK elements of a UTF-8 document, or none when it is not well-formed XML. An entity the
// document does not define (an external one) stands for nothing.
std::optional<std::vector<TrackFields>> parse_tracks(std::string_view utf8) {
    TrackReader reader;
    try {
        foundation::read_xml(utf8, reader, {.encoding = "UTF-8", .unread_entities = foundation::UnreadEntities::skip});
    } catch (const foundation::XmlError&) {
        return std::nullopt;
    }
    return std::move(reader.collector.tracks);
}

// An index's position: a decimal integer of ASCII digits with an optional sign, Unicode white
// space around it. Magnitudes past the bound are held at the bound plus one, so the caller can
// refuse them without the number ever overflowing.
std::optional<std::int64_t> parse_position(std::string_view text) {
    std::string_view digits = foundation::strip_unicode(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = std::min(value * 10 + (c - '0'), MAX_CHANNEL_POSITION + 1);
    }
    return negative ? -value : value;
}

bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

std::optional<std::vector<std::string>> names_of_tracks(const std::vector<TrackFields>& tracks) {
    std::vector<std::pair<std::int64_t, std::string_view>> named;
    for (const TrackFields& track : tracks) {
        const std::string_view name = track.name ? foundation::strip_unicode(*track.name) : std::string_view();
        // A white-space index is chosen here and fails below: the channel index is not consulted then.
        const std::optional<std::string>& index_text =
            has_text(track.interleave_index) ? track.interleave_index : track.channel_index;
        if (!has_text(index_text)) continue;
        const std::optional<std::int64_t> position = parse_position(*index_text);
        if (!position || name.empty()) continue;
        named.emplace_back(*position, name);
    }
    if (named.empty()) return std::nullopt;
    const std::int64_t length = std::ranges::max(named, {}, &std::pair<std::int64_t, std::string_view>::first).first;
    if (length < 1 || length > MAX_CHANNEL_POSITION) return std::nullopt;
    std::vector<std::string> names(static_cast<std::size_t>(length));
    // A track at position 0 or below names no slot and leaves the others' as they are.
    for (const auto& [position, name] : named)
        if (position >= 1) names[static_cast<std::size_t>(position - 1)] = name;
    return names;
}

std::optional<std::vector<std::string>> names_in_document(std::string_view ixml) {
    while (!ixml.empty() && ixml.back() == '\0') ixml.remove_suffix(1);
    const auto tracks = parse_tracks(foundation::utf8_replace(ixml));
    if (!tracks) return std::nullopt;
    return names_of_tracks(*tracks);
}

// Where the first iXML chunk's payload lies, cut at the end of the data; none without one or for
// data that is not RIFF/WAVE. Chunks after the first iXML chunk are never looked at.
struct Extent {
    std::uint64_t start;
    std::uint64_t size;
};

std::optional<Extent> first_ixml_payload(ChunkWalk walk, std::uint64_t length) {
    try {
        while (const auto chunk = walk.next()) {
            if (chunk->chunk_id != IXML_ID) continue;
            // A delivered chunk's header lies inside the data, so its payload starts there too.
            return Extent{chunk->payload_start, std::min(chunk->payload_size, length - chunk->payload_start)};
        }
    } catch (const WavMetadataError&) {
    }
    return std::nullopt;
}

// A recording read for its chunk headers: a block at a time, so that the headers of chunks lying
// close together (a million empty ones after the audio) come from memory, one read a block, and
// only a jump past a long payload costs a read of its own. Opened without waiting, a regular file
// only.
class BlockReader {
public:
    static constexpr std::size_t BLOCK_BYTES = std::size_t{64} << 10;

    // None for a file that cannot be opened or is no regular file.
    static std::optional<BlockReader> open(const std::filesystem::path& path) {
        foundation::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0) return std::nullopt;
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        return BlockReader(std::move(fd), static_cast<std::uint64_t>(info.st_size));
    }

    [[nodiscard]] std::uint64_t length() const noexcept { return length_; }

    // Fills `into` with the bytes at `offset`, inside the file's length; throws
    // std::system_error when the file cannot be read or has shrunk.
    void read_at(std::uint64_t offset, std::span<char> into) const {
        if (into.size() > BLOCK_BYTES) {
            read_exactly(offset, into);
            return;
        }
        if (offset < block_start_ || offset - block_start_ + into.size() > block_.size()) {
            block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK_BYTES, length_ - offset)));
            read_exactly(offset, block_);
            block_start_ = offset;
        }
        std::copy_n(block_.data() + (offset - block_start_), into.size(), into.data());
    }

private:
    BlockReader(foundation::Descriptor fd, std::uint64_t length) : fd_(std::move(fd)), length_(length) {}

    void read_exactly(std::uint64_t offset, std::span<char> into) const {
        for (std::size_t done = 0; done < into.size();) {
            const ssize_t got =
                ::pread(fd_.get(), into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) throw std::system_error(got < 0 ? errno : EIO, std::generic_category());
            done += static_cast<std::size_t>(got);
        }
    }

    foundation::Descriptor fd_;
    std::uint64_t length_;
    mutable std::vector<char> block_;
    mutable std::uint64_t block_start_ = 0;
};

// ---- writing ----

constexpr std::uint64_t RIFF_SIZE_LIMIT = 0xFFFFFFFFu;
constexpr std::size_t COPY_PIECE_BYTES = std::size_t{1} << 20;

std::string u32le(std::uint64_t value) {
    std::string bytes(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::string escaped(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '<') {
            out += "&lt;";
        } else {
            out += c;
        }
    }
    return out;
}

std::string track_list_document(std::span<const std::string> names) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n<IXML_VERSION>1.61</IXML_VERSION>\n<TRACK_LIST>\n"
        "<TRACK_COUNT>" +
        std::to_string(names.size()) + "</TRACK_COUNT>\n";
    for (std::size_t k = 1; k <= names.size(); ++k) {
        const std::string position = std::to_string(k);
        text += "<TRACK>\n<CHANNEL_INDEX>" + position + "</CHANNEL_INDEX>\n<INTERLEAVE_INDEX>" + position +
                "</INTERLEAVE_INDEX>\n<NAME>" + escaped(names[k - 1]) + "</NAME>\n</TRACK>\n";
    }
    return text + "</TRACK_LIST>\n</BWFXML>";
}

[[noreturn]] void throw_errno(const char* what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& path)
        : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_.get() < 0) throw_errno("cannot read", path);
        struct stat info {};
        if (::fstat(fd_.get(), &info) != 0) throw_errno("cannot read", path);
        if (S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            throw_errno("cannot read", path);
        }
        length_ = static_cast<std::uint64_t>(info.st_size);
    }

    [[nodiscard]] std::uint64_t length() const noexcept { return length_; }
    void read_at(std::uint64_t offset, std::span<char> into) const {
        std::size_t done = 0;
        while (done < into.size()) {
            const ssize_t got =
                ::pread(fd_.get(), into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw_errno("cannot read", path_);
            if (got == 0) {
                errno = EIO;  // the file shrank under us
                throw_errno("cannot read", path_);
            }
            done += static_cast<std::size_t>(got);
        }
    }

private:
    std::filesystem::path path_;
    foundation::Descriptor fd_;  // closed on every path, a throwing constructor's too
    std::uint64_t length_ = 0;
};

// A kept chunk: where its bytes lie in the old file, and whether its missing pad byte is added.
struct KeptChunk {
    std::uint64_t offset;
    std::uint64_t length;
    bool add_pad;
};

}  // namespace

void write_channel_names(const std::filesystem::path& path, const std::vector<std::string>& names) {
    for (std::size_t k = 0; k < names.size(); ++k)
        if (!foundation::is_valid_utf8(names[k]))
            throw WavMetadataError("channel name " + std::to_string(k + 1) + " is not valid UTF-8");
    const std::string payload = track_list_document(names);
    // The rename replaces the link's target, not the link.
    const std::filesystem::path target = std::filesystem::canonical(path);
    const ReadOnlyFile old(target);
    const std::uint64_t length = old.length();

    std::vector<KeptChunk> kept;
    std::uint64_t body = 0;
    ChunkWalk walk(length, [&](std::uint64_t offset, std::span<char> into) { old.read_at(offset, into); });
    while (const auto chunk = walk.next()) {
        const std::uint64_t payload_end = chunk->payload_start + chunk->payload_size;
        if (chunk->chunk_id == IXML_ID) continue;
        if (payload_end > length)
            throw WavMetadataError("the last chunk of " + path.string() + " runs past the end of the file");
        const bool odd = chunk->payload_size & 1;
        const bool add_pad = odd && payload_end == length;
        const std::uint64_t end = payload_end + (odd && !add_pad ? 1 : 0);
        kept.push_back(
            {chunk->payload_start - CHUNK_HEADER_SIZE, end - (chunk->payload_start - CHUNK_HEADER_SIZE), add_pad});
        body += kept.back().length + (add_pad ? 1 : 0);
    }
    body += CHUNK_HEADER_SIZE + payload.size() + (payload.size() & 1);
    if (payload.size() > RIFF_SIZE_LIMIT || 4 + body > RIFF_SIZE_LIMIT)
        throw WavMetadataError(path.string() + " would exceed the 4 GiB limit of a RIFF file");

    foundation::TemporarySibling file(target);
    file.keep_target_mode();
    file.write("RIFF" + u32le(4 + body) + "WAVE");
    std::string piece;
    for (const KeptChunk& chunk : kept) {
        for (std::uint64_t done = 0; done < chunk.length;) {
            piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(COPY_PIECE_BYTES, chunk.length - done)));
            old.read_at(chunk.offset + done, piece);
            file.write(piece);
            done += piece.size();
        }
        if (chunk.add_pad) file.write(std::string_view("\0", 1));
    }
    std::string ixml = "iXML" + u32le(payload.size()) + payload;
    if (payload.size() & 1) ixml += '\0';
    file.write(ixml);
    file.commit();
}

ChunkWalk::ChunkWalk(std::uint64_t length, ReadAt read_at) : length_(length), read_at_(std::move(read_at)) {}

std::optional<RiffChunk> ChunkWalk::next() {
    if (ended_) return std::nullopt;
    // Stays set when the header test or a read throws.
    ended_ = true;
    if (!position_) {
        std::array<char, RIFF_HEADER_SIZE> header{};
        if (length_ < header.size()) throw WavMetadataError("not a RIFF/WAVE file");
        read_at_(0, header);
        const std::string_view bytes(header.data(), header.size());
        if (bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
            throw WavMetadataError("not a RIFF/WAVE file");
        position_ = RIFF_HEADER_SIZE;
    }
    // After a size that leads past the end the position lies beyond the length; 64 bits hold any
    // position a 32-bit size can reach, so nothing wraps.
    const std::uint64_t position = *position_;
    if (position > length_ || length_ - position < CHUNK_HEADER_SIZE) return std::nullopt;
    std::array<char, CHUNK_HEADER_SIZE> header{};
    read_at_(position, header);
    RiffChunk chunk{};
    std::copy_n(header.begin(), chunk.chunk_id.size(), chunk.chunk_id.begin());
    chunk.payload_start = position + CHUNK_HEADER_SIZE;
    chunk.payload_size = little_endian_u32(std::span(header).subspan(4));
    position_ = chunk.payload_start + chunk.payload_size + (chunk.payload_size & 1);
    ended_ = false;
    return chunk;
}

ChunkWalk _iter_chunks(std::string_view data) {
    return ChunkWalk(data.size(), [data](std::uint64_t offset, std::span<char> into) {
        std::copy_n(data.data() + offset, into.size(), into.begin());
    });
}

std::optional<std::vector<std::string>> channel_names_in(std::string_view data) noexcept {
    try {
        const auto payload = first_ixml_payload(_iter_chunks(data), data.size());
        if (!payload || payload->size > IXML_MAX_BYTES) return std::nullopt;
        return names_in_document(data.substr(payload->start, payload->size));
    } catch (const std::exception&) {
        // Memory running out while the document is decoded or parsed.
        return std::nullopt;
    }
}

std::optional<std::vector<std::string>> read_channel_names(const std::filesystem::path& path,
                                                           std::string* refused) noexcept {
    // The file is read where the walk asks, not whole: a recording may be gigabytes of audio in
    // front of a chunk of a few hundred bytes.
    try {
        const std::optional<BlockReader> file = BlockReader::open(path);
        if (!file) return std::nullopt;
        const std::uint64_t length = file->length();
        const auto payload = first_ixml_payload(
            ChunkWalk(length, [&file](std::uint64_t offset, std::span<char> into) { file->read_at(offset, into); }),
            length);
        if (!payload) return std::nullopt;
        if (payload->size > IXML_MAX_BYTES) {
            if (refused) *refused = "its iXML chunk is " + foundation::larger_than(IXML_MAX_BYTES);
            return std::nullopt;
        }
        std::string ixml(static_cast<std::size_t>(payload->size), '\0');
        file->read_at(payload->start, ixml);
        return names_in_document(ixml);
    } catch (const std::exception&) {
        // The file cannot be read, or memory ran out.
        return std::nullopt;
    }
}

void fuzz_channel_names(std::span<const std::uint8_t> data) {
    const auto names = channel_names_in(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!names) return;
    if (names->empty() || names->size() > static_cast<std::size_t>(MAX_CHANNEL_POSITION))
        throw InternalError("channel names: a list of " + std::to_string(names->size()) + " slots");
    if (std::ranges::all_of(*names, [](const std::string& name) { return name.empty(); }))
        throw InternalError("channel names: a list without a name");
    for (const std::string& name : *names) {
        if (!foundation::is_valid_utf8(name))
            throw InternalError("channel names: " + foundation::quoted(name) + " is not UTF-8");
        if (foundation::strip_unicode(name) != name)
            throw InternalError("channel names: " + foundation::quoted(name) + " keeps white space at an end");
    }
}

}  // namespace tarkel::samples
