// The compiling back end's linker (contract: wasm_runtime_object_loader.h).
//
// Sections are laid out in three groups, each starting on a page of its own so that each gets
// its own protection: code (read and execute), constants (read only) and data (read and write).
// The GOT closes the constants: one address for each symbol a GOT-relative relocation names,
// written before the group turns read-only. Every symbol is given its address before any
// relocation is applied, so that a relocation can refer to a symbol defined anywhere in the object.
#include "plugin_hosts/wasm_runtime_object_loader.h"

#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace wasm_rt::backend {
namespace {

/// Largest section the linker lays out: the compiler's units are a few hundred kilobytes at most.
constexpr std::uint64_t kMaxSectionBytes = std::uint64_t{1} << 30;
// Marks a section that gets no place in the image. No real offset reaches it: there are at most
// 65535 sections of at most 2^30 bytes each.
constexpr std::uint64_t kUnplaced = std::numeric_limits<std::uint64_t>::max();

// The order is the order of the groups in memory, and group_count ends the layout loop and sizes
// its arrays, so it stays last.
enum Group : int { code_group, constants_group, data_group, group_count };

/// Whether [offset, offset + length) lies inside `size`, without overflowing.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    // The subtraction runs only once length <= size holds, so it cannot go below zero. With offset
    // 2^64 - 1, length 2 and size 100, a plain sum would wrap to 1 and pass; here the offset is
    // compared with 98 and refused.
    return length <= size && offset <= size - length;
}

std::uint64_t round_up(std::uint64_t value, std::uint64_t alignment) {
    // Right only for a power of two, whose low bits the mask clears: 4097 to 4096 gives 8192,
    // while 4096 stays as it is.
    return (value + alignment - 1) & ~(alignment - 1);
}

template <typename T>
bool read_at(const std::string& file, std::uint64_t offset, T& out) {
    if (!inside(offset, sizeof(T), file.size())) return false;
    // Copied rather than cast, as the offset in the file need not suit T's alignment.
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

Group group_of(const Elf64_Shdr& section) {
    // Tested before the write flag, so a section with both flags goes with the code and is not
    // writable once linked.
    if (section.sh_flags & SHF_EXECINSTR) return code_group;
    if (section.sh_flags & SHF_WRITE) return data_group;
    return constants_group;
}

/// Whether `value` fits a relocation field of 32 bits, signed or not.
bool fits_signed32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

/// Whether a relocation of `type` is the offset to the GOT entry of its symbol. The relaxable
/// kinds only allow a linker to turn the instruction into one that needs no entry.
bool got_relative(std::uint32_t type) {
    return type == R_X86_64_GOTPCREL || type == R_X86_64_GOTPCRELX || type == R_X86_64_REX_GOTPCRELX;
}

/// The GOT's entry of each symbol that a GOT-relative relocation of a loaded section names, by
/// symbol index. Relocation sections that do not read whole are left to the relocation pass,
/// which refuses them.
std::map<std::uint64_t, std::size_t> got_entries(const std::string& file, const std::vector<Elf64_Shdr>& sections) {
    std::map<std::uint64_t, std::size_t> entries;
    for (const Elf64_Shdr& relocations : sections) {
        // For these sections sh_info is the index of the section they patch; its bound is tested
        // before it is used as an index.
        if (relocations.sh_type != SHT_RELA || relocations.sh_entsize != sizeof(Elf64_Rela) ||
            relocations.sh_info >= sections.size() || !(sections[relocations.sh_info].sh_flags & SHF_ALLOC) ||
            !inside(relocations.sh_offset, relocations.sh_size, file.size())) {
            continue;
        }
        for (std::size_t e = 0; e < relocations.sh_size / sizeof(Elf64_Rela); ++e) {
            Elf64_Rela rela;
            std::memcpy(&rela, file.data() + relocations.sh_offset + e * sizeof(Elf64_Rela), sizeof rela);
            if (got_relative(static_cast<std::uint32_t>(ELF64_R_TYPE(rela.r_info)))) {
                // A symbol named again keeps its first entry and the map does not grow, so the
                // entries number 0, 1, 2 without gaps: symbols 7, 3, 7 give 7 entry 0 and 3 entry
                // 1.
                entries.emplace(ELF64_R_SYM(rela.r_info), entries.size());
            }
        }
    }
    return entries;
}

}  // namespace

LinkedObject::~LinkedObject() {
    if (memory_) ::munmap(memory_, size_);
}

