/*
 * Checks the refusal of samples that would not fit in memory, both the wording of the error and
 * the decision to throw it. In both, memory already held for the samples counts as available to
 * them.
 */
#include "signal/out_of_memory.h"

#include "foundation/process_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarkel::signal {
namespace {

TEST(MemoryShortage, SaysWhatTheSamplesNeedAndWhatWasFreeBeforeThem) {
    struct Case {
        const char* name;
        std::uint64_t needed, held, free;
        Need need;
        std::string message;
    };
    for (const Case& row : {
             // Sizes are in decimal units, the need rounded up and the free memory down: 132.7104
             // GB reads as 132.8 and 18.049 GB as 18.0.
             Case{"a day of eight channels", 132'710'400'000, 0, 18'049'000'000, Need::whole,
                  "not enough memory for f.flac: it needs 132.8 GB as samples, 18.0 GB is free"},
             Case{"a need known so far", 72'000'001, 0, 67'999'999, Need::so_far,
                  "not enough memory for f.flac: it needs more than 73 MB as samples, 67 MB is free"},
             Case{"what is held counts as free before it", 2'000'000'000, 1'000'000'000, 500'000'000, Need::whole,
                  "not enough memory for f.flac: it needs 2.0 GB as samples, 1.5 GB is free"},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(std::string(memory_shortage("f.flac", row.needed, row.held, row.free, row.need).what()), row.message);
    }
}

TEST(RequireMemory, RefusesOnlyWhatDoesNotFitBesideWhatIsHeld) {
    constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
    const foundation::FreeMemoryStandIn tight(100 * MIB);
    EXPECT_NO_THROW(require_memory("f.wav", 50 * MIB));
    EXPECT_NO_THROW(require_memory("f.wav", 150 * MIB, 80 * MIB)) << "70 MB more";
    // A need below what is held asks for nothing more; 10 - 20 in unsigned arithmetic would wrap
    // to a huge need and throw.
    EXPECT_NO_THROW(require_memory("f.wav", 10 * MIB, 20 * MIB)) << "held already";
    EXPECT_THROW(require_memory("f.wav", 150 * MIB), OutOfMemory);
    EXPECT_THROW(require_memory("f.wav", 300 * MIB, 80 * MIB, Need::so_far), OutOfMemory);
}

}  // namespace
}  // namespace tarkel::signal
