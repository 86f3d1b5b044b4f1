// Debug > Clear Cache in the window: the refusals, the question with the size and both folders,
// the answers, the speech models loaded in this process and the report of what could not go.
#include "foundation/tests/test_support.h"
#include "foundation/thread_launcher.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "transcription/model_catalogue.h"
#include "transcription/speech_model.h"
#include "transcription/tests/scripted_engine.h"

#include <gtest/gtest.h>
#include <QtWidgets/QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui::testing {
namespace {

namespace fs = std::filesystem;
using transcription::testing::ScriptedEngine;

// The status line expected for three refusals: a sample batch still running, a registered
// Transcription window, and a model load in progress. The first two come before the question, the
// third only after Yes.
const std::string REFUSAL =
    "Close the Transcription windows and wait for any sample download to finish before clearing the cache.";

// Makes the parent folders first, since an ofstream creates none. The stream is a temporary, so
// the file is closed and has its full size when the function returns.
void write(const fs::path& path, std::size_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << std::string(bytes, 'x');
}

class ClearCacheTest : public WindowTest {
protected:
    // Loaded models are state of the process and would outlast a test, so they are reset on both
    // sides. The scripted engine is a member, so it is in place during both calls.
    ClearCacheTest() { transcription::_reset_model_state(); }
    ~ClearCacheTest() override { transcription::_reset_model_state(); }

    fs::path samples() const { return seams_.samples->cache; }
    fs::path models() const { return transcription::models_dir(); }
    // A downloaded clip and a model file: 1.5 MB in all.
    void fill_both() {
        write(samples() / ".cache_index.json", 500000);
        write(samples() / "clips" / "Desk.wav", 500000);
        write(models() / "ggml-small.bin", 500000);
    }
    // A model loaded in this process, from a file of the user's own.
    void load_a_model() { (void)transcription::load_model(model_file_.string(), true); }
    void clear() { probe().plugins()._on_clear_cache_clicked(); }
    std::vector<views::testing::ScriptedDialogs::Call>& calls() { return seams_.dialogs->calls; }
    std::string question_text(const std::string& size) const {
        return "Delete the downloaded sample recordings and speech-to-text models (" + size + " MB)?\n\n" +
               samples().string() + "\n" + models().string();
    }

    // Declaration order matters: own_ comes first because data_home_ and model_file_ are built
    // from its path, and engine_ must exist before installed_ takes it.
    tarkel::testing::TempDir own_;
    tarkel::testing::EnvGuard data_home_{"XDG_DATA_HOME", (own_ / "data").string()};
    fs::path model_file_ = own_.write("own-model.bin", "weights");
    std::shared_ptr<ScriptedEngine> engine_ = std::make_shared<ScriptedEngine>();
    ScriptedEngine::Installed installed_{engine_};
};

TEST_F(ClearCacheTest, YesClearsBothFoldersAndTheLoadedModelsNoAndEscapeChangeNothing) {
    fill_both();
    load_a_model();
    // Escape is played by queueing no button at all, so the dialog returns without an answer.
    for (const auto answer : {std::optional(QMessageBox::No), std::optional<QMessageBox::StandardButton>()}) {
        SCOPED_TRACE(answer ? "No" : "Escape");
        if (answer) seams_.dialogs->buttons.push_back(*answer);
        clear();
        ASSERT_EQ(calls().size(), 1u);
        EXPECT_EQ(calls().back().kind, "question");
        EXPECT_EQ(calls().back().caption, "Clear Cache");
        // The three files make 1,500,000 bytes, shown as 2: whole megabytes of 1,000,000 bytes,
        // rounded.
        EXPECT_EQ(calls().back().dir_or_text.toStdString(), question_text("2"));
        EXPECT_TRUE(statuses_.empty());
        EXPECT_TRUE(transcription::model_is_loaded(model_file_.string()));
        EXPECT_TRUE(fs::exists(samples() / "clips" / "Desk.wav"));
        EXPECT_TRUE(fs::exists(models() / "ggml-small.bin"));
        // Emptied so that the count of one holds for the next answer too.
        calls().clear();
    }

    seams_.dialogs->buttons.push_back(QMessageBox::Yes);
    clear();
    // Comparing the whole list also proves that No and Escape wrote no status.
    EXPECT_EQ(statuses_, std::vector<std::string>{"Cache cleared (2 MB)."});
    EXPECT_FALSE(fs::exists(samples()));
    EXPECT_FALSE(fs::exists(models()));
    // This model's file lies outside both folders, so deleting them cannot explain the unloading;
    // the clear has to drop loaded models itself.
    EXPECT_FALSE(transcription::model_is_loaded(model_file_.string()));

    // Nothing left: still asked, with 0 and both folders.
    seams_.dialogs->buttons.push_back(QMessageBox::Yes);
    calls().clear();
    clear();
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls().back().dir_or_text.toStdString(), question_text("0"));
    EXPECT_EQ(statuses_.back(), "Cache cleared (0 MB).");
}

