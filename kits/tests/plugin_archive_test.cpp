/*
 * Builds ZIP and TAR archives in memory, feeds them to extract_plugin_archive and compares the
 * returned path, the unpacked files or the refusal text with tables of expectations. The builders
 * return plain bytes, TempDir puts them on disk, and message_of turns a PluginError into its text.
 * Tests in one process share the extraction root behind _session_root(), so expected folder names
 * are worked out from the archive's stem and a digest taken independently with sha256sum. The
 * tests about creating and deleting that root run in child processes instead, which report through
 * their exit status and through files in a folder handed over in the environment.
 */
#include "kits/plugin_archive.h"

#include "foundation/tests/test_support.h"
#include "kits/tests/test_support.h"
#include "plugin_hosts/plugin.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::kits {
namespace {

namespace fs = std::filesystem;
using plugin_hosts::PluginError;
using testing::TempDir;

// ---- fixtures: archives written in memory ----

// ZIP members are written by hand, so that names can carry raw CP437 bytes, flags and modes that
// no archiver here would produce. Compressed data comes from zlib (deflate) and from libarchive's
// raw writer (bzip2, and LZMA whose "alone" header is rewritten into the ZIP LZMA header).
enum ZipMethod : std::uint16_t { STORE = 0, DEFLATE = 8, BZIP2 = 12, LZMA = 14 };

// The raw format adds no container, so what arrives in `out` is just the compressor's stream.
// Format and filter must be chosen before the archive is opened, and the entry header must come
// before its data.
std::string libarchive_raw(const std::string& data, bool bzip2) {
    archive* a = archive_write_new();
    archive_write_set_format_raw(a);
    if (bzip2)
        archive_write_add_filter_bzip2(a);
    else
        archive_write_add_filter_lzma(a);
    // A value of 1 leaves the last block unpadded. Padding would end up inside the packed data and
    // be counted in the ZIP member's compressed size.
    archive_write_set_bytes_in_last_block(a, 1);
    std::string out;
    // libarchive hands each finished block to this callback with `&out` as its client pointer, so
    // `out` has to stay alive until the archive is closed.
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* sink, const void* buffer, size_t size) -> la_ssize_t {
            static_cast<std::string*>(sink)->append(static_cast<const char*>(buffer), size);
            // Returning the full size tells libarchive that the whole block was taken; a smaller
            // number would make it offer the rest again.
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    archive_entry* entry = archive_entry_new();
    // Raw output holds one regular file and no metadata, so this name does not show up in the
    // result.
    archive_entry_set_pathname(entry, "data");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    archive_write_header(a, entry);
    archive_write_data(a, data.data(), data.size());
    // Closing pushes the compressor's remaining bytes through the callback, so `out` is complete
    // only after this call.
    archive_write_close(a);
    archive_write_free(a);
    archive_entry_free(entry);
    return out;
}

// Compresses in one call: the buffer is sized by deflateBound, so a single deflate with Z_FINISH
// can take all the input and end the stream without a loop.
std::string raw_deflate(const std::string& data) {
    z_stream z{};
    // Negative window bits make zlib leave out its own header and checksum. ZIP's deflate method
    // stores the bare stream and keeps the CRC in the member's headers.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    // zlib's input pointer may be declared without const, hence the cast; deflate reads the input
    // and does not write to it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // deflateBound gives an upper limit, so the string is cut to the bytes really produced.
    // Leftover zeros would otherwise count as packed data.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// One member as zip_bytes should write it. The constructor's defaults let tables give as few as
// two values, and nothing is validated, so that headers can contradict the data on purpose.
// Setting the encrypted flag, for example, marks the member but does not encrypt its bytes.
struct ZipItem {
    ZipItem(std::string name_, std::string data_, std::uint16_t method_ = STORE, std::uint16_t flags_ = 0,
            std::uint32_t unix_mode_ = 0, bool corrupt_crc_ = false)
        : name(std::move(name_)),
          data(std::move(data_)),
          method(method_),
          flags(flags_),
          unix_mode(unix_mode_),
          corrupt_crc(corrupt_crc_) {}
    std::string name;  // bytes as stored
    std::string data;
    // A number that zip_bytes has no compressor for goes into the headers as it is, over
    // uncompressed data. The refusal table uses 19 this way to get an unknown method.
    std::uint16_t method = STORE;
    std::uint16_t flags = 0;      // general-purpose bits: 0x800 UTF-8 name, 0x1 encrypted
    std::uint32_t unix_mode = 0;  // stored in the external attributes when not 0
    // Makes the stored checksum disagree with the data while sizes and compression stay right, so
    // the mismatch can only show once the member is read.
    bool corrupt_crc = false;
};

// Appends the low byte first, as ZIP requires, and drops anything above 16 bits: 0x0314 becomes
// the bytes 14 03.
void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Writes the low half first, so the whole value is little-endian: 0x04034b50 becomes 50 4b 03 04,
// the "PK" signature of a local header.
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// Each member's local header and data go straight to `out`, while its central header gathers in
// `directory`, which is appended after the last member and followed by the end record. Members
// keep the order given, and duplicate names are written twice. Counts and sizes are narrowed to 16
// and 32 bits, so fixtures have to stay below the ZIP64 limits.
std::string zip_bytes(const std::vector<ZipItem>& items) {
    std::string out, directory;
    for (const auto& item : items) {
        std::string packed = item.data;
        std::uint16_t flags = item.flags;
        // The ZIP version needed to extract, times ten: 20 (2.0) covers stored and deflated
        // members, 46 (4.6) bzip2 and 63 (6.3) LZMA.
        std::uint16_t version = 20;
        if (item.method == DEFLATE) packed = raw_deflate(item.data);
        if (item.method == BZIP2) {
            packed = libarchive_raw(item.data, true);
            version = 46;
        }
        if (item.method == LZMA) {
            const std::string alone = libarchive_raw(item.data, false);  // 5 property bytes, 8 size bytes, stream
            // ZIP puts two version bytes and a two-byte property length (05 00) before the five
            // property bytes. Bytes 5 to 12 of the "alone" header hold the size and are left out,
            // so the stream resumes at 13. The explicit length 4 is needed because the literal
            // ends in a zero byte, where a plain C string would stop after three.
            packed = std::string("\x09\x14\x05\x00", 4) + alone.substr(0, 5) + alone.substr(13);
            flags |= 0x2;  // the stream ends with its end marker
            version = 63;
        }
        // The checksum covers the unpacked data, not `packed`, since readers compare it with what
        // they get after decompression.
        std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size())));
        // Flipping the low 16 bits always gives a value different from the true one, whatever the
        // data is.
        if (item.corrupt_crc) crc ^= 0xFFFF;
        // Taken before the local header is appended, because the central directory must point at
        // that header's first byte; for the first member this is 0.
        const auto offset = static_cast<std::uint32_t>(out.size());
        // Local and central headers share the run of fields from the needed version to the extra
        // length, so one lambda writes both. The central form has one more field before that run
        // and five after it, ahead of the name.
        auto header = [&](std::string& s, bool central) {
            put32(s, central ? 0x02014b50 : 0x04034b50);
            // The high byte 3 names Unix as the host system, which is what gives the upper half of
            // the external attributes the meaning of a Unix mode. Version 20 gives 0x0314.
            if (central) put16(s, (3u << 8) | version);  // made by Unix
            put16(s, version);
            put16(s, flags);
            put16(s, item.method);
            put16(s, 0);     // time
            put16(s, 0x21);  // date 1980-01-01
            put32(s, crc);
            put32(s, static_cast<std::uint32_t>(packed.size()));
            put32(s, static_cast<std::uint32_t>(item.data.size()));
            put16(s, static_cast<std::uint32_t>(item.name.size()));
            put16(s, 0);  // extra
            if (central) {
                put16(s, 0);  // comment
                put16(s, 0);  // disk
                put16(s, 0);  // internal attributes
                // The Unix mode, file type bits included, sits in the upper 16 bits: 0120777, a
                // symbolic link, becomes 0xA1FF0000.
                put32(s, item.unix_mode << 16);
                put32(s, offset);
            }
            s += item.name;
        };
        // The packed bytes must follow the local header directly, since a reader finds the data by
        // skipping that header, its name and its extra field.
        header(out, false);
        out += packed;
        header(directory, true);
    }
    // Measured before the directory is appended, because the end record has to give the position
    // where the directory starts.
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    // End record: two disk numbers, the entry count for this disk and in total, the directory's
    // size and offset, and an empty comment. With no items this record is the entire archive.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(items.size()));
    put16(out, static_cast<std::uint32_t>(items.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

// One entry for tar_bytes. `data` is written only for a regular file that is no hard link; for
// folders, links and pipes it is ignored.
struct TarItem {
    TarItem(std::string name_, std::string data_ = "", unsigned type_ = AE_IFREG, unsigned perm_ = 0644,
            std::string link_ = "", bool hard_ = false)
        : name(std::move(name_)),
          data(std::move(data_)),
          type(type_),
          perm(perm_),
          link(std::move(link_)),
          hard(hard_) {}
    std::string name;
    std::string data;
    unsigned type = AE_IFREG;
    unsigned perm = 0644;
    std::string link;  // symbolic link target, or hard link target with hard = true
    bool hard = false;
};

// bzip2 is what the accepted .tar.bz2 name promises; the other two make archives whose content
// contradicts that name.
enum class TarFilter { bzip2, gzip, none };

// The default pax format adds extended headers just for entries that need them, which lets the
// 4,208-byte name in the limits test be stored in full. Other formats are passed in where the
// reader's handling of them is the point.
std::string tar_bytes(const std::vector<TarItem>& items, TarFilter filter = TarFilter::bzip2,
                      int format = ARCHIVE_FORMAT_TAR_PAX_RESTRICTED) {
    archive* a = archive_write_new();
    archive_write_set_format(a, format);
    if (filter == TarFilter::bzip2) archive_write_add_filter_bzip2(a);
    if (filter == TarFilter::gzip) archive_write_add_filter_gzip(a);
    std::string out;
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* sink, const void* buffer, size_t size) -> la_ssize_t {
            static_cast<std::string*>(sink)->append(static_cast<const char*>(buffer), size);
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    for (const auto& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_filetype(entry, item.type);
        archive_entry_set_perm(entry, item.perm);
        // Tested before the type, because a hard link item keeps the type AE_IFREG and differs
        // from a plain file only by this flag.
        if (item.hard) {
            archive_entry_set_hardlink(entry, item.link.c_str());
        } else if (item.type == AE_IFLNK) {
            archive_entry_set_symlink(entry, item.link.c_str());
        }
        // The declared size must match the data that follows, as a TAR reader uses it to find the
        // next header. Everything without content therefore declares 0.
        archive_entry_set_size(entry,
                               item.type == AE_IFREG && !item.hard ? static_cast<la_int64_t>(item.data.size()) : 0);
        // A warning still leaves a usable header, so only results below ARCHIVE_WARN count as
        // failures. EXPECT is used since the fatal ASSERT macros cannot stand in a function that
        // returns a value.
        EXPECT_GE(archive_write_header(a, entry), ARCHIVE_WARN) << archive_error_string(a);
        if (item.type == AE_IFREG && !item.hard) archive_write_data(a, item.data.data(), item.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// Reads byte for byte without newline translation. A file that cannot be opened gives an empty
// string, so comparing with non-empty text also proves that the file exists.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The extracted path is discarded, as callers want the refusal's wording alone. The default limits
// are those of ExtractionLimits itself.
std::string message_of(const fs::path& archive, bool force = false, const ExtractionLimits& limits = {}) {
    return tarkel::testing::message_of<PluginError>([&] { (void)extract_plugin_archive(archive, force, limits); });
}

// The first 12 hexadecimal digits of the file's SHA-256 as coreutils computes it.
std::string sha256sum12(const fs::path& file) {
    // The quotes keep a path with spaces, such as "Acme Kit.ZIP", a single word for the shell.
    const std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "";
    // sha256sum prints its 64 hexadecimal digits first, so the digest fits in this buffer even
    // when a long path cuts the line short.
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    // An empty result means the command printed nothing; a caller that relies on the digest can
    // check for a length of 12.
    return got ? std::string(line, 12) : "";
}

// lstat reports a symbolic link as a link instead of following it, so S_ISREG on the result proves
// a real file. If the call fails, the zeroed struct gives mode 0, which matches no file type.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode;
}

// The mask can be read only by setting it, so it is 0 for a moment and then put back. It belongs
// to the whole process: a file created by another thread in between would get wider permissions.
mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// ---- names ----

TEST(PluginArchive, RecognisesArchivesByNameAlone) {
    // None of these paths is created, so the answers have to come from the spelling. Letter case
    // and a trailing slash make no difference, a name that is nothing but the suffix counts, and
    // "kit.zip.vmp2" fails because the suffix must come last.
    struct Row {
        const char* path;
        std::optional<std::string_view> suffix;
    };
    const std::vector<Row> rows = {
        {"Kit.ZIP", ".zip"},       {"dir/kit.TAR.BZ2", ".tar.bz2"}, {".zip", ".zip"},
        {"kit.zip/", ".zip"},      {"kit.tar.gz", std::nullopt},    {"kit.tgz", std::nullopt},
        {"kit.bz2", std::nullopt}, {"zip", std::nullopt},           {"kit.zip.vmp2", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(archive_suffix(row.path), row.suffix);
        EXPECT_EQ(is_plugin_archive(row.path), row.suffix.has_value());
    }
}

// ---- refusals: one table for every message ----

TEST(PluginArchive, RefusalsCarryTheirMessages) {
    TempDir dir;
    const std::string kit = "payload";
    struct Row {
        const char* name;
        std::string file;                  // the archive's file name
        std::optional<std::string> bytes;  // none: the file does not exist
        std::string message;               // the whole message, or its beginning for extraction failures
        bool prefix_only = false;
    };
    // Some rows depend on details. Cutting the bzip2 file to 60 bytes keeps its signature, so the
    // failure comes from reading on. The sorted row compares path components: "a" comes before
    // "a.b", although as whole strings "a.b/k.vmp2" would precede "a/z.vmp2", since '.' is less
    // than '/'. The encrypted row puts 12 bytes before the payload, the length of the traditional
    // ZIP encryption header. The last row expects a folder entry that climbs out to fail during
    // extraction, with another message than a file gets.
    const std::vector<Row> rows = {
        {"gzip tar name", "kit.tar.gz", tar_bytes({{"kit.vmp2", kit}}, TarFilter::gzip),
         "kit.tar.gz: not a plugin archive (expected one of .tar.bz2, .zip)"},
        {"tgz name", "kit.tgz", "x", "kit.tgz: not a plugin archive (expected one of .tar.bz2, .zip)"},
        {"missing file", "gone.zip", std::nullopt, "gone.zip: No such file or directory"},
        {"zip that is no zip", "kit.zip", "this is not an archive", "kit.zip: not a zip archive (", true},
        {"gzip tar under the bzip2 name", "g.tar.bz2", tar_bytes({{"kit.vmp2", kit}}, TarFilter::gzip),
         "g.tar.bz2: not a .tar.bz2 archive (", true},
        {"plain tar under the bzip2 name", "p.tar.bz2", tar_bytes({{"kit.vmp2", kit}}, TarFilter::none),
         "p.tar.bz2: not a .tar.bz2 archive (not compressed with bzip2)"},
        {"truncated bzip2", "t.tar.bz2", tar_bytes({{"kit.vmp2", std::string(5000, 'k')}}).substr(0, 60),
         "t.tar.bz2: not a .tar.bz2 archive (", true},
        {"symbolic link anywhere", "l.tar.bz2",
         tar_bytes({{"pkg/kit.vmp2", kit}, {"pkg/docs/readme", "", AE_IFLNK, 0777, "/etc/passwd"}}),
         "l.tar.bz2: refusing archive member 'pkg/docs/readme' -- not a regular file"},
        {"hard link", "h.tar.bz2", tar_bytes({{"kit.vmp2", kit}, {"copy.vmp", "", AE_IFREG, 0644, "kit.vmp2", true}}),
         "h.tar.bz2: refusing archive member 'copy.vmp' -- not a regular file"},
        {"fifo", "f.tar.bz2", tar_bytes({{"pipe", "", AE_IFIFO}, {"kit.vmp2", kit}}),
         "f.tar.bz2: refusing archive member 'pipe' -- not a regular file"},
        {"absolute name", "a.zip", zip_bytes({{"/abs/kit.vmp2", kit}}),
         "a.zip: refusing archive member '/abs/kit.vmp2' -- it would extract outside the plugin folder"},
        // (TAR: libarchive hands ZIP names over with their backslashes already turned into slashes.)
        {"absolute with backslashes", "b.tar.bz2", tar_bytes({{"\\abs\\kit.vmp2", kit}}),
         "b.tar.bz2: refusing archive member '\\\\abs\\\\kit.vmp2' -- it would extract outside the plugin folder"},
        {"drive letter", "c.zip", zip_bytes({{"C:/kit.vmp2", kit}}),
         "c.zip: refusing archive member 'C:/kit.vmp2' -- it would extract outside the plugin folder"},
        {"climbing out", "d.tar.bz2", tar_bytes({{"a/../../kit.vmp2", kit}}),
         "d.tar.bz2: refusing archive member 'a/../../kit.vmp2' -- it would extract outside the plugin folder"},
        {"any colon", "e.zip", zip_bytes({{"kit.vmp2", kit}, {"notes: old.txt", "n"}}),
         "e.zip: refusing archive member 'notes: old.txt' -- it would extract outside the plugin folder"},
        {"only a readme", "r.zip", zip_bytes({{"README.txt", "read me"}}), "r.zip: contains no .vmp2 / .vmp plugin"},
        {"a lone .vmp2 name is no plug-in", "n.zip", zip_bytes({{".vmp2", kit}, {"kit.", kit}}),
         "n.zip: contains no .vmp2 / .vmp plugin"},
        {"two .vmp2 at different depths", "two.zip",
         zip_bytes({{"b/k.vmp2", kit}, {"kit.vmp", kit}, {"a/k.vmp2", kit}}),
         "two.zip: must contain exactly one .vmp2 plugin; found 2: a/k.vmp2, b/k.vmp2"},
        {"sorted by component, case first", "s.tar.bz2",
         tar_bytes({{"a/z.vmp2", kit}, {"a.b/k.vmp2", kit}, {"B/k.vmp2", kit}}),
         "s.tar.bz2: must contain exactly one .vmp2 plugin; found 3: B/k.vmp2, a/z.vmp2, a.b/k.vmp2"},
        {"two .dll", "dll.zip", zip_bytes({{"one.dll", kit}, {"two.DLL", kit}}),
         "dll.zip: must contain exactly one .dll plugin; found 2: one.dll, two.DLL"},
        {"bad checksum", "crc.zip", zip_bytes({{"kit.vmp2", kit, DEFLATE, 0, 0, true}}),
         "crc.zip: could not extract to ", true},
        {"encrypted member", "enc.zip", zip_bytes({{"kit.vmp2", std::string(12, 'x') + kit, STORE, 0x1}}),
         "enc.zip: could not extract to ", true},
        {"unknown method", "m.zip", zip_bytes({{"kit.vmp2", kit, 19}}), "m.zip: could not extract to ", true},
        {"folder climbing out of a tar", "up.tar.bz2", tar_bytes({{"../up/", "", AE_IFDIR, 0755}, {"kit.vmp2", kit}}),
         "up.tar.bz2: could not extract to ", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = dir.path() / row.file;
        // Removing a name that does not exist is no error, so this can run for every row. A row
        // without bytes is then sure to find no file.
        fs::remove(file);
        if (row.bytes) dir.write(row.file, *row.bytes);
        const std::string message = message_of(file);
        if (row.prefix_only) {
            EXPECT_TRUE(message.starts_with(row.message)) << message;
            // The extra 1 rules out an empty explanation: after "not a zip archive (" a lone
            // closing bracket would make the message exactly one character longer than the prefix.
            EXPECT_GT(message.size(), row.message.size() + 1) << "the reader's or the system's text follows";
        } else {
            EXPECT_EQ(message, row.message);
        }
    }
}

TEST(PluginArchive, ExtractionFailureNamesTheFreshFolderAndKeepsTheRootUsable) {
    TempDir dir;
    // The content differs from that of the other test's crc.zip, so the digest does too. The
    // expected folder is then still free, without a number added, even when both tests run in one
    // process.
    const fs::path bad = dir.write("crc.zip", zip_bytes({{"kit.vmp2", "damaged", DEFLATE, 0, 0, true}}));
    const std::string message = message_of(bad);
    // Has to be fatal, because the optional is dereferenced next. It also shows that a failed
    // extraction leaves the root in place.
    ASSERT_TRUE(_session_root().has_value());
    const fs::path folder = *_session_root() / ("crc-" + sha256sum12(bad));
    // "crc.zip: " is 9 characters long, so searching from index 9 skips the first ": " and finds
    // the one after the folder. The text before it must be the file name, the fixed wording and
    // the exact folder.
    EXPECT_EQ(message.substr(0, message.find(": ", 9)), "crc.zip: could not extract to " + folder.string()) << message;
    EXPECT_NE(message.find("CRC"), std::string::npos) << message;

    // The folder that failed stays; the same archive repaired under the same name lands beside it.
    const fs::path good = dir.write("crc.zip", zip_bytes({{"kit.vmp2", "payload", DEFLATE}}));
    EXPECT_EQ(read_text(extract_plugin_archive(good)), "payload");
}

// ---- limits: what an archive may unpack to ----

// The archive folders below the root whose name begins with `stem`, and what lies in them.
std::size_t folders_of(const std::string& stem) {
    std::size_t found = 0;
    // Without a root nothing has been unpacked in this process, and there is no folder to list.
    if (!_session_root()) return 0;
    for (const auto& entry : fs::directory_iterator(*_session_root()))
        found += entry.path().filename().string().starts_with(stem + "-");
    // The dash in the comparison keeps stems apart: "deep-" does not match a folder of "deepdir".
    // As callers expect 0, no other test may successfully unpack an archive with the same stem.
    return found;
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(PluginArchive, AnArchivePastALimitIsRefusedAndLeavesNothing) {
    TempDir dir;
    // Small enough for tiny fixtures to cross. The first row has six entries against five allowed,
    // which works only if the folder "4/" counts as well. The row with two ZIP members declares 1
    // + 3000 + 3000 = 6001 bytes against 4096, so the sizes are added up and taken unpacked.
    const ExtractionLimits small{.bytes = 4096, .members = 5};
    // A ZIP "link" declares no size of its own, and its text is written out as a file's bytes.
    const ZipItem link("link", std::string(6000, 't'), STORE, 0, 0120777);
    // 2,100 folders make a name of 4,208 bytes, which breaks the path length limit too. The
    // expected message is the one about depth, so that limit has to be reported first.
    const std::string deep = repeated("a/", 2100) + "deep.txt";
    // 21 folders of 200 letters and a slash, plus "long.txt", make 4,229 bytes. That is longer
    // than 4,095 but far from 128 folders deep, so only the length can be the reason.
    const std::string long_name = repeated(std::string(200, 'n') + "/", 21) + "long.txt";
    const std::string deep_folder = repeated("d/", 200);
    struct Row {
        const char* name;
        std::string file;
        std::string bytes;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"more entries than allowed", "many.zip",
         zip_bytes({{"kit.vmp2", "w"}, {"1", "1"}, {"2", "2"}, {"3", "3"}, {"4/", ""}, {"5", "5"}}),
         "many.zip: refusing archive -- it holds more than 5 entries"},
        {"a tar declaring more bytes", "big.tar.bz2",
         tar_bytes({{"kit.vmp2", "w"}, {"big.bin", std::string(5000, 'b')}}),
         "big.tar.bz2: refusing archive -- it would unpack to more than 4 KiB"},
        {"a zip declaring more bytes", "big.zip",
         zip_bytes(
             {{"kit.vmp2", "w"}, {"a.bin", std::string(3000, 'a'), DEFLATE}, {"b.bin", std::string(3000, 'b'), BZIP2}}),
         "big.zip: refusing archive -- it would unpack to more than 4 KiB"},
        {"bytes counted as they are written", "link.zip", zip_bytes({{"kit.vmp2", "w"}, link}),
         "link.zip: refusing archive -- it would unpack to more than 4 KiB"},
        {"a member 2,100 folders deep", "deep.tar.bz2", tar_bytes({{"kit.vmp2", "w"}, {deep, "d"}}),
         "deep.tar.bz2: refusing archive member '" + deep + "' -- it lies more than 128 folders deep"},
        {"a folder entry too deep", "deepdir.zip", zip_bytes({{"kit.vmp2", "w"}, {deep_folder, ""}}),
         "deepdir.zip: refusing archive member '" + deep_folder + "' -- it lies more than 128 folders deep"},
        {"a path longer than the system takes", "long.zip", zip_bytes({{"kit.vmp2", "w"}, {long_name, "l"}}),
         "long.zip: refusing archive member '" + long_name + "' -- its path would be longer than 4095 bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = dir.write(row.file, row.bytes);
        EXPECT_EQ(message_of(file, false, small), row.message);
        // Cuts the suffix by its own length, so both kinds work: "big.tar.bz2" has 11 characters,
        // less 8 leaves "big".
        const std::string stem = row.file.substr(0, row.file.size() - archive_suffix(row.file)->size());
        EXPECT_EQ(folders_of(stem), 0u) << "something of it was left";
    }
    // Within the limits the same kind of archive unpacks.
    const fs::path fits =
        dir.write("fits.zip", zip_bytes({{"kit.vmp2", "w"}, {"a.bin", std::string(3000, 'a'), DEFLATE}}));
    // Two entries and 3,001 bytes stay below both limits, which shows that the refusals above come
    // from the amounts and not from passing limits at all.
    EXPECT_EQ(read_text(extract_plugin_archive(fits, false, small).parent_path() / "a.bin"), std::string(3000, 'a'));
}

// ---- choosing the plug-in ----

TEST(PluginArchive, PicksTheOnePluginByKindAtAnyDepth) {
    TempDir dir;
    struct Row {
        const char* name;
        std::string file;
        std::string bytes;
        std::string member;  // relative to the archive folder
    };
    // The kinds rank .vmp2, then .vmp, then .dll, and only the best kind present has to be unique:
    // two .dll files beside one .vmp are no conflict. Depth has no influence. The member column
    // also shows how names are normalised: backslashes become slashes, and "./dir//kit.vmp2"
    // becomes "dir/kit.vmp2".
    const std::vector<Row> rows = {
        {"flat zip", "flat.zip", zip_bytes({{"kit.vmp2", "wasm"}}), "kit.vmp2"},
        {"delivery package", "pkg.tar.bz2",
         tar_bytes({{"pkg/", "", AE_IFDIR, 0755},
                    {"pkg/kit.vmp2", "wasm"},
                    {"pkg/README.md", "docs"},
                    {"pkg/licenses/", "", AE_IFDIR, 0755},
                    {"pkg/licenses/LICENSE", "mit"}}),
         "pkg/kit.vmp2"},
        {".vmp2 over .vmp", "both.zip", zip_bytes({{"native/kit.vmp", "elf"}, {"deep/er/kit.vmp2", "wasm"}}),
         "deep/er/kit.vmp2"},
        {".vmp over companion .dll files", "native.zip",
         zip_bytes({{"a.dll", "x"}, {"b.dll", "y"}, {"pkg/kit.vmp", "native"}}), "pkg/kit.vmp"},
        {"a lone .dll", "dll.zip", zip_bytes({{"bin/kit.dll", "pe"}, {"readme.txt", "r"}}), "bin/kit.dll"},
        {"upper-case suffix", "upper.zip", zip_bytes({{"KIT.VMP2", "wasm"}, {".vmp2", "not a plug-in"}}), "KIT.VMP2"},
        {"backslash names", "win.zip", zip_bytes({{"a\\kit.vmp2", "wasm"}}), "a/kit.vmp2"},
        {"backslash names in a tar", "win.tar.bz2", tar_bytes({{"b\\kit.vmp2", "wasm"}}), "b/kit.vmp2"},
        {"gnu tar", "gnu.tar.bz2",
         tar_bytes({{"./dir//kit.vmp2", "wasm"}}, TarFilter::bzip2, ARCHIVE_FORMAT_TAR_GNUTAR), "dir/kit.vmp2"},
        {"ustar", "ustar.tar.bz2", tar_bytes({{"kit.vmp", "elf"}}, TarFilter::bzip2, ARCHIVE_FORMAT_TAR_USTAR),
         "kit.vmp"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = dir.write(row.file, row.bytes);
        const fs::path target = extract_plugin_archive(file);
        const std::string stem = row.file.substr(0, row.file.size() - archive_suffix(row.file)->size());
        // The root is read after the extraction, which creates it if needed. The name has no
        // number at its end, so these bytes must not have been unpacked under the same stem
        // before.
        const fs::path folder = *_session_root() / (stem + "-" + sha256sum12(file));
        EXPECT_EQ(target, folder / row.member);
        EXPECT_TRUE(target.is_absolute());
        EXPECT_TRUE(fs::is_regular_file(target));
    }
    // The whole delivery is unpacked, not only the plug-in.
    const fs::path pkg = extract_plugin_archive(dir.path() / "pkg.tar.bz2").parent_path();
    // The target was pkg/kit.vmp2, so its parent is the pkg folder inside the archive folder,
    // where the documents lie next to the plug-in.
    EXPECT_EQ(read_text(pkg / "README.md"), "docs");
    EXPECT_EQ(read_text(pkg / "licenses" / "LICENSE"), "mit");
}

TEST(PluginArchive, ZipNamesAndCompressionMethods) {
    TempDir dir;
    const std::string big(20000, 'v');
    // Flag 0x800 marks the first name as UTF-8, while the unflagged ones are read as code page
    // 437. Both spellings of e-acute, c3 a9 and 82, must therefore end in the same folder. The
    // differing endings of the large members keep one method's output from passing for another's.
    const fs::path file =
        dir.write("names.zip", zip_bytes({
                                   {"caf\xc3\xa9/kit.vmp2", "utf-8 flagged", STORE, 0x800},
                                   {"caf\x82/notes.txt", "cp437", STORE},  // 0x82 is e-acute in code page 437
                                   {"\x9b\xe1.txt", "cp437 cent and sharp s", DEFLATE},
                                   {"bz.bin", big, BZIP2},
                                   {"lz.bin", big + "lzma", LZMA},
                                   {"df.bin", big + "deflate", DEFLATE},
                               }));
    const fs::path target = extract_plugin_archive(file);
    EXPECT_EQ(target.parent_path().filename(), "caf\xc3\xa9");
    EXPECT_EQ(read_text(target), "utf-8 flagged");
    // The plug-in lies one folder down, so two steps up from it lead to the archive folder.
    const fs::path folder = target.parent_path().parent_path();
    EXPECT_EQ(read_text(folder / "caf\xc3\xa9" / "notes.txt"), "cp437");
    // Code page 437 has the cent sign at 9b and sharp s at e1; in UTF-8 they are c2 a2 and c3 9f,
    // the name expected on disk.
    EXPECT_EQ(read_text(folder / "\xc2\xa2\xc3\x9f.txt"), "cp437 cent and sharp s");
    EXPECT_EQ(read_text(folder / "bz.bin"), big);
    EXPECT_EQ(read_text(folder / "lz.bin"), big + "lzma");
    EXPECT_EQ(read_text(folder / "df.bin"), big + "deflate");
}

TEST(PluginArchive, ZipModesAreNeverApplied) {
    TempDir dir;
    // The stored modes ask for a set-uid program, a symbolic link and a private folder, and none
    // of that may reach the disk. The last name begins with a slash but is a folder entry: it is
    // expected to land inside as "lead", whereas a file with an absolute name is refused.
    const fs::path file = dir.write("modes.zip", zip_bytes({
                                                     {"kit.vmp2", "wasm", STORE, 0, 0104777},
                                                     {"link", "/etc/passwd", STORE, 0, 0120777},
                                                     {"dir/", "", STORE, 0, 040700},
                                                     {"/./lead//", "", STORE},
                                                 }));
    const fs::path folder = extract_plugin_archive(file).parent_path();
    // What a newly created file gets by default: with a mask of 022 this is 0644, without execute
    // bits, although 0777 was stored.
    const mode_t file_mode = 0666 & ~current_umask();
    // 07777 drops the file type but keeps the set-uid, set-gid and sticky bits, so a leftover
    // special bit would fail the comparison.
    EXPECT_EQ(mode_of(folder / "kit.vmp2") & 07777, file_mode);
    // A member whose mode says "link" is a file holding the stored text.
    EXPECT_TRUE(S_ISREG(mode_of(folder / "link")));
    EXPECT_EQ(read_text(folder / "link"), "/etc/passwd");
    EXPECT_EQ(mode_of(folder / "dir") & 07777, 0777 & ~current_umask());
    EXPECT_TRUE(fs::is_directory(folder / "lead"));
}

TEST(PluginArchive, TarModesAreClamped) {
    TempDir dir;
    struct Row {
        const char* name;
        unsigned stored;
        unsigned written;
    };
    // The expected values follow one rule: special bits and write access for group and others go,
    // the owner gains read and write, and execute bits survive only if the owner has one. So 04777
    // becomes 0755 and 0100 becomes 0700, while 0611 loses both its execute bits and becomes 0600.
    const std::vector<Row> rows = {
        {"plain", 0644, 0644},        {"everything", 0777, 0755},
        {"set-uid", 04777, 0755},     {"set-gid", 02711, 0711},
        {"sticky", 01755, 0755},      {"nothing", 0000, 0600},
        {"owner x only", 0100, 0700}, {"x without owner x", 0611, 0600},
        {"group write", 0664, 0644},  {"owner rwx, others r", 0744, 0744},
    };
    // An archive without a plug-in would be refused before any mode could be looked at, so
    // kit.vmp2 comes first.
    std::vector<TarItem> items{{"kit.vmp2", "wasm"}, {"private/", "", AE_IFDIR, 0700}};
    // The row's name doubles as the file name, so names must differ from each other and contain no
    // slash.
    for (const auto& row : rows) items.push_back({std::string("modes/") + row.name, "x", AE_IFREG, row.stored});
    const fs::path folder = extract_plugin_archive(dir.write("modes.tar.bz2", tar_bytes(items))).parent_path();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mode_of(folder / "modes" / row.name) & 07777, row.written);
    }
    // Folders do not take their stored mode: 0700 is ignored and, with a mask of 022, the folder
    // gets 0755.
    EXPECT_EQ(mode_of(folder / "private") & 07777, 0777 & ~current_umask());
}

TEST(PluginArchive, DuplicateNamesOverwriteOnlyWhatThisExtractionWrote) {
    TempDir dir;
    const fs::path target = extract_plugin_archive(
        dir.write("dup.tar.bz2", tar_bytes({{"kit.vmp2", "wasm"}, {"notes", "first"}, {"./notes", "second"}})));
    // "notes" and "./notes" normalise to one path, and the entry that comes later in the archive
    // wins.
    EXPECT_EQ(read_text(target.parent_path() / "notes"), "second");
}

// ---- folders ----

TEST(PluginArchive, FolderIsNamedByStemAndDigestAndReusedUntilForced) {
    TempDir dir;
    const fs::path file = dir.write("Acme Kit.ZIP", zip_bytes({{"pkg/kit.vmp2", "v1"}}));
    const std::string digest = sha256sum12(file);
    // Stops here if sha256sum gave nothing, since each folder name below is built from the digest.
    ASSERT_EQ(digest.size(), 12u);

    const fs::path first = extract_plugin_archive(file);
    const fs::path folder = *_session_root() / ("Acme Kit-" + digest);
    EXPECT_EQ(first, folder / "pkg" / "kit.vmp2");

    // Unchanged and not forced: returned as it is, not unpacked again.
    std::ofstream(folder / "pkg" / "marker") << "left by the test";
    // The marker is not part of the archive, so finding it afterwards proves that the folder was
    // neither replaced nor emptied.
    EXPECT_EQ(extract_plugin_archive(file), first);
    EXPECT_TRUE(fs::exists(folder / "pkg" / "marker"));

    // Forced: always a fresh folder, never into the old one.
    fs::path second_folder = folder;
    // += appends to the last component, where / would add a new one, so this names a sibling of
    // the folder and not something inside it.
    second_folder += "-2";
    fs::path third_folder = folder;
    third_folder += "-3";
    EXPECT_EQ(extract_plugin_archive(file, true), second_folder / "pkg" / "kit.vmp2");
    EXPECT_EQ(extract_plugin_archive(file, true), third_folder / "pkg" / "kit.vmp2");
    // After two forced runs an ordinary call still gives the folder without a number, not the
    // newest one.
    EXPECT_EQ(extract_plugin_archive(file), first);

    // Another name: another stem, same digest. A changed archive: same stem, another digest.
    fs::copy_file(file, dir.path() / "copy.zip");
    // The copy has the same bytes and hence the same digest, yet the differing stem gives it a
    // folder of its own.
    EXPECT_EQ(extract_plugin_archive(dir.path() / "copy.zip"),
              *_session_root() / ("copy-" + digest) / "pkg" / "kit.vmp2");
    // Rewrites the archive in place. The digest is what tells the versions apart, so the old
    // folder is not reused for the new content.
    dir.write("Acme Kit.ZIP", zip_bytes({{"pkg/kit.vmp2", "v2"}}));
    const std::string changed = sha256sum12(file);
    EXPECT_NE(changed, digest);
    const fs::path rebuilt = extract_plugin_archive(file);
    EXPECT_EQ(rebuilt, *_session_root() / ("Acme Kit-" + changed) / "pkg" / "kit.vmp2");
    EXPECT_EQ(read_text(rebuilt), "v2");
    // The earlier unpacked copy must survive a changed archive, because a plug-in may still be in
    // use from it.
    EXPECT_EQ(read_text(first), "v1");
}

TEST(PluginArchive, FolderWithoutThePluginIsNotReused) {
    TempDir dir;
    const fs::path file = dir.write("lost.zip", zip_bytes({{"kit.vmp2", "wasm"}}));
    const fs::path first = extract_plugin_archive(file);
    // Only the plug-in goes; its folder stays and keeps the name taken. The next extraction must
    // notice the loss and move on to the number 2.
    fs::remove(first);
    fs::path second = first.parent_path();
    second += "-2";
    EXPECT_EQ(extract_plugin_archive(file), second / "kit.vmp2");
}

TEST(PluginArchive, LinkToAnArchiveIsJudgedByItsTarget) {
    TempDir dir;
    // The content is a valid ZIP and the link has a fitting name, so the target's name is the only
    // possible reason for a refusal. The message names the target as well, not the link.
    dir.write("real.bin", zip_bytes({{"kit.vmp2", "wasm"}}));
    fs::create_symlink(dir.path() / "real.bin", dir.path() / "looks.zip");
    EXPECT_EQ(message_of(dir.path() / "looks.zip"), "real.bin: not a plugin archive (expected one of .tar.bz2, .zip)");
}

TEST(PluginArchive, FreshDirCountsFromTwo) {
    TempDir dir;
    // A name that is free comes back unchanged, without a number.
    EXPECT_EQ(_fresh_dir(dir.path() / "x"), dir.path() / "x");
    fs::create_directories(dir.path() / "x");
    dir.write("x-2", "a file counts as taken");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "x-3");  // so does a dangling link
    // x is a folder, x-2 a file and x-3 a link to nothing. A check that follows links would take
    // x-3 for free, so reaching x-4 shows that the link itself is seen.
    EXPECT_EQ(_fresh_dir(dir.path() / "x"), dir.path() / "x-4");
    // The function only picks a name; creating the folder is left to the caller.
    EXPECT_FALSE(fs::exists(dir.path() / "x-4"));
}

// ---- the extraction root over a whole process ----
// These run in a child process started afresh ("threadsafe" death tests re-run the test body), so
// that the root they create and delete is theirs alone. The child re-runs the body from the top,
// so the folder they share with the parent comes through the environment.

fs::path shared_folder(const char* variable) {
    // In the child the variable is already set, because the environment is inherited, so it gets
    // the parent's folder instead of making a second one.
    if (const char* path = std::getenv(variable)) return path;
    // A fresh folder of this process's, named as TempDir names its own, so that one a killed run
    // left goes at the next test process's start.
    const fs::path folder = foundation::make_process_folder(fs::temp_directory_path(), "tarkel_test_");
    // "tmp" becomes the child's TMPDIR, so the parent can check that it is empty afterwards.
    // "marks" lies outside it and survives the cleanup.
    fs::create_directories(folder / "tmp");
    fs::create_directories(folder / "marks");
    ::setenv(variable, folder.c_str(), 1);
    return folder;
}

// Only the parent gets here, as the child exits inside the death test. Unsetting the variable
// matters when tests are repeated in one process: shared_folder would otherwise return a folder
// that has been deleted.
void forget_shared_folder(const char* variable, const fs::path& folder) {
    ::unsetenv(variable);
    fs::remove_all(folder);
}

// _exit skips the exit handlers, so a failed check ends the child at once with status 3, which the
// parent's test for status 0 rejects. Buffered output is not written by _exit, hence the explicit
// flush.
[[noreturn]] void child_fail(const std::string& what) {
    std::fprintf(stderr, "child check failed: %s\n", what.c_str());
    std::fflush(stderr);
    ::_exit(3);
}

// The parent sees just the child's exit status and stderr, so a gtest expectation failing in the
// child would go unnoticed. Checks there go through this function instead.
void child_require(bool ok, const std::string& what) {
    if (!ok) child_fail(what);
}

// Directory order is unspecified, so the names are sorted to make comparison with a fixed list
// possible.
std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Closers that record their call as a file in marks/.
OpenNativePlugin fake_plugin(std::optional<fs::path> dll, const fs::path& marks, std::string mark,
                             bool throws = false) {
    return {std::move(dll), [marks, mark, throws] {
                // The mark is written before the throw, so a failing closer leaves its trace too.
                // Append mode adds one line per call, which lets the tests tell one closing from
                // two.
                std::ofstream(marks / mark, std::ios::app) << "closed\n";
                if (throws) throw std::runtime_error("close failed");
            }};
}

void install_fakes(const fs::path& root, const fs::path& plugin, const fs::path& marks) {
    // With a root named R this gives Rx/lib.vmp: comparing the paths as plain strings would place
    // it under the root, comparing them by component does not.
    const fs::path sibling = root.string() + "x" + "/lib.vmp";  // shares the root's name as a prefix only
    // Copies everything it needs, because the lister is called at cleanup, long after this
    // function has returned.
    set_native_plugin_lister([=] {
        return std::vector<OpenNativePlugin>{
            fake_plugin(plugin, marks, "under_root"),
            fake_plugin(marks.parent_path() / "outside.vmp", marks, "outside"),
            fake_plugin(std::nullopt, marks, "no_path"),
            fake_plugin(root / "pkg" / "throws.vmp", marks, "throws", true),
            fake_plugin(root / "pkg" / "after.vmp", marks, "after_throw"),
            fake_plugin(sibling, marks, "prefix_sibling"),
            fake_plugin(root, marks, "root_itself"),
        };
    });
}

// In the sorted order of entries_of. Of the seven fakes just these three lie below the root;
// "after_throw" comes after the throwing one in the list, so its mark proves that the exception
// did not stop the round.
const std::vector<std::string> CLOSED_UNDER_ROOT{"after_throw", "throws", "under_root"};

// A tree below `folder` whose deepest path is longer than the system takes as one path, made one
// folder at a time through descriptors: removal by path could not reach its bottom.
void make_tree_deeper_than_a_path(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // 60 levels of 100 letters and a slash come to 6,060 bytes, well over the 4,095 a path may
    // have, while each single name stays within the usual limit of 255.
    const std::string name(100, 'z');
    for (int level = 0; level < 60 && fd >= 0; ++level) {
        ::mkdirat(fd, name.c_str(), 0700);
        // The next folder is opened relative to the current descriptor before that one is closed,
        // so no long path is ever passed to the system. A failure gives -1, which ends the loop
        // and is caught by the check after it.
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    child_require(fd >= 0, "the deep tree was made");
    ::close(::openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0600));
    ::close(fd);
}

TEST(PluginArchiveDeathTest, RefusedArchivesCreateNoRoot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Must run before EXPECT_EXIT, so that the variable is in the environment when the child
    // starts.
    const fs::path folder = shared_folder("TARKEL_ARCHIVE_NO_ROOT");
    // The child first collects refusals that can be decided without unpacking, one of them for a
    // kit.tgz that does not exist, and checks that no root came about. It then points TMPDIR at a
    // missing folder, so that creating the root fails, and finally calls _cleanup with no root to
    // delete.
    EXPECT_EXIT(
        {
            ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
            const fs::path archive = folder / "marks" / "refused.zip";
            std::ofstream(archive, std::ios::binary) << zip_bytes({{"README", "no plug-in"}});
            child_require(message_of(archive).ends_with("contains no .vmp2 / .vmp plugin"), "refused");
            std::ofstream(archive, std::ios::binary) << zip_bytes({{"../kit.vmp2", "x"}});
            child_require(message_of(archive).ends_with("outside the plugin folder"), "refused");
            child_require(message_of(folder / "marks" / "kit.tgz").ends_with("(expected one of .tar.bz2, .zip)"),
                          "refused");
            child_require(!_session_root().has_value(), "no root");
            // A root that cannot be created is the archive's refusal too, and leaves no root behind.
            ::setenv("TMPDIR", (folder / "missing").c_str(), 1);
            std::ofstream(archive, std::ios::binary) << zip_bytes({{"kit.vmp2", "wasm"}});
            const std::string no_root = message_of(archive);
            child_require(no_root.starts_with("refused.zip: could not create the plugin extraction folder: "), no_root);
            child_require(!_session_root().has_value(), "no root after a failed creation");
            ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
            _cleanup();
            child_require(entries_of(folder / "tmp").empty(), "nothing in the temporary folder");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Looked at once more from the parent, when the child has ended and its exit handlers have
    // run.
    EXPECT_TRUE(entries_of(folder / "tmp").empty());
    forget_shared_folder("TARKEL_ARCHIVE_NO_ROOT", folder);
}

TEST(PluginArchiveDeathTest, CleanupClosesOnlyNativePluginsUnderTheRootThenDeletesIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = shared_folder("TARKEL_ARCHIVE_CLEANUP");
    // The order in the child matters: extraction creates the root, the fakes need its path, and
    // the deep tree must be in it before _cleanup. The root's parent is compared with the
    // canonical form of the folder, since the temporary path may lead through links. The second
    // _cleanup and the exit hook must both find nothing left to do.
    EXPECT_EXIT(
        {
            ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
            const fs::path archive = folder / "kit.zip";
            std::ofstream(archive, std::ios::binary) << zip_bytes({{"pkg/kit.vmp", "elf"}, {"pkg/readme", "r"}});
            const fs::path plugin = extract_plugin_archive(archive);
            const fs::path root = *_session_root();
            child_require(root.parent_path() == fs::canonical(folder / "tmp"), "root in TMPDIR");
            child_require(root.filename().string().starts_with("vmr_plugin_"), "root prefix");
            child_require((mode_of(root) & 0777) == 0700, "root owner-only");
            install_fakes(root, plugin, folder / "marks");
            make_tree_deeper_than_a_path(root);
            _cleanup();
            child_require(!fs::exists(root), "root deleted");
            child_require(entries_of(folder / "marks") == CLOSED_UNDER_ROOT, "closed under root");
            _cleanup();  // a second call (and the exit hook) does nothing more
            child_require(read_text(folder / "marks" / "under_root") == "closed\n", "closed once");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(entries_of(folder / "tmp").empty());
    EXPECT_EQ(entries_of(folder / "marks"), CLOSED_UNDER_ROOT);
    // Read after the child has ended, so a second closing by the exit hook would show here as
    // another line.
    EXPECT_EQ(read_text(folder / "marks" / "under_root"), "closed\n");
    forget_shared_folder("TARKEL_ARCHIVE_CLEANUP", folder);
}

TEST(PluginArchiveDeathTest, ExitHookCleansUpWhenNobodyDid) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = shared_folder("TARKEL_ARCHIVE_EXIT_HOOK");
    // Unlike the test before, the child does not call _cleanup. std::exit runs the registered exit
    // handlers, so both the closed plug-ins and the empty temporary folder have to be their work.
    EXPECT_EXIT(
        {
            ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
            const fs::path archive = folder / "kit.tar.bz2";
            std::ofstream(archive, std::ios::binary) << tar_bytes({{"pkg/kit.vmp", "elf", AE_IFREG, 0755}});
            const fs::path plugin = extract_plugin_archive(archive);
            install_fakes(*_session_root(), plugin, folder / "marks");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Must be checked in the parent, since the hook runs after the last statement the child could
    // use for a check.
    EXPECT_TRUE(entries_of(folder / "tmp").empty());
    EXPECT_EQ(entries_of(folder / "marks"), CLOSED_UNDER_ROOT);
    forget_shared_folder("TARKEL_ARCHIVE_EXIT_HOOK", folder);
}

}  // namespace
}  // namespace tarkel::kits
