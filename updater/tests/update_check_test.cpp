/*
 * Drives whole update checks through LinSparkle, with a scripted user interface and scripted
 * requests in place of the dialogs and the network, and a process double that either records the
 * installer or really runs it. A check reads the feed, tests platform and version, offers the
 * update, downloads to a .part file, verifies the signature, runs the installer and asks about a
 * restart. Tests script the answers and routes first, run the check, then compare the full list of
 * boxes shown and look for files left behind. The fixture's doubles are shared with the updater,
 * so a table's row replaces them before it sets anything on them.
 */
#include "updater/update_check.h"

#include "foundation/file_io.h"
#include "foundation/process_memory.h"
#include "foundation/tests/test_support.h"
#include "foundation/version.h"
#include "updater/ed25519.h"
#include "updater/posix_process.h"
#include "updater/tests/update_fakes.h"
#include "updater/update_requests.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>

namespace tarkel::updater {
namespace {

using testing::base64;
using testing::Route;
using testing::ScriptedRequests;
using testing::ScriptedUi;

const std::string FEED_URL = "https://updates.example/software_downloads/download.php?file=TarkelStudio&query=manifest";
const std::string DOWNLOAD_URL = "https://updates.example/releases/build-7.run";
const std::string RUNNING(foundation::VERSION);
// Has to compare as newer than the running version whatever that is; the appended part does this
// without a number that would need raising at each release.
const std::string NEWER = RUNNING + ".1";

// A fixed seed makes the key and each signature the same on every run. The bytes go 1, 8, 15 and
// so on; the last, for index 31, is 218 and still fits a byte.
const ed25519::Seed SEED = [] {
    ed25519::Seed seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return seed;
}();

std::string key_b64() { return base64(ed25519::public_from_seed(SEED)); }
std::string signature_b64(std::string_view file) { return base64(ed25519::sign_seed(SEED, ed25519::bytes_of(file))); }

// The defaults describe an update that is offered. An optional left at nullopt omits its
// attribute, while an empty string writes it with an empty value: the checks treat a feed without
// an os differently from one whose os is "". An empty signature asks serve() to sign the body.
struct Enclosure {
    std::string version = NEWER;
    std::string url = DOWNLOAD_URL;
    std::optional<std::string> length = std::nullopt;
    std::string signature = {};
    std::optional<std::string> os = "linux";
};

std::string feed(const Enclosure& e) {
    std::string attributes =
        "sparkle:version=\"" + e.version + "\" url=\"" + e.url + "\" sparkle:edSignature=\"" + e.signature + "\"";
    if (e.length) attributes += " length=\"" + *e.length + "\"";
    if (e.os) attributes += " sparkle:os=\"" + *e.os + "\"";
    return "<?xml version=\"1.0\"?><rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><item><enclosure " +
           attributes + "/></item></channel></rss>";
}

// A body of `size` bytes that differs at every position from its neighbours' offsets.
std::string payload(std::size_t size) {
    std::string bytes(size, '\0');
    // The i / 251 term keeps chunks from being alike: i * 131 alone repeats every 256 bytes, so
    // every 262144-byte chunk would be the same and one written twice or out of order would go
    // unnoticed. With it, byte 0 is 0 but byte 262144 is 20 (262144 / 251 = 1044, and 1044 & 0xff
    // = 20).
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

// symlink_status does not follow a link, so a dangling symbolic link left at the path still counts
// as present.
bool present(const std::filesystem::path& path) {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// Stands in for the installer: records what it was given and ends with status 0; or, with
// `for_real`, runs it through the system. `shell_missing` fails every start as a missing /bin/sh.
class RecordingProcess final : public Process {
public:
    bool for_real = false;
    bool shell_missing = false;
    bool sized_only = false;  // records the installer's size alone, reading none of it
    int runs = 0;
    std::string installed;  // the bytes of the installer it was given
    std::uintmax_t installed_size = 0;
    unsigned installed_mode = 0;  // and their permission bits
    std::vector<std::filesystem::path> started;

    ProcessResult run_captured(const std::vector<std::string>& argv) override {
        // Thrown before the count goes up: `runs` counts the installers that got as far as being
        // started.
        if (shell_missing) throw SystemError("cannot run /bin/sh: No such file or directory");
        ++runs;
        // argv[0] is the shell and argv[1] the installer. Size, bytes and mode have to be taken
        // here, while the file is in place, because the check removes it once the run is over.
        installed_size = std::filesystem::file_size(argv.at(1));
        if (!sized_only) installed = foundation::read_file(argv.at(1));
        struct stat seen {};
        if (::stat(argv.at(1).c_str(), &seen) == 0) installed_mode = seen.st_mode & 07777;
        return for_real ? system_.run_captured(argv) : ProcessResult{};
    }
    void spawn_detached(const std::filesystem::path& program) override {
        // Recorded before the start is tried, so a start that throws is counted too; the restart
        // test relies on this for its row without a program.
        started.push_back(program);
        system_.spawn_detached(program);
    }

private:
    PosixProcess system_;
};

// Public: the tables' rows set the fixture up.
class UpdateCheckTest : public ::testing::Test {
public:
    // The installer staged by a check, and its .part sibling.
    std::filesystem::path staged() const { return data_ / "TarkelStudio" / "updates" / "build-7.run"; }
    std::filesystem::path part() const { return data_ / "TarkelStudio" / "updates" / "build-7.run.part"; }

    // Serves `e` as the feed (its signature that of `body` unless given) and `body` for download.
    void serve(Enclosure e, const std::string& body, std::map<std::string, std::string> headers = {}) {
        if (e.signature.empty()) e.signature = signature_b64(body);
        requests_->routes[FEED_URL].body = feed(e);
        requests_->routes[e.url].body = body;
        requests_->routes[e.url].headers = std::move(headers);
    }

    // Makes a new updater for each check, so no state passes from one check to the next except
    // through the doubles and the disk. configure() comes before init(), and init() before the
    // check: an updater that was not initialised ignores the request. install_root is a callback
    // that reads root_ when called, so a row may change root_ up to then.
    void check(const std::string& key) {
        LinSparkle updater(update_check(
            {.ui = ui_, .requests = requests_, .process = process_, .install_root = [this] { return root_; }}));
        updater.configure(
            FEED_URL, key, [] { return true; }, [] {}, "en");
        updater.init();
        updater.check_update_with_ui();
    }
    void check() { check(key_b64()); }

    std::vector<std::string> in_place_offer() const {
        return {"question in_place_offer new=" + NEWER + " old=" + RUNNING};
    }
    std::string progress_line() const { return "progress downloading new=" + NEWER; }
    std::string installed() const { return "question installed new=" + NEWER; }
    // The boxes of a check that installed: the offer, the download, the restart question.
    std::vector<std::string> installed_check() const { return {in_place_offer()[0], progress_line(), installed()}; }

    tarkel::testing::TempDir home_;
    // Members are initialised in the order they are declared: data_ needs home_, and data_home_
    // needs data_. The folder itself is not created here, since tests assert that it is still
    // absent when a check ends before the download.
    std::filesystem::path data_ = home_ / "data";
    tarkel::testing::EnvGuard no_local_app_data_{"LOCALAPPDATA", std::nullopt};
    tarkel::testing::EnvGuard data_home_{"XDG_DATA_HOME", data_.string()};
    // The folder has to exist for the offer to be made in place. With root_ empty, or naming a
    // folder that is gone, the check offers the browser instead.
    std::optional<std::filesystem::path> root_ = [this] {
        std::filesystem::create_directories(home_ / "program");
        return home_ / "program";
    }();
    std::shared_ptr<ScriptedUi> ui_ = std::make_shared<ScriptedUi>();
    std::shared_ptr<ScriptedRequests> requests_ = std::make_shared<ScriptedRequests>();
    std::shared_ptr<RecordingProcess> process_ = std::make_shared<RecordingProcess>();
};

// ---- the feed, the platform, the version and the offer ----

TEST_F(UpdateCheckTest, EveryEndingBeforeTheDownloadShowsItsOneBox) {
    auto network = [](std::string text) { return [text] { throw NetworkError(text); }; };
    struct Row {
        const char* name;
        std::function<void(UpdateCheckTest&)> setup;
        std::vector<std::string> shown;
        std::vector<std::string> opened_urls = {};
    };
    const std::string browser = "question browser_offer new=" + NEWER + " old=" + RUNNING;
    // The rows also fix the order of the tests. An old build for windows gives not_linux, so the
    // platform is looked at before the version; an http URL gives its error with no browser
    // question, so the URL is tested before that offer. The os must match "linux" exactly: "Linux"
    // and "" are refused, while a feed without the attribute goes on to the version test.
    const std::vector<Row> rows = {
        {"forbidden",
         [&](UpdateCheckTest& t) { t.requests_->routes[FEED_URL].open_failure = network("HTTP Error 403: Forbidden"); },
         {"critical check_failed error=HTTP Error 403: Forbidden"}},
        {"stalled server",
         [](UpdateCheckTest& t) {
             // Zero reads means that the route opens and its first read fails, unlike the row
             // above, where opening fails.
             t.requests_->routes[FEED_URL].fail_after_reads = 0;
             t.requests_->routes[FEED_URL].read_failure = [] { throw SystemError("timed out"); };
         },
         {"critical check_failed error=timed out"}},
        {"no enclosure",
         [](UpdateCheckTest& t) { t.requests_->routes[FEED_URL].body = "<rss><channel><item/></channel></rss>"; },
         {"critical check_failed error=appcast carries no <item><enclosure>"}},
        {"feed over 4 MiB",
         [](UpdateCheckTest& t) {
             // The two tags add 11 bytes to the 4194304 blanks, so the body is just past the
             // limit.
             t.requests_->routes[FEED_URL].body = "<rss>" + std::string(4 << 20, ' ') + "</rss>";
         },
         {"critical check_failed error=appcast is larger than 4 MiB"}},
        {"os Linux", [](UpdateCheckTest& t) { t.serve({.os = "Linux"}, "x"); }, {"critical not_linux"}},
        {"os empty", [](UpdateCheckTest& t) { t.serve({.os = ""}, "x"); }, {"critical not_linux"}},
        {"older build for another platform",
         [](UpdateCheckTest& t) { t.serve({.version = "1.0", .os = "windows"}, "x"); },
         {"critical not_linux"}},
        {"equal version",
         [](UpdateCheckTest& t) { t.serve({.version = RUNNING}, "x"); },
         {"information up_to_date version=" + RUNNING}},
        {"older version, no os",
         [](UpdateCheckTest& t) { t.serve({.version = "2026.11.5", .os = std::nullopt}, "x"); },
         {"information up_to_date version=" + RUNNING}},
        {"run from source, Yes",
         [](UpdateCheckTest& t) {
             t.serve({}, "x");
             t.root_.reset();
             t.ui_->answers = {true};
         },
         {browser},
         {DOWNLOAD_URL}},
        {"program folder gone, No",
         [](UpdateCheckTest& t) {
             t.serve({}, "x");
             t.root_ = t.home_ / "removed";
         },
         {browser}},
        {"http enclosure on the browser path",
         [](UpdateCheckTest& t) {
             t.serve({.url = "http://updates.example/build-7.run"}, "x");
             t.root_.reset();
             t.ui_->answers = {true};
         },
         {"critical check_failed error=appcast enclosure is not an https URL"}},
        {"in-place offer declined",
         [](UpdateCheckTest& t) { t.serve({}, "x"); },
         {"question in_place_offer new=" + NEWER + " old=" + RUNNING}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A row may reset root_ or script answers and failures, so all three are put back before
        // its setup runs; what the setup sets would otherwise be lost.
        ui_ = std::make_shared<ScriptedUi>();
        requests_ = std::make_shared<ScriptedRequests>();
        root_ = home_ / "program";
        row.setup(*this);
        check();
        EXPECT_EQ(ui_->shown, row.shown);
        EXPECT_EQ(ui_->opened_urls, row.opened_urls);
        EXPECT_EQ(requests_->opened, std::vector<std::string>{FEED_URL}) << "nothing but the feed is fetched";
        EXPECT_FALSE(present(data_)) << "nothing is written before Yes to the in-place offer";
    }
}

// Starts with a key that cannot verify anything and replaces it during the download. The check can
// succeed only if the key is read when the signature is tested; one copied at the start would end
// in signature_failed.
TEST_F(UpdateCheckTest, TheFeedAndKeyAreReadWhenTheirStepsRun) {
    const std::string body = payload(1000);
    serve({}, body);
    ui_->answers = {true};
    LinSparkle updater(update_check(
        {.ui = ui_, .requests = requests_, .process = process_, .install_root = [this] { return root_; }}));
    updater.configure(
        FEED_URL, "not the key", [] { return true; }, [] {}, "en");
    updater.init();
    // A configure made while the download's dialog processes events applies to the signature test.
    ui_->on_value = [&] {
        updater.configure(
            FEED_URL, key_b64(), [] { return true; }, [] {}, "en");
    };
    updater.check_update_with_ui();
    EXPECT_EQ(ui_->shown, installed_check());
    EXPECT_EQ(process_->installed, body);
}

// ---- the download ----

TEST_F(UpdateCheckTest, ACheckWhoseDownloadRunsOnGoesOnFromItsEndAndRefusesAnotherCheckUntilThen) {
    const std::string body = payload(1000);
    serve({}, body);
    ui_->answers = {true};
    // The check returns to its caller with the download still to run, as happens when a dialog
    // does not block. The test then decides when the download goes on.
    ui_->hold_download = true;
    LinSparkle updater(update_check(
        {.ui = ui_, .requests = requests_, .process = process_, .install_root = [this] { return root_; }}));
    updater.configure(
        FEED_URL, key_b64(), [] { return true; }, [] {}, "en");
    updater.init();
    updater.check_update_with_ui();
    EXPECT_EQ(ui_->shown, (std::vector<std::string>{in_place_offer()[0], progress_line()}));
    updater.check_update_with_ui();
    EXPECT_EQ(requests_->opened, (std::vector<std::string>{FEED_URL, DOWNLOAD_URL})) << "refused while downloading";

    ui_->run_held_download();
    EXPECT_EQ(ui_->shown, installed_check());
    EXPECT_EQ(process_->installed, body);
    ui_->hold_download = false;
    // The one scripted Yes is used up, so this check ends at its offer and adds a single request
    // for the feed: 2 + 1 = 3.
    updater.check_update_with_ui();
    EXPECT_EQ(requests_->opened.size(), 3u) << "the next check runs once the first has ended";
}

TEST_F(UpdateCheckTest, AVerifiedDownloadLiesUnderItsFinalNameOwnedByTheUserAlone) {
    // Two full chunks and a remainder of 100 bytes, so the dialog must be given three values, the
    // last one equal to the whole size.
    const std::string body = payload(CHUNK_BYTES * 2 + 100);
    serve({.length = std::to_string(body.size())}, body);
    ui_->answers = {true};
    check();
    EXPECT_EQ(ui_->shown, installed_check());
    EXPECT_EQ(requests_->opened, (std::vector<std::string>{FEED_URL, DOWNLOAD_URL}));
    EXPECT_EQ(process_->installed, body);
    // No execute bit is needed, because the installer is run as an argument of /bin/sh. The mask
    // 07777 takes in the set-id and sticky bits, so a stray one would fail the comparison as well.
    EXPECT_EQ(process_->installed_mode, 0600u);
    EXPECT_FALSE(present(part()));
    EXPECT_FALSE(present(staged())) << "removed once it ran";
    EXPECT_EQ(ui_->maximum, static_cast<int>(body.size()));
    EXPECT_EQ(ui_->values, (std::vector<int>{int(CHUNK_BYTES), int(CHUNK_BYTES * 2), int(body.size())}));
    EXPECT_TRUE(ui_->progress_closed);
    struct stat folder {};
    ASSERT_EQ(::stat(staged().parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
}

TEST_F(UpdateCheckTest, TheDialogsRangeComesFromTheDeclaredLengthElseADigitsOnlyContentLength) {
    struct Row {
        const char* name;
        std::optional<std::string> length;
        std::map<std::string, std::string> headers;
        std::size_t body_bytes;
        int maximum;
        std::vector<int> values;
        std::vector<std::string> failure;  // after the progress line
        bool dialog = true;
    };
    // A value is reported after each chunk: 300000 bytes come as 262144 and then the whole. An
    // unusable header such as "+10" leaves the maximum at 0 and the reported value at 0. A length
    // from the header sizes the dialog without being enforced, so 300000 bytes of an announced
    // 400000 still install. A declared length is enforced both ways: 511 of 512 fails, and so does
    // the first byte past a declared 0. 2147483648 is one more than a 32-bit int holds and is
    // refused before a dialog opens.
    const std::vector<Row> rows = {
        {"declared wins over the header", "300000", {{"Content-Length", "5"}}, 300000, 300000, {262144, 300000}, {}},
        {"declared 0, empty body", "0", {{"content-length", "9"}}, 0, 0, {}, {}},
        {"declared 0, a body",
         "0",
         {},
         10,
         0,
         {},
         {"critical download_failed error=size mismatch: appcast declared 0 bytes, received 1"}},
        {"header of digits, shorter body: no size check",
         std::nullopt,
         {{"content-length", "400000"}},
         300000,
         400000,
         {262144, 300000},
         {}},
        {"signed header", std::nullopt, {{"Content-Length", "+10"}}, 10, 0, {0}, {}},
        {"empty header", std::nullopt, {{"Content-Length", ""}}, 10, 0, {0}, {}},
        {"no header", std::nullopt, {}, 10, 0, {0}, {}},
        {"short body",
         "512",
         {},
         511,
         512,
         {511},
         {"critical download_failed error=size mismatch: appcast declared 512 bytes, received 511"}},
        {"declared 2 GiB",
         "2147483648",
         {},
         10,
         0,
         {},
         {"critical download_failed error=the update is 2147483648 bytes, too large to download"},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui_ = std::make_shared<ScriptedUi>();
        ui_->answers = {true};
        // A new double for each row, since the number of runs is compared below. requests_ can
        // stay: serve() replaces all that the rows vary.
        process_ = std::make_shared<RecordingProcess>();
        const std::string body = payload(row.body_bytes);
        serve({.length = row.length}, body, row.headers);
        check();
        std::vector<std::string> shown = {in_place_offer()[0]};
        if (row.dialog) shown.push_back(progress_line());
        shown.insert(shown.end(), row.failure.begin(), row.failure.end());
        if (row.failure.empty()) shown.push_back(installed());
        EXPECT_EQ(ui_->shown, shown);
        EXPECT_EQ(process_->runs, row.failure.empty() ? 1 : 0);
        // Without a dialog there is no range to compare; the row that is too large expects just
        // the offer and the error.
        if (row.dialog) {
            EXPECT_EQ(ui_->maximum, row.maximum);
            EXPECT_EQ(ui_->values, row.values);
        }
        EXPECT_FALSE(present(part()));
        EXPECT_FALSE(present(staged()));
    }
}

// A server that sends past the declared length, without end or by a byte, is read no further
// than the first byte beyond it, and nothing of it stays.
TEST_F(UpdateCheckTest, ABodyLongerThanDeclaredIsRefusedAtTheFirstByteBeyond) {
    struct Row {
        const char* name;
        std::uint64_t declared;
        std::uint64_t served;
    };
    // In the last row the declared length ends exactly where a read does. The surplus then shows
    // only if one more read is made after the file looks complete, whereas with 78 it can come in
    // the same read as the last expected byte.
    const std::vector<Row> rows = {
        {"a server that never ends", 78, UINT64_MAX},
        {"one byte too many", 78, 79},
        {"never ends, declared on a read's boundary", CHUNK_BYTES * 2, UINT64_MAX},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui_ = std::make_shared<ScriptedUi>();
        ui_->answers = {true};
        requests_ = std::make_shared<ScriptedRequests>();
        process_ = std::make_shared<RecordingProcess>();
        // Any text that is not empty keeps serve() from signing the empty body. Its value plays no
        // part, as the size error ends the check before a signature is tested.
        serve({.length = std::to_string(row.declared), .signature = "unused"}, "");
        requests_->routes[DOWNLOAD_URL].zeros = row.served;
        check();
        const std::string declared = std::to_string(row.declared);
        const std::string beyond = std::to_string(row.declared + 1);
        EXPECT_EQ(ui_->shown,
                  (std::vector<std::string>{in_place_offer()[0], progress_line(),
                                            "critical download_failed error=size mismatch: appcast declared " +
                                                declared + " bytes, received " + beyond}));
        // Declared 78 means 79 bytes taken from the server: the one past the end is enough to
        // prove the mismatch, even when the body has no end.
        EXPECT_EQ(requests_->routes[DOWNLOAD_URL].bytes_read, row.declared + 1);
        EXPECT_TRUE(ui_->progress_closed);
        EXPECT_EQ(process_->runs, 0);
        EXPECT_FALSE(present(part()));
        EXPECT_FALSE(present(staged()));
    }
}

// An installer three times larger than the memory the process may still take downloads,
// verifies and installs: it streams to disk and is verified where it lies, never copied whole
// into memory (a copy would fail its allocation past the cap).
TEST_F(UpdateCheckTest, AnInstallerLargerThanTheMemoryLeftVerifiesAndInstalls) {
    constexpr std::size_t size = std::size_t{160} << 20;
    constexpr std::uint64_t cap = std::uint64_t{48} << 20;
    // Zeros signed where they lie: a read-only anonymous mapping costs no memory.
    void* zeros = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    // The signature has to be given to serve() because the route's body stays empty: the 160 MiB
    // of zeros are produced as they are read, and must be the same bytes as signed here.
    const std::string signature = base64(ed25519::sign_seed(SEED, {static_cast<const std::uint8_t*>(zeros), size}));
    ::munmap(zeros, size);
    serve({.length = std::to_string(size), .signature = signature}, "");
    requests_->routes[DOWNLOAD_URL].zeros = size;
    ui_->answers = {true};
    // Reading the installer into a string would itself need 160 MiB and fail under the cap,
    // whatever the updater did.
    process_->sized_only = true;
    // The body runs in a child process, so the cap on memory ends with it and does not reach the
    // tests that follow. What the child changes in the fixture is not seen by the parent either,
    // so the verdict travels as the exit status and the boxes shown go to stderr, where a failed
    // death test prints them.
    EXPECT_EXIT(
        {
            foundation::cap_data_growth(cap);
            check();
            const bool installed = ui_->shown == installed_check() && process_->installed_size == size;
            for (const std::string& line : ui_->shown) std::fprintf(stderr, "%s\n", line.c_str());
            std::_Exit(installed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(UpdateCheckTest, ACancelEndsTheCheckWithoutABoxOrAPartialFile) {
    serve({}, payload(CHUNK_BYTES * 5));
    ui_->answers = {true};
    // Three of the five chunks arrive before the cancel, so a partial file is there to be removed
    // and two chunks are left that must not be fetched.
    ui_->cancel_after_values = 3;
    check();
    EXPECT_EQ(ui_->shown, (std::vector<std::string>{in_place_offer()[0], progress_line()}));
    EXPECT_EQ(ui_->values.size(), 3u) << "the cancel is seen after the chunk it came with";
    EXPECT_TRUE(ui_->progress_closed);
    EXPECT_FALSE(present(part()));
    EXPECT_FALSE(present(staged()));
}

TEST_F(UpdateCheckTest, DownloadFailuresRemoveThePartialFileAndSaySo) {
    struct Row {
        const char* name;
        std::function<void(UpdateCheckTest&)> setup;
        std::string error;
    };
    // The failures hit three stages: opening the connection, reading after two chunks have come
    // in, and creating the folder before anything is stored. Each must end in the same kind of
    // box, with the text of its own error.
    const std::vector<Row> rows = {
        {"refused",
         [](UpdateCheckTest& t) {
             t.requests_->routes[DOWNLOAD_URL].open_failure = [] { throw NetworkError("unknown url type: http"); };
         },
         "unknown url type: http"},
        {"lost mid-body",
         [](UpdateCheckTest& t) {
             t.requests_->routes[DOWNLOAD_URL].fail_after_reads = 2;
             t.requests_->routes[DOWNLOAD_URL].read_failure = [] { throw SystemError("timed out"); };
         },
         "timed out"},
        {"updates is a file",
         [](UpdateCheckTest& t) {
             std::filesystem::create_directories(t.data_ / "TarkelStudio");
             foundation::write_file_atomically(t.data_ / "TarkelStudio" / "updates", "not a folder");
         },
         "cannot create folder " + (data_ / "TarkelStudio" / "updates").string() + ": Not a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui_ = std::make_shared<ScriptedUi>();
        ui_->answers = {true};
        requests_ = std::make_shared<ScriptedRequests>();
        serve({}, payload(CHUNK_BYTES * 4));
        row.setup(*this);
        check();
        ASSERT_FALSE(ui_->shown.empty());
        EXPECT_EQ(ui_->shown.back(), "critical download_failed error=" + row.error);
        EXPECT_FALSE(present(part()));
        EXPECT_FALSE(present(staged()));
        // Clears the folders made by this row, or the file put in place of one, so that the next
        // row starts as a first download does.
        std::filesystem::remove_all(data_);
    }
}

TEST_F(UpdateCheckTest, ANewlyVerifiedDownloadReplacesAnEarlierInstallerAndPart) {
    std::filesystem::create_directories(staged().parent_path());
    foundation::write_file_atomically(staged(), "an installer left by an earlier check");
    // The old partial file is longer than the new body of 100 bytes. If it were continued, or
    // overwritten without being cut, old bytes would stay behind the new ones and the signature
    // would not match.
    foundation::write_file_atomically(part(), std::string(CHUNK_BYTES * 3, 'p'));
    const std::string body = payload(100);
    serve({}, body);
    ui_->answers = {true};
    check();
    EXPECT_EQ(process_->installed, body);
    EXPECT_FALSE(present(part()));
    EXPECT_FALSE(present(staged()));
}

TEST_F(UpdateCheckTest, ADownloadThatIsNotTheSignedFileIsDiscarded) {
    const std::string body = payload(CHUNK_BYTES + 17);
    const std::string signature = signature_b64(body);
    std::string flipped = body;
    // The first byte of the second chunk: a signature test that covered only the first chunk would
    // miss it.
    flipped[CHUNK_BYTES] ^= 0x01;
    std::string spaced;
    // Puts a blank after each character, and a line break in place of every tenth blank. The last
    // row expects such a signature to be accepted, since feeds may wrap their base64.
    for (std::size_t i = 0; i < signature.size(); ++i) spaced += signature.substr(i, 1) + (i % 10 == 9 ? "\r\n" : " ");
    const std::vector<std::uint8_t> key = decode_base64(key_b64());
    const std::string short_key = base64(std::span(key).first(31));
    struct Row {
        const char* name;
        std::string served, signature, key;
        bool accepted;
    };
    // No row declares a length, so the appended and truncated bodies pass the size check and it is
    // left to the signature to refuse them. A 64-byte signature is 88 characters of base64;
    // without its first it has 87, which is not a multiple of four. The signature of blanks is not
    // empty, so serve() passes it on unchanged.
    const std::vector<Row> rows = {
        {"one flipped byte", flipped, signature, key_b64(), false},
        {"a byte appended", body + "x", signature, key_b64(), false},
        {"truncated", body.substr(0, body.size() - 1), signature, key_b64(), false},
        {"the signature of another file", body, signature_b64("another file"), key_b64(), false},
        {"a signature of blanks", body, "    ", key_b64(), false},
        {"a signature that is no base64", body, signature.substr(1), key_b64(), false},
        {"a key of 31 bytes", body, signature, short_key, false},
        {"a signature with blanks and line breaks", body, spaced, key_b64(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui_ = std::make_shared<ScriptedUi>();
        ui_->answers = {true};
        process_ = std::make_shared<RecordingProcess>();
        serve({.signature = row.signature}, row.served);
        check(row.key);
        const std::vector<std::string> refused{in_place_offer()[0], progress_line(), "critical signature_failed"};
        EXPECT_EQ(ui_->shown, row.accepted ? installed_check() : refused);
        EXPECT_EQ(process_->runs, row.accepted ? 1 : 0) << "nothing unverified is run";
        EXPECT_FALSE(present(part()));
        EXPECT_FALSE(present(staged()));
    }
}

TEST_F(UpdateCheckTest, AFailureOfAnUnnamedKindEndsInTheInstallBoxWithTheFilesGone) {
    serve({}, payload(CHUNK_BYTES * 3));
    requests_->routes[DOWNLOAD_URL].fail_after_reads = 2;
    // A std::logic_error is neither the NetworkError nor the SystemError that the download reports
    // as its own. It must still be caught, close the dialog and remove the partial file, but it
    // ends in install_failed instead of download_failed.
    requests_->routes[DOWNLOAD_URL].read_failure = [] { throw std::logic_error("decoder state lost"); };
    ui_->answers = {true};
    check();
    EXPECT_EQ(ui_->shown.back(), "critical install_failed error=decoder state lost");
    EXPECT_TRUE(ui_->progress_closed);
    EXPECT_FALSE(present(part()));
}

// ---- the staged file's name ----

TEST(InstallerFileName, IsTheLastDecodedPathSegmentWhenItIsAUsableName) {
    const std::string fallback = "TarkelStudio-update.run";
    // Query and fragment are cut off first, and the path is decoded before it is split:
    // "b%2Fc.run" becomes "b/c.run" and gives "c.run", so an encoded slash cannot put a folder
    // into the name. Empty segments and "." are passed over, while ".." gives the fallback. A
    // percent sign without two hex digits stays as it is. Control characters and names over 255
    // bytes, the usual limit of a Linux file system, give the fallback too.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"https://h/releases/build-7.run", "build-7.run"},
        {"https://h/software_downloads/download.php?file=TarkelStudio#top", "download.php"},
        {"https://h", fallback},
        {"https://h/", fallback},
        {"https://h/releases/", "releases"},
        {"https://h/a//b.run//", "b.run"},
        {"https://h/a/b.run/.", "b.run"},
        {"https://h/a/..", fallback},
        {"https://h/a/new%20build.run", "new build.run"},
        {"https://h/a/b%2Fc.run", "c.run"},
        {"https://h/a/100%.run", "100%.run"},
        {"https://h/a/x%00.run", fallback},
        {"https://h/a/x%0A.run", fallback},
        {"https://h/a/x%7F.run", fallback},
        {"https://h/a/" + std::string(300, 'n'), fallback},
        {"https://h/a/" + std::string(255, 'n'), std::string(255, 'n')},
    };
    for (const auto& [url, name] : rows) EXPECT_EQ(installer_file_name(url), name) << url;
}

// ---- the installer run and the restart ----

class InstallerRunTest : public UpdateCheckTest {
protected:
    // Serves `script` as the signed installer and runs a check that accepts the offer.
    void install(const std::string& script, std::deque<bool> answers = {true}) {
        process_->for_real = true;
        serve({}, "#!/bin/sh\n" + script);
        ui_->answers = std::move(answers);
        LinSparkle updater(update_check(
            {.ui = ui_, .requests = requests_, .process = process_, .install_root = [this] { return root_; }}));
        updater.configure(
            FEED_URL, key_b64(),
            [this] {
                ++asked_;
                return allow_;
            },
            [this] { ++shutdowns_; }, "en");
        updater.init();
        updater.check_update_with_ui();
    }
    // Every run here gets as far as the download, so the offer and the progress line come first in
    // each expectation and a test names just the boxes after them.
    std::vector<std::string> ending(std::vector<std::string> last) const {
        std::vector<std::string> shown{in_place_offer()[0], progress_line()};
        shown.insert(shown.end(), last.begin(), last.end());
        return shown;
    }
    bool allow_ = true;
    int asked_ = 0;
    int shutdowns_ = 0;
};

TEST_F(InstallerRunTest, TheInstallerGetsItsCommandLineAndAnEmptyInput) {
    const auto record = home_ / "record";
    // Under "/bin/sh file args", $0 is the path of the staged file, so the record holds it ahead
    // of the arguments. "eof" is added when `read` finds the input already at its end, which shows
    // that the installer cannot wait for an answer.
    install("printf '%s\\n' \"$0\" \"$@\" > '" + record.string() + "'\nread -r line || echo eof >> '" +
                record.string() + "'\n",
            {true, false});
    EXPECT_EQ(ui_->shown, ending({installed()}));
    EXPECT_EQ(foundation::read_file(record),
              staged().string() + "\n--quiet\n--nox11\n--\n--update\n--prefix\n" + root_->string() + "\neof\n");
    // The unqualified name is found through its argument, a std::filesystem::path. Unlike
    // present(), it follows links.
    EXPECT_FALSE(exists(staged()));
    EXPECT_EQ(asked_, 0);
    EXPECT_TRUE(process_->started.empty());
}

TEST_F(InstallerRunTest, AFailedInstallerIsReportedWithTheEndOfWhatItSaid) {
    const std::string tail(500, 'e');
    struct Row {
        const char* name;
        std::string script;
        std::string error;
    };
    // The message takes the last 500 characters of one stream, trimmed. Stderr is chosen unless it
    // is empty: a stderr of one blank and a line break still wins over "staging" on stdout, and
    // trims to nothing. From 700 zeros followed by 500 letters e, just the letters remain.
    // Characters are counted, not bytes: 600 times a two-byte letter leaves 500 of them, or 1000
    // bytes.
    const std::vector<Row> rows = {
        {"both streams", "printf 'disk full\\n' >&2; printf staging; exit 3",
         "installer exited with code 3\ndisk full"},
        {"nothing said", "exit 1", "installer exited with code 1"},
        {"blank stderr chosen over stdout", "printf ' \\n' >&2; printf staging; exit 1",
         "installer exited with code 1"},
        {"stdout when stderr is empty", "printf '  staging failed  \\n'; exit 2",
         "installer exited with code 2\nstaging failed"},
        {"1,200 characters", "printf '%0700d' 0 >&2; printf '%0500d' 0 | tr 0 e >&2; exit 4",
         "installer exited with code 4\n" + tail},
        {"multibyte characters are not cut", "i=0; while [ $i -lt 600 ]; do printf 'é' >&2; i=$((i+1)); done; exit 5",
         "installer exited with code 5\n" +
             [] {
                 std::string s;
                 for (int i = 0; i < 500; ++i) s += "é";
                 return s;
             }()},
        {"killed", "kill -9 $$", "installer exited with code -9"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui_ = std::make_shared<ScriptedUi>();
        install(row.script);
        EXPECT_EQ(ui_->shown, ending({"critical install_failed error=" + row.error}));
        EXPECT_FALSE(exists(staged()));
        EXPECT_FALSE(exists(part()));
    }
    ui_ = std::make_shared<ScriptedUi>();
    // Set after the table, as it makes every later run on this double throw. The failed start must
    // end in the same box and remove the staged file just as a failed installer does.
    process_->shell_missing = true;
    install("exit 0");
    EXPECT_EQ(ui_->shown, ending({"critical install_failed error=cannot run /bin/sh: No such file or directory"}));
    EXPECT_FALSE(exists(staged()));
    // The counter has run on through all the rows above, so this covers each failed install and
    // not just the last.
    EXPECT_EQ(shutdowns_, 0);
}

TEST_F(InstallerRunTest, ARestartStartsTheNewProgramAndQuitsEvenWhenItCannotStart) {
    struct Row {
        const char* name;
        std::deque<bool> answers;
        bool allow;
        bool executable;
        std::vector<std::string> last;
        int asked, started, shutdowns;
    };
    const std::string program = (home_ / "program" / "TarkelStudio").string();
    // The three numbers follow the order of the restart: the window is asked, the program is
    // started, the application shuts down. A No stops before the first, and a refusal by the
    // window before the second. A start that fails is shown in a box but does not stop the
    // shutdown, so its row still expects 1, 1, 1.
    const std::vector<Row> rows = {
        {"No", {true, false}, true, true, {installed()}, 0, 0, 0},
        {"the window refuses", {true, true}, false, true, {installed()}, 1, 0, 0},
        {"started", {true, true}, true, true, {installed()}, 1, 1, 1},
        {"no program to start",
         {true, true},
         true,
         false,
         {installed(), "critical relaunch_failed error=cannot start " + program + ": No such file or directory"},
         1,
         1,
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui_ = std::make_shared<ScriptedUi>();
        process_ = std::make_shared<RecordingProcess>();
        allow_ = row.allow;
        asked_ = shutdowns_ = 0;
        // The path lies in the fixture's folder and outlives a row, so a program written for an
        // earlier row would let the last one start.
        std::filesystem::remove(program);
        if (row.executable) {
            foundation::write_file_atomically(program, "#!/bin/sh\nexit 0\n");
            std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        }
        // An installer that does nothing but succeed: the program at the path is the one this row
        // put there, or none.
        install("exit 0", row.answers);
        EXPECT_EQ(ui_->shown, ending(row.last));
        EXPECT_EQ(asked_, row.asked);
        EXPECT_EQ(process_->started.size(), static_cast<std::size_t>(row.started));
        EXPECT_EQ(shutdowns_, row.shutdowns);
        EXPECT_FALSE(exists(staged()));
    }
}

}  // namespace
}  // namespace tarkel::updater

namespace tarkel::updater {
namespace {

// An empty key gives a null pointer, so a caller must test the result before using it. With a key
// the updater exists but is not yet initialised; a check asked of it then writes one line to
// stderr, shows no box and does not throw.
TEST(MakeUpdater, AnswersNoneWithoutAKeyAndTheLinuxUpdaterWithOne) {
    const auto ui = std::make_shared<ScriptedUi>();
    const auto process = std::make_shared<PosixProcess>();
    EXPECT_EQ(make_updater("", ui, process), nullptr);
    const std::unique_ptr<Updater> updater = make_updater(key_b64(), ui, process);
    ASSERT_NE(dynamic_cast<LinSparkle*>(updater.get()), nullptr);
    // Has to be in place before the call below, as it is there to catch what that call writes to
    // stderr.
    const tarkel::testing::CapturedStderr err;
    updater->check_update_with_ui();
    EXPECT_EQ(err.text(), "linsparkle: check requested but the updater never initialised -- ignoring\n");
    EXPECT_TRUE(ui->shown.empty());
}

}  // namespace
}  // namespace tarkel::updater