TEST_F(ClearCacheTest, ARunningBatchOrAnOpenTranscriptionWindowRefusesWithoutAQuestion) {
    fill_both();
    PluginsSlice& plugins = probe().plugins();
    // The batch counts as running until finish_jobs(), so the first clear() has to fall between
    // the two calls.
    plugins._start_sample_download(
        {samples::RemoteSample("Desk." + std::string(64, 'a') + ".wav", std::string(64, 'a'))}, [] {});
    clear();
    EXPECT_EQ(statuses_, std::vector<std::string>{REFUSAL});
    finish_jobs();
    // With the batch gone, the next refusal can only come from the window registered below.
    ASSERT_FALSE(plugins.sample_dl());

    // A Transcription window refuses while registered, also hidden.
    QWidget hidden;
    testing::SliceAccess::transcription_windows(probe().launchers()).emplace("take.wav", &hidden);
    clear();
    EXPECT_EQ(statuses_.back(), REFUSAL);
    // Taken out again before `hidden` leaves scope, because the entry was made from the address of
    // a local widget.
    testing::SliceAccess::transcription_windows(probe().launchers()).clear();
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(fs::exists(samples() / "clips" / "Desk.wav"));
    EXPECT_TRUE(fs::exists(models() / "ggml-small.bin"));
}

TEST_F(ClearCacheTest, AModelBeingLoadedRefusesAfterTheQuestionAndNothingIsDeleted) {
    fill_both();
    // Makes the engine stop in the middle of creating the model, which keeps the load in progress
    // for as long as the test needs.
    engine_->hold_creation = true;
    foundation::WorkerThread loader = foundation::start_thread("load", [this] { load_a_model(); });
    // Without this wait, clear() could run before the loader thread reaches the engine, and would
    // then find no load to refuse for.
    ASSERT_TRUE(engine_->wait_until_held());
    seams_.dialogs->buttons.push_back(QMessageBox::Yes);
    clear();
    // clear() has returned by now, so its outcome was settled while the load was still held.
    engine_->release();
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(statuses_, std::vector<std::string>{REFUSAL});
    EXPECT_TRUE(fs::exists(samples() / "clips" / "Desk.wav"));
    EXPECT_TRUE(fs::exists(models() / "ggml-small.bin"));
}

TEST_F(ClearCacheTest, ALinkedCacheFolderIsMeasuredKeptAndNamedInThePartialReport) {
    write(own_ / "elsewhere" / "Desk.wav", 3000000);
    fs::create_directories(samples().parent_path());
    // The link takes the place of the samples folder, so only its parent may exist beforehand.
    fs::create_symlink(own_ / "elsewhere", samples());
    write(models() / "ggml-small.bin", 10);
    seams_.dialogs->buttons.push_back(QMessageBox::Yes);
    clear();
    // The size is read through the link: 3,000,000 bytes plus the model's 10 give 3, which also
    // shows that the figure is not rounded up to the next megabyte.
    EXPECT_EQ(calls().back().dir_or_text.toStdString(), question_text("3"));
    // The one item counted is the link itself, named by its own path, and not the recording behind
    // it.
    EXPECT_EQ(statuses_, std::vector<std::string>{"Cache partly cleared: 1 file(s) could not be deleted, e.g. " +
                                                  samples().string()});
    EXPECT_TRUE(fs::exists(own_ / "elsewhere" / "Desk.wav"));
    EXPECT_FALSE(fs::exists(models())) << "the other folder still goes";
}

}  // namespace
}  // namespace tarkel::gui::testing
