// Sample picks against the program's own library with the store served by a loopback HTTPS
// server: the manifest is the test's, everything else (the cache in the data folder, its index,
// the size probe and the verified transfers) is what the program runs.
#include "foundation/digest.h"
#include "foundation/file_io.h"
#include "foundation/https_request.h"
#include "foundation/tests/https_test_server.h"
#include "foundation/tests/test_support.h"
#include "gui/model/label_sidecar.h"
#include "gui/model/sample_library_seam.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/recording_files.h"
#include "samples/sample_library.h"
#include "views/tests/qt_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::gui::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Serves the window a manifest chosen by the test and passes cache lookups, size probes, transfers
// and adoptions on to the on-disk library, which is built on the loopback server's base URL. The
// fixture publishes files on that server and lists them in the manifest, then opens a window over
// this library. The tests trigger the one menu entry and compare what the server was asked for,
// what lies in the cache and what the window shows.
class LoopbackLibrary final : public SampleLibrarySeam {
public:
    LoopbackLibrary(samples::Manifest manifest, std::string base_url)
        : manifest_(std::move(manifest)), real_(sample_library_on_disk(std::move(base_url))) {}

    samples::Manifest load_manifest() const override { return manifest_; }
    // With no folder of shipped samples, a pick cannot be met by a local mirror copy and has to go
    // through the cache and the server.
    std::optional<fs::path> samples_dir() const override { return std::nullopt; }
    fs::path cache_dir() const override { return real_->cache_dir(); }
    samples::CacheIndex load_index(const fs::path& cache) const override { return real_->load_index(cache); }
    bool is_cached(const samples::RemoteSample& entry, const fs::path& cache,
                   const samples::CacheIndex& index) const override {
        return real_->is_cached(entry, cache, index);
    }
    std::optional<std::uint64_t> content_length(const samples::RemoteSample& entry,
                                                const foundation::JobControl& control) const override {
        return real_->content_length(entry, control);
    }
    fs::path download(const samples::RemoteSample& entry, const fs::path& cache,
                      const foundation::JobControl& control) const override {
        return real_->download(entry, cache, control);
    }
    fs::path adopt(const fs::path& source, const samples::RemoteSample& entry, const fs::path& cache,
                   const foundation::JobControl& control) const override {
        return real_->adopt(source, entry, cache, control);
    }

private:
    samples::Manifest manifest_;
    std::shared_ptr<SampleLibrarySeam> real_;
};

class LoopbackPickTest : public ::testing::Test {
protected:
    // The server has to start first, because the trusted certificate file is its own. If it cannot
    // start, the skip returns here with both variables unset, and TearDown still runs on an empty
    // window and seams.
    void SetUp() override {
        views::testing::test_application();
        if (const auto why = tarkel::testing::start_https_test_server(server_)) GTEST_SKIP() << *why;
        trust_.emplace(foundation::EXTRA_CA_VARIABLE, server_->ca_file().string());
        // Puts the program's data folder, and the sample cache in it, under this test's temporary
        // directory, so each run starts with nothing cached.
        data_home_.emplace("XDG_DATA_HOME", (dir_ / "data").string());
    }
    // The window goes before the seams it was built from. Resetting it here also ends it while
    // statuses_ is alive; member destruction alone would drop statuses_ first, and the status sink
    // writes to it.
    void TearDown() override {
        window_.reset();
        seams_.reset();
    }
    // Publishes `file` on the server as `stem`.<its digest>`ext` and lists it in the manifest.
    void publish(const std::string& stem, const std::string& ext, const fs::path& file) {
        const std::string bytes = read_bytes(file);
        const std::string token = foundation::sha256_hex(bytes);
        const std::string key = stem + "." + token + ext;
        foundation::write_file_atomically(server_->root() / key, bytes);
        manifest_.emplace_back(key, samples::RemoteSample(key, token));
    }
    // A four-channel clip named `stem` (the Tarkel Quad kit's name opens it on that kit), with its
    // labels sidecar.
    void publish_clip_with_labels(const std::string& stem) {
        fs::create_directories(dir_ / "made");
        clip_bytes_ = read_bytes(write_recording(dir_ / "made" / "clip.wav", 4, 4800));
        publish(stem, ".wav", dir_ / "made" / "clip.wav");
        // The labels stand in time order, Opening before Closing, which is the reverse of their
        // name order, so a check on the names can tell the two orders apart.
        foundation::write_file_atomically(dir_ / "made" / "labels.txt", "0\t0.04\tOpening\n0.04\t0.1\tClosing\n");
        publish(stem + "_labels", ".txt", dir_ / "made" / "labels.txt");
    }
    // A window whose library fetches from the server under `route`.
    void open_window(Launching launching, const std::string& route) {
        seams_.emplace(launching);
        Deps deps = seams_->deps();
        // The route becomes part of the URL each key is fetched from: "/" serves files normally,
        // "/stall-body/" stalls in the body.
        deps.sample_library = std::make_shared<LoopbackLibrary>(manifest_, server_->base_url() + route);
        window_ = std::make_unique<MainWindow>(deps);
        // Installed once the window exists, so messages from its construction are not recorded.
        ctx().status_sink = [this](const QString& text) { statuses_.push_back(text.toStdString()); };
        // Emptied first, so the entries the tests count come from this fill alone.
        menu().clear();
        MainWindowProbe(*window_).plugins()._populate_samples_menu(menu());
    }
    WindowContext& ctx() { return window_->context(); }
    FilesSlice& files() { return window_->files(); }
    QMenu& menu() { return *ctx().ui.samples_menu; }
    fs::path cache() const { return samples::cache_dir(); }
    // Other request methods are left out, so they do not count towards the transfers a test
    // expects.
    std::vector<std::string> gets() const {
        std::vector<std::string> paths;
        for (const auto& request : server_->requests())
            if (request.method == "GET") paths.push_back(request.path);
        return paths;
    }

