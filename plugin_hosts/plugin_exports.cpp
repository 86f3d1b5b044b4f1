#include "plugin_hosts/plugin_exports.h"

#include "plugin_hosts/plugin.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace tarkel::plugin_hosts {
namespace fs = std::filesystem;

namespace {

// A fault in the bytes of a library file: the text follows "couldn't read exports of {name}: ".
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string hex(std::uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(value));
    return buf;
}

// Offsets come from the file itself, so every sum is checked before it is used.
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    if (b > std::numeric_limits<std::uint64_t>::max() - a)
        throw FormatError("offset 0x" + hex(a) + " + 0x" + hex(b) + " overflows");
    return a + b;
}

std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        throw FormatError("offset 0x" + hex(a) + " x 0x" + hex(b) + " overflows");
    return a * b;
}

// Little-endian reads over the file's bytes; a read that would leave the buffer throws instead.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::uint8_t u8(std::uint64_t offset) const { return static_cast<std::uint8_t>(uint(offset, 1)); }
    std::uint16_t u16(std::uint64_t offset) const { return static_cast<std::uint16_t>(uint(offset, 2)); }
    std::uint32_t u32(std::uint64_t offset) const { return static_cast<std::uint32_t>(uint(offset, 4)); }
    std::uint64_t u64(std::uint64_t offset) const { return uint(offset, 8); }

    bool has(std::uint64_t offset, std::uint64_t width) const {
        return offset <= data_.size() && width <= data_.size() - offset;
    }

    // The bytes from `offset` up to the first NUL, as ASCII with every byte >= 0x80 replaced by U+FFFD.
    std::string cstring(std::uint64_t offset) const {
        if (offset >= data_.size())
            throw FormatError("name at offset 0x" + hex(offset) + " lies past the end of the file (" +
                              std::to_string(data_.size()) + " bytes)");
        std::string out;
        for (std::uint64_t i = offset; i < data_.size(); ++i) {
            const std::uint8_t byte = data_[i];
            if (byte == 0) return out;
            if (byte >= 0x80) {
                out += "\xEF\xBF\xBD";
            } else {
                out += static_cast<char>(byte);
            }
        }
        throw FormatError("name at offset 0x" + hex(offset) + " has no terminating NUL");
    }

private:
    std::uint64_t uint(std::uint64_t offset, unsigned width) const {
        if (!has(offset, width))
            throw FormatError("read of " + std::to_string(width) + " bytes at offset 0x" + hex(offset) +
                              " past the end of the file (" + std::to_string(data_.size()) + " bytes)");
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(data_[offset + i]) << (8 * i);
        return value;
    }

    std::span<const std::uint8_t> data_;
};

std::string file_name(const fs::path& path) { return path.filename().string(); }

// Runs one reader under the guard that turns any fault into the one message of the readers.
template <class Reader>
std::vector<std::string> guarded(const fs::path& path, Reader&& read) {
    try {
        return read();
    } catch (const std::exception& e) {
        throw PluginError("couldn't read exports of " + file_name(path) + ": " + e.what(), std::current_exception());
    }
}

struct PeSection {
    std::uint64_t virtual_size;
    std::uint64_t virtual_address;
    std::uint64_t pointer_to_raw_data;
};

}  // namespace

std::vector<std::string> _list_plugin_exports(const fs::path& path, const fs::path& named_as) {
    const fs::path& named = named_as.empty() ? path : named_as;
    std::vector<std::uint8_t> data;
    auto fail = [&](int error) {
        const std::error_code code(error, std::generic_category());
        throw PluginError("couldn't read " + file_name(named) + ": " + code.message(),
                          std::make_exception_ptr(std::system_error(code)));
    };
    errno = 0;
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
    if (file == nullptr) fail(errno);
    std::array<std::uint8_t, 65536> chunk{};
    while (true) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        if (got < chunk.size()) break;
    }
    const bool read_failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (read_failed) fail(error != 0 ? error : EIO);

    if (data.size() >= 2 && data[0] == 'M' && data[1] == 'Z') return _list_pe_exports(named, data);
    if (data.size() >= 4 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' && data[3] == 'F')
        return _list_elf_exports(named, data);
    throw PluginError(file_name(named) + ": not a native plugin (expected a PE DLL or an ELF shared object)");
}

