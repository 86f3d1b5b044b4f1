// The compiling back end's linker: an object file of the C compiler's (fixtures/linked_object.c)
// links and runs, its code read-only and its data writable; an object it cannot link whole, or
// one whose numbers point outside the file, is refused and never half linked.
#include "plugin_hosts/wasm_runtime_object_loader.h"

#include "foundation/file_io.h"

#include <elf.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using wasm_rt::backend::LinkedObject;

std::string fixture(const char* model) {
    return tarkel::foundation::read_file(std::string(PLUGIN_FIXTURE_DIR) + "/linked_object_" + model + ".o");
}

/// An object kept as found by fuzzing, from fixtures/ in the source tree.
std::string found_object(const char* name) {
    return tarkel::foundation::read_file(std::string(PLUGIN_FIXTURE_SOURCE_DIR) + "/" + name);
}

int offset_by(int value) { return 100 * value; }
const int bias = 10000;

const void* resolve(const std::string& name) {
    if (name == "offset_by") return reinterpret_cast<const void*>(&offset_by);
    return name == "bias" ? &bias : nullptr;
}

/// The protection of the mapping holding `address`, as /proc/self/maps writes it ("r-xp").
std::string protection_at(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t begin = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, perms) == 3 && at >= begin && at < end) return perms;
    }
    return "";
}

/// Applies `edit` to the object's first relocation of its code that `pick` (any, by default) takes.
std::string with_first_relocation(
    std::string object, const std::function<void(Elf64_Rela&)>& edit,
    const std::function<bool(const Elf64_Rela&)>& pick = [](const Elf64_Rela&) { return true; }) {
    Elf64_Ehdr header;
    std::memcpy(&header, object.data(), sizeof header);
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        std::memcpy(&section, object.data() + header.e_shoff + i * sizeof section, sizeof section);
        if (section.sh_type != SHT_RELA) continue;
        for (std::size_t at = section.sh_offset; at + sizeof(Elf64_Rela) <= section.sh_offset + section.sh_size;
             at += sizeof(Elf64_Rela)) {
            Elf64_Rela rela;
            std::memcpy(&rela, object.data() + at, sizeof rela);
            if (!pick(rela)) continue;
            edit(rela);
            std::memcpy(object.data() + at, &rela, sizeof rela);
            return object;
        }
    }
    ADD_FAILURE() << "the fixture has no such relocation";
    return object;
}

/// Every name at an address far beyond what a 32-bit offset reaches from the linked code.
const void* far_away(const std::string&) { return reinterpret_cast<const void*>(std::uintptr_t{0x10}); }

bool reaches_through_the_got(const Elf64_Rela& r) { return ELF64_R_TYPE(r.r_info) == R_X86_64_REX_GOTPCRELX; }

TEST(WasmObjectLoader, LinksCodeConstantsAndDataThatRun) {
    // "pic" calls offset_by and reads bias through the GOT.
    for (const char* model : {"large", "pic"}) {
        SCOPED_TRACE(model);
        const auto linked = LinkedObject::link(fixture(model), resolve);
        ASSERT_TRUE(linked);
        auto* scaled = reinterpret_cast<int (*)(int)>(const_cast<void*>(linked->symbol("scaled")));
        auto* call_count = reinterpret_cast<int (*)()>(const_cast<void*>(linked->symbol("call_count")));
        ASSERT_TRUE(scaled && call_count);
        EXPECT_EQ(linked->symbol("calls"), nullptr);  // a file's own symbol is not offered
        EXPECT_EQ(scaled(1), 6 + 100 + 10000);
        EXPECT_EQ(scaled(6), 10 + 600 + 10000);
        EXPECT_EQ(call_count(), 2);
        EXPECT_EQ(protection_at(reinterpret_cast<const void*>(scaled)), "r-xp");
    }
}

TEST(WasmObjectLoader, ReachesWhatItNamesAnywhereThroughTheGot) {
    // Code without a GOT cannot reach what lies this far from it; code with one can.
    EXPECT_EQ(LinkedObject::link(fixture("small"), far_away), nullptr);
    EXPECT_NE(LinkedObject::link(fixture("pic"), far_away), nullptr);
}

TEST(WasmObjectLoader, RefusesWhatItCannotLinkWhole) {
    const std::string good = fixture("large");
    Elf64_Ehdr header;
    std::memcpy(&header, good.data(), sizeof header);
    auto with_header = [&](const std::function<void(Elf64_Ehdr&)>& edit) {
        std::string object = good;
        Elf64_Ehdr changed = header;
        edit(changed);
        std::memcpy(object.data(), &changed, sizeof changed);
        return object;
    };
    const auto always_null = [](const std::string&) -> const void* { return nullptr; };
    // Every name known, so that an object gets as far as its relocations.
    const auto anything = [](const std::string&) { return reinterpret_cast<const void*>(&offset_by); };
    struct Case {
        const char* what;
        std::string object;
        LinkedObject::Resolver resolver;
    };
    const std::vector<Case> cases = {
        {"no object at all", "no object file", resolve},
        {"cut short", good.substr(0, good.size() / 2), resolve},
        {"for another processor", with_header([](Elf64_Ehdr& h) { h.e_machine = EM_AARCH64; }), resolve},
        {"a program, not an object", with_header([](Elf64_Ehdr& h) { h.e_type = ET_EXEC; }), resolve},
        {"section headers past the end", with_header([&](Elf64_Ehdr& h) { h.e_shoff = good.size(); }), resolve},
        {"a relocation of a kind not linked",
         with_first_relocation(good,
                               [](Elf64_Rela& r) { r.r_info = ELF64_R_INFO(ELF64_R_SYM(r.r_info), R_X86_64_TPOFF32); }),
         resolve},
        {"an offset from the GOT (large code)",
         with_first_relocation(
             good, [](Elf64_Rela& r) { r.r_info = ELF64_R_INFO(ELF64_R_SYM(r.r_info), R_X86_64_GOTOFF64); }),
         resolve},
        {"a GOT entry of a symbol past the table",
         with_first_relocation(
             fixture("pic"), [](Elf64_Rela& r) { r.r_info = ELF64_R_INFO(100000, ELF64_R_TYPE(r.r_info)); },
             reaches_through_the_got),
         resolve},
        {"a GOT entry past its section",
         with_first_relocation(
             fixture("pic"), [](Elf64_Rela& r) { r.r_offset = 1u << 30; }, reaches_through_the_got),
         resolve},
        {"a symbol nobody defines, reached through the GOT", fixture("pic"),
         [](const std::string& name) { return name == "bias" ? nullptr : resolve(name); }},
        {"a relocation past its section", with_first_relocation(good, [](Elf64_Rela& r) { r.r_offset = 1u << 30; }),
         resolve},
        // The sanitizer stopped at the address of a field 2^64 - 23 bytes into its section.
        {"a relocation whose offset wraps the address space",
         with_first_relocation(good, [](Elf64_Rela& r) { r.r_offset = 0xffffffffffffffe9u; }), resolve},
        {"the fuzzer's object with that offset", found_object("linked_object_offset_overflow.o"), anything},
        {"a relocation of a symbol past the table",
         with_first_relocation(good, [](Elf64_Rela& r) { r.r_info = ELF64_R_INFO(100000, ELF64_R_TYPE(r.r_info)); }),
         resolve},
        {"a symbol nobody defines", good, always_null},
        {"a call that cannot reach", fixture("small"), far_away},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinkedObject::link(c.object, c.resolver), nullptr) << c.what;
    }
}

}  // namespace
