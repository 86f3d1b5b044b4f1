/*
 * Throws from functions the unwinder can name, formats the caught exceptions and compares the text
 * line by line. caught() turns a throw into an exception_ptr, lines_of() splits the trace and
 * index_of() finds a frame in it. A trace reads as a header, the frames from outermost to
 * innermost, and the error last. Further tests cover an error's short kind and a stack taken
 * without a throw.
 */
#include "foundation/stack_trace.h"

#include "foundation/error.h"
#include "foundation/thread_launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

// External linkage, so the unwinder can name these frames (internal ones show as offsets).
[[gnu::noinline]] void trace_test_inner(int depth) {
    // A depth above 0 throws a class with a message, 0 a plain int, so the same frames serve both
    // kinds of exception.
    if (depth > 0) throw tarkel::Error("kit file 'a.json' is broken");
    throw 42;
}
[[gnu::noinline]] void trace_test_outer(int depth) {
    trace_test_inner(depth);
    asm volatile("");  // keeps the call from becoming a tail call
}
[[gnu::noinline]] void trace_test_rethrower() {
    try {
        trace_test_outer(1);
    } catch (...) {
        // A bare throw passes on the same exception object, so the stack of the first throw is
        // still there to be found.
        throw;
    }
}
[[gnu::noinline]] std::string trace_test_caller_of_current_stack() {
    std::string stack = tarkel::foundation::current_stack();
    // With no step after it, the call could become a tail call, and this frame, which CurrentStack
    // looks for, would be missing.
    asm volatile("");
    return stack;
}

namespace tarkel::foundation {
namespace {

// getline gives no extra empty line after a final newline, so back() is the error line whether or
// not the text ends in one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Gives the first match, or -1 for none. Index 0 is the header, so a result above 0 means a match
// below it.
std::ptrdiff_t index_of(const std::vector<std::string>& lines, const std::string& part) {
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.find(part) != std::string::npos; });
    return it == lines.end() ? -1 : it - lines.begin();
}

template <class F>
std::exception_ptr caught(F&& f) {
    try {
        f();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(ExceptionTrace, ShowsTheThrowSiteOutermostFirstAndTheErrorLast) {
    // Kept past the catch: the stack lives as long as the exception object.
    const std::exception_ptr error = caught([] { trace_test_outer(1); });
    const auto lines = lines_of(format_exception(error));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "Traceback (most recent call last):");
    EXPECT_EQ(lines.back(), "tarkel::Error: kit file 'a.json' is broken");
    const auto outer = index_of(lines, "trace_test_outer(int)");
    const auto inner = index_of(lines, "trace_test_inner(int)");
    ASSERT_GE(outer, 1);
    ASSERT_GE(inner, 1);
    EXPECT_LT(outer, inner);
    // With a header, two frames and the error, the size is 4 and inner must be 2; any frame listed
    // after the throw site breaks this.
    EXPECT_EQ(inner, static_cast<std::ptrdiff_t>(lines.size()) - 2) << "innermost frame is the throw site";
    EXPECT_EQ(index_of(lines, "__cxa_throw"), -1) << "the recording machinery stays out of the trace";
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with("  at ")) << lines[i];
}

TEST(ExceptionTrace, TypesAndOriginsTable) {
    struct Row {
        const char* name;
        std::exception_ptr error;
        std::string last_line;
        bool has_stack;
    };
    const std::vector<Row> rows = {
        {"a non-class exception", caught([] { trace_test_outer(0); }), "int", true},
        {"a rethrow keeps the first throw's stack", caught([] { trace_test_rethrower(); }),
         "tarkel::Error: kit file 'a.json' is broken", true},
        {"made without a throw", std::make_exception_ptr(std::runtime_error("made")), "std::runtime_error: made",
         false},
        {"a cancel", std::make_exception_ptr(Cancelled()), "tarkel::Cancelled: cancelled", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto lines = lines_of(format_exception(row.error));
        EXPECT_EQ(lines.back(), row.last_line);
        EXPECT_EQ(index_of(lines, "trace_test_inner(int)") > 0, row.has_stack);
        EXPECT_EQ(index_of(lines, "(no stack recorded at the throw site)") > 0, !row.has_stack);
    }
    EXPECT_THROW((void)format_exception(nullptr), InternalError);
}

// A broken invariant's message is the one line a boundary prints, without the build's source path;
// where it was detected is the trace's, for whoever reads the crash report.
TEST(ExceptionTrace, AnInternalErrorsPlaceIsInTheTraceNotInItsMessage) {
    // The throw must stay on the line right after this one, or the expected number is wrong.
    const int line = __LINE__ + 1;
    const std::exception_ptr error = caught([] { throw InternalError("value is a number, not a list"); });
    EXPECT_EQ(exception_message(error), "value is a number, not a list");
    const auto lines = lines_of(format_exception(error));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "  detected at stack_trace_test.cpp:" + std::to_string(line));
    EXPECT_EQ(lines.back(), "tarkel::InternalError: value is a number, not a list");
}

TEST(ExceptionTrace, AnExceptionFromAnotherThreadKeepsThatThreadsStack) {
    std::exception_ptr error;
    {
        // The worker writes `error` and the test reads it after this block, so the test relies on
        // the worker's destruction to wait for the thread.
        WorkerThread worker = start_thread("trace-test", [&] { error = caught([] { trace_test_outer(1); }); });
    }
    ASSERT_TRUE(error);
    EXPECT_GT(index_of(lines_of(format_exception(error)), "trace_test_inner(int)"), 0);
    EXPECT_EQ(index_of(lines_of(format_exception(error)), "ExceptionTrace_AnExceptionFromAnotherThread"), -1);
}

// The parameter serves only to put a :: inside the angle brackets: a cut at the last :: of the
// name would leave "Error>".
template <class Inner>
struct WrappedError : std::runtime_error {
    WrappedError() : std::runtime_error("wrapped") {}
};

TEST(ErrorKind, IsTheUnqualifiedClassName) {
    struct Row {
        // A reference keeps the derived type that error_kind must name; a copy into std::exception
        // would lose it. The objects must outlive the rows.
        const std::exception& error;
        std::string kind;
    };
    const tarkel::Error project("bad kit");
    const InternalError internal("broken");
    const std::runtime_error standard("plain");
    const std::filesystem::filesystem_error file("cannot read", std::make_error_code(std::errc::io_error));
    const WrappedError<tarkel::Error> wrapped;
    const Row rows[] = {
        {project, "Error"},
        {internal, "InternalError"},
        {standard, "runtime_error"},
        {file, "filesystem_error"},
        {wrapped, "WrappedError<tarkel::Error>"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(error_kind(row.error), row.kind);
        EXPECT_EQ(describe_error(row.error), row.kind + ": " + row.error.what());
    }
}

TEST(CurrentStack, EndsInTheCaller) {
    const auto lines = lines_of(trace_test_caller_of_current_stack());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("trace_test_caller_of_current_stack"), std::string::npos) << lines.back();
    EXPECT_EQ(index_of(lines, "current_stack()"), -1);
}

}  // namespace
}  // namespace tarkel::foundation
