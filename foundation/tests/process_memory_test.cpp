#include "foundation/process_memory.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tarkel::foundation {
namespace {

TEST(ResidentSetBytes, IsTheSecondStatmFieldInPages) {
    const tarkel::testing::TempDir dir;
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    struct Case {
        std::string name;
        std::string statm;
        std::optional<std::uint64_t> bytes;
    };
    for (const Case& row : {
             Case{"a kernel's line", "52346 2501 1203 310 0 4711 0\n", 2501 * page},
             Case{"no resident pages", "1 0 0 0 0 0 0\n", 0},
             Case{"one field only", "52346\n", std::nullopt},
             Case{"not a number", "52346 many 1\n", std::nullopt},
             Case{"a negative count", "52346 -3 1\n", std::nullopt},
             Case{"empty", "", std::nullopt},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(resident_set_bytes(dir.write("statm", row.statm)), row.bytes);
    }
    EXPECT_EQ(resident_set_bytes(dir / "missing"), std::nullopt);
}

TEST(ResidentSetBytes, OfThisProcessLiesBetweenZeroAndThePhysicalMemory) {
    const std::optional<std::uint64_t> physical = physical_memory_bytes();
    ASSERT_TRUE(physical.has_value());
    const std::optional<std::uint64_t> resident = resident_set_bytes();
    ASSERT_TRUE(resident.has_value());
    EXPECT_GT(*resident, 0u);
    EXPECT_LT(*resident, *physical);
}

}  // namespace
}  // namespace tarkel::foundation
