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

/// The ZIP archive `zip` of one member with that member's uncompressed size set to `size` in its
/// local header and in the central directory: an entry that understates (or overstates) its stream.
inline std::string with_declared_size(std::string zip, std::uint32_t size) {
    const auto put = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) zip[at + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xff);
    };
    put(22);
    put(zip.find("PK\x01\x02") + 24);
    return zip;
}

/// Writes archive_bytes(zip, files) to `path`.
inline void write_archive(const std::filesystem::path& path, bool zip,
                          const std::vector<std::pair<std::string, std::string>>& files) {
    foundation::write_file_atomically(path, archive_bytes(zip, files));
}

}  // namespace tarkel::testing