std::vector<std::string> _list_pe_exports(const fs::path& path, std::span<const std::uint8_t> data) {
    return guarded(path, [&] {
        const ByteReader r(data);
        if (!(data.size() >= 2 && data[0] == 'M' && data[1] == 'Z')) throw FormatError("not a PE image (no MZ header)");
        const std::uint64_t pe = r.u32(60);
        if (!r.has(pe, 4) || r.u32(pe) != 0x00004550u) throw FormatError("not a PE image (no PE signature)");
        const std::uint64_t opt = add(pe, 24);
        const std::uint64_t directories = add(opt, r.u16(opt) == 0x20B ? 112 : 96);
        const std::uint64_t export_rva = r.u32(directories);
        std::vector<std::string> names;
        if (export_rva == 0) return names;

        const std::uint16_t n_sections = r.u16(add(pe, 6));
        const std::uint64_t table = add(opt, r.u16(add(pe, 20)));
        std::vector<PeSection> sections;
        sections.reserve(n_sections);
        for (std::uint64_t i = 0; i < n_sections; ++i) {
            const std::uint64_t entry = add(table, mul(40, i));
            sections.push_back({r.u32(add(entry, 8)), r.u32(add(entry, 12)), r.u32(add(entry, 20))});
        }
        // SizeOfRawData plays no part: the first section whose virtual range holds the RVA wins.
        auto to_offset = [&](std::uint64_t rva) {
            for (const PeSection& s : sections)
                if (s.virtual_address <= rva && rva < s.virtual_address + s.virtual_size)
                    return rva - s.virtual_address + s.pointer_to_raw_data;
            throw FormatError("RVA 0x" + hex(rva) + " outside all sections");
        };

        const std::uint64_t directory = to_offset(export_rva);
        const std::uint64_t n_names = r.u32(add(directory, 24));
        const std::uint64_t name_table = to_offset(r.u32(add(directory, 32)));
        for (std::uint64_t i = 0; i < n_names; ++i)
            names.push_back(r.cstring(to_offset(r.u32(add(name_table, mul(4, i))))));
        return names;
    });
}

std::vector<std::string> _list_elf_exports(const fs::path& path, std::span<const std::uint8_t> data) {
    return guarded(path, [&] {
        const ByteReader r(data);
        if (r.u8(4) != 2) throw FormatError("only 64-bit ELF plugins are supported");
        const std::uint64_t shoff = r.u64(40);
        const std::uint64_t shentsize = r.u16(58);
        const std::uint64_t shnum = r.u16(60);
        if (shoff == 0 || shnum == 0) throw FormatError("no section headers");
        auto header = [&](std::uint64_t index) { return add(shoff, mul(index, shentsize)); };

        std::vector<std::string> names;
        std::optional<std::uint64_t> dynsym;
        for (std::uint64_t i = 0; i < shnum && !dynsym; ++i)
            if (r.u32(add(header(i), 4)) == 11) dynsym = header(i);  // SHT_DYNSYM
        if (!dynsym) return names;

        const std::uint64_t sym_offset = r.u64(add(*dynsym, 24));
        const std::uint64_t sym_size = r.u64(add(*dynsym, 32));
        const std::uint64_t link = r.u32(add(*dynsym, 40));
        const std::uint64_t entsize = r.u64(add(*dynsym, 56));
        if (entsize == 0) throw FormatError("zero-sized .dynsym entries");
        const std::uint64_t strtab = r.u64(add(header(link), 24));

        // Every entry is read before it is judged, so a table claiming more entries than the
        // file holds stops at the first entry past the end.
        const std::uint64_t count = sym_size / entsize;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t entry = add(sym_offset, mul(i, entsize));
            const std::uint32_t st_name = r.u32(entry);
            const std::uint8_t st_info = r.u8(add(entry, 4));
            const std::uint16_t st_shndx = r.u16(add(entry, 6));
            const int binding = st_info >> 4;
            if (st_shndx == 0 || st_name == 0 || (binding != 1 && binding != 2)) continue;
            names.push_back(r.cstring(add(strtab, st_name)));
        }
        return names;
    });
}

}  // namespace tarkel::plugin_hosts
