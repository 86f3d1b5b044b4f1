#include "foundation/process_memory.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

TEST(ResidentSetBytes, IsTheSecondStatmFieldInPages) {
    const tarkel::testing::TempDir dir;
    // Asked at run time because the page size differs between machines; with 4096-byte pages the
    // first row expects 2501 * 4096 = 10244096 bytes.
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    struct Case {
        std::string name;
        std::string statm;
        std::optional<std::uint64_t> bytes;
    };
    // Zero pages is a valid answer of 0, whereas a line without a readable second field gives no
    // value, so callers can tell the two apart. The negative count guards against -3 being taken
    // as a huge unsigned number.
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
    // A file that cannot be opened gives the same empty result as a malformed one, not an
    // exception.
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

TEST(PeakResidentSetBytes, IsTheVmHWMLineInKibibytes) {
    const tarkel::testing::TempDir dir;
    // These lines come before the wanted one and carry larger figures in the same layout, so
    // taking the first kB value would give 221092 instead of 1924.
    const std::string head = "Name:\tcat\nVmPeak:\t  221092 kB\nVmSize:\t  221092 kB\n";
    struct Case {
        std::string name;
        std::string status;
        std::optional<std::uint64_t> bytes;
    };
    // The kernel's kB means 1024 bytes, so 1924 kB is 1970176 bytes. The largest 64-bit count
    // would overflow when multiplied by 1024, and the expected result is no value, not a wrapped
    // one.
    for (const Case& row : {
             Case{"a kernel's lines", head + "VmHWM:\t    1924 kB\nVmRSS:\t    1924 kB\n", std::uint64_t{1924} * 1024},
             Case{"no line", head + "VmRSS:\t    1924 kB\n", std::nullopt},
             Case{"not a number", head + "VmHWM:\t    many kB\n", std::nullopt},
             Case{"nothing after the name", head + "VmHWM:\n", std::nullopt},
             Case{"past what bytes can count", head + "VmHWM:\t18446744073709551615 kB\n", std::nullopt},
             Case{"empty", "", std::nullopt},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(peak_resident_set_bytes(dir.write("status", row.status)), row.bytes);
    }
    EXPECT_EQ(peak_resident_set_bytes(dir / "missing"), std::nullopt);
}

// Pages mapped and touched here, then let go: the peak holds them until it is reset, and from the
// reset on starts at the resident set of then, without them.
TEST(PeakResidentSetBytes, OfThisProcessHoldsWhatWasTouchedUntilItIsReset) {
    constexpr std::size_t bytes = std::size_t{64} << 20;
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    // A private anonymous mapping takes up no physical memory until its pages are written, so
    // without this the 64 MiB would not appear in the resident set or its peak.
    std::memset(mapped, 1, bytes);
    // Both figures are read while the pages are still mapped, the resident set first: the peak
    // read after it must then be at least as large.
    const std::optional<std::uint64_t> resident = resident_set_bytes();
    const std::optional<std::uint64_t> held = peak_resident_set_bytes();
    ::munmap(mapped, bytes);
    // Asserted only after the unmapping, since a failed assertion returns from the test and would
    // leave the 64 MiB mapped.
    ASSERT_TRUE(resident && held);
    EXPECT_GE(*held, *resident);
    // The reset has to follow the unmapping, because the new peak starts from what is resident at
    // that moment.
    reset_peak_resident_set();
    const std::optional<std::uint64_t> after = peak_resident_set_bytes();
    ASSERT_TRUE(after);
    // Half the mapping, 32 MiB, is left as slack for other memory the process gains or loses
    // meanwhile. It is added on the left because subtracting it from the unsigned peak could wrap
    // around.
    EXPECT_LT(*after + bytes / 2, *held) << *after / 1048576 << " MiB after the reset, " << *held / 1048576
                                         << " MiB before";
}

TEST(AvailableMemoryBytes, IsTheMemAvailableLineInKibibytes) {
    const tarkel::testing::TempDir dir;
    const std::string head = "MemTotal:       24558720 kB\nMemFree:         2147484 kB\n";
    struct Case {
        std::string name;
        std::string meminfo;
        std::optional<std::uint64_t> bytes;
    };
    // The name must begin its line and the kB unit must follow the number, or there is no value. A
    // count of 0 is still an answer: the machine has nothing left, which differs from not knowing.
    // The first row's 15728640 kB comes to exactly 15 GiB.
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

// The larger of the two wins. A tenth of 24 GiB is about 2.4 GiB and is used as it is; a tenth of
// 2 GiB is only about 205 MiB, so the 512 MiB floor applies, as it does for a size of 0.
TEST(MemoryMarginBytes, IsATenthOfTheMachineOrHalfAGigabyte) {
    EXPECT_EQ(memory_margin_bytes(std::uint64_t{24} << 30), (std::uint64_t{24} << 30) / 10);
    EXPECT_EQ(memory_margin_bytes(std::uint64_t{2} << 30), std::uint64_t{512} << 20);
    EXPECT_EQ(memory_margin_bytes(0), std::uint64_t{512} << 20);
}

// Each source bounds the figure: the memory available less the margin, and the control groups'
// limits less their use, the least of the group's own and those above it, in either hierarchy.
// A data or address-space limit the test process runs under bounds every row the same.
TEST(FreeMemoryBytes, IsTheLeastOfWhatTheMachineAndTheProcesssGroupsLeave) {
    const std::optional<std::uint64_t> physical = physical_memory_bytes();
    ASSERT_TRUE(physical.has_value());
    constexpr std::uint64_t GIB = std::uint64_t{1} << 30, MIB = std::uint64_t{1} << 20;
    const std::uint64_t available = *physical / 2;
    // The margin is capped at what is available so that the unsigned subtraction stops at 0. On a
    // machine of 800 MiB, 400 MiB would be available against a margin of 512 MiB.
    const std::uint64_t after_margin = available - std::min(available, memory_margin_bytes(*physical));
    struct File {
        std::string name;
        std::string text;
    };
    struct Case {
        std::string name;
        std::vector<File> files;
        // What the row's files alone should give, before any limit on the test process is applied;
        // empty when no file states a bound.
        std::optional<std::uint64_t> bytes;
    };
    const tarkel::testing::TempDir none;
    // Neither file exists in the empty folder, so whatever figure comes back stems from the test
    // process's own limits. It is empty when there are none.
    const std::optional<std::uint64_t> limits =
        free_memory_bytes(MemorySources{.meminfo = none / "meminfo", .cgroups = none / "cgroup"});
    // Lowers a row's expectation to the process's own limit. With a limit of 600 MiB, a row
    // expecting 768 MiB becomes 600 MiB, one expecting 112 MiB stays, and one expecting nothing
    // becomes 600 MiB. Without a limit the rows are used unchanged.
    const auto within_limits = [&limits](std::optional<std::uint64_t> bytes) {
        if (!limits) return bytes;
        return std::optional(std::min(bytes.value_or(*limits), *limits));
    };
    // MemTotal is deliberately out of step with the machine: the expected margin is worked out
    // from physical_memory_bytes, not from this line.
    const std::string meminfo = "MemTotal: 1 kB\nMemAvailable: " + std::to_string(available / 1024) + " kB\n";
    const auto count = [](std::uint64_t bytes) { return std::to_string(bytes) + "\n"; };
    // A group leaves its limit less its use: 1 GiB less 256 MiB is 768 MiB. Where the parent
    // leaves only 512 - 400 = 112 MiB, that smaller figure wins. A limit of max, or one that is no
    // number, sets no bound, so the result falls back to the other sources. Use above the limit
    // counts as 0 and must not wrap. In the older hierarchy the group is found by the memory
    // controller's name, also when it shares a line with another controller.
    for (const Case& row : {
             Case{"the machine alone", {{"meminfo", meminfo}}, after_margin},
             Case{"nothing said", {}, std::nullopt},
             Case{"a group of the unified hierarchy",
                  {{"cgroup", "0::/user/app\n"},
                   {"mnt/user/memory.max", "max\n"},
                   {"mnt/user/memory.current", count(GIB)},
                   {"mnt/user/app/memory.max", count(GIB)},
                   {"mnt/user/app/memory.current", count(256 * MIB)}},
                  768 * MIB},
             Case{"a tighter group above it",
                  {{"cgroup", "0::/user/app\n"},
                   {"mnt/user/memory.max", count(512 * MIB)},
                   {"mnt/user/memory.current", count(400 * MIB)},
                   {"mnt/user/app/memory.max", count(GIB)},
                   {"mnt/user/app/memory.current", count(256 * MIB)}},
                  112 * MIB},
             Case{"a group the mount does not show is the mount's own",
                  {{"cgroup", "0::/elsewhere\n"},
                   {"mnt/memory.max", count(GIB)},
                   {"mnt/memory.current", count(GIB / 4)}},
                  GIB / 4 * 3},
             Case{"a group using more than its limit leaves nothing",
                  {{"meminfo", meminfo},
                   {"cgroup", "0::/app\n"},
                   {"mnt/app/memory.max", count(GIB)},
                   {"mnt/app/memory.current", count(2 * GIB)}},
                  0},
             Case{"the older memory hierarchy",
                  {{"meminfo", meminfo},
                   {"cgroup", "5:cpu,cpuacct:/\n4:memory:/grp\n0::/\n"},
                   {"mnt/memory/grp/memory.limit_in_bytes", count(2 * GIB)},
                   {"mnt/memory/grp/memory.usage_in_bytes", count(GIB + GIB / 2)}},
                  std::min(after_margin, GIB / 2)},
             Case{"the older hierarchy's word for no limit",
                  {{"meminfo", meminfo},
                   {"cgroup", "4:blkio,memory:/grp\n"},
                   {"mnt/memory/grp/memory.limit_in_bytes", "9223372036854771712\n"},
                   {"mnt/memory/grp/memory.usage_in_bytes", count(GIB)}},
                  after_margin},
             Case{"a limit that is no number",
                  {{"meminfo", meminfo},
                   {"cgroup", "0::/app\n"},
                   {"mnt/app/memory.max", "lots\n"},
                   {"mnt/app/memory.current", count(GIB)}},
                  after_margin},
         }) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, so that no file of an earlier row is left to act as a source
        // in a later one.
        const tarkel::testing::TempDir dir;
        for (const File& file : row.files) (void)dir.write(file.name, file.text);
        // Rows without group files write nothing below mnt, so the mount folder is made here for
        // them; for the others the call changes nothing.
        std::filesystem::create_directories(dir / "mnt");
        const MemorySources sources{.meminfo = dir / "meminfo", .cgroups = dir / "cgroup", .cgroup_mount = dir / "mnt"};
        EXPECT_EQ(free_memory_bytes(sources), within_limits(row.bytes));
    }
}

// Forked, so that the limit set stays in the child: the data limit leaves what it caps and no more.
TEST(FreeMemoryBytes, StaysWithinTheDataLimit) {
    const tarkel::testing::TempDir dir;
    // No file named none is written, so the data limit is the bound this test puts to work.
    const MemorySources nothing_else{.meminfo = dir / "none", .cgroups = dir / "none"};
    constexpr std::uint64_t CAP = std::uint64_t{256} << 20;
    const pid_t child = ::fork();
    if (child == 0) {
        cap_data_growth(CAP);
        // The verdict travels as the exit status, since a failed expectation in the child would
        // not reach the parent's results. The lower bound matters too: an answer of 0 or a far too
        // small one would respect the cap and still be wrong, so more than 128 MiB of the 256 must
        // remain.
        const std::optional<std::uint64_t> free = free_memory_bytes(nothing_else);
        ::_exit(free && *free <= CAP && *free > CAP / 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal fails here as well, because its status does not count as a normal
    // exit.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The stand-in answers for the system, and what the process takes meanwhile counts against it.
TEST(FreeMemoryBytes, AStandInAnswersLessWhatTheProcessTakesSinceAndGoesWithItsScope) {
    constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
    const std::optional<std::uint64_t> real = free_memory_bytes();
    {
        const FreeMemoryStandIn tight(512 * MIB);
        const std::optional<std::uint64_t> before = free_memory_bytes();
        ASSERT_TRUE(before.has_value());
        EXPECT_LE(*before, 512 * MIB);
        EXPECT_GT(*before, 480 * MIB);
        std::vector<char> taken(128 * MIB);
        std::memset(taken.data(), 1, taken.size());
        const std::optional<std::uint64_t> after = free_memory_bytes();
        ASSERT_TRUE(after.has_value());
        // At least 120 of the 128 MiB must show up as taken, which leaves 8 MiB for other memory
        // being released. The subtraction cannot wrap, since the first reading was above 480 MiB.
        EXPECT_LE(*after, *before - 120 * MIB);
        // Reading a byte back gives the buffer a use after the measurement, so that filling it is
        // not dead work.
        EXPECT_EQ(taken[taken.size() / 2], 1);
    }
    EXPECT_EQ(free_memory_bytes().has_value(), real.has_value()) << "the system answers again";
}

}  // namespace
}  // namespace tarkel::foundation
