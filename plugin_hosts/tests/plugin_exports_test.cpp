/*
 * Checks how plug-in files are found, how their exported names are read from ELF and PE images,
 * and how a few packed kit ABI values are decoded. Expected export lists come from running readelf
 * and objdump on the same files, so the reader is compared with independent tools and not with its
 * own output. Damage tests load a good fixture into memory, change chosen header fields, and
 * expect an exact message, a message prefix or an empty list. Their little-endian helpers and
 * section lookups work out where to patch. The last test corrupts fixtures at random and accepts
 * only a list or a PluginError.
 */
#include "plugin_hosts/plugin.h"

#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "plugin_hosts/plugin_exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace tarkel::plugin_hosts {
namespace {
namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// Tests only read from this folder; patched or renamed copies go to a temporary folder or stay in
// memory.
const fs::path FIXTURES = PLUGIN_FIXTURE_DIR;

// Converting each char to an unsigned byte keeps its bit pattern, so 0xE9 stays 0xE9 even where
// char is signed.
Bytes read_bytes(const fs::path& path) {
    const std::string bytes = foundation::read_file(path);
    return Bytes(bytes.begin(), bytes.end());
}

// An existing file is replaced, which lets a loop reuse one name. The stream closes on return, so
// the bytes can be read back, or seen by readelf, straight after.
void write_bytes(const fs::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Returns what the command wrote to standard output; the exit status is dropped. A tool that
// cannot run therefore looks like one that printed nothing, which is why tests assert that a
// tool's list isn't empty before comparing with it.
std::string run(const std::string& command) {
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buf{};
    std::size_t got = 0;
    while ((got = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), got);
    pclose(pipe);
    return out;
}

// Splits on runs of whitespace, so the padding the tools use to align columns makes no empty
// words.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The defined global and weak entries of .dynsym as binutils' readelf lists them.
std::vector<std::string> readelf_exports(const fs::path& path) {
    std::vector<std::string> names;
    std::istringstream lines(run("readelf --dyn-syms -W '" + path.string() + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> w = words(line);
        // Symbol rows start with a number and a colon, such as "7:", which drops the titles and
        // the "Num:" heading. The size test must come first, since it protects the indexing after
        // it, and it also drops entry 0, which has no name.
        if (w.size() < 8 || w[0].back() != ':' || !std::isdigit(static_cast<unsigned char>(w[0][0]))) continue;
        // Word 4 is the binding and word 6 the section index, where UND marks a symbol the file
        // imports and does not define.
        if ((w[4] != "GLOBAL" && w[4] != "WEAK") || w[6] == "UND") continue;
        // Cuts a symbol version off: "puts@GLIBC" becomes "puts". Without an '@', find gives npos
        // and substr keeps the whole word.
        names.push_back(w[7].substr(0, w[7].find('@')));
    }
    return names;
}

// The name pointer table as binutils' objdump -p prints it.
std::vector<std::string> objdump_exports(const fs::path& path) {
    std::vector<std::string> names;
    std::istringstream lines(run("objdump -p '" + path.string() + "' 2>/dev/null"));
    // Turns true at the table's title, so the title itself is not taken for a name.
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
            inside = true;
        } else if (inside) {
            // An empty line ends the table; later output of objdump would otherwise be read as
            // names.
            if (line.empty()) break;
            // In "[   0] foo" the "] " is found at 5, so the name starts at 7.
            names.push_back(line.substr(line.find("] ") + 2));
        }
    }
    return names;
}

// Offset and table index of one section, from readelf -S (not from the code under test).
struct ElfSection {
    // Stays -1 when the section isn't listed; tests assert on it before they compute a header
    // position from it.
    int index = -1;
    std::uint64_t offset = 0;
};
// The index is cut out between the brackets before splitting, because "[ 5]" would give two words
// and "[12]" one. After the bracket come name, type, address and offset, so word 3 is the file
// offset, in hexadecimal without a prefix.
ElfSection readelf_section(const fs::path& path, const std::string& name) {
    std::istringstream lines(run("readelf -S -W '" + path.string() + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find('[');
        const std::size_t close = line.find(']');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::vector<std::string> w = words(line.substr(close + 1));
        if (w.size() >= 4 && w[0] == name)
            return {std::atoi(line.substr(open + 1, close - open - 1).c_str()), std::stoull(w[3], nullptr, 16)};
    }
    return {};
}

// The lowest byte comes first: 0B 02 read with width 2 gives 0x20B. Each byte is widened before
// the shift, as shifts reach 56 bits for width 8. A position outside the data makes at() throw
// std::out_of_range.
std::uint64_t get_le(const Bytes& data, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(data.at(at + i)) << (8 * i);
    return v;
}

// Writes only the low width bytes of value, in the order get_le reads them, and never changes the
// size of data.
void put_le(Bytes& data, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) data.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Gives the offset of the first match or npos. Callers append a NUL to the name so that a longer
// name with the same beginning, such as one ending in "_v2", can't match.
std::size_t find_text(const Bytes& data, const std::string& text) {
    auto it = std::search(data.begin(), data.end(), text.begin(), text.end());
    return it == data.end() ? std::string::npos : static_cast<std::size_t>(it - data.begin());
}

std::string plugin_error_of(const std::function<void()>& call) {
    return tarkel::testing::message_of<PluginError>(call);
}

// GoogleTest builds a new fixture object for each test, so tests never see each other's files. The
// aliases further down give this one class a suite name per topic.
class FolderFixture : public ::testing::Test {
protected:
    // Makes missing parent folders first, because opening the output stream does not create them.
    // Without data the file is empty, which is enough where only the name matters.
    fs::path touch(const fs::path& relative, const Bytes& data = {}) {
        const fs::path path = dir_ / relative;
        fs::create_directories(path.parent_path());
        write_bytes(path, data);
        return path;
    }

    // Must stay declared before dir_, whose initializer reads it: members are initialized in order
    // of declaration.
    tarkel::testing::TempDir folder_;
    fs::path dir_ = fs::canonical(folder_.path());  // the paths the resolver gives back are canonical
};

// ---- decoders ----

TEST(KitAbiDecoders, ChannelMapsLoopbackMapsAndRates) {
    // Each input takes 4 bits, lowest first: the low digits F, F, 0 of ...F0FF give 15, 15, 0.
    // With 2 as the second argument the map is not used: the value 0 on the next line still gives
    // 15 for each input.
    EXPECT_EQ(_decode_loopback_map("x", 3, 0xFFFFFFFFFFFFF0FFull, 3), (std::vector<int>{15, 15, 0}));
    EXPECT_EQ(_decode_loopback_map("x", 2, 0, 4), (std::vector<int>{15, 15, 15, 15}));
    // A map of 0 gives both inputs channel 0, so none is left at 15 and the call must fail.
    EXPECT_EQ(plugin_error_of([] { (void)_decode_loopback_map("kit.vmp", 3, 0, 2); }),
              "kit.vmp: loopback_to_algo_channel_map leaves no microphone input (every one of the 2 inputs is a "
              "loopback). With no loopback, set it to VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_INVALID");
    // Inputs 16 and beyond read 0, which is a loopback channel, never a shift by 64.
    EXPECT_NE(plugin_error_of([] { (void)_decode_loopback_map("k", 3, 0, 17); }).find("every one of the 17 inputs"),
              std::string::npos);
    // A 64-bit map has room for 16 entries, 0 to 15. Entry 15 is the last one read from it; entry
    // 16 falls back to 0.
    std::vector<int> wide = _decode_loopback_map("k", 3, VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_INVALID, 18);
    EXPECT_EQ(wide[15], 15);
    EXPECT_EQ(wide[16], 0);

    // Entry n is the 4 bits at position 4n: entry 3 of ...3210 is 3, and entry 4 is the F above
    // it, 15.
    EXPECT_EQ(_channel_map_entry(0xFFFFFFFFFFFF3210ull, 0), 0);
    EXPECT_EQ(_channel_map_entry(0xFFFFFFFFFFFF3210ull, 3), 3);
    EXPECT_EQ(_channel_map_entry(0xFFFFFFFFFFFF3210ull, 4), 15);
    EXPECT_EQ(_channel_map_entry(0xF000000000000000ull, 15), 15);
    // Entry 16 would need a shift by 64, which C++ leaves undefined for a 64-bit value, so such
    // entries must be handled before shifting.
    EXPECT_EQ(_channel_map_entry(~0ull, 16), 0);
    EXPECT_EQ(_channel_map_entry(~0ull, 64), 0);

    // Bits 1, 2 and 3 stand for 16000, 32000 and 48000. 0x09 sets bits 0 and 3 and gives only
    // 48000, since bit 0 and bits 4 to 7 add no rate.
    EXPECT_EQ(_decode_sample_rates(0x09), (std::vector<int>{48000}));
    EXPECT_EQ(_decode_sample_rates(0x0E), (std::vector<int>{16000, 32000, 48000}));
    EXPECT_TRUE(_decode_sample_rates(0x01).empty());
    EXPECT_TRUE(_decode_sample_rates(0xF0).empty());
}

TEST(KitAbiDecoders, ExportNameRule) {
    struct Row {
        const char* name;
        bool accessor;
        const char* block;
    };
    // The block name is what precedes the first "get_abi_interface", without a leading "vmblock_"
    // and the joining underscore. When nothing is left, or the export is no accessor, the file's
    // stem "libkit" is used. Matching is case-sensitive, and a suffix such as "_v2" is accepted.
    const std::vector<Row> rows = {
        {"vmblock_marvode_get_abi_interface", true, "marvode"},
        {"vmblock_two_part_name_get_abi_interface", true, "two_part_name"},
        {"marvode_get_abi_interface_v2", true, "marvode"},
        {"get_abi_interface", true, "libkit"},
        {"vmblock_get_abi_interface", true, "libkit"},
        {"vmblock__get_abi_interface", true, "libkit"},
        {"xget_abi_interface", true, "x"},
        {"vmblock_a_get_abi_interface_get_abi_interface", true, "a"},
        {"Get_Abi_Interface", false, "libkit"},
        {"plain_export", false, "libkit"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_is_accessor_export(row.name), row.accessor);
        EXPECT_EQ(_block_name(row.name, "/opt/kits/libkit.vmp"), row.block);
    }
}

TEST(KitAbiDecoders, PluginErrorKeepsItsCause) {
    const PluginError plain("no cause");
    EXPECT_EQ(plain.cause(), nullptr);
    const PluginError caused("outer", std::make_exception_ptr(std::runtime_error("inner")));
    // Stops the test on a null cause, because rethrowing a null exception_ptr is undefined
    // behaviour.
    ASSERT_NE(caused.cause(), nullptr);
    EXPECT_THROW(std::rethrow_exception(caused.cause()), std::runtime_error);
    EXPECT_STREQ(caused.what(), "outer");
}

// ---- resolution ----

using ResolvePluginPath = FolderFixture;

TEST_F(ResolvePluginPath, FoldersMustHoldExactlyOneVmp) {
    // In a folder only .vmp entries count. A lone kit.dll gives a count of 0, although a .dll path
    // named directly is accepted.
    touch("two/a.vmp");
    touch("two/b.vmp");
    touch("dll_only/kit.dll");
    touch("wasm_only/kit.vmp2");
    fs::create_directories(dir_ / "empty");
    for (const auto& [folder, count] :
         std::vector<std::pair<std::string, int>>{{"two", 2}, {"empty", 0}, {"dll_only", 0}, {"wasm_only", 0}}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(plugin_error_of([&] { (void)_resolve_plugin_path(dir_ / folder); }),
                  (dir_ / folder).string() + " must contain exactly one .vmp plugin; found " + std::to_string(count));
    }

    const fs::path one = touch("one/kit.vmp");
    touch("one/nested/other.vmp");  // a subfolder's contents are not candidates
    touch("one/readme.txt");
    EXPECT_EQ(_resolve_plugin_path(dir_ / "one"), one);

    // A subfolder whose name ends in .vmp is the folder's plug-in; reading it then fails.
    fs::create_directories(dir_ / "odd" / "inner.vmp");
    // Resolving goes by the entry's name and does not check that it is a regular file, so the
    // directory passes here and the error comes from the export reader.
    const fs::path inner = _resolve_plugin_path(dir_ / "odd");
    EXPECT_EQ(inner, dir_ / "odd" / "inner.vmp");
    EXPECT_EQ(plugin_error_of([&] { (void)_list_plugin_exports(inner); }), "couldn't read inner.vmp: Is a directory");
}

TEST_F(ResolvePluginPath, FilesByTheirLastSuffix) {
    // Suffixes match whatever their case, and only the last one counts, so "my.kit.vmp" passes.
    for (const char* name : {"kit.vmp", "KIT.VMP", "kit.Dll", "libkit.so", "my.kit.vmp"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(_resolve_plugin_path(touch(name)), dir_ / name);
    }
    // The last suffixes here are ".1", ".vmp2", none, none and ".". A name that is only ".vmp"
    // counts as a dot file without an extension in std::filesystem.
    for (const char* name : {"libkit.so.1", "kit.vmp2", ".vmp", "kit", "kit.vmp."}) {
        SCOPED_TRACE(name);
        // The file has to exist, so that the error can only be about its name and not about a
        // missing file.
        touch(name);
        EXPECT_EQ(plugin_error_of([&] { (void)_resolve_plugin_path(dir_ / name); }),
                  std::string("not a .vmp plugin: ") + name);
    }
    EXPECT_EQ(plugin_error_of([&] { (void)_resolve_plugin_path(dir_ / "missing.vmp"); }),
              "no such file or directory: " + (dir_ / "missing.vmp").string());
}

TEST_F(ResolvePluginPath, RelativePathsAndLinksBecomeAbsolute) {
    const fs::path target = touch("real/kit.vmp");
    fs::create_directory_symlink(dir_ / "real", dir_ / "link");
    // The current folder belongs to the whole process, so it is changed just for the three calls.
    // Their results are kept and checked after it is restored.
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    const fs::path relative = _resolve_plugin_path("link/kit.vmp");
    const fs::path via_folder = _resolve_plugin_path("link");
    const std::string missing = plugin_error_of([] { (void)_resolve_plugin_path("link/none.vmp"); });
    fs::current_path(before);
    EXPECT_EQ(relative, target);
    EXPECT_EQ(via_folder, target);
    // Links are followed even when the last part doesn't exist: the message names "real", not
    // "link".
    EXPECT_EQ(missing, "no such file or directory: " + (dir_ / "real" / "none.vmp").string());
}

// ---- discovery against binutils ----

TEST(PluginExports, ElfListMatchesReadelf) {
    const fs::path so = FIXTURES / "export_kit.so";
    const std::vector<std::string> expected = readelf_exports(so);
    ASSERT_FALSE(expected.empty()) << "readelf gave no symbols for " << so;
    const std::vector<std::string> names = _list_plugin_exports(so);
    // Comparing whole vectors also fixes the order and any repeated names, not just the set of
    // exports.
    EXPECT_EQ(names, expected);
    for (const char* wanted : {"vmblock_alpha_get_abi_interface", "vmblock_beta_two_get_abi_interface_v2",
                               "get_abi_interface", "weak_hook", "shared_counter", "plain_export"})
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
    for (const char* unwanted : {"puts", "hidden_helper", "file_local"})
        EXPECT_EQ(std::find(names.begin(), names.end(), unwanted), names.end()) << unwanted;
}

TEST(PluginExports, PeListsMatchObjdumpForBothWidths) {
    const fs::path pe32 = FIXTURES / "export_kit_pe32.dll";
    const fs::path pe64 = FIXTURES / "export_kit_pe64.dll";
    if (!fs::exists(pe32) || !fs::exists(pe64)) GTEST_SKIP() << "no clang and GNU ld to link the PE fixtures";
    const std::vector<std::string> expected = objdump_exports(pe64);
    // Also proves that objdump ran, so the empty lists expected from the export-free DLLs below
    // are real results.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(_list_plugin_exports(pe64), expected);
    EXPECT_EQ(_list_plugin_exports(pe32), objdump_exports(pe32));
    EXPECT_EQ(_list_plugin_exports(pe32), _list_plugin_exports(pe64));
    EXPECT_NE(std::find(expected.begin(), expected.end(), "vmblock_alpha_get_abi_interface"), expected.end());

    for (const char* bare : {"no_exports_pe32.dll", "no_exports_pe64.dll"}) {
        SCOPED_TRACE(bare);
        EXPECT_EQ(objdump_exports(FIXTURES / bare), std::vector<std::string>{});
        EXPECT_EQ(_list_plugin_exports(FIXTURES / bare), std::vector<std::string>{});
    }
}

// ---- byte-patched files ----

using PatchedExports = FolderFixture;

TEST_F(PatchedExports, ContentDecidesTheFormatNotTheSuffix) {
    const fs::path elf_as_dll = touch("kit.dll", read_bytes(FIXTURES / "export_kit.so"));
    EXPECT_EQ(_list_plugin_exports(elf_as_dll), readelf_exports(FIXTURES / "export_kit.so"));
    if (fs::exists(FIXTURES / "export_kit_pe64.dll")) {
        const fs::path pe_as_so = touch("kit.so", read_bytes(FIXTURES / "export_kit_pe64.dll"));
        EXPECT_EQ(_list_plugin_exports(pe_as_so), objdump_exports(FIXTURES / "export_kit_pe64.dll"));
    }
    // The first three are too short to hold "MZ" or the four-byte ELF magic, and the last starts
    // with neither. This also checks that the format test copes with an empty file.
    for (const Bytes& data : {Bytes{}, Bytes{'M'}, Bytes{0x7F, 'E', 'L'}, Bytes{0, 0x61, 0x73, 0x6D, 1, 0, 0, 0}}) {
        const fs::path other = touch("other.vmp", data);
        EXPECT_EQ(plugin_error_of([&] { (void)_list_plugin_exports(other); }),
                  "other.vmp: not a native plugin (expected a PE DLL or an ELF shared object)");
    }
    EXPECT_EQ(plugin_error_of([&] { (void)_list_plugin_exports(dir_ / "gone.vmp"); }),
              "couldn't read gone.vmp: No such file or directory");
    // plugin_error_of yields only the text, so the exception is caught by hand to reach its cause.
    // The check above already fails if nothing is thrown.
    try {
        (void)_list_plugin_exports(dir_ / "gone.vmp");
    } catch (const PluginError& e) {
        ASSERT_NE(e.cause(), nullptr);
        EXPECT_THROW(std::rethrow_exception(e.cause()), std::system_error);
    }
}

TEST_F(PatchedExports, ElfFaults) {
    const fs::path so = FIXTURES / "export_kit.so";
    const Bytes good = read_bytes(so);
    const ElfSection dynsym = readelf_section(so, ".dynsym");
    const ElfSection dynstr = readelf_section(so, ".dynstr");
    ASSERT_GE(dynsym.index, 0);
    ASSERT_GE(dynstr.index, 0);
    // Offset 40 of a 64-bit ELF header holds the file offset of the section header table, and
    // offset 60 the number of its entries.
    const std::uint64_t shoff = get_le(good, 40, 8);
    const std::string prefix = "couldn't read exports of kit.vmp: ";

    struct Row {
        const char* name;
        std::function<void(Bytes&)> patch;
        std::string message;  // empty: only the prefix is fixed (the text of a read past the end)
    };
    // Section headers are 64 bytes each, so the one with index 5 starts at shoff + 320. Within it
    // the patches use the type at 4, file offset at 24, size at 32, link at 40 and entry size at
    // 56. Other fields stay valid, so each row reaches the check it is meant for.
    const std::vector<Row> rows = {
        {"ELF32 class", [](Bytes& d) { d[4] = 1; }, "only 64-bit ELF plugins are supported"},
        {"stripped section headers", [](Bytes& d) { put_le(d, 40, 0, 8); }, "no section headers"},
        {"no section header entries", [](Bytes& d) { put_le(d, 60, 0, 2); }, "no section headers"},
        {"zero .dynsym entry size", [&](Bytes& d) { put_le(d, shoff + 64 * dynsym.index + 56, 0, 8); },
         "zero-sized .dynsym entries"},
        {"just the magic", [](Bytes& d) { d.resize(4); }, ""},
        {"section headers past the end", [](Bytes& d) { put_le(d, 40, 0xFFFFFFFFFFFFFF00ull, 8); }, ""},
        {"huge .dynsym size", [&](Bytes& d) { put_le(d, shoff + 64 * dynsym.index + 32, ~0ull, 8); }, ""},
        {"string table link past the table", [&](Bytes& d) { put_le(d, shoff + 64 * dynsym.index + 40, 0xFFFF, 4); },
         ""},
        {"string table at the last byte", [&](Bytes& d) { put_le(d, shoff + 64 * dynstr.index + 24, d.size() - 1, 8); },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row patches its own copy, so damage doesn't add up from row to row.
        Bytes data = good;
        row.patch(data);
        // The reader works on the buffer alone: no kit.vmp is written in this test, and the path
        // only supplies the name in messages.
        const std::string message = plugin_error_of([&] { (void)_list_elf_exports(dir_ / "kit.vmp", data); });
        if (row.message.empty()) {
            // rfind with position 0 tests for a prefix. The next check makes sure some detail
            // follows it.
            EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
            EXPECT_GT(message.size(), prefix.size()) << message;
        } else {
            EXPECT_EQ(message, prefix + row.message);
        }
    }

    // Without a .dynsym the list is empty, not an error.
    Bytes no_dynsym = good;
    // Only the type field changes and the section keeps its name, so an empty list shows that the
    // reader finds the table by type.
    put_le(no_dynsym, shoff + 64 * dynsym.index + 4, 3, 4);  // now a string table
    EXPECT_TRUE(_list_elf_exports("kit.vmp", no_dynsym).empty());
}

TEST_F(PatchedExports, ElfSymbolFilterAndNameDecodingFollowReadelf) {
    const fs::path so = FIXTURES / "export_kit.so";
    Bytes data = read_bytes(so);
    const ElfSection dynsym = readelf_section(so, ".dynsym");
    // Turn plain_export into a local symbol, and put a byte above 0x7F into the alpha accessor's name.
    std::istringstream lines(run("readelf --dyn-syms -W '" + so.string() + "' 2>/dev/null"));
    int plain_index = -1;
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> w = words(line);
        // The first word looks like "7:", and atoi stops at the colon.
        if (w.size() >= 8 && w[7] == "plain_export") plain_index = std::atoi(w[0].c_str());
    }
    ASSERT_GE(plain_index, 0);
    // Symbol entries are 24 bytes with the info byte at 4. For index 7 that is the section's
    // offset + 168 + 4.
    const std::size_t info = dynsym.offset + 24 * static_cast<std::size_t>(plain_index) + 4;
    // The high four bits are the binding and the low four the type, so a global function's 0x12
    // becomes 0x02, local with its type unchanged.
    data[info] = static_cast<std::uint8_t>(data[info] & 0x0F);  // STB_LOCAL
    const std::size_t alpha = find_text(data, std::string("vmblock_alpha_get_abi_interface") + '\0');
    ASSERT_NE(alpha, std::string::npos);
    // Skips the 8 characters of "vmblock_" and overwrites the 'a' of "alpha". Replacing one byte
    // in place keeps the offsets of other names valid.
    data[alpha + 8] = 0xE9;
    // Has to be a real file this time, because readelf reads it too.
    const fs::path patched = touch("patched.vmp", data);

    std::vector<std::string> expected = readelf_exports(patched);
    EXPECT_EQ(std::find(expected.begin(), expected.end(), "plain_export"), expected.end());
    for (std::string& name : expected)  // readelf prints the raw byte; the reader puts U+FFFD there
        if (name.rfind("vmblock_\xE9", 0) == 0) name = "vmblock_\xEF\xBF\xBDlpha_get_abi_interface";
    const std::vector<std::string> names = _list_plugin_exports(patched);
    EXPECT_EQ(names, expected);
    EXPECT_NE(std::find(names.begin(), names.end(), "vmblock_\xEF\xBF\xBDlpha_get_abi_interface"), names.end());
}

TEST_F(PatchedExports, PeFaults) {
    for (const char* fixture : {"export_kit_pe32.dll", "export_kit_pe64.dll"}) {
        SCOPED_TRACE(fixture);
        const fs::path dll = FIXTURES / fixture;
        if (!fs::exists(dll)) GTEST_SKIP() << "no clang and GNU ld to link the PE fixtures";
        const Bytes good = read_bytes(dll);
        // Offset 60 of the MZ header points to the PE signature. The optional header follows after
        // 4 bytes of signature and a 20-byte file header, hence pe + 24.
        const std::uint64_t pe = get_le(good, 60, 4);
        const std::uint64_t opt = pe + 24;
        // The magic 0x20B marks the 64-bit form, whose data directories start at 112 instead of
        // 96. The first directory entry is the export table's.
        const std::uint64_t export_entry = opt + (get_le(good, opt, 2) == 0x20B ? 112 : 96);
        const std::uint64_t export_rva = get_le(good, export_entry, 4);
        ASSERT_NE(export_rva, 0u);
        const std::string prefix = "couldn't read exports of kit.dll: ";

        struct Row {
            const char* name;
            std::function<void(Bytes&)> patch;
            std::string message;
        };
        // Offset pe + 20 holds the optional header's size, so 0xFFFF there pushes the section
        // table beyond the file. An offset of size - 2 leaves two bytes, too few for the four-byte
        // signature.
        const std::vector<Row> rows = {
            {"no MZ", [](Bytes& d) { d[0] = 'X'; }, "not a PE image (no MZ header)"},
            {"no PE signature", [&](Bytes& d) { d[pe + 1] = 'X'; }, "not a PE image (no PE signature)"},
            {"header offset past the end", [](Bytes& d) { put_le(d, 60, 0xFFFFFFF0u, 4); },
             "not a PE image (no PE signature)"},
            {"header offset at the last bytes",
             [](Bytes& d) { put_le(d, 60, static_cast<std::uint32_t>(d.size() - 2), 4); },
             "not a PE image (no PE signature)"},
            {"export table outside all sections", [&](Bytes& d) { put_le(d, export_entry, 0x1F000, 4); },
             "RVA 0x1f000 outside all sections"},
            {"header cut short", [](Bytes& d) { d.resize(40); }, ""},
            {"section table past the end", [&](Bytes& d) { put_le(d, pe + 20, 0xFFFF, 2); }, ""},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            Bytes data = good;
            row.patch(data);
            // The folder "/x" must not show up in the message: the prefix names only the file.
            const std::string message = plugin_error_of([&] { (void)_list_pe_exports("/x/kit.dll", data); });
            if (row.message.empty()) {
                EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
                EXPECT_GT(message.size(), prefix.size()) << message;
            } else {
                EXPECT_EQ(message, prefix + row.message);
            }
        }

        // No export directory: an empty list.
        Bytes none = good;
        // An export RVA of 0 is how the format says there is no table, so it must not be looked up
        // in the sections.
        put_le(none, export_entry, 0, 4);
        EXPECT_TRUE(_list_pe_exports("kit.dll", none).empty());

        // A name count far beyond the table stops at the end of the file with an error.
        Bytes many = good;
        // Find the directory through the first section holding it, as the format says.
        const std::uint64_t n_sections = get_le(good, pe + 6, 2);
        // The section table follows the optional header, whose size is read from the file because
        // it differs between the two widths. Its entries are 40 bytes: virtual size at 8, virtual
        // address at 12, raw data offset at 20.
        const std::uint64_t table = opt + get_le(good, pe + 20, 2);
        std::uint64_t directory = 0, edata = 0;
        for (std::uint64_t i = 0; i < n_sections; ++i) {
            const std::uint64_t va = get_le(good, table + 40 * i + 12, 4), vs = get_le(good, table + 40 * i + 8, 4);
            if (va <= export_rva && export_rva < va + vs) {
                edata = table + 40 * i;
                // Turns an RVA into a file offset: RVA 0x5010 in a section at 0x5000 with raw data
                // at 0x1400 lies at 0x1410.
                directory = export_rva - va + get_le(good, edata + 20, 4);
                break;
            }
        }
        // Zero means that no section held the export table; the patches below would then hit the
        // file's header.
        ASSERT_NE(directory, 0u);
        const std::uint64_t edata_va = get_le(good, edata + 12, 4), edata_raw = get_le(good, edata + 20, 4);
        ASSERT_LT(edata_raw, good.size());
        // Offset 24 of the export directory is the number of names, and offset 32 the RVA of the
        // name pointer table.
        put_le(many, directory + 24, 0xFFFFFFFFu, 4);
        EXPECT_EQ(plugin_error_of([&] { (void)_list_pe_exports("kit.dll", many); }).rfind(prefix, 0), 0u);
        Bytes lost = good;
        put_le(lost, directory + 32, 0x7FFFFFF0u, 4);
        EXPECT_EQ(plugin_error_of([&] { (void)_list_pe_exports("kit.dll", lost); }),
                  prefix + "RVA 0x7ffffff0 outside all sections");

        // The first name starts at the file's last byte, which is not NUL: the name never ends.
        Bytes endless = good;
        put_le(endless, edata + 8, good.size() - edata_raw, 4);  // the section now reaches the end
        // File offset of the name pointer table, whose first four bytes are the RVA of the first
        // name.
        const std::uint64_t names_at = get_le(good, directory + 32, 4) - edata_va + edata_raw;
        // The RVA that maps to the last byte. With a size of 0x2000, raw data at 0x1400 and
        // address 0x5000 it is 0x5BFF, which maps back to 0x1FFF.
        put_le(endless, names_at, edata_va + (good.size() - 1 - edata_raw), 4);
        endless.back() = 'x';
        EXPECT_EQ(
            plugin_error_of([&] { (void)_list_pe_exports("kit.dll", endless); }), prefix + "name at offset 0x" + [&] {
                std::ostringstream o;
                o << std::hex << good.size() - 1;
                return o.str();
            }() + " has no terminating NUL");

        // A byte above 0x7F in a name comes back as U+FFFD.
        Bytes high = good;
        const std::size_t alpha = find_text(good, std::string("vmblock_alpha_get_abi_interface") + '\0');
        ASSERT_NE(alpha, std::string::npos);
        // 0x80 can't begin a UTF-8 character, so it is replaced on its own and the "lpha" after it
        // survives.
        high[alpha + 8] = 0x80;
        const std::vector<std::string> names = _list_pe_exports("kit.dll", high);
        EXPECT_NE(std::find(names.begin(), names.end(), "vmblock_\xEF\xBF\xBDlpha_get_abi_interface"), names.end());
    }
}

// Random corruption of real files: every outcome is a list or a PluginError, never a read outside
// the buffer (the sanitizers watch) and never another exception. Fixed seed, bounded count.
TEST(PluginExportsMutation, CorruptedFilesNeverEscapeTheReader) {
    std::vector<fs::path> fixtures = {FIXTURES / "export_kit.so"};
    for (const char* dll : {"export_kit_pe32.dll", "export_kit_pe64.dll"})
        if (fs::exists(FIXTURES / dll)) fixtures.push_back(FIXTURES / dll);
    // The standard fixes this generator's output, and values are reduced with % instead of a
    // library distribution, so a failing round repeats on other platforms.
    std::mt19937 random(20240611);
    for (const fs::path& fixture : fixtures) {
        SCOPED_TRACE(fixture.filename().string());
        const Bytes good = read_bytes(fixture);
        ASSERT_GT(good.size(), 64u);
        // Taken from the intact file, as an edit may change the first byte; the damaged data must
        // still go to the reader for its format.
        const bool pe = good[0] == 'M';
        int errors = 0, lists = 0;
        for (int round = 0; round < 3000; ++round) {
            Bytes data = good;
            const int edits = 1 + static_cast<int>(random() % 6);
            for (int e = 0; e < edits; ++e) {
                // Two edits in three land where one byte moves whole tables: the file header
                // and PE section table at the start, the ELF section headers at the end.
                const std::size_t span = std::min<std::size_t>(data.size(), 1024);
                std::size_t at = random() % data.size();
                if (const auto region = random() % 3; region == 1) {
                    at = random() % span;
                } else if (region == 2) {
                    at = data.size() - 1 - random() % span;
                }
                // At least a quarter of the edits write 0xFF, which makes sizes and offsets very
                // large.
                data[at] = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xFF : random());
            }
            // Cuts about one round in five to a length from 0 to size - 1. It comes after the
            // edits, whose positions rely on the data not being empty.
            if (random() % 5 == 0) data.resize(random() % data.size());
            // A fresh buffer of exactly this size: any read past its end is a heap overflow.
            const Bytes exact(data.begin(), data.end());
            try {
                const auto names = pe ? _list_pe_exports("m.dll", exact) : _list_elf_exports("m.so", exact);
                ++lists;
            } catch (const PluginError& e) {
                // Only PluginError is caught, so another exception type leaves the test body and
                // fails it.
                ++errors;
                EXPECT_EQ(std::string(e.what()).rfind("couldn't read exports of m.", 0), 0u) << e.what();
            }
        }
        // Both outcomes must occur: with errors alone the damage would never get past the first
        // checks, and with lists alone it would reach nothing that matters.
        EXPECT_GT(errors, 0);
        EXPECT_GT(lists, 0);
    }
}

}  // namespace
}  // namespace tarkel::plugin_hosts
