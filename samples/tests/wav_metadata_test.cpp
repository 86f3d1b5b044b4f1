/*
 * Builds RIFF/WAVE files as byte strings and checks what a chunk walk and an iXML track-name
 * reader make of them. The builders nest: u32le and chunk feed riff, track feeds document, and
 * wav_with_ixml puts a document between a format chunk and audio. The walk is tested first on its
 * own, either drained by walk_all or driven through a read callback that records or throws. The
 * fixture's names_of then sends the same bytes through a temporary file and through memory and
 * demands one answer. Tables of rows state the reader's rules, and the closing tests feed it a
 * valid file, seeded random damage to that file and empty input.
 */
#include "samples/wav_metadata.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::samples {
namespace {

using namespace std::string_literals;
using Names = std::optional<std::vector<std::string>>;
using tarkel::testing::message_of;
using tarkel::testing::TempDir;

// Shifts the value out byte by byte, lowest first, so the result is little-endian whatever the
// host's own order: 1000 (0x3E8) gives E8 03 00 00.
std::string u32le(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Reads four characters without checking the length, so the text must hold at least four. An id
// with a NUL inside has to come from an s literal, as in "ix\0L"s, because a plain literal would
// end at the NUL.
ChunkId id(std::string_view text) { return {text[0], text[1], text[2], text[3]}; }

// A chunk as a well-behaved writer stores it: header, payload, and a pad byte after an odd size.
std::string chunk(std::string_view chunk_id, std::string_view payload) {
    // The stated size is that of the payload alone and leaves out both the header and the pad. A
    // payload of 5 bytes therefore states 5 but takes 8 + 5 + 1 = 14 bytes in the file.
    std::string bytes =
        std::string(chunk_id) + u32le(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
    if (payload.size() % 2 == 1) bytes += '\0';
    return bytes;
}

// A chunk header stating `size`, followed by whatever bytes are given (no pad added).
std::string chunk_stating(std::string_view chunk_id, std::uint32_t size, std::string_view bytes = {}) {
    // Nothing ties the stated size to the bytes that follow, which is how rows get a header that
    // promises 1000 bytes and delivers ten.
    return std::string(chunk_id) + u32le(size) + std::string(bytes);
}

// `count` chunks of no payload, back to back: what a writer that pads with empty chunks leaves.
std::string empty_chunks(std::size_t count) {
    std::string bytes;
    // An empty chunk is just its 8-byte header, so a million of them come to 8,000,000 bytes,
    // reserved once here.
    bytes.reserve(count * 8);
    for (std::size_t i = 0; i < count; ++i) bytes += chunk("junk", "");
    return bytes;
}

// The RIFF size counts the form type and the body but not the first 8 bytes, so an empty body
// states 4. The body begins at offset 12, which puts the first chunk's payload at offset 20
// throughout the tests.
std::string riff(std::string_view body) {
    return "RIFF" + u32le(static_cast<std::uint32_t>(4 + body.size())) + "WAVE" + std::string(body);
}

// The s suffix matters: converted from a plain literal, the payload would stop at its first zero
// byte. With 16 payload bytes the chunk takes 24, so whatever follows it at the start of a file
// has its header at 36 and its payload at 44.
const std::string FMT = chunk("fmt ", "\x01\x00\x02\x00\x80\xbb\x00\x00\x00\xee\x02\x00\x04\x00\x10\x00"s);
const std::string AUDIO = chunk("data", std::string(64, '\x11'));

// The iXML chunk comes before the audio here; rows that need another order or a false size call
// riff themselves.
std::string wav_with_ixml(std::string_view document) { return riff(FMT + chunk("iXML", document) + AUDIO); }

// Drains the walk until it returns nullopt. An exception from next passes straight through, so
// this suits only data the walk accepts as RIFF/WAVE.
std::vector<RiffChunk> walk_all(std::string_view data) {
    std::vector<RiffChunk> chunks;
    auto walk = _iter_chunks(data);
    while (const auto found = walk.next()) chunks.push_back(*found);
    return chunks;
}

// The names of a file with these bytes, read from disk and from memory; the two must agree.
class ReaderTest : public ::testing::Test {
protected:
    // Returns the answer of the file reader after comparing it with that of the memory reader, so
    // a row checked through here covers both. The same file name is reused on each call, and the
    // earlier file is gone by then.
    Names names_of(const std::string& bytes) {
        // Removed first: rewriting a file in place makes some file systems flush it on close.
        std::filesystem::remove(dir_ / "take.wav");
        const auto path = dir_.write("take.wav", bytes);
        const Names from_file = read_channel_names(path);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one. After a mismatch the caller still gets the file's
        // answer.
        EXPECT_EQ(from_file, channel_names_in(bytes)) << "the file and its bytes give different answers";
        return from_file;
    }
    // The test framework builds a new fixture for each test, so each test gets its own directory
    // object, while the rows within one test share it.
    TempDir dir_;
};

// ---- the walk over the top-level chunks ----

TEST(ChunkWalk, RefusesWhatIsNotRiffWaveAtTheFirstRequest) {
    const std::string riff_size = u32le(100);
    // Apart from the first two, the rows are exactly 12 bytes long, a full file header, so they
    // are refused for what they contain and not for being short.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"empty", ""},
        {"11 bytes", std::string("RIFF") + riff_size + "WAV"},
        {"lower-case form type", "RIFF" + riff_size + "wave"},
        {"big-endian RIFX", "RIFX" + riff_size + "WAVE"},
        {"RF64", "RF64" + riff_size + "WAVE"},
        {"another form type", "RIFF" + riff_size + "AVI "},
        {"FLAC", "fLaC\0\0\0\x22\x12\x00\x12\x00"s},
    };
    for (const auto& [name, data] : rows) {
        // Adds the row's name to the message of a failure inside this scope; without it a failed
        // row in a table could not be told from the others.
        SCOPED_TRACE(name);
        auto walk = _iter_chunks(data);  // creating it reads nothing and cannot fail
        EXPECT_EQ(message_of<WavMetadataError>([&] { (void)walk.next(); }), "not a RIFF/WAVE file");
        // The refusal is thrown once. After it the walk counts as finished, and a further request
        // gives nullopt instead of the same error again.
        EXPECT_EQ(walk.next(), std::nullopt);
    }
}

TEST(ChunkWalk, DeliversTheIdStartAndStatedSizeOfEachTopLevelChunk) {
    // The second value is where the payload starts, not the header: 12 bytes of file header plus 8
    // of chunk header make 20. Rows whose first chunk is this 16-byte one share the constant.
    const RiffChunk fmt{id("fmt "), 20, 16};
    struct Row {
        const char* name;
        std::string data;
        std::vector<RiffChunk> expected;
    };
    // Comes to 4 + 12 + 12 = 28 bytes, the last 12 including a pad after "rec". The chunk
    // following the LIST in its row therefore has its payload at 20 + 28 + 8 = 56, and the two
    // nested chunks must not show up in the walk.
    const std::string list_payload = "INFO" + chunk("INAM", "take") + chunk("ISFT", "rec");
    // The rows fix these rules: a chunk is delivered once its whole 8-byte header is present, so a
    // 7-byte tail ends the walk without an error; the size is passed on as stated even where the
    // file holds less, as with 1000 stated and 10 present; and the RIFF size sets no limit. In the
    // three-chunk row the payload of iXML starts at 20 + 16 + 8 = 44, and that of data at 44 + 5 +
    // 1 pad + 8 = 58.
    const std::vector<Row> rows = {
        {"header alone", "RIFF" + u32le(4) + "WAVE", {}},
        {"header and a 7-byte tail", "RIFF" + u32le(4) + "WAVE" + "fmt \x10\x00\x00"s, {}},
        {"the three-chunk layout",
         riff(chunk("fmt ", std::string(16, 'f')) + chunk("iXML", "<a/>!") + chunk("data", std::string(8, 'd'))),
         {fmt, {id("iXML"), 44, 5}, {id("data"), 58, 8}}},
        {"RIFF size 0, chunks past it delivered",
         "RIFF" + u32le(0) + "WAVE" + chunk("fmt ", std::string(16, 'f')) + chunk("JUNK", "xy"),
         {fmt, {id("JUNK"), 44, 2}}},
        {"RIFF size 4,294,967,295", "RIFF" + u32le(0xFFFFFFFF) + "WAVE" + chunk("fmt ", std::string(16, 'f')), {fmt}},
        {"last chunk cut short",
         riff(chunk("fmt ", std::string(16, 'f')) + chunk_stating("data", 1000, std::string(10, 'd'))),
         {fmt, {id("data"), 44, 1000}}},
        // Were the position 32 bits wide, 12 + 8 + 4,294,967,295 + 1 would wrap to 20 and find the JUNK header.
        {"a middle chunk stating 4,294,967,295 bytes",
         riff(chunk_stating("data", 0xFFFFFFFF) + chunk_stating("JUNK", 0) + chunk("fmt ", std::string(16, 'f'))),
         {{id("data"), 20, 0xFFFFFFFF}}},
        {"odd last payload without its pad",
         riff(chunk("fmt ", std::string(16, 'f')) + chunk_stating("iXML", 5, "<a/>!")),
         {fmt, {id("iXML"), 44, 5}}},
        {"a chunk of size 0",
         riff(chunk("JUNK", "") + chunk("fmt ", std::string(16, 'f'))),
         {{id("JUNK"), 20, 0}, {id("fmt "), 28, 16}}},
        {"a LIST chunk is one chunk",
         riff(chunk("LIST", list_payload) + AUDIO),
         {{id("LIST"), 20, list_payload.size()}, {id("data"), 20 + 8 + list_payload.size(), 64}}},
        {"two iXML chunks in file order",
         riff(chunk("iXML", "<a/>") + chunk("iXML", "<b/>")),
         {{id("iXML"), 20, 4}, {id("iXML"), 32, 4}}},
        {"ids taken raw",
         riff(chunk("ix\0L"s, "") + chunk("\xff\xfe  "s, "")),
         {{id("ix\0L"s), 20, 0}, {id("\xff\xfe  "), 28, 0}}},
    };
    // Checks the builders against a sum done by hand: 12 for the file header, then 24, 14 with the
    // pad, and 16. The index 2 means the three-chunk row, so a row inserted above it has to move
    // the index too.
    ASSERT_EQ(rows[2].data.size(), 66u) << rows[2].name;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(walk_all(row.data), row.expected);
    }
}

TEST(ChunkWalk, ReadsOnlyTheHeadersItDelivers) {
    const std::string data = riff(FMT + chunk("iXML", "<BWFXML/>") + AUDIO);
    // One entry for each read the walk asks for: the offset in the file and the number of bytes.
    std::vector<std::pair<std::uint64_t, std::size_t>> reads;
    // The walk gets the total size and a callback that must fill the whole span it is given. The
    // lambda captures by reference, so the data and the list have to outlive the walk.
    ChunkWalk walk(data.size(), [&](std::uint64_t offset, std::span<char> into) {
        reads.emplace_back(offset, into.size());
        std::copy_n(data.data() + offset, into.size(), into.begin());
    });
    // Construction alone asks for nothing; the file header is read only with the first request.
    EXPECT_TRUE(reads.empty());
    ASSERT_EQ(walk.next(), (RiffChunk{id("fmt "), 20, 16}));
    // Abandoned here: the later headers are never read, and no payload byte ever is.
    EXPECT_EQ(reads, (std::vector<std::pair<std::uint64_t, std::size_t>>{{0, 12}, {12, 8}}));
}

TEST(ChunkWalk, AFailedReadEndsTheWalk) {
    const std::string data = riff(FMT + AUDIO);
    int calls = 0;
    ChunkWalk walk(data.size(), [&](std::uint64_t offset, std::span<char> into) {
        // The first request uses up two reads, the 12-byte file header and the first chunk header,
        // so the third read is the header of the data chunk. Only that one call throws; a repeated
        // read would succeed.
        if (++calls == 3) throw std::runtime_error("read error");
        std::copy_n(data.data() + offset, into.size(), into.begin());
    });
    ASSERT_TRUE(walk.next());
    // The callback's own exception comes out of next with its message unchanged, not turned into
    // the "not a RIFF/WAVE file" refusal.
    EXPECT_EQ(message_of([&] { (void)walk.next(); }), "read error");
    // Since a fourth read would work, nullopt here shows that the walk ended itself and did not
    // try the header again.
    EXPECT_EQ(walk.next(), std::nullopt);
}

// ---- the reader ----

std::string document(std::string_view tracks) {
    // The tracks go in verbatim, so a row can pass in any markup, including broken markup. Nothing
    // follows the root's closing tag, which lets rows append their own trailing bytes.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n<IXML_VERSION>1.61</IXML_VERSION>\n<TRACK_LIST>\n" +
           std::string(tracks) + "</TRACK_LIST>\n</BWFXML>";
}

// Neither argument is escaped. Rows rely on this to place entities, CDATA, comments, child
// elements or odd white space inside an index or a name.
std::string track(std::string_view index, std::string_view name) {
    return "<TRACK><INTERLEAVE_INDEX>" + std::string(index) + "</INTERLEAVE_INDEX><NAME>" + std::string(name) +
           "</NAME></TRACK>\n";
}

TEST_F(ReaderTest, ReadsTheTracksOfTheDocument) {
    using V = std::vector<std::string>;
    // An expected nullopt means no names at all, which differs from a list with empty entries for
    // positions nobody named.
    struct Row {
        const char* name;
        std::string document;
        Names expected;
    };
    // A track at position p fills slot p - 1, and the list ends at the highest named position, so
    // tracks 1 and 3 give "A", "", "C". The position is the interleave index, or the channel index
    // if the former is absent or empty. One that holds only blanks is not empty: it blocks the
    // fallback and the track is passed over. A track without a usable index or name is skipped,
    // but a document that is not well formed loses all its names, good tracks included.
    const std::vector<Row> rows = {
        {"in position order", document(track("1", "Boom") + track("2", "Lav")), V{"Boom", "Lav"}},
        {"in any order", document(track("2", "Lav") + track("1", "Boom")), V{"Boom", "Lav"}},
        {"positions 1 and 3 only", document(track("1", "A") + track("3", "C")), V{"A", "", "C"}},
        {"the later of two tracks at one position", document(track("2", "old") + track("1", "A") + track("2", "new")),
         V{"A", "new"}},
        {"interleave index before channel index",
         document(
             "<TRACK><CHANNEL_INDEX>5</CHANNEL_INDEX><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX><NAME>B</NAME></TRACK>"),
         V{"", "B"}},
        {"an empty interleave index falls back",
         document("<TRACK><INTERLEAVE_INDEX/><CHANNEL_INDEX>3</CHANNEL_INDEX><NAME>C</NAME></TRACK>"), V{"", "", "C"}},
        {"channel index alone", document("<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>A</NAME></TRACK>"), V{"A"}},
        {"a white-space interleave index passes the track over",
         document(track("1", "A") + "<TRACK><INTERLEAVE_INDEX> </INTERLEAVE_INDEX><CHANNEL_INDEX>2</CHANNEL_INDEX>"
                                    "<NAME>B</NAME></TRACK>"),
         V{"A"}},
        {"only the first child of a name counts",
         document("<TRACK><INTERLEAVE_INDEX/><INTERLEAVE_INDEX>4</INTERLEAVE_INDEX><CHANNEL_INDEX>1</CHANNEL_INDEX>"
                  "<NAME>first</NAME><NAME>second</NAME></TRACK>"),
         V{"first"}},
        {"indexes with white space, signs and zeros",
         document(track(" 2\t", "B") + track("+1", "A") + track("003", "C")), V{"A", "B", "C"}},
        {"indexes that are no integers",
         document(track("1", "A") + track("3.0", "x") + track("two", "x") + track("0x3", "x") + track("+ 3", "x") +
                  track("3 4", "x")),
         V{"A"}},
        {"a track without an index", document(track("1", "A") + "<TRACK><NAME>B</NAME></TRACK>"), V{"A"}},
        {"names trimmed of Unicode white space, inner kept",
         document(track("1", "  Front \t Left\n ") + track("2", "\xe3\x80\x80Rear\xc2\xa0")),
         V{"Front \t Left", "Rear"}},
        {"white-space and empty names pass the track over",
         document(track("1", "A") + track("2", " \n ") + track("3", "") +
                  "<TRACK><INTERLEAVE_INDEX>4</INTERLEAVE_INDEX>"
                  "<NAME/></TRACK><TRACK><INTERLEAVE_INDEX>5"
                  "</INTERLEAVE_INDEX></TRACK>"),
         V{"A"}},
        {"a name's text ends at its first child element", document(track("1", "Kick<i>in</i> drum")), V{"Kick"}},
        {"comments do not split a name", document(track("1", "Kick<!-- in --> drum")), V{"Kick drum"}},
        {"references and CDATA resolved",
         document(track("1", "Snare &amp; Hat") + track("2", "Caf&#xE9;") + track("3", "<![CDATA[<in> & out]]>")),
         V{"Snare & Hat", "Caf\xc3\xa9", "<in> & out"}},
        {"a TRACK anywhere counts",
         "<BWFXML><TRACK_COUNT>1</TRACK_COUNT><X><Y>" + track("1", "deep") + "</Y></X></BWFXML>", V{"deep"}},
        {"a root element named TRACK", "<TRACK><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>root</NAME></TRACK>",
         V{"root"}},
        {"an inner TRACK comes later than the one around it",
         document("<TRACK><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>outer</NAME>" + track("1", "inner") +
                  track("2", "also inner") + "</TRACK>"),
         V{"inner", "also inner"}},
        {"names differing in case do not match",
         document("<Track><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>a</NAME></Track>"
                  "<TRACK><interleave_index>2</interleave_index><CHANNEL_INDEX>3</CHANNEL_INDEX><name>b</name>"
                  "<NAME>c</NAME></TRACK>"),
         V{"", "", "c"}},
        {"a default namespace", "<BWFXML xmlns=\"urn:x\"><TRACK_LIST>" + track("1", "A") + "</TRACK_LIST></BWFXML>",
         std::nullopt},
        {"a namespace prefix",
         "<BWFXML xmlns:n=\"urn:x\"><n:TRACK><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>A</NAME>"
         "</n:TRACK>" +
             track("2", "B") + "</BWFXML>",
         V{"", "B"}},
        {"namespaced children do not match",
         "<BWFXML xmlns:n=\"urn:x\"><TRACK><n:INTERLEAVE_INDEX>1</n:INTERLEAVE_INDEX><CHANNEL_INDEX>2</CHANNEL_INDEX>"
         "<n:NAME>x</n:NAME><NAME>B</NAME></TRACK></BWFXML>",
         V{"", "B"}},
        {"the count plays no part",
         "<BWFXML><TRACK_LIST><TRACK_COUNT>8</TRACK_COUNT>" + track("1", "A") + track("2", "B") +
             "</TRACK_LIST></BWFXML>",
         V{"A", "B"}},
        {"positions 0 and below beside others name no slot",
         document(track("1", "A") + track("0", "zero") + track("-1", "minus") + track("2", "B") +
                  track("-99999999999999999999999", "far")),
         V{"A", "B"}},
        {"positions all 0 or below", document(track("0", "A") + track("-2", "B")), std::nullopt},
        {"the highest position a WAV can have", document(track("65535", "last")),
         [] {
             // Position 65535 yields 65,534 empty names and then this one. The next row shows the
             // edge: 65536 makes the whole answer nullopt, even though track 1 is fine, whereas
             // positions of 0 and below merely drop their own track.
             V names(65535);
             names.back() = "last";
             return names;
         }()},
        {"a position past it", document(track("1", "A") + track("65536", "B")), std::nullopt},
        {"a position past any integer", document(track("1", "A") + track("99999999999999999999999", "B")),
         std::nullopt},
        {"no named track", document("<TRACK_COUNT>2</TRACK_COUNT>"), std::nullopt},
        // Parsed in pieces, and a name's text arrives in several.
        {"a document longer than a megabyte", document(track("2", std::string(1 << 20, 'x') + "!") + track("1", "A")),
         V{"A", std::string(1 << 20, 'x') + "!"}},
        {"invalid UTF-8 in a name", document(track("1", "Mic \xff\xfe 1") + track("2", "B")),
         V{"Mic \xef\xbf\xbd\xef\xbf\xbd 1", "B"}},
        {"the declared encoding is not applied",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><BWFXML>" + track("1", "Zo\xc3\xa9") + "</BWFXML>",
         V{"Zo\xc3\xa9"}},
        {"a byte-order mark and white space after the root",
         "\xef\xbb\xbf<?xml version='1.0'?>\n<BWFXML>" + track("1", "A") + "</BWFXML>\n\n   \t", V{"A"}},
        {"trailing NUL bytes", document(track("1", "A")) + std::string(1000, '\0'), V{"A"}},
        {"a NUL inside the document", document(track("1", "A")) + "\0 "s, std::nullopt},
        {"a control character in a name", document(track("1", "A\x01")), std::nullopt},
        {"an unclosed document", document(track("1", "A")).substr(0, 120), std::nullopt},
        {"an empty payload", "", std::nullopt},
        {"NUL bytes only", std::string(16, '\0'), std::nullopt},
        {"text that is no XML", "Boom, Lav", std::nullopt},
        {"internal entities expanded",
         "<!DOCTYPE BWFXML [<!ENTITY mic \"Boom\">]><BWFXML>" + track("1", "&mic; left") + "</BWFXML>", V{"Boom left"}},
        {"an undeclared entity", document(track("1", "&mic;")), std::nullopt},
        {"entities that expand out of all proportion",
         [] {
             std::string dtd = "<!DOCTYPE BWFXML [<!ENTITY l0 \"lollollollollollollollollollol\">";
             // Each level refers ten times to the one before it, so the single reference to l9
             // stands for 10 to the power 9 copies of l0's text, out of a very short document. The
             // reader has to give up on it, and expanding it in full would exhaust time or memory.
             for (int level = 1; level <= 9; ++level) {
                 dtd += "<!ENTITY l" + std::to_string(level) + " \"";
                 for (int i = 0; i < 10; ++i) dtd += "&l" + std::to_string(level - 1) + ";";
                 dtd += "\">";
             }
             return dtd + "]><BWFXML>" + track("1", "&l9;") + "</BWFXML>";
         }(),
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(names_of(wav_with_ixml(row.document)), row.expected);
    }
}

TEST_F(ReaderTest, NeverFetchesAnExternalEntity) {
    // The file exists and can be read, so a reader that did follow the reference would show
    // "Secret" in a name and fail the comparison.
    const auto secret = dir_.write("secret.txt", "Secret");
    const std::string url = "file://" + secret.string();
    const std::string entity = "<!DOCTYPE BWFXML [<!ENTITY ext SYSTEM \"" + url + "\">]><BWFXML>" +
                               track("1", "&ext;") + track("2", "B") + "</BWFXML>";
    // The reference contributes no text, which leaves track 1 without a name. It is passed over
    // like any unnamed track, and its slot stays empty only because track 2 is named; the document
    // as a whole is still accepted.
    EXPECT_EQ(names_of(wav_with_ixml(entity)), (std::vector<std::string>{"", "B"}));
    // Here the file is named as the external part of the DTD, and ext is declared nowhere in the
    // document. XML does not treat that as a well-formedness error when an external subset might
    // hold the declaration, so the reference is skipped and "A" remains, unlike the plain
    // undeclared entity in the table above, which costs all names.
    const std::string subset = "<!DOCTYPE BWFXML SYSTEM \"" + url + "\"><BWFXML>" + track("1", "&ext;A") + "</BWFXML>";
    EXPECT_EQ(names_of(wav_with_ixml(subset)), (std::vector<std::string>{"A"}));
}

TEST_F(ReaderTest, TakesTheFirstIxmlChunkAsFarAsTheFileHoldsIt) {
    using V = std::vector<std::string>;
    const std::string named = document(track("1", "A"));
    const std::string other = document(track("1", "other"));
    // Gives a payload of odd length that still parses, as a newline is allowed after the root. The
    // row that uses it writes "<" where the zero pad belongs; were the pad handed to the parser,
    // the document would be malformed and the names lost.
    const std::string odd = named.size() % 2 == 1 ? named : named + "\n";
    struct Row {
        const char* name;
        std::string data;
        Names expected;
    };
    // The first chunk with the exact id iXML decides alone: if it is malformed or names nothing, a
    // good second one is not consulted. A stated size past the end of the file is cut to the bytes
    // present, which works if the document is complete within them and fails if even its last 3
    // bytes are missing. The row with a million empty chunks needs a walk that copes with that
    // many headers before the one it wants.
    const std::vector<Row> rows = {
        {"no iXML chunk", riff(FMT + AUDIO), std::nullopt},
        {"after the audio and other chunks",
         riff(chunk("JUNK", std::string(28, '\0')) + FMT + chunk("bext", std::string(602, ' ')) + AUDIO +
              chunk("LIST", "INFO" + chunk("INAM", "take")) + chunk("iXML", named)),
         V{"A"}},
        {"a chunk after the RIFF size's end", "RIFF" + u32le(4) + "WAVE" + FMT + chunk("iXML", named), V{"A"}},
        {"the first of two", riff(chunk("iXML", named) + chunk("iXML", other)), V{"A"}},
        {"a malformed first spoils a good second", riff(chunk("iXML", "<BWFXML>") + chunk("iXML", named)),
         std::nullopt},
        {"an unusable first spoils a good second", riff(chunk("iXML", document("")) + chunk("iXML", named)),
         std::nullopt},
        {"an id in another case is another chunk", riff(chunk("ixml", named) + chunk("IXML", other)), std::nullopt},
        {"a size running past the end", riff(FMT + chunk_stating("iXML", 100000, named)), V{"A"}},
        {"cut inside the document", riff(FMT + chunk_stating("iXML", 100000, named.substr(0, named.size() - 3))),
         std::nullopt},
        {"a pad byte that is not zero",
         riff(chunk_stating("iXML", static_cast<std::uint32_t>(odd.size()), odd + "<") + AUDIO), V{"A"}},
        {"an iXML chunk inside a LIST chunk", riff(chunk("LIST", "INFO" + chunk("iXML", named))), std::nullopt},
        {"behind a million empty chunks after the audio",
         riff(FMT + AUDIO + empty_chunks(1'000'000) + chunk("iXML", named)), V{"A"}},
        {"a RIFX file", "RIFX" + u32le(100) + "WAVE" + chunk("iXML", named), std::nullopt},
        {"a FLAC file", "fLaC\0\0\0\x22"s + std::string(34, '\x10'), std::nullopt},
        {"an empty file", "", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(names_of(row.data), row.expected);
    }
}

// An iXML chunk is read up to the cap; one byte past it is not read at all, and the reader says why.
TEST_F(ReaderTest, AnIxmlChunkPastTheCapGivesNoNamesAndSaysWhy) {
    const std::string named = document(track("1", "A"));
    // Blanks after the root are legal XML, so they bring the payload to exactly the cap without
    // changing the names. The subtraction is unsigned and relies on the document being shorter
    // than the cap.
    const std::string at_cap = named + std::string(IXML_MAX_BYTES - named.size(), ' ');
    EXPECT_EQ(names_of(riff(FMT + AUDIO + chunk("iXML", at_cap))), std::vector<std::string>{"A"});
    // One more blank puts the stated size a single byte over the cap; a pad byte is not part of
    // that size. The file is written directly because names_of has no way to pass the string for
    // the reason.
    const std::filesystem::path past = dir_.write("past.wav", riff(FMT + AUDIO + chunk("iXML", at_cap + " ")));
    std::string refused;
    EXPECT_EQ(read_channel_names(past, &refused), std::nullopt);
    EXPECT_EQ(refused, "its iXML chunk is larger than 4 MiB");
    // The memory reader keeps the same cap, though this call asks for no reason.
    EXPECT_EQ(channel_names_in(riff(FMT + AUDIO + chunk("iXML", at_cap + " "))), std::nullopt);
}

TEST_F(ReaderTest, APathWithoutAReadableFileGivesNone) {
    EXPECT_EQ(read_channel_names(dir_ / "missing.wav"), std::nullopt);
    // On POSIX systems a directory can be opened for reading and fails only when read, so this
    // takes a different path from the missing file above.
    EXPECT_EQ(read_channel_names(dir_.path()), std::nullopt);
    EXPECT_EQ(read_channel_names(""), std::nullopt);
    // A FIFO nobody writes is not waited on.
    ASSERT_EQ(::mkfifo((dir_ / "fifo.wav").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so a mistake here would
    // show as a test that hangs, not as a failed comparison.
    EXPECT_EQ(read_channel_names(dir_ / "fifo.wav"), std::nullopt);
}

TEST_F(ReaderTest, ReadsTheDocumentsOfOutsideTools) {
    using V = std::vector<std::string>;
    struct Row {
        const char* name;
        std::string document;
        // A plain list and not an optional one: each of these documents must give names.
        V expected;
    };
    // Reserves after the root, NUL bytes in one row and blanks in another, must not spoil the
    // document. In the row with moved tracks, Kick has channel index 1 but interleave index 3 and
    // so lands in the third slot. In the row with unnamed tracks, the empty slots 2 and 3 survive
    // because track 4 has a name.
    const std::vector<Row> rows = {
        {"field recorder: CRLF, tabs, project data and a NUL-filled reserve",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BWFXML>\r\n\t<IXML_VERSION>2.10</IXML_VERSION>\r\n"
         "\t<PROJECT>Forest</PROJECT>\r\n\t<SCENE>12A</SCENE>\r\n\t<TAKE>3</TAKE>\r\n\t<NOTE></NOTE>\r\n"
         "\t<SPEED>\r\n\t\t<MASTER_SPEED>24/1</MASTER_SPEED>\r\n\t\t<TIMECODE_RATE>24/1</TIMECODE_RATE>\r\n"
         "\t\t<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>\r\n\t</SPEED>\r\n"
         "\t<TRACK_LIST>\r\n\t\t<TRACK_COUNT>3</TRACK_COUNT>\r\n"
         "\t\t<TRACK>\r\n\t\t\t<CHANNEL_INDEX>1</CHANNEL_INDEX>\r\n\t\t\t<INTERLEAVE_INDEX>1</INTERLEAVE_INDEX>\r\n"
         "\t\t\t<NAME>Boom</NAME>\r\n\t\t\t<FUNCTION>MID</FUNCTION>\r\n\t\t</TRACK>\r\n"
         "\t\t<TRACK>\r\n\t\t\t<CHANNEL_INDEX>2</CHANNEL_INDEX>\r\n\t\t\t<INTERLEAVE_INDEX>2</INTERLEAVE_INDEX>\r\n"
         "\t\t\t<NAME>Lav 1</NAME>\r\n\t\t</TRACK>\r\n"
         "\t\t<TRACK>\r\n\t\t\t<CHANNEL_INDEX>3</CHANNEL_INDEX>\r\n\t\t\t<INTERLEAVE_INDEX>3</INTERLEAVE_INDEX>\r\n"
         "\t\t\t<NAME>Lav 2</NAME>\r\n\t\t</TRACK>\r\n\t</TRACK_LIST>\r\n"
         "\t<HISTORY>\r\n\t\t<ORIGINAL_FILENAME>12A-3.WAV</ORIGINAL_FILENAME>\r\n\t</HISTORY>\r\n</BWFXML>\r\n" +
             std::string(3000, '\0'),
         V{"Boom", "Lav 1", "Lav 2"}},
        {"recorder writing channel indexes alone, reserve filled with blanks",
         "<?xml version=\"1.0\"?>\n<BWFXML>\n  <TRACK_LIST>\n    <TRACK_COUNT>2</TRACK_COUNT>\n"
         "    <TRACK>\n      <CHANNEL_INDEX>1</CHANNEL_INDEX>\n      <NAME>Mic L</NAME>\n    </TRACK>\n"
         "    <TRACK>\n      <CHANNEL_INDEX>2</CHANNEL_INDEX>\n      <NAME>Mic R</NAME>\n    </TRACK>\n"
         "  </TRACK_LIST>\n</BWFXML>\n" +
             std::string(512, ' '),
         V{"Mic L", "Mic R"}},
        {"editor that moved tracks: the interleave index decides",
         "<BWFXML><TRACK_LIST><TRACK_COUNT>3</TRACK_COUNT>"
         "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><INTERLEAVE_INDEX>3</INTERLEAVE_INDEX><NAME>Kick</NAME></TRACK>"
         "<TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>Snare</NAME></TRACK>"
         "<TRACK><CHANNEL_INDEX>3</CHANNEL_INDEX><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX><NAME>Hat</NAME></TRACK>"
         "</TRACK_LIST></BWFXML>",
         V{"Snare", "Hat", "Kick"}},
        {"editor leaving unused tracks unnamed",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<BWFXML><IXML_VERSION>1.5</IXML_VERSION>"
         "<TRACK_LIST><TRACK_COUNT>4</TRACK_COUNT>"
         "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>Front</NAME></TRACK>"
         "<TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX><NAME/></TRACK>"
         "<TRACK><CHANNEL_INDEX>3</CHANNEL_INDEX><INTERLEAVE_INDEX>3</INTERLEAVE_INDEX><NAME></NAME></TRACK>"
         "<TRACK><CHANNEL_INDEX>4</CHANNEL_INDEX><INTERLEAVE_INDEX>4</INTERLEAVE_INDEX><NAME>Rear &amp; Side</NAME>"
         "</TRACK></TRACK_LIST></BWFXML>",
         V{"Front", "", "", "Rear & Side"}},
        {"metadata tool with a byte-order mark, a comment and UTF-8 names",
         "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- written by a tagging tool -->\n<BWFXML>\n"
         "<TRACK_LIST>\n<TRACK>\n<INTERLEAVE_INDEX>1</INTERLEAVE_INDEX>\n<NAME>\xe5\xb7\xa6</NAME>\n</TRACK>\n"
         "<TRACK>\n<INTERLEAVE_INDEX>2</INTERLEAVE_INDEX>\n<NAME>Mikrofon \xc3\x9c</NAME>\n</TRACK>\n"
         "</TRACK_LIST>\n</BWFXML>\n",
         V{"\xe5\xb7\xa6", "Mikrofon \xc3\x9c"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(names_of(wav_with_ixml(row.document)), row.expected);
    }
}

// ---- corrupted files ----

// A four-channel recording tagged as this system tags one, with a LIST chunk beside it.
std::string tagged_file() {
    // The last name is written escaped, since it goes into the XML as it stands; the reader has to
    // return it with a plain & and <co>.
    const std::string names[] = {"Front Left", "Front Right", "Rear", "Caf\xc3\xa9 &amp; &lt;co&gt;"};
    std::string tracks = "<TRACK_COUNT>4</TRACK_COUNT>\n";
    // Track positions count from 1 and the array from 0, hence names[k - 1] below.
    for (int k = 1; k <= 4; ++k) {
        const std::string index = std::to_string(k);
        tracks += "<TRACK>\n<CHANNEL_INDEX>" + index + "</CHANNEL_INDEX>\n<INTERLEAVE_INDEX>" + index +
                  "</INTERLEAVE_INDEX>\n<NAME>" + names[k - 1] + "</NAME>\n</TRACK>\n";
    }
    std::string audio;
    // 37 is odd, so its multiples run through all 256 byte values before repeating, and 512 bytes
    // hold each value twice. The audio thus contains bytes such as "<" and NUL that mean something
    // elsewhere in the file.
    for (int i = 0; i < 512; ++i) audio += static_cast<char>(i * 37);
    // The iXML chunk comes last, so from the start of its document to the end of the file there is
    // no further chunk header for an edit to hit.
    return riff(FMT + chunk("LIST", "INFO" + chunk("ISFT", "tarkel")) + chunk("data", audio) +
                chunk("iXML", document(tracks)));
}

// `data` with one to three random edits (flipped bits, bytes that matter to XML or UTF-8, cuts,
// extreme chunk sizes, removed or repeated runs) at offsets from `from` on.
std::string corrupted(std::string data, std::size_t from, std::mt19937& random) {
    // The distribution includes both of its ends, hence end - 1. The range must not be empty:
    // first has to be less than end.
    const auto at_or_after = [&](std::size_t first, std::size_t end) {
        return std::uniform_int_distribution<std::size_t>(first, end - 1)(random);
    };
    const auto below = [&](std::size_t n) { return at_or_after(0, n); };
    // Small sizes, the largest signed 32-bit value and the two largest unsigned ones, where adding
    // a header or a pad would overflow 32 bits. The last entry is drawn anew on each call.
    const std::uint32_t sizes[] = {0, 1, 7, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, static_cast<std::uint32_t>(random())};
    // 0xFF never occurs in valid UTF-8, and 0xC3 needs a continuation byte after it, so either can
    // break a name's encoding.
    const char bytes[] = {'\0', '<', '>', '&', '/', '\xff', '\xc3', ' ', 'i', 'X'};
    // Between one and three edits. The size is checked before each, because a cut or an erase can
    // leave nothing past `from`, and drawing an offset would then have an empty range.
    for (std::size_t edits = 1 + below(3); edits > 0 && data.size() > from; --edits) {
        const std::size_t at = at_or_after(from, data.size());
        switch (below(6)) {
            case 0:
                // Flipping one bit is sure to change the byte, while case 1 may happen to write
                // the value already there.
                data[at] ^= static_cast<char>(1 << below(8));
                break;
            case 1:
                data[at] = bytes[below(std::size(bytes))];
                break;
            case 2:
                data.resize(at);
                break;
            case 3:
                // Overwrites four bytes at any offset, not only where a size field stands. Near
                // the end fewer than four are left to replace, so the data can grow by up to 3
                // bytes.
                data.replace(at, std::min<std::size_t>(4, data.size() - at), u32le(sizes[below(std::size(sizes))]));
                break;
            case 4:
                // Removes up to 16 bytes; erase stops at the end of the string by itself.
                data.erase(at, 1 + below(16));
                break;
            case 5:
                // The + 1 allows the insertion point to be the very end, which appends the run.
                // The run of up to 64 bytes is copied out by substr before the insertion moves
                // anything.
                data.insert(at_or_after(from, data.size() + 1), data.substr(at, 1 + below(64)));
                break;
        }
    }
    return data;
}

TEST_F(ReaderTest, CorruptedFilesNeverFailNorReadOutsideTheirBytes) {
    const std::string original = tagged_file();
    // Checks the undamaged file first and ends the test if it fails, since corruptions of a file
    // the reader cannot read anyway would prove little.
    ASSERT_EQ(names_of(original),
              (std::vector<std::string>{"Front Left", "Front Right", "Rear", "Caf\xc3\xa9 & <co>"}));
    // Half the corruptions hit the whole file, half the document alone, which most damage to the
    // container keeps the parser from seeing.
    const std::size_t document_start = original.find("<?xml");
    // A fixed seed makes a rerun of the same build meet the same corruptions. The generator
    // carries on from round to round, so reproducing round n means running the rounds before it as
    // well.
    std::mt19937 random(20240611);
    int named = 0;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE("corruption " + std::to_string(round));
        const std::string bytes = corrupted(original, round % 2 == 0 ? 0 : document_start, random);
        // An exactly sized heap copy, so that a read past its end is one the address sanitizer sees.
        const std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
        // The damage may cost the names, but it must not make the call throw.
        EXPECT_NO_THROW(fuzz_channel_names(exact));
        // Adds 1 when names were found. The call also repeats the comparison between disk and
        // memory, now on damaged bytes.
        named += names_of(bytes).has_value();
    }
    // Both outcomes occur: some corruptions leave names to read, most leave none.
    EXPECT_GT(named, 100);
    // The standard fixes the generator's sequence but not how the distributions use it, so the
    // count can differ between standard libraries; the bounds leave wide room for that.
    EXPECT_LT(named, 2900);
}

TEST(FuzzChannelNames, AcceptsWhatTheReaderPromises) {
    const std::string data = tagged_file();
    // A span does not own its bytes, so the file is kept in a named string for the length of the
    // call. The cast only views its characters as unsigned bytes.
    EXPECT_NO_THROW(fuzz_channel_names(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())));
    // Empty input has to be accepted as quietly as a whole file.
    EXPECT_NO_THROW(fuzz_channel_names({}));
}

}  // namespace
}  // namespace tarkel::samples
