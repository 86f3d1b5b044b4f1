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

TEST(AvailableMemoryBytes, IsTheMemAvailableLineInKibibytes) {
    const tarkel::testing::TempDir dir;
    const std::string head = "MemTotal:       24558720 kB\nMemFree:         2147484 kB\n";
    struct Case {
        std::string name;
        std::string meminfo;
        std::optional<std::uint64_t> bytes;
    };
    for (const Case& row : {
             Case{"a kernel's lines", head + "MemAvailable:   15728640 kB\nBuffers:          123 kB\n",
                  std::uint64_t{15728640} * 1024},
             Case{"nothing available", head + "MemAvailable:          0 kB\n", 0},
             Case{"an older kernel without the line", head + "Buffers:          123 kB\n", std::nullopt},
             Case{"the name inside another", head + "XMemAvailable:   15728640 kB\n", std::nullopt},
             Case{"not a number", head + "MemAvailable:   lots kB\n", std::nullopt},
             Case{"no unit", head + "MemAvailable:   15728640\n", std::nullopt},
             Case{"past what bytes can count", head + "MemAvailable:   18446744073709551615 kB\n", std::nullopt},
             Case{"empty", "", std::nullopt},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(available_memory_bytes(dir.write("meminfo", row.meminfo)), row.bytes);
    }
    EXPECT_EQ(available_memory_bytes(dir / "missing"), std::nullopt);
}

TEST(AvailableMemoryBytes, OfThisMachineIsAtMostItsPhysicalMemory) {
    const std::optional<std::uint64_t> physical = physical_memory_bytes();
    ASSERT_TRUE(physical.has_value());
    const std::optional<std::uint64_t> available = available_memory_bytes();
    ASSERT_TRUE(available.has_value());
    EXPECT_LE(*available, *physical);
}

}  // namespace
}  // namespace tarkel::foundation
