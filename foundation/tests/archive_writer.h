#pragma once
#include "foundation/file_io.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Archives for the code that reads them (plug-in deliveries, NPZ files, and NPY members for these), written with libarchive's
// own writer: the tests write them to files, the fuzz seeds keep the bytes. Whoever includes this
// links LibArchive.
namespace tarkel::testing {

/// The bytes of an archive ("zip" or "tar.bz2") holding the given (member name, content) entries;
/// a name ending in '/' is a folder.
inline std::string archive_bytes(bool zip, const std::vector<std::pair<std::string, std::string>>& files) {
    archive* a = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_bzip2(a);
    }
    std::string out;
    const auto append = [](archive*, void* sink, const void* buffer, size_t size) -> la_ssize_t {
        static_cast<std::string*>(sink)->append(static_cast<const char*>(buffer), size);
        return static_cast<la_ssize_t>(size);
    };
    if (archive_write_open(a, &out, nullptr, append, nullptr) != ARCHIVE_OK) {
        const std::string reason = archive_error_string(a);
        archive_write_free(a);
        throw std::runtime_error("could not start an archive: " + reason);
    }
    for (const auto& [name, content] : files) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, name.ends_with('/') ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
        archive_write_header(a, entry);
        archive_write_data(a, content.data(), content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

/// An NPY file of version 1.0 declaring `shape` (as its header spells it: "(3, 2)") of `descr`,
/// then `payload`: members no writer of arrays makes, for the readers' refusals.
inline std::string npy_file(std::string_view descr, std::string_view shape, std::string_view payload = {}) {
    const std::string header =
        "{'descr': '" + std::string(descr) + "', 'fortran_order': False, 'shape': " + std::string(shape) + ", }\n";
    std::string npy = "\x93NUMPY\x01";
    npy += '\0';
    npy += static_cast<char>(header.size());
    npy += '\0';
    return npy + header + std::string(payload);
}

namespace detail {
inline void put_le(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}
inline std::uint64_t get_le(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}
}  // namespace detail

/// The ZIP archive `zip` of one member with that member's uncompressed size set to `size` in its
/// local header and in the central directory: an entry that understates (or overstates) its stream.
inline std::string with_declared_size(std::string zip, std::uint32_t size) {
    detail::put_le(zip, 22, size, 4);
    detail::put_le(zip, zip.find("PK\x01\x02") + 24, size, 4);
    return zip;
}

/// `count` empty members "m0", "m1", ...: an archive whose directory is the bulk of it.
inline std::vector<std::pair<std::string, std::string>> empty_members(std::size_t count) {
    std::vector<std::pair<std::string, std::string>> members;
    for (std::size_t i = 0; i < count; ++i) members.emplace_back("m" + std::to_string(i), "");
    return members;
}

/// The ZIP archive `zip` with the member counts of its end record set to `count`, its directory
/// unchanged: a count that understates the records.
inline std::string with_stated_members(std::string zip, std::uint16_t count) {
    const std::size_t end = zip.rfind("PK\x05\x06");
    detail::put_le(zip, end + 8, count, 2);
    detail::put_le(zip, end + 10, count, 2);
    return zip;
}

/// The ZIP archive `zip`, which has no 64-bit end record, with one and its locator put before the
/// end record, whose counts, size and offset then read "in the 64-bit record": the form of an
/// archive of more than 65,535 members.
inline std::string with_end64(std::string zip) {
    const std::size_t end = zip.rfind("PK\x05\x06");
    const std::uint64_t members = detail::get_le(zip, end + 10, 2);
    const std::uint64_t size = detail::get_le(zip, end + 12, 4);
    const std::uint64_t offset = detail::get_le(zip, end + 16, 4);
    std::string record(56, '\0');
    record.replace(0, 4, "PK\x06\x06");
    detail::put_le(record, 4, 44, 8);  // the record's size after this field
    detail::put_le(record, 12, 45, 2);
    detail::put_le(record, 14, 45, 2);
    detail::put_le(record, 24, members, 8);
    detail::put_le(record, 32, members, 8);
    detail::put_le(record, 40, size, 8);
    detail::put_le(record, 48, offset, 8);
    std::string locator(20, '\0');
    locator.replace(0, 4, "PK\x06\x07");
    detail::put_le(locator, 8, end, 8);
    detail::put_le(locator, 16, 1, 4);
    detail::put_le(zip, end + 8, 0xffff, 2);
    detail::put_le(zip, end + 10, 0xffff, 2);
    detail::put_le(zip, end + 12, 0xffffffff, 4);
    detail::put_le(zip, end + 16, 0xffffffff, 4);
    return zip.insert(end, record + locator);
}

/// The archive `zip` that with_end64 made, its locator naming `offset` as where the 64-bit end
/// record lies.
inline std::string with_end64_located_at(std::string zip, std::uint64_t offset) {
    detail::put_le(zip, zip.rfind("PK\x06\x07") + 8, offset, 8);
    return zip;
}

/// The ZIP archive `zip` with the directory size of its end record set to `size`: a size that
/// names another start for the directory than where its records lie.
inline std::string with_directory_size(std::string zip, std::uint32_t size) {
    detail::put_le(zip, zip.rfind("PK\x05\x06") + 12, size, 4);
    return zip;
}

/// The directory size the end record of the ZIP archive `zip` states.
inline std::uint32_t directory_size(const std::string& zip) {
    return static_cast<std::uint32_t>(detail::get_le(zip, zip.rfind("PK\x05\x06") + 12, 4));
}

/// The archive `zip` that with_end64 made, its 64-bit end record's directory size set to `size`.
inline std::string with_end64_directory_size(std::string zip, std::uint64_t size) {
    detail::put_le(zip, zip.rfind("PK\x06\x06") + 40, size, 8);
    return zip;
}

/// Writes archive_bytes(zip, files) to `path`.
inline void write_archive(const std::filesystem::path& path, bool zip,
                          const std::vector<std::pair<std::string, std::string>>& files) {
    foundation::write_file_atomically(path, archive_bytes(zip, files));
}

}  // namespace tarkel::testing