// Finds only named symbols the object itself defines with global or weak binding, and gives null
// for others. An address inside the image is valid only while this object lives, as the destructor
// unmaps it.
const void* LinkedObject::symbol(const std::string& name) const {
    auto it = symbols_.find(name);
    return it == symbols_.end() ? nullptr : it->second;
}

// Works in a fixed order: layout, copying, symbol addresses, GOT, relocations, protection. Each
// step uses what the earlier ones settled, and the first thing it cannot handle ends the link with
// null. The resolver is asked only for undefined symbols that have a name, apart from the GOT's
// own.
std::unique_ptr<LinkedObject> LinkedObject::link(const std::string& file, const Resolver& resolve) {
    Elf64_Ehdr header;
    if (!read_at(file, 0, header)) return nullptr;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_type != ET_REL || header.e_machine != EM_X86_64 ||
        header.e_shentsize != sizeof(Elf64_Shdr)) {
        return nullptr;
    }
    const std::size_t count = header.e_shnum;
    // The count comes from a 16-bit field, so the product stays near 4 MB and cannot overflow.
    if (!inside(header.e_shoff, count * sizeof(Elf64_Shdr), file.size())) return nullptr;
    std::vector<Elf64_Shdr> sections(count);
    if (count > 0) std::memcpy(sections.data(), file.data() + header.e_shoff, count * sizeof(Elf64_Shdr));

    // ---- layout ----
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // Collected before the layout, which has to reserve the table's space; the addresses are
    // filled in later.
    const std::map<std::uint64_t, std::size_t> got = got_entries(file, sections);
    std::uint64_t got_offset = 0;
    std::vector<std::uint64_t> placed(count, kUnplaced);
    std::uint64_t group_begin[group_count] = {};
    std::uint64_t group_end[group_count] = {};
    std::uint64_t size = 0;
    for (int group = 0; group < group_count; ++group) {
        size = round_up(size, page);
        group_begin[group] = size;
        for (std::size_t i = 0; i < count; ++i) {
            const Elf64_Shdr& section = sections[i];
            if (!(section.sh_flags & SHF_ALLOC) || group_of(section) != group) continue;
            // Only contents that are copied or zeroed are taken. Another loaded kind, such as an
            // array of initialisers, would need work that nothing here does.
            if (section.sh_type != SHT_PROGBITS && section.sh_type != SHT_NOBITS &&
                section.sh_type != SHT_X86_64_UNWIND) {
                return nullptr;
            }
            const std::uint64_t alignment = section.sh_addralign == 0 ? 1 : section.sh_addralign;
            // A power of two shares no bit with itself less one: 16 & 15 is 0, but 24 & 23 is 16
            // and is refused. Above a page the alignment could not be kept, as the mapping itself
            // is only sure to start on a page.
            if ((alignment & (alignment - 1)) != 0 || alignment > page) return nullptr;
            if (section.sh_size > kMaxSectionBytes) return nullptr;
            if (section.sh_type != SHT_NOBITS && !inside(section.sh_offset, section.sh_size, file.size())) {
                return nullptr;
            }
            size = round_up(size, alignment);
            placed[i] = size;
            size += section.sh_size;
        }
        if (group == constants_group && !got.empty()) {
            // Placed before group_end is recorded, so the table is protected with the constants.
            // If they end at 4100, it starts at 4104, and three entries take it to 4128.
            got_offset = size = round_up(size, sizeof(std::uint64_t));
            size += got.size() * sizeof(std::uint64_t);
        }
        group_end[group] = size;
    }
    // An object with nothing to load still gets one page, since mmap refuses a length of zero.
    size = round_up(size == 0 ? 1 : size, page);

    std::unique_ptr<LinkedObject> linked(new LinkedObject);
    // Writable throughout until the last step. Fresh anonymous pages read as zero, so SHT_NOBITS
    // sections and the padding need no clearing.
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    // Owned from here on, so each later return of null unmaps the image through the destructor.
    linked->memory_ = memory;
    linked->size_ = size;
    auto* base = static_cast<std::uint8_t*>(memory);
    for (std::size_t i = 0; i < count; ++i) {
        if (placed[i] != kUnplaced && sections[i].sh_type != SHT_NOBITS && sections[i].sh_size > 0) {
            std::memcpy(base + placed[i], file.data() + sections[i].sh_offset, sections[i].sh_size);
        }
    }

    // Without entries this is the start of the image, and nothing is written through it.
    std::uint8_t* const got_base = base + got_offset;

    // ---- symbols ----
    std::size_t symtab = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (sections[i].sh_type != SHT_SYMTAB) continue;
        if (symtab != count) return nullptr;  // one symbol table, as the compiler writes
        symtab = i;
    }
    std::vector<std::uint64_t> addresses;
    if (symtab != count) {
        const Elf64_Shdr& table = sections[symtab];
        if (table.sh_entsize != sizeof(Elf64_Sym) || !inside(table.sh_offset, table.sh_size, file.size()) ||
            table.sh_link >= count || sections[table.sh_link].sh_type != SHT_STRTAB) {
            return nullptr;
        }
        const Elf64_Shdr& strings = sections[table.sh_link];
        if (!inside(strings.sh_offset, strings.sh_size, file.size())) return nullptr;
        const char* names = file.data() + strings.sh_offset;
        const auto name_of = [&](std::uint32_t at, std::string& out) {
            // A name has to start and end inside the string table; the search for its terminator
            // is bounded, so it cannot run on past the section.
            if (at >= strings.sh_size) return false;
            const void* end = std::memchr(names + at, '\0', strings.sh_size - at);
            if (!end) return false;
            out.assign(names + at, static_cast<const char*>(end));
            return true;
        };
        const std::size_t symbols = table.sh_size / sizeof(Elf64_Sym);
        addresses.resize(symbols, 0);
        // Entry 0 is ELF's reserved null symbol. Its address stays 0, so a relocation that names
        // it is computed from the addend alone.
        for (std::size_t k = 1; k < symbols; ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + table.sh_offset + k * sizeof(Elf64_Sym), sizeof sym);
            std::string name;
            if (!name_of(sym.st_name, name)) return nullptr;
            if (sym.st_shndx == SHN_UNDEF) {
                if (name.empty()) continue;
                if (name == "_GLOBAL_OFFSET_TABLE_") {  // named by code that uses the GOT, as a linker defines it
                    addresses[k] = reinterpret_cast<std::uintptr_t>(got_base);
                    continue;
                }
                const void* address = resolve(name);
                if (!address) return nullptr;
                addresses[k] = reinterpret_cast<std::uintptr_t>(address);
                continue;
            }
            if (sym.st_shndx == SHN_ABS) {
                addresses[k] = sym.st_value;
            } else if (sym.st_shndx < count && placed[sym.st_shndx] != kUnplaced &&
                       sym.st_value <= sections[sym.st_shndx].sh_size) {
                // In a relocatable object st_value is an offset into the section: 16 in a section
                // placed at 4096 gives base + 4112. An offset equal to the section's size is
                // accepted, as a label may mark its end.
                addresses[k] = reinterpret_cast<std::uintptr_t>(base + placed[sym.st_shndx]) + sym.st_value;
            } else if (ELF64_ST_TYPE(sym.st_info) == STT_SECTION || ELF64_ST_TYPE(sym.st_info) == STT_FILE) {
                continue;  // a section that is not loaded (notes): nothing loaded refers to it
            } else {
                return nullptr;
            }
            const unsigned binding = ELF64_ST_BIND(sym.st_info);
            // Local symbols have addresses for relocations but cannot be looked up by name.
            if ((binding == STB_GLOBAL || binding == STB_WEAK) && !name.empty()) {
                linked->symbols_[name] = reinterpret_cast<const void*>(addresses[k]);
            }
        }
    }

    // ---- the GOT ----
    for (const auto& [sym, entry] : got) {
        if (sym >= addresses.size()) return nullptr;
        // Has to follow the symbol pass, which settles the addresses copied here.
        std::memcpy(got_base + entry * sizeof(std::uint64_t), &addresses[sym], sizeof(std::uint64_t));
    }

    // ---- relocations ----
    for (const Elf64_Shdr& relocations : sections) {
        if (relocations.sh_type == SHT_REL) return nullptr;
        if (relocations.sh_type != SHT_RELA) continue;
        if (relocations.sh_info >= count || placed[relocations.sh_info] == kUnplaced) continue;  // not loaded
        // The symbol indices mean something only in the table that `addresses` was built from,
        // hence the test of sh_link.
        if (relocations.sh_link != symtab || relocations.sh_entsize != sizeof(Elf64_Rela) ||
            !inside(relocations.sh_offset, relocations.sh_size, file.size())) {
            return nullptr;
        }
        const Elf64_Shdr& target = sections[relocations.sh_info];
        if (target.sh_type == SHT_NOBITS) return nullptr;
        std::uint8_t* const target_base = base + placed[relocations.sh_info];
        const std::size_t entries = relocations.sh_size / sizeof(Elf64_Rela);
        for (std::size_t e = 0; e < entries; ++e) {
            Elf64_Rela rela;
            std::memcpy(&rela, file.data() + relocations.sh_offset + e * sizeof(Elf64_Rela), sizeof rela);
            const std::uint64_t sym = ELF64_R_SYM(rela.r_info);
            const auto type = static_cast<std::uint32_t>(ELF64_R_TYPE(rela.r_info));
            if (type == R_X86_64_NONE) continue;
            if (sym >= addresses.size()) return nullptr;
            const std::uint64_t s = addresses[sym];
            // The signed addend becomes unsigned so that sums wrap modulo 2^64 by definition: -4
            // turns into 2^64 - 4, and s + a is still s - 4.
            const auto a = static_cast<std::uint64_t>(rela.r_addend);
            // The field is judged as numbers first: a pointer formed from an offset past the
            // section is already undefined, before anything is written through it.
            const std::uint64_t width = type == R_X86_64_64 || type == R_X86_64_PC64 ? 8 : 4;
            if (!inside(rela.r_offset, width, target.sh_size)) return nullptr;
            std::uint8_t* const at = target_base + rela.r_offset;
            // The field's final run-time address: the image runs where it is linked, so
            // PC-relative values hold only while it is not moved.
            const auto p = reinterpret_cast<std::uintptr_t>(at);
            switch (type) {
                case R_X86_64_64: {
                    const std::uint64_t value = s + a;
                    std::memcpy(at, &value, 8);
                    break;
                }
                case R_X86_64_PC64: {
                    const std::uint64_t value = s + a - p;
                    std::memcpy(at, &value, 8);
                    break;
                }
                case R_X86_64_PC32:
                case R_X86_64_PLT32:
                case R_X86_64_32S: {
                    // A call goes straight to its target, without a stub, so one beyond 2 GiB
                    // fails the link. With s = 0x5000, a = -4 and p = 0x1001 the field is 0x3FFB,
                    // which added to the next instruction's address, 0x1005, gives 0x5000.
                    const auto value = static_cast<std::int64_t>(type == R_X86_64_32S ? s + a : s + a - p);
                    if (!fits_signed32(value)) return nullptr;
                    const auto field = static_cast<std::int32_t>(value);
                    std::memcpy(at, &field, 4);
                    break;
                }
                case R_X86_64_GOTPCREL:
                case R_X86_64_GOTPCRELX:
                case R_X86_64_REX_GOTPCRELX: {
                    const auto entry = got.find(sym);
                    if (entry == got.end()) return nullptr;
                    // The distance is to the entry, not to the symbol. The entry holds all 64
                    // bits, so the symbol itself may lie at any distance.
                    const auto address =
                        reinterpret_cast<std::uintptr_t>(got_base + entry->second * sizeof(std::uint64_t));
                    const auto value = static_cast<std::int64_t>(address + a - p);
                    if (!fits_signed32(value)) return nullptr;
                    const auto field = static_cast<std::int32_t>(value);
                    std::memcpy(at, &field, 4);
                    break;
                }
                case R_X86_64_32: {
                    const std::uint64_t value = s + a;
                    // This field is zero-extended when used, so the address has to lie below 4
                    // GiB; R_X86_64_32S above is sign-extended and has a different range.
                    if (value > std::numeric_limits<std::uint32_t>::max()) return nullptr;
                    const auto field = static_cast<std::uint32_t>(value);
                    std::memcpy(at, &field, 4);
                    break;
                }
                default:
                    // An unknown kind fails the link rather than leaving its field unpatched.
                    return nullptr;
            }
        }
    }

    // ---- protection ----
    const auto protect = [&](Group group, int protection) {
        if (group_end[group] == group_begin[group]) return true;
        // Rounding the end up to a page touches no other group, since the next one starts on a
        // fresh page: a group from 4096 to 4200 changes 4096 bytes.
        return ::mprotect(base + group_begin[group], round_up(group_end[group], page) - group_begin[group],
                          protection) == 0;
    };
    // Comes last, because GOT entries and relocations are written into these groups and would
    // fault afterwards. The data group keeps the mapping's read and write access.
    if (!protect(code_group, PROT_READ | PROT_EXEC) || !protect(constants_group, PROT_READ)) return nullptr;
    return linked;
}

}  // namespace wasm_rt::backend
