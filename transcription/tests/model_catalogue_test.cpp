/*
 * Checks how a speech model's name becomes a verified file on disk, and how loads behave when that
 * fails. CatalogueTest points the data folder into a temporary directory, so models and settings
 * are the ones a test writes there. DownloadTest builds on it: it swaps in a two-row catalogue and
 * serves a generated model from a loopback HTTPS server, which downloads accept once trust() has
 * put the server's certificate authority in the environment. The catalogue, the model cache and
 * the speed floor outlive a single test, so TearDown and the guard objects put them back.
 */
#include "transcription/model_catalogue.h"

#include "foundation/digest.h"
#include "foundation/file_io.h"
#include "foundation/https_download.h"
#include "foundation/tests/https_test_server.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"
#include "transcription/speech_model.h"
#include "transcription/tests/failing_model_hosts.h"
#include "transcription/tests/scripted_engine.h"
#include "transcription/tests/tiny_whisper_model.h"
#include "transcription/transcription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::transcription {
namespace {

using tarkel::testing::EnvGuard;
using tarkel::testing::message_of;
using testing::ScriptedEngine;

// Keeps the rows' order, which the refusal test depends on when it rebuilds the list of names
// inside the expected message.
std::vector<std::string> names_of(const std::vector<CatalogueRow>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.name);
    return names;
}

// Computed at run time from the bytes the server will send, so the catalogue row and the served
// file agree whatever the model generator writes.
std::string sha1_hex(std::string_view bytes) {
    foundation::Digest digest(foundation::DigestAlgorithm::sha1);
    digest.update(bytes);
    return digest.hex();
}

class CatalogueTest : public ::testing::Test {
protected:
    std::filesystem::path data() const { return dir_ / "data"; }
    // Spelled out here instead of taken from models_dir(), so that comparing the two really tests
    // where the program looks.
    std::filesystem::path models() const { return data() / "TarkelStudio" / "models"; }

    // Must stay the first member: data_home_ reads this path in its own initialiser, and members
    // are built in the order they are declared.
    tarkel::testing::TempDir dir_;
    EnvGuard data_home_{"XDG_DATA_HOME", (dir_ / "data").string()};
    // Held without a value, so a LOCALAPPDATA already set on the machine cannot lead the lookup
    // away from dir_.
    EnvGuard local_{"LOCALAPPDATA", std::nullopt};
};

// The aliases "large" and "turbo" resolve to rows, as the digest test shows, yet are absent here
// because each shares the file of a name already listed.
TEST_F(CatalogueTest, OffersOneNameForEachPublishedModelFile) {
    EXPECT_EQ(available_models(),
              (std::vector<std::string>{"tiny.en", "tiny", "base.en", "base", "small.en", "small", "medium.en",
                                        "medium", "large-v1", "large-v2", "large-v3", "large-v3-turbo"}));
    // With a null engine installed the list shrinks to five general names: no ".en" variant, no
    // older large build, no turbo. They can still be offered, but none has a row behind it, so a
    // caller must not assume that an offered name can be dereferenced from _model_row.
    ScriptedEngine::Installed none(nullptr);
    EXPECT_EQ(available_models(), (std::vector<std::string>{"tiny", "base", "small", "medium", "large-v3"}));
    EXPECT_FALSE(_model_row("small").has_value()) << "no engine, no catalogue";
}

