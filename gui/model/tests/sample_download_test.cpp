/*
 * Runs batches of sample downloads against a fake library and checks what is reported and how a
 * batch ends. The fixture's run collects the library's entries, passes them on with optional local
 * sources and a job control, and records the two reporting stages apart: the total size, then the
 * running progress. Tests shape a batch beforehand through the fake's entries, sizes and hooks,
 * which can throw or request a stop at one entry. Each run takes its token from the fixture's
 * current stop source, so a requested stop also holds for later runs until that source is
 * replaced.
 */
#include "gui/model/sample_download.h"

#include "foundation/job_control.h"
#include "foundation/tests/test_support.h"
#include "gui/model/tests/fake_sample_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using testing::FakeSampleLibrary;
using testing::stamped;

// One batch over a fake library, with what it reported.
struct BatchRun {
    SampleDlOutcome outcome;
    std::vector<std::int64_t> totals;
    std::vector<std::int64_t> progress;
};

class SampleBatchTest : public ::testing::Test {
protected:
    SampleBatchTest() { library.cache = dir / "cache"; }
    BatchRun run(const std::map<std::string, fs::path>& sources = {}) {
        BatchRun out;
        std::vector<samples::RemoteSample> entries;
        // The batch gets the entries in the order library.entries is walked, and the failure test
        // relies on A coming before B and B before C.
        for (const auto& [key, entry] : library.entries) entries.push_back(entry);
        const foundation::JobControl control(stop.get_token(),
                                             [&](std::string_view stage, std::int64_t done, std::int64_t total) {
                                                 if (stage == SAMPLE_DL_SIZE_STAGE) {
                                                     // The size stage reports the same number as done and
                                                     // total, so recording one of them is enough.
                                                     EXPECT_EQ(total, done);
                                                     out.totals.push_back(done);
                                                 } else {
                                                     EXPECT_EQ(stage, SAMPLE_DL_BYTES_STAGE);
                                                     out.progress.push_back(done);
                                                 }
                                             });
        out.outcome = run_sample_batch(entries, sources, library, control);
        return out;
    }

    // Declared before the library and so destroyed after it: the directory outlasts the library
    // whose cache path lies inside it.
    tarkel::testing::TempDir dir;
    FakeSampleLibrary library;
    std::stop_source stop;
};

TEST_F(SampleBatchTest, TheTotalIsGivenOnlyWhenEverySizeIsKnownAndTheCountRunsAcrossEntries) {
    library.publish(stamped("A", ".wav"));
    library.publish(stamped("B", ".wav"));
    library.sizes = {{stamped("A", ".wav"), 3000}, {stamped("B", ".wav"), 2000}};
    BatchRun done = run();
    EXPECT_TRUE(done.outcome.complete);
    // Totals are in units of 1024 bytes, and the sizes are added before dividing: 3000 + 2000 =
    // 5000 gives 4, whereas rounding each one down first would give 2 + 1 = 3.
    EXPECT_EQ(done.totals, std::vector<std::int64_t>{4});
    // Each entry adds 4, and the second continues from the first instead of starting again at 0.
    // Progress follows what is delivered and not the listed sizes, so it may pass the total.
    EXPECT_EQ(done.progress, (std::vector<std::int64_t>{4, 8}));

    library.sizes.erase(stamped("B", ".wav"));
    EXPECT_TRUE(run().totals.empty()) << "one size unknown";
}

TEST_F(SampleBatchTest, ALocalCopyThatDoesNotVerifyIsDownloadedAfterOneLine) {
    const std::string key = stamped("A", ".wav");
    library.publish(key);
    const fs::path local = dir / "mirror" / key;
    fs::create_directories(local.parent_path());
    // The temporary stream is closed at the end of this statement, so all 2048 bytes are in the
    // file when the batch reads its size.
    std::ofstream(local) << std::string(2048, 'x');
    // This hook is what makes the copy fail its check; the file's content plays no part. It refers
    // to local and key, which both outlive the run.
    library.before["adopt " + key] = [&] {
        throw samples::SampleDownloadError(local.string() + " does not match " + key);
    };
    library.download_bytes = 2048;
    tarkel::testing::CapturedStderr err;
    const BatchRun done = run({{key, local}});
    EXPECT_TRUE(done.outcome.complete);
    EXPECT_EQ(err.text(), "[samples] " + local.string() + " does not match " + key + "; downloading it\n");
    EXPECT_EQ(done.totals, std::vector<std::int64_t>{2}) << "the local file's size";
    EXPECT_EQ(library.downloaded.size(), 1u);
    EXPECT_TRUE(library.adopted.empty());
}

// B, the second entry, fails in each row. That shows both sides of the rule: what was stored
// before the failure stays, and nothing after it is started.
TEST_F(SampleBatchTest, TheFirstFailureEndsTheBatchWithItsKind) {
    for (const char* name : {"A", "B", "C"}) library.publish(stamped(name, ".wav"));
    // The second argument of SampleDownloadError is what sets not_found. Other exceptions pass on
    // just their text, and a cancel leaves the message empty.
    const struct {
        const char* name;
        std::function<void()> failure;
        SampleDlOutcome expected;
    } rows[] = {
        {"not found",
         [] { throw samples::SampleDownloadError("HTTP Error 404: Not Found", true); },
         {.not_found = true, .msg = "HTTP Error 404: Not Found"}},
        {"network",
         [] { throw samples::SampleDownloadError("download failed for B: timed out"); },
         {.msg = "download failed for B: timed out"}},
        {"any other error",
         [] { throw std::runtime_error("No space left on device"); },
         {.msg = "No space left on device"}},
        {"cancel", [this] { stop.request_stop(); }, {.cancelled = true, .msg = {}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        library.downloaded.clear();
        // A stop cannot be taken back once requested, so each row starts with a fresh source.
        stop = std::stop_source();
        // Assigning the whole map also drops the hook of the row before. In the cancel row the
        // hook returns normally after asking for the stop, and B must still not be stored.
        library.before = {{stamped("B", ".wav"), row.failure}};
        const SampleDlOutcome outcome = run().outcome;
        EXPECT_FALSE(outcome.complete);
        EXPECT_EQ(outcome.cancelled, row.expected.cancelled);
        EXPECT_EQ(outcome.not_found, row.expected.not_found);
        EXPECT_EQ(outcome.msg, row.expected.msg);
        ASSERT_EQ(library.downloaded.size(), 1u) << "A stored, C never tried";
        EXPECT_EQ(library.downloaded[0].path(), stamped("A", ".wav"));
    }
}

// Unlike a copy that does not verify, a local file that is missing when sizes are read is not
// replaced by a download: the batch ends with an error that names the path.
TEST_F(SampleBatchTest, ALocalSourceGoneBeforeItsSizeIsReadEndsTheBatchWithItsError) {
    library.publish(stamped("A", ".wav"));
    const BatchRun done = run({{stamped("A", ".wav"), dir / "gone.wav"}});
    EXPECT_FALSE(done.outcome.complete);
    EXPECT_FALSE(done.outcome.cancelled);
    EXPECT_NE(done.outcome.msg.find("gone.wav"), std::string::npos) << done.outcome.msg;
    EXPECT_TRUE(library.downloaded.empty());

    stop.request_stop();  // polled in the size pass too
    EXPECT_TRUE(run().outcome.cancelled);
}

}  // namespace
}  // namespace tarkel::gui