    tarkel::testing::TempDir dir_;
    std::optional<tarkel::testing::HttpsTestServer> server_;
    std::optional<tarkel::testing::EnvGuard> trust_;
    std::optional<tarkel::testing::EnvGuard> data_home_;
    samples::Manifest manifest_;
    std::string clip_bytes_;
    std::optional<TestSeams> seams_;
    std::unique_ptr<MainWindow> window_;
    std::vector<std::string> statuses_;
};

TEST_F(LoopbackPickTest, APickFetchesTheClipAndItsLabelsThenOpensTheTrackOnItsKitWithItsSections) {
    publish_clip_with_labels("Tarkel Quad");
    open_window(Launching::manual, "/");
    // Two manifest entries give one menu entry: the labels file belongs to its clip and gets no
    // row.
    ASSERT_EQ(menu().actions().size(), 1);
    EXPECT_EQ(menu().actions()[0]->text(), "Tarkel Quad");
    EXPECT_FALSE(menu().actions()[0]->icon().isNull()) << "to be downloaded";

    menu().actions()[0]->trigger();
    MainWindowProbe probe(*window_);
    // One pass is not enough: opening the clip at the batch's end queues a load job of its own, so
    // the loop goes on until nothing is pending.
    do {
        seams_->manual->run_all();
        probe.render()._drain_results();
        QCoreApplication::processEvents();  // the batch's end, which opens the clip
    } while (seams_->manual->pending() > 0);

    // The clip is asked for before its labels, and the space in the name travels as %20.
    EXPECT_EQ(gets(), (std::vector<std::string>{"/Tarkel%20Quad." + manifest_[0].second.sha256() + ".wav",
                                                "/Tarkel%20Quad_labels." + manifest_[1].second.sha256() + ".txt"}));
    // The cached name drops the digest that the published key carries.
    EXPECT_EQ(read_bytes(cache() / "Tarkel Quad.wav"), clip_bytes_);
    EXPECT_TRUE(fs::is_regular_file(cache() / "Tarkel Quad_labels.txt"));
    // Read afresh from disk, so this checks what was saved and not what the window remembers.
    const samples::CacheIndex index = samples::load_index(cache());
    for (const auto& [key, entry] : manifest_)
        EXPECT_TRUE(samples::is_cached(entry, cache(), index)) << key << " recorded in the index";

    ASSERT_EQ(files().blocks().size(), 1u);
    const FileWidget& block = *files().blocks().front();
    EXPECT_EQ(block.selected_hardware(), "Tarkel Quad");
    const LoadedFile& loaded = *files().registry().find(block.file_path().toStdString());
    EXPECT_EQ(loaded.path(), (cache() / "Tarkel Quad.wav").string());
    EXPECT_FALSE(loaded.loading());
    ASSERT_TRUE(loaded.sections());
    std::vector<std::string> names;
    for (const AudacitySection& section : *loaded.sections()) names.push_back(section.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Closing", "Opening"})) << "in name order";

    ASSERT_EQ(menu().actions().size(), 1);
    // The test does not refill the menu; the window did so itself after the download.
    EXPECT_TRUE(menu().actions()[0]->icon().isNull()) << "rebuilt: the clip is current in the cache";
}

// The server announces the whole clip, sends half and then nothing for 30 s; the request's own
// time-out is 15 s, so only the close's cancel ends the worker inside the wait below, and the
// window's destruction joins it.
TEST_F(LoopbackPickTest, ClosingTheWindowDuringAStalledDownloadCancelsAndJoinsItsWorker) {
    publish_clip_with_labels("Desk");  // the test server's stalling route takes no escaped names
    // Real threads are needed here: run by hand, the stalled transfer would hold the test's own
    // thread and the close could never be reached.
    open_window(Launching::threads, "/stall-body/");
    menu().actions()[0]->trigger();
    ASSERT_TRUE(views::testing::pump_until([&] { return gets().size() == 1; })) << "the clip is asked for";
    views::testing::pump_for(100ms);  // into the stall
    // Proves the transfer is still in progress; had it already ended, the close would have nothing
    // to cancel. The last status, if there is one, explains a failure.
    ASSERT_EQ(ctx().workers.running(), 1u) << (statuses_.empty() ? "" : statuses_.back());

    window_->close();
    ASSERT_TRUE(tarkel::testing::eventually([&] { return ctx().workers.running() == 0; }));
    // The status reaches this thread through its event loop, so this wait has to pump events.
    EXPECT_TRUE(views::testing::pump_until([&] {
        return !statuses_.empty() && statuses_.back() == "Sample download cancelled.";
    })) << "ended by the cancel, not by a failure";
    window_.reset();  // joins what is left; a worker emitting after this would touch a freed relay
    views::testing::pump_for(50ms);

    std::vector<std::string> left;
    // The folder may not exist after a cancelled first download, and iterating a missing one would
    // throw.
    if (fs::exists(cache()))
        for (const fs::directory_entry& entry : fs::directory_iterator(cache()))
            if (entry.path().filename().string().starts_with("Desk")) left.push_back(entry.path().string());
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(left.empty()) << "neither the clip nor a partial sibling: " << left.front();
}

}  // namespace
}  // namespace tarkel::gui::testing