// The expected digests are parsed from the model table in the engine's own source tree, so a
// mistyped digest in the catalogue cannot be copied into the test as well. Aliases are followed to
// the file they stand for.
TEST_F(CatalogueTest, EveryDigestIsTheOneTheEnginesSourcePublishes) {
    std::ifstream readme(std::string(TARKEL_TEST_SOURCE_DIR) + "/third_party/whisper.cpp-1.9.1/models/README.md");
    ASSERT_TRUE(readme) << "the speech engine's source is missing: run scripts/install-deps";
    // A table row "| <model> | <size> | `<sha1>` |".
    const auto is_sha1 = [](std::string_view text) {
        // Lower case is required: an upper-case digest counts as none, both in the table and in
        // the catalogue.
        return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
               });
    };
    const auto trimmed = [](std::string_view text) {
        const std::size_t from = text.find_first_not_of(" \t");
        // A blank cell has to leave here, since substr with npos as its start would throw.
        // Otherwise " tiny " gives from = 1 and a last character at 4, so four characters are
        // kept.
        if (from == std::string_view::npos) return std::string_view();
        return text.substr(from, text.find_last_not_of(" \t") + 1 - from);
    };
    std::map<std::string, std::string> published;
    for (std::string line; std::getline(readme, line);) {
        std::vector<std::string_view> cells;
        // The bar that closes one cell opens the next. In "|a|b|" the bars stand at 0, 2 and 4:
        // the first two yield "a" and "b", and the last finds no partner and ends the loop. The
        // cells are views into `line`, valid until the next getline, which is why the map below
        // stores copies.
        for (std::size_t at = 0; (at = line.find('|', at)) != std::string::npos; ++at) {
            const std::size_t next = line.find('|', at + 1);
            if (next == std::string::npos) break;
            cells.push_back(trimmed(std::string_view(line).substr(at + 1, next - at - 1)));
        }
        // Cells 0 and 2 are indexed next, so a line with fewer than three cells has to be passed
        // over first.
        if (!line.starts_with('|') || cells.size() < 3) continue;
        const std::string_view name = cells[0], digest = cells[2];
        // A Markdown separator cell such as "---" passes this test too; it is the digest check
        // below that drops such a row.
        const bool named = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        });
        // 42 is forty digits and two backticks. The size is compared first, so front(), back() and
        // substr() are not reached with a shorter or empty cell.
        if (named && digest.size() == 42 && digest.front() == '`' && digest.back() == '`' &&
            is_sha1(digest.substr(1, 40)))
            published[std::string(name)] = std::string(digest.substr(1, 40));
    }
    // Keeps the test from passing on a table it failed to parse. Twelve is the number of model
    // files offered when an engine is present.
    ASSERT_GE(published.size(), 12u);
    for (const CatalogueRow& entry : model_catalogue()) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(is_sha1(entry.sha1)) << entry.sha1;
        // Cuts the five characters of "ggml-" and the four of ".bin": "ggml-tiny.bin" has 13, so
        // 13 - 9 = 4 remain, "tiny". Starting from the file and not from the row's name lets an
        // alias find its published model.
        const std::string model = entry.file.substr(5, entry.file.size() - 9);  // ggml-<model>.bin
        ASSERT_TRUE(published.count(model)) << model;
        EXPECT_EQ(entry.sha1, published[model]);
        EXPECT_EQ(entry.path, "resolve/main/" + entry.file);
    }
    EXPECT_EQ(_model_row("large")->file, "ggml-large-v3.bin");
    EXPECT_EQ(_model_row("turbo")->file, "ggml-large-v3-turbo.bin");
    EXPECT_FALSE(_model_row("distil-large-v3").has_value()) << "no published file of this kind";
}

TEST_F(CatalogueTest, TheModelsFolderIsProbedForRegularFilesOnly) {
    EXPECT_EQ(models_dir(), models());
    EXPECT_EQ(model_download_root("small"), models().string());
    EXPECT_FALSE(model_is_local("small")) << "no models folder at all";

    // Seven bytes of text are enough to count as local: the probe looks at the path alone and
    // leaves the digest to _verified_model_file.
    dir_.write("data/TarkelStudio/models/ggml-large-v3.bin", "weights");
    EXPECT_TRUE(model_is_local("large-v3"));
    EXPECT_TRUE(model_is_local("large")) << "an alias shares its model's file";
    EXPECT_FALSE(model_is_local("turbo"));

    std::filesystem::create_directories(models() / "ggml-medium.bin");
    EXPECT_FALSE(model_is_local("medium")) << "a folder named like the file";
    std::filesystem::create_symlink(models() / "ggml-large-v3.bin", models() / "ggml-base.bin");
    EXPECT_TRUE(model_is_local("base")) << "a link to a file";
    std::filesystem::create_symlink(models() / "nothing", models() / "ggml-tiny.bin");
    EXPECT_FALSE(model_is_local("tiny")) << "a dangling link";
    EXPECT_FALSE(model_is_local("unknown-model"));
}

