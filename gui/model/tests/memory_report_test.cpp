/*
 * Pins the exact text of the memory log line and of the line written when taking the snapshot
 * fails. Both formatters are called with fixed inputs, a snapshot or an exception pointer, so no
 * live process figures are involved.
 */
#include "gui/model/memory_report.h"

#include "signal/out_of_memory.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tarkel::gui {
namespace {

// Sizes are bytes divided by 1048576, so 52428800 prints as 50.0M, while files and proc_cache
// print as plain counts. An unknown resident size prints n/a, unlike a zero size, which prints
// 0.0M. The closing newline belongs to the line.
TEST(MemoryReport, TheLineByteForByte) {
    struct Case {
        std::string name;
        MemorySnapshot snapshot;
        std::string line;
    };
    for (const Case& row : {
             Case{"the example",
                  {851653427, 2, 230372147, 5, 100768154, 0},
                  "[mem] rss=812.2M files=2 audio=219.7M proc_cache=5 cache_bytes=96.1M partial=0.0M\n"},
             Case{"nothing loaded",
                  {52428800, 0, 0, 0, 0, 0},
                  "[mem] rss=50.0M files=0 audio=0.0M proc_cache=0 cache_bytes=0.0M partial=0.0M\n"},
             Case{"no resident set",
                  {std::nullopt, 1, 1048576, 1, 1048576, 2097152},
                  "[mem] rss=n/a files=1 audio=1.0M proc_cache=1 cache_bytes=1.0M partial=2.0M\n"},
             // Rounded to the nearest tenth, ties to even, never truncated: 0.96 -> 1.0,
             // 0.25 -> 0.2, 0.75 -> 0.8, 0.0499992 -> 0.0, 0.0500002 -> 0.1.
             Case{"rounding",
                  {1006633, 3, 262144, 0, 786432, 52428},
                  "[mem] rss=1.0M files=3 audio=0.2M proc_cache=0 cache_bytes=0.8M partial=0.0M\n"},
             Case{"rounding up at the tie's far side",
                  {52429, 0, 0, 0, 0, 0},
                  "[mem] rss=0.1M files=0 audio=0.0M proc_cache=0 cache_bytes=0.0M partial=0.0M\n"},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(memory_snapshot_line(row.snapshot), row.line);
    }
}

// The class name appears without its namespace. A thrown value that is no exception, here an int,
// still gives its type, followed by an empty message.
TEST(MemoryReport, AFailureNamesTheErrorsClassAndMessage) {
    EXPECT_EQ(memory_snapshot_failure_line(std::make_exception_ptr(std::runtime_error("statm went away"))),
              "[mem] snapshot failed: runtime_error: statm went away\n");
    EXPECT_EQ(memory_snapshot_failure_line(std::make_exception_ptr(signal::OutOfMemory("no room"))),
              "[mem] snapshot failed: OutOfMemory: no room\n");
    EXPECT_EQ(memory_snapshot_failure_line(std::make_exception_ptr(7)), "[mem] snapshot failed: int: \n");
}

}  // namespace
}  // namespace tarkel::gui
