/*
 * Checks how ToolUsage judges a command line with a fixed number of positional arguments. Each
 * row's words go through check_positionals while the console is captured, and the status and both
 * output streams must match exactly.
 */
#include "foundation/tool_usage.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

constexpr const char* USAGE = "usage: maker <in> <out>\n";

TEST(ToolUsage, SaysWhatIsWrongWithAFixedCommandLine) {
    const ToolUsage usage("maker", USAGE);
    const std::string_view names[] = {"<in>", "<out>"};
    struct Row {
        const char* name;
        std::vector<std::string> args;
        // No value means the tool may go on; 0 follows a request for help and 2 a wrong command
        // line.
        std::optional<int> status;
        std::string out, err;
    };
    // Help wins over an unknown option in the same line and goes to standard output. Of several
    // surplus words only the first is named, c and not d, while missing ones are all listed.
    const std::vector<Row> rows = {
        {"fits", {"a", "b"}, std::nullopt, "", ""},
        {"a dash alone is a name", {"-", "b"}, std::nullopt, "", ""},
        {"help", {"--help"}, 0, USAGE, ""},
        {"help among other words", {"a", "-h", "--bogus"}, 0, USAGE, ""},
        {"unknown option", {"a", "--bogus", "b"}, 2, "", "maker: unknown option --bogus\n" + std::string(USAGE)},
        {"short unknown option", {"-x"}, 2, "", "maker: unknown option -x\n" + std::string(USAGE)},
        {"one word too many", {"a", "b", "c", "d"}, 2, "", "maker: unexpected argument c\n" + std::string(USAGE)},
        {"one missing", {"a"}, 2, "", "maker: missing <out>\n" + std::string(USAGE)},
        {"all missing", {}, 2, "", "maker: missing <in> <out>\n" + std::string(USAGE)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string_view> args(row.args.begin(), row.args.end());
        tarkel::testing::ConsoleCapture console;
        EXPECT_EQ(usage.check_positionals(args, names), row.status);
        EXPECT_EQ(console.out(), row.out);
        EXPECT_EQ(console.err(), row.err);
    }
}

}  // namespace
}  // namespace tarkel::foundation