// The folders are passed in, so the result does not depend on where the test program itself lies.
// "small" exists in both places to show which one wins, "tiny" in the source tree alone.
TEST_F(CatalogueTest, ShippedFilesLieBesideTheProgramThenInTheSourceTree) {
    const foundation::ShippedFolders folders{.program_dir = dir_ / "program", .source_root = dir_ / "source"};
    const auto beside = dir_.write("program/models/ggml-small.bin", "shipped");
    const auto in_source = dir_.write("source/models/ggml-small.bin", "source");
    const auto only_source = dir_.write("source/models/ggml-tiny.bin", "source");
    const auto own = dir_.write("source/models/mine/custom.bin", "own");
    const auto absolute = dir_.write("elsewhere/own.bin", "own");
    dir_.write("source/secret.bin", "outside the models folders");
    struct Row {
        std::string name;
        std::optional<std::filesystem::path> found;
    };
    // "../secret.bin" and "./mine/custom.bin" both lead to files written above, so their empty
    // results come from the form of the name and not from a missing file. "medium" is the plain
    // case of a file that is nowhere.
    const std::vector<Row> rows = {
        {"small", beside},
        {"tiny", only_source},
        {"mine/custom.bin", own},
        {absolute.string(), absolute},
        {"../secret.bin", std::nullopt},
        {"./mine/custom.bin", std::nullopt},
        {"medium", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(bundled_model_dir(row.name, folders), row.found) << row.name;
    // The expected path belongs to "small", so the empty name is checked only while that is the
    // default model.
    if (DEFAULT_MODEL() == "small") {
        EXPECT_EQ(bundled_model_dir("", folders), beside) << "the default model";
    }

    // With no program folder the source tree's copy, hidden by the shipped one above, is what the
    // same name finds.
    const foundation::ShippedFolders source_only{.program_dir = std::nullopt, .source_root = dir_ / "source"};
    EXPECT_EQ(bundled_model_dir("small", source_only), in_source);

    // A path to an existing file and a name without a shipped file both come back unchanged; the
    // empty name becomes the default model's.
    EXPECT_EQ(model_source(absolute.string()), absolute.string());
    EXPECT_TRUE(model_is_local(absolute.string()));
    EXPECT_EQ(model_source("medium"), "medium");
    if (DEFAULT_MODEL() == "small") {
        EXPECT_EQ(model_source(""), "small");
    }
}

// The message lists the catalogue's names in their own order, so it is built from the rows and
// follows them when a model is added. A name that climbs out of the folder gets the same answer as
// an unknown one.
TEST_F(CatalogueTest, ANameNeitherInTheCatalogueNorAFileIsRefused) {
    std::string names;
    for (const auto& name : names_of(model_catalogue())) names += (names.empty() ? "" : ", ") + name;
    for (const std::string name : {"distil-large-v3", "huge", "../ggml-small.bin"}) {
        EXPECT_EQ(message_of<TranscriptionError>([&] { (void)_verified_model_file(name); }),
                  "Invalid model size '" + name + "', expected one of: " + names);
    }
}

// A file under a catalogue model's name that is another build is refused with its path, never
// downloaded over: the host below is a closed loopback port, so a fall-through would be a
// DownloadError, not the refusal.
TEST_F(CatalogueTest, ALocalFileOfAnotherDigestIsRefusedAndKept) {
    dir_.write("data/TarkelStudio/settings.ini", "[General]\nspeech_model_host = https://127.0.0.1:1\n");
    struct Row {
        const char* name;
        std::string model;
        std::string file;
        std::string bytes;
    };
    // A zero-length file still counts as present and is refused like any other mismatch. In the
    // alias row the message keeps the name that was asked for, "large", beside the path of the
    // file it shares.
    const std::vector<Row> rows = {
        {"a small wrong file", "tiny", "ggml-tiny.bin", "not the published weights"},
        {"an empty file", "base.en", "ggml-base.en.bin", ""},
        {"an alias names itself", "large", "ggml-large-v3.bin", "weights"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = dir_.write("data/TarkelStudio/models/" + row.file, row.bytes);
        EXPECT_EQ(message_of<TranscriptionError>([&] { (void)_verified_model_file(row.model); }),
                  file.string() + " is not the published '" + row.model +
                      "' (SHA-1 differs); remove it or give it with --model /abs/path");
        EXPECT_EQ(foundation::read_file(file), row.bytes);
    }
}

// Downloads from a loopback HTTPS server that serves a generated model under a catalogue row.
class DownloadTest : public CatalogueTest {
protected:
    // A skip here leaves server_ and previous_ unset; GoogleTest then leaves out the test body but
    // still runs TearDown. The model must be written and read back before the catalogue is
    // installed, as its row pins the digest of those bytes.
    void SetUp() override {
        if (const auto why = tarkel::testing::start_https_test_server(server_)) GTEST_SKIP() << *why;
        testing::write_tiny_whisper_model(server_->root() / "ggml-tiny-test.bin");
        bytes_ = foundation::read_file(server_->root() / "ggml-tiny-test.bin");
        // "tiny-gone" has no file on the server, so a request for it ends in a 404 and its made-up
        // digest is never compared.
        previous_ =
            install_model_catalogue({{"tiny-test", "ggml-tiny-test.bin", "ggml-tiny-test.bin", sha1_hex(bytes_)},
                                     {"tiny-gone", "ggml-gone.bin", "ggml-gone.bin", std::string(40, 'a')}});
        // The address is written with a trailing slash while speech_model_host() is expected
        // without one, so each download test also runs through that trimming.
        dir_.write("data/TarkelStudio/settings.ini", "[General]\nspeech_model_host = " + server_->base_url() + "/\n");
        _reset_model_state();
    }
    // Without the check, a skipped test would install the empty previous_ although nothing had
    // been replaced. The cache is emptied as well, so no entry made with this test's catalogue is
    // found by the next one.
    void TearDown() override {
        if (server_) install_model_catalogue(previous_);
        _reset_model_state();
    }

    // directory_iterator throws when the folder is missing, so a call also asserts that it exists.
    // Names come in no fixed order, which is harmless while the tests expect one entry or none; a
    // leftover partial file would show up here.
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(models()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::optional<tarkel::testing::HttpsTestServer> server_;
    std::optional<EnvGuard> trust_;
    std::string bytes_;
    std::vector<CatalogueRow> previous_;

public:
    DownloadTest() = default;
    // Called by the test and not by SetUp, so that a test can also meet the server while its
    // certificate is unknown.
    void trust() { trust_.emplace(foundation::EXTRA_CA_VARIABLE, server_->ca_file().string()); }
};

TEST_F(DownloadTest, AMissingModelIsFetchedWithProgressAndVerified) {
    trust();
    EXPECT_EQ(speech_model_host(), server_->base_url());
    EXPECT_FALSE(model_is_local("tiny-test"));
    std::int64_t last = 0;
    std::int64_t total = 0;
    // Reports may repeat a count but not go back, and the last one has to reach the full size:
    // `last` and `total` are compared with the file's length once the call has returned.
    const auto file = _verified_model_file(
        "tiny-test",
        foundation::JobControl(std::stop_token(), [&](std::string_view stage, std::int64_t done, std::int64_t all) {
            EXPECT_EQ(stage, foundation::DOWNLOAD_STAGE);
            EXPECT_GE(done, last);
            last = done;
            total = all;
        }));
    EXPECT_EQ(file, models() / "ggml-tiny-test.bin");
    EXPECT_EQ(foundation::read_file(file), bytes_);
    EXPECT_EQ(last, static_cast<std::int64_t>(bytes_.size()));
    EXPECT_EQ(total, static_cast<std::int64_t>(bytes_.size()));
    EXPECT_TRUE(model_is_local("tiny-test"));
    EXPECT_EQ(folder(), std::vector<std::string>{"ggml-tiny-test.bin"});
}

TEST_F(DownloadTest, ADamagedCopyNeverReachesTheEngineAndIsFetchedAgainOnceRemoved) {
    trust();
    std::string damaged = bytes_;
    // One flipped bit in the middle keeps the length the same, so nothing but the digest can tell
    // this copy from the published one.
    damaged[damaged.size() / 2] ^= 0x01;
    const auto file = dir_.write("data/TarkelStudio/models/ggml-tiny-test.bin", damaged);
    EXPECT_TRUE(model_is_local("tiny-test")) << "the probe only looks";

    auto engine = std::make_shared<ScriptedEngine>();
    ScriptedEngine::Installed installed(engine);
    tarkel::testing::CapturedStderr err;
    EXPECT_EQ(message_of<TranscriptionError>([&] { (void)load_model("tiny-test", true); }),
              "Could not load the tiny-test speech model: " + file.string() +
                  " is not the published 'tiny-test' (SHA-1 differs); remove it or give it with --model /abs/path");
    EXPECT_TRUE(engine->calls().empty());
    EXPECT_TRUE(server_->requests().empty()) << "nothing is downloaded over the file";
    EXPECT_EQ(foundation::read_file(file), damaged);

    // The same load now succeeds, which also shows that the refusal was not remembered. The CPU
    // flag leaves a single rung, hence the single "create" call.
    std::filesystem::remove(file);
    (void)load_model("tiny-test", true);
    ASSERT_EQ(engine->calls().size(), 1u);
    EXPECT_EQ(engine->calls().front(), "create " + file.string() + " cpu auto");
    EXPECT_EQ(foundation::read_file(file), bytes_) << "the file the engine was handed";
    EXPECT_EQ(folder(), std::vector<std::string>{"ggml-tiny-test.bin"});
}

TEST_F(DownloadTest, FailedDownloadsLeaveNothingAndNameTheFile) {
    struct Row {
        const char* name;
        std::string model;
        bool trusted;
        std::string message;  // whole, or its start when it ends in "..."
    };
    const std::vector<Row> rows = {
        {"not on the server", "tiny-gone", true, "127.0.0.1 answered 404 for ggml-gone.bin"},
        {"an untrusted server", "tiny-test", false, "SSL certificate problem..."},
    };
    // Held without a value for the whole table, so the untrusted row cannot succeed through a
    // variable set outside. A trusted row lays its own guard over this one, and that guard ends
    // with its iteration.
    EnvGuard no_extra(foundation::EXTRA_CA_VARIABLE, std::nullopt);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<EnvGuard> trusted;
        if (row.trusted) trusted.emplace(foundation::EXTRA_CA_VARIABLE, server_->ca_file().string());
        const std::string message =
            message_of<foundation::DownloadError>([&] { (void)_verified_model_file(row.model); });
        // The rest of a certificate failure is worded by the TLS library, so only the start is
        // compared; the 3 removed is the length of the "..." marker.
        if (row.message.ends_with("...")) {
            EXPECT_TRUE(message.starts_with(row.message.substr(0, row.message.size() - 3))) << message;
        } else {
            EXPECT_EQ(message, row.message);
        }
        EXPECT_TRUE(folder().empty());
    }

    trust();
    // The rows this call returns are ignored: previous_ already holds the catalogue from before
    // SetUp, and that is the one TearDown puts back.
    install_model_catalogue({{"tiny-test", "ggml-tiny-test.bin", "ggml-tiny-test.bin", std::string(40, 'b')}});
    EXPECT_EQ(message_of<foundation::DownloadError>([&] { (void)_verified_model_file("tiny-test"); }),
              "ggml-tiny-test.bin from 127.0.0.1 does not match its pinned SHA-1");
    EXPECT_TRUE(folder().empty());

    // The right digest is pinned again, so the exception below can come from the stop alone. The
    // stop is requested before the call, which therefore starts with it already set.
    install_model_catalogue({{"tiny-test", "ggml-tiny-test.bin", "ggml-tiny-test.bin", sha1_hex(bytes_)}});
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW((void)_verified_model_file("tiny-test", foundation::JobControl(stopped.get_token())), Cancelled);
    EXPECT_TRUE(folder().empty());
}

// A host that sends a little now and then keeps every single wait short: under the floor the
// sample download has, the download stops in that download's words and leaves nothing; above it
// the same trickle comes whole.
TEST_F(DownloadTest, ADownloadSlowerThanItsFloorStopsAndLeavesNothing) {
    trust();
    dir_.write("data/TarkelStudio/settings.ini",
               "[General]\nspeech_model_host = " + server_->base_url() + "/trickle\n");  // five parts over 2 s
    {
        // The floor is ten times the file's size per second, while the trickle needs about two
        // seconds for the file, half its size per second: roughly twenty times too slow. The block
        // ends this guard before the next one reads which floor is in place.
        const testing::ModelSpeedFloor trickle_fails(testing::trickle_floor(bytes_.size()));
        EXPECT_EQ(message_of<foundation::DownloadError>([&] { (void)_verified_model_file("tiny-test"); }),
                  testing::failing_hosts(bytes_.size()).front().failure);
        EXPECT_TRUE(folder().empty());
    }
    // Without a test's own, the sample download's floor is in place, and the trickle comes whole.
    const testing::ModelSpeedFloor unchanged(foundation::DOWNLOAD_SPEED_FLOOR);
    // before() is the floor that stood when the guard was made, so this also proves that the guard
    // in the block above put the usual one back.
    EXPECT_EQ(unchanged.before().bytes_per_second, foundation::DOWNLOAD_SPEED_FLOOR.bytes_per_second);
    EXPECT_EQ(unchanged.before().window, foundation::DOWNLOAD_SPEED_FLOOR.window);
    EXPECT_EQ(foundation::read_file(_verified_model_file("tiny-test")), bytes_);
}

// The CPU rung needs the very file that the CUDA rung failed to get, so the download's failure has
// to end the load. Were it taken for a device's failure, the host would be asked twice.
TEST_F(DownloadTest, AFailedDownloadIsTriedOncePerLoadWhateverTheDevices) {
    trust();
    auto engine = std::make_shared<ScriptedEngine>();  // both rungs available
    ScriptedEngine::Installed installed(engine);
    tarkel::testing::CapturedStderr err;
    EXPECT_EQ(message_of<TranscriptionError>([&] { (void)load_model("tiny-gone"); }),
              "Could not load the tiny-gone speech model: 127.0.0.1 answered 404 for ggml-gone.bin");
    std::size_t asked = 0;
    for (const auto& request : server_->requests()) asked += request.path.ends_with("ggml-gone.bin") ? 1 : 0;
    EXPECT_EQ(asked, 1u);
    EXPECT_TRUE(engine->calls().empty()) << "no device is handed a file that is not there";
}

// A first use that gets no file takes back the models folder it made, and only that one.
TEST_F(DownloadTest, ALoadThatGetsNoFileLeavesNoModelsFolderItMade) {
    trust();
    auto engine = std::make_shared<ScriptedEngine>();
    ScriptedEngine::Installed installed(engine);
    tarkel::testing::CapturedStderr err;
    std::stop_source stopped;
    stopped.request_stop();
    struct Row {
        const char* name;
        std::string model;
        bool cancelled;
        bool folder_before;
    };
    for (const Row& row :
         {Row{"not on the host", "tiny-gone", false, false}, Row{"cancelled", "tiny-test", true, false},
          Row{"a folder there before", "tiny-gone", false, true}}) {
        SCOPED_TRACE(row.name);
        // Each row starts without the folder, whatever the row before left behind.
        std::filesystem::remove_all(models());
        if (row.folder_before) std::filesystem::create_directories(models());
        const auto load = [&] {
            (void)load_model(row.model, true,
                             foundation::JobControl(row.cancelled ? stopped.get_token() : std::stop_token()));
        };
        // A stop passes through load_model as Cancelled, while a failed download arrives wrapped
        // in a TranscriptionError.
        if (row.cancelled) {
            EXPECT_THROW(load(), Cancelled);
        } else {
            EXPECT_THROW(load(), TranscriptionError);
        }
        // One comparison covers both directions: a folder made by the load is gone, and one that
        // stood there before is kept even though it is empty.
        EXPECT_EQ(std::filesystem::exists(models()), row.folder_before);
    }
    EXPECT_TRUE(engine->calls().empty());
    (void)load_model("tiny-test", true);
    EXPECT_EQ(folder(), std::vector<std::string>{"ggml-tiny-test.bin"}) << "a fetched file keeps its folder";
}

}  // namespace
}  // namespace tarkel::transcription
