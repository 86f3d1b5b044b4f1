/*
 * Exercises the transfers that bring a clip into the cache, against a loopback HTTPS server whose
 * routes misbehave in chosen ways. content_length asks for a size and answers none on failure;
 * download and adopt bring bytes in from the server or a local file, check them against the
 * entry's digest, put them at the cache path and record them in the index. Most tests plant an
 * older copy or start from an empty cache, provoke one failure, and then check the error text, the
 * folder and the index. A failed or cancelled transfer must leave the earlier state and no
 * temporary sibling.
 */
#include "samples/sample_library.h"

#include "foundation/digest.h"
#include "foundation/file_io.h"
#include "foundation/https_request.h"
#include "foundation/tests/https_test_server.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

namespace tarkel::samples {
namespace {

using namespace std::chrono_literals;
using testing::EnvGuard;
using testing::TempDir;

std::string random_bytes(std::size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on each run, so digests, and the keys made from them,
    // repeat as well.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Signed, to match the counts that a progress report carries.
constexpr auto CHUNK = static_cast<std::int64_t>(CHUNK_BYTES);

// A transfer's control that is never stopped and reports nowhere.
foundation::JobControl unwatched() { return foundation::JobControl(std::stop_token()); }

// One that keeps each report's bytes so far.
foundation::JobControl reporting_to(std::vector<std::int64_t>& so_far) {
    // The callback holds a reference, so the vector must outlive the control. Each report is a
    // running sum and not the size of a piece, and the total stays 0 even when the server
    // announces a length.
    return foundation::JobControl(std::stop_token(),
                                  [&so_far](std::string_view stage, std::int64_t done, std::int64_t total) {
                                      EXPECT_EQ(stage, TRANSFER_STAGE);
                                      EXPECT_EQ(total, 0);
                                      so_far.push_back(done);
                                  });
}

std::vector<std::string> entries_of(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

// The loopback server holds the clips under their stamped keys; the tests trust its certificate.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp at once, and GoogleTest then does not run the test body, so tests
        // may use server_ without checking it.
        if (const auto why = tarkel::testing::start_https_test_server(server_)) GTEST_SKIP() << *why;
        // The certificate must be trusted before the first request. This guard is declared after
        // the server and so is destroyed before it, which restores the variable first.
        trust_.emplace(foundation::EXTRA_CA_VARIABLE, server_->ca_file().string());
        kit_ = publish("clips/Kit.wav", body_);
    }
    // Publishes `bytes` under the stamped form of `name` and returns its entry.
    RemoteSample publish(const std::string& name, const std::string& bytes) const {
        // For a name without a folder rfind gives npos, and npos + 1 wraps to 0: the folder part
        // is empty and the whole name is stamped. New bytes under an old name get a new token, and
        // so a new key beside the old one.
        const std::size_t slash = name.rfind('/');
        const std::string token = foundation::sha256_hex(bytes);
        const std::string key = name.substr(0, slash + 1) + stamped_name(name.substr(slash + 1), token);
        std::filesystem::create_directories((server_->root() / key).parent_path());
        foundation::write_file_atomically(server_->root() / key, bytes);
        return RemoteSample(key, token);
    }
    // A route has to end in a slash, because the key is appended to the base as it stands.
    std::string base(const std::string& route = "/") const { return server_->base_url() + route; }
    std::filesystem::path cache() const { return dir_ / "cache"; }
    // An older verified copy at the clip's place, recorded in the index.
    void place_older_copy() const {
        std::filesystem::create_directories(cache() / "clips");
        // The five bytes match the recorded size, while the digest of 64 'e's is just a marker.
        // expect_older_copy_untouched looks for both, so an overwritten file and a changed record
        // each show up.
        foundation::write_file_atomically(cache() / "clips" / "Kit.wav", "older");
        _record_in_index(cache(), "clips/Kit.wav", std::string(64, 'e'), 5);
    }
    void expect_older_copy_untouched() const {
        EXPECT_EQ(foundation::read_file(cache() / "clips" / "Kit.wav"), "older");
        EXPECT_EQ(entries_of(cache() / "clips"), std::vector<std::string>{"Kit.wav"}) << "no sibling left";
        const CacheIndex index = load_index(cache());
        // Guards the lookup below. A failed ASSERT leaves only this helper, so the calling test
        // goes on.
        ASSERT_EQ(index.size(), 1u);
        EXPECT_EQ(index.find("clips/Kit.wav")->get("sha256")->as_text(), std::string(64, 'e'));
    }

    std::optional<testing::HttpsTestServer> server_;
    std::optional<EnvGuard> trust_;
    TempDir dir_;
    // Two full chunks and 5000 bytes more make a transfer report three times, the last time for a
    // partial chunk.
    std::string body_ = random_bytes(2 * CHUNK_BYTES + 5000, 3);
    // A blank entry until SetUp publishes the body and assigns the real one.
    RemoteSample kit_{"", ""};
};

TEST_F(TransferTest, TheProbeGivesTheFirstWholeContentLengthOrNone) {
    struct Row {
        std::string base;
        std::optional<std::uint64_t> size;
    };
    const std::uint64_t size = body_.size();
    // Spaces around a length are dropped, so "  42 " gives 42. A length of 0 is an answer and
    // differs from none. Fractions, signs and empty values are not lengths, and an HTTP error, a
    // stall or an unusable address gives none as well, without an exception.
    const Row rows[] = {
        {base(), size},
        {base("/two-lengths/"), size},
        {base("/length/%20%2042%20/"), 42},
        {base("/length/0/"), 0},
        {base("/no-length/"), std::nullopt},
        {base("/length/12.5/"), std::nullopt},
        {base("/length/-1/"), std::nullopt},
        {base("/length//"), std::nullopt},
        {base("/status/404/"), std::nullopt},
        {base("/stall/"), std::nullopt},
        {"http" + base().substr(5), std::nullopt},
        {"not a url/", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.base);
        // A bound the answers stay inside on a busy machine; the stalled row waits it out.
        EXPECT_EQ(content_length(kit_, row.base, 3s), row.size);
    }
    // The first row's request shows that the size is asked for with HEAD, so no body is sent.
    EXPECT_EQ(server_->requests().front().method, "HEAD");
    EXPECT_EQ(server_->requests().front().path, "/" + kit_.path());
    std::stop_source stopped;
    // Stopped before the probe starts: unlike a download, the probe answers a cancel with none
    // instead of throwing.
    stopped.request_stop();
    EXPECT_EQ(content_length(kit_, base(), 1s, foundation::JobControl(stopped.get_token())), std::nullopt);
    // Unsets the variable for the rest of the test. The handshake then fails, and the probe
    // reports that as none too.
    const EnvGuard untrusted(foundation::EXTRA_CA_VARIABLE, std::nullopt);
    EXPECT_EQ(content_length(kit_, base()), std::nullopt) << "the test server's certificate is not trusted";
}

TEST_F(TransferTest, AVerifiedDownloadLandsAtItsCachePathAndIsRecorded) {
    std::vector<std::int64_t> so_far;
    const auto path = download(kit_, cache(), base(), reporting_to(so_far));
    EXPECT_EQ(path, cache() / "clips" / "Kit.wav");
    EXPECT_EQ(foundation::read_file(path), body_);
    // The reports add up to the body's size, 2 * CHUNK + 5000.
    EXPECT_EQ(so_far, (std::vector<std::int64_t>{CHUNK, 2 * CHUNK, 2 * CHUNK + 5000}));
    EXPECT_EQ(entries_of(cache() / "clips"), std::vector<std::string>{"Kit.wav"});
    const CacheIndex index = load_index(cache());
    EXPECT_EQ(*index.find("clips/Kit.wav"), foundation::parse_json("{\"bytes\": " + std::to_string(body_.size()) +
                                                                   ", \"sha256\": \"" + kit_.sha256() + "\"}"));
    EXPECT_TRUE(is_cached(kit_, cache(), index));

    // A second clip in another folder shows that the folder is made on demand and that the first
    // clip's record survives.
    const RemoteSample echo = publish("aec_playback/Echo.wav", "echo clip");
    EXPECT_EQ(download(echo, cache(), base()), cache() / "aec_playback" / "Echo.wav");
    EXPECT_EQ(load_index(cache()).size(), 2u);

    // A body that announces no length is bounded by the cap alone, here its own size.
    std::filesystem::remove_all(cache());
    EXPECT_EQ(
        foundation::read_file(download(kit_, cache(), base("/no-length/"), unwatched(), FETCH_TIMEOUT, body_.size())),
        body_);
    EXPECT_EQ(entries_of(cache() / "clips"), std::vector<std::string>{"Kit.wav"});
}

// A process killed while it downloads leaves its temporary sibling; the next transfer into that
// folder, once the sibling has lain untouched for a while, removes it.
TEST_F(TransferTest, ASiblingLeftByAKilledDownloadIsSweptByTheNextTransfer) {
    // The download needs a process of its own, because SIGKILL ends a whole process and gives it
    // no chance to clean up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return into GoogleTest. _exit skips destructors and exit handlers, which
    // would otherwise act on the temporary folder and server that the parent still uses.
    if (child == 0) {
        try {
            (void)download(kit_, cache(), base("/stall-body/"), unwatched(), 30s);
        } catch (...) {
        }
        ::_exit(0);
    }
    // The error code covers the time before the child has created the folder: the iterator is then
    // empty instead of throwing.
    const auto siblings = [&] {
        std::vector<std::filesystem::path> found;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(cache() / "clips", ignored))
            if (entry.path().extension() == ".part") found.push_back(entry.path());
        return found;
    };
    const bool begun = tarkel::testing::eventually(
        [&] {
            const auto found = siblings();
            std::error_code ignored;
            return found.size() == 1 && std::filesystem::file_size(found[0], ignored) > 0;
        },
        20s);
    ::kill(child, SIGKILL);
    // The child is reaped before begun is asserted, so a failure there leaves no zombie behind.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(begun) << "the killed download never wrote its sibling";
    const auto left = siblings();
    ASSERT_EQ(left.size(), 1u);
    // Sets the file's age back by an hour instead of waiting, since a fresh sibling might belong
    // to a transfer that is still running.
    std::filesystem::last_write_time(left[0], std::filesystem::file_time_type::clock::now() - 1h);

    // Goes into the same folder as the abandoned sibling, because the sweep covers the folder a
    // transfer writes to.
    const RemoteSample echo = publish("clips/Echo.wav", "echo clip");
    EXPECT_EQ(download(echo, cache(), base()), cache() / "clips" / "Echo.wav");
    EXPECT_EQ(entries_of(cache() / "clips"), std::vector<std::string>{"Echo.wav"});
}

TEST_F(TransferTest, EveryFailedDownloadLeavesTheOlderCopyAndTheIndex) {
    // The key promises a digest of 64 'a's while the server holds the ordinary body under it, so
    // the transfer completes and only the final check fails.
    const RemoteSample wrong(stamped_name("clips/Kit.wav", std::string(64, 'a')), std::string(64, 'a'));
    foundation::write_file_atomically(server_->root() / wrong.path(), body_);
    struct Row {
        const char* name;
        RemoteSample entry;
        std::string base;
        std::string message;  // whole, or its start when it ends in "..."
        bool not_found;
    };
    const std::string failed = "download failed for " + kit_.path() + ": ";
    // not_found is true for a 404 and also for bytes that fail the digest check: in both cases the
    // server does not hold the promised clip. Other statuses, broken or slow transfers and refused
    // addresses leave it false.
    const Row rows[] = {
        {"404", kit_, base("/status/404/"), failed + "HTTP 404", true},
        {"403", kit_, base("/status/403/"), failed + "HTTP 403", false},
        {"500", kit_, base("/status/500/"), failed + "HTTP 500", false},
        {"other bytes", wrong, base(),
         "integrity check failed for " + wrong.path() + " (" + std::to_string(body_.size()) + " bytes received)", true},
        {"cut short", kit_, base("/cut/"), failed + "transfer closed with ...", false},
        {"stalled", kit_, base("/stall-body/"), failed + "timed out", false},
        {"redirect to http", kit_, base("/to-http/"), failed + "unknown url type: http", false},
        {"a 300 KB redirect", kit_, base("/long-location/300000/"),
         failed + "the server's answer has a header line longer than 102400 bytes", false},
        {"a server that never ends", kit_, base("/endless/"), failed + "larger than 1048576 bytes; stopped", false},
        {"http base", kit_, "http" + base().substr(5), failed + "unknown url type: http", false},
    };
    // Placed once for the whole table, so damage done by one row would show after that row.
    place_older_copy();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            // An idle bound the server's answers stay inside on a busy machine; the stalled row
            // waits it out.
            (void)download(row.entry, cache(), row.base, unwatched(), 5s, 1 << 20);
            ADD_FAILURE() << "no error";
        } catch (const SampleDownloadError& error) {
            const std::string message = error.what();
            if (row.message.ends_with("...")) {
                EXPECT_TRUE(message.starts_with(row.message.substr(0, row.message.size() - 3))) << message;
            } else {
                EXPECT_EQ(message, row.message);
            }
            EXPECT_EQ(error.not_found(), row.not_found);
        }
        expect_older_copy_untouched();
    }
}

// A server that sends a little now and then keeps every single wait short, and once kept a
// download going for ever: under the floor's rate over its window it stops in one line, the older
// copy kept; above it the same trickle comes whole.
TEST_F(TransferTest, ADownloadSlowerThanItsFloorStops) {
    // The trickle amounts to about 150 bytes/s, which lies between the two floors used below: 1000
    // stops it and 10 lets it through. The 5 s idle bound is not reached in either case.
    const RemoteSample slow = publish("clips/Kit.wav", random_bytes(300, 5));  // 300 bytes over 2 s
    place_older_copy();
    try {
        (void)download(slow, cache(), base("/trickle/"), unwatched(), 5s, 1 << 20, {1000, 1s});
        ADD_FAILURE() << "no error";
    } catch (const SampleDownloadError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "download failed for " + slow.path() + ": slower than 1000 bytes/s for 1 s");
        EXPECT_FALSE(error.not_found());
    }
    expect_older_copy_untouched();
    EXPECT_EQ(download(slow, cache(), base("/trickle/"), unwatched(), 5s, 1 << 20, {10, 1s}),
              cache() / "clips" / "Kit.wav");
    EXPECT_EQ(foundation::read_file(cache() / "clips" / "Kit.wav").size(), 300u);
}

// The cap is the download's own: a server's announced length can lower the bound but never raise
// it, and a length above the cap is refused before a byte of the body is taken.
TEST_F(TransferTest, AServerCannotRaiseTheCap) {
    constexpr std::uint64_t cap = 1 << 20;
    const std::string failed = "download failed for " + kit_.path() + ": ";
    const std::string refused = " bytes announced, larger than 1048576 bytes; refused";
    struct Row {
        const char* name;
        std::string base;
        std::uint64_t cap;
        std::string message;
        std::int64_t taken;  // the bytes written before the end
    };
    // The first length fits an unsigned 64-bit number but not a signed one, and the second fits
    // neither, yet both come back digit for digit in the message. With 1000 announced, no more
    // than 1000 bytes are taken from the longer body, and the digest check then fails.
    const Row rows[] = {
        {"an enormous length", base("/length/9999999999999999999/"), cap, failed + "9999999999999999999" + refused, 0},
        {"a length past 64 bits", base("/length/99999999999999999999999/"), cap,
         failed + "99999999999999999999999" + refused, 0},
        {"one byte past the cap", base("/length/1048577/"), cap, failed + "1048577" + refused, 0},
        {"past the shipped cap", base("/length/268435457/"), SAMPLE_MAX_BYTES,
         failed + "268435457 bytes announced, larger than 268435456 bytes; refused", 0},
        {"no length, sent past the cap", base("/endless/"), cap, failed + "larger than 1048576 bytes; stopped",
         static_cast<std::int64_t>(cap)},
        {"sent past a small length", base("/length/1000/"), cap,
         "integrity check failed for " + kit_.path() + " (1000 bytes received)", 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::int64_t> so_far;
        try {
            (void)download(kit_, cache(), row.base, reporting_to(so_far), 5s, row.cap);
            ADD_FAILURE() << "no error";
        } catch (const SampleDownloadError& error) {
            EXPECT_EQ(error.what(), row.message);
        }
        // No report at all counts as 0 bytes, which is what a refusal before the body must show.
        EXPECT_EQ(so_far.empty() ? 0 : so_far.back(), row.taken);
        // Listing a missing folder would throw, so this also shows that the clip's folder exists
        // even after a refused transfer.
        EXPECT_TRUE(entries_of(cache() / "clips").empty()) << "no file and no part";
        EXPECT_TRUE(load_index(cache()).empty());
    }
    // A length equal to the cap is within it.
    EXPECT_EQ(foundation::read_file(download(kit_, cache(), base(), unwatched(), 5s, body_.size())), body_);
}

// A user behind a company's CONNECT proxy: the probe and the download see the server's size and
// bytes, and a clip the server no longer holds is the same missing clip as without the proxy.
TEST_F(TransferTest, ThroughAConnectProxyTheSizeTheProgressAndTheErrorsAreTheServers) {
    std::optional<testing::ConnectTestProxy> proxy;
    // The proxy's constructor throws when it cannot be set up, and the test is then skipped
    // instead of failed.
    try {
        proxy.emplace();
    } catch (const std::exception& error) {
        GTEST_SKIP() << "no loopback proxy: " << error.what();
    }
    const testing::ProxyEnvironment through(proxy->url());
    EXPECT_EQ(content_length(kit_, base(), 5s), body_.size());
    std::vector<std::int64_t> so_far;
    EXPECT_EQ(foundation::read_file(download(kit_, cache(), base(), reporting_to(so_far))), body_);
    ASSERT_FALSE(so_far.empty());
    EXPECT_EQ(so_far.back(), static_cast<std::int64_t>(body_.size()));
    for (const auto& [route, not_found] : std::vector<std::pair<std::string, bool>>{
             {"/status/404/", true}, {"/status/403/", false}, {"/status/500/", false}}) {
        SCOPED_TRACE(route);
        EXPECT_EQ(content_length(kit_, base(route), 5s), std::nullopt);
        try {
            (void)download(kit_, cache(), base(route), unwatched(), 5s);
            ADD_FAILURE() << "no error";
        } catch (const SampleDownloadError& error) {
            // "/status/" takes 8 characters, so the three that follow are the code, such as 404.
            EXPECT_EQ(std::string(error.what()), "download failed for " + kit_.path() + ": HTTP " + route.substr(8, 3));
            EXPECT_EQ(error.not_found(), not_found);
        }
    }
    // One probe and one download, then a probe and a download for each of three routes, make 8.
    EXPECT_GE(proxy->requests().size(), 8u) << "every request went through the proxy";
}

TEST_F(TransferTest, ARepublishedClipReplacesTheOldCopyOnlyOnceVerified) {
    download(kit_, cache(), base());
    const RemoteSample newer = publish("clips/Kit.wav", "the newer take");
    // The cut transfer is for the same cache path as the copy in place, so both the file and its
    // record must still be the old ones afterwards.
    EXPECT_THROW(download(newer, cache(), base("/cut/")), SampleDownloadError);
    EXPECT_EQ(foundation::read_file(cache() / "clips" / "Kit.wav"), body_);
    EXPECT_TRUE(is_cached(kit_, cache(), load_index(cache())));
    download(newer, cache(), base());
    EXPECT_EQ(foundation::read_file(cache() / "clips" / "Kit.wav"), "the newer take");
    const CacheIndex index = load_index(cache());
    // Both entries share one path and so one record, which now holds the newer digest; the old
    // entry stops being cached.
    EXPECT_FALSE(is_cached(kit_, cache(), index));
    EXPECT_TRUE(is_cached(newer, cache(), index));
}

TEST_F(TransferTest, ACancelFromAnyProgressCallEndsTheTransferWithNothingLeft) {
    place_older_copy();
    // The body gives three reports. A stop from the third comes when the last bytes have been
    // written, and it must still keep the clip from replacing the older copy.
    for (const std::size_t at : {1u, 2u, 3u}) {
        SCOPED_TRACE(at);
        std::stop_source stop;
        std::size_t calls = 0;
        EXPECT_THROW(download(kit_, cache(), base(),
                              foundation::JobControl(stop.get_token(),
                                                     [&](std::string_view, std::int64_t, std::int64_t) {
                                                         if (++calls == at) stop.request_stop();
                                                     })),
                     SampleDownloadCancelled);
        // The transfer notices the stop before it would report again, so no further call is made.
        EXPECT_EQ(calls, at);
        expect_older_copy_untouched();
    }
    // With the stop requested beforehand, adopt gives up even though its source is the right clip.
    std::stop_source before;
    before.request_stop();
    EXPECT_THROW(adopt(server_->root() / kit_.path(), kit_, cache(), foundation::JobControl(before.get_token())),
                 SampleDownloadCancelled);
    expect_older_copy_untouched();
}

TEST_F(TransferTest, ALocalCopyIsAdoptedOnlyWhenItMatches) {
    const auto source = server_->root() / kit_.path();
    std::vector<std::int64_t> so_far;
    EXPECT_EQ(adopt(source, kit_, cache(), reporting_to(so_far)), cache() / "clips" / "Kit.wav");
    // A local copy is taken in the same chunks, with the same reports, as a download.
    EXPECT_EQ(so_far, (std::vector<std::int64_t>{CHUNK, 2 * CHUNK, 2 * CHUNK + 5000}));
    EXPECT_EQ(foundation::read_file(cache() / "clips" / "Kit.wav"), body_);
    EXPECT_TRUE(is_cached(kit_, cache(), load_index(cache())));
    EXPECT_EQ(foundation::read_file(source), body_) << "the source is never changed";

    // Clears the clip adopted above, so that the rows below are judged against the older copy
    // alone.
    std::filesystem::remove_all(cache());
    place_older_copy();
    const auto other = dir_.write("other.wav", "not the clip");
    std::filesystem::create_directory(dir_ / "folder.wav");
    struct Row {
        std::filesystem::path source;
        std::string message;
    };
    // A wrong, missing or unreadable local source never sets not_found, since it says nothing
    // about what the server holds.
    for (const Row& row : std::vector<Row>{
             {other, other.string() + " does not match " + kit_.path()},
             {dir_ / "absent.wav", "could not copy " + (dir_ / "absent.wav").string() + ": No such file or directory"},
             {dir_ / "folder.wav", "could not copy " + (dir_ / "folder.wav").string() + ": Is a directory"}}) {
        SCOPED_TRACE(row.source);
        try {
            (void)adopt(row.source, kit_, cache());
            ADD_FAILURE() << "no error";
        } catch (const SampleDownloadError& error) {
            EXPECT_EQ(error.what(), row.message);
            EXPECT_FALSE(error.not_found());
        }
        expect_older_copy_untouched();
    }
}

// Failures provoked by the file system's shape, which modes cannot give a root user.
TEST_F(TransferTest, AFolderInTheWayFailsTheTransferAndLeavesTheIndex) {
    // A folder stands where the finished clip should go, and a file cannot replace it. The listing
    // below shows that the temporary sibling is gone and the folder is still there.
    std::filesystem::create_directories(cache() / "clips" / "Kit.wav");
    try {
        (void)download(kit_, cache(), base());
        ADD_FAILURE() << "no error";
    } catch (const SampleDownloadError& error) {
        EXPECT_EQ(error.what(), "download failed for " + kit_.path() + ": Is a directory");
    }
    EXPECT_EQ(entries_of(cache() / "clips"), std::vector<std::string>{"Kit.wav"});
    EXPECT_TRUE(load_index(cache()).empty());
    std::filesystem::remove_all(cache());
    std::filesystem::create_directories(cache());
    // Now the clip's folder itself cannot be made. This surfaces as filesystem_error and not as
    // SampleDownloadError, so a caller that wants to handle it must catch that type too.
    foundation::write_file_atomically(cache() / "clips", "a plain file");
    EXPECT_THROW(download(kit_, cache(), base()), std::filesystem::filesystem_error);
    EXPECT_THROW(adopt(server_->root() / kit_.path(), kit_, cache()), std::filesystem::filesystem_error);
    EXPECT_EQ(foundation::read_file(cache() / "clips"), "a plain file");
}

TEST_F(TransferTest, AKeyThatWouldLeaveTheCacheIsRefusedBeforeAnything) {
    // The token matches the clip's real digest, so the path is the only reason to refuse. From the
    // cache folder, "../outside" would lead to a sibling folder inside the temporary one.
    const RemoteSample escape("../outside/Kit." + kit_.sha256() + ".wav", kit_.sha256());
    EXPECT_THROW(download(escape, cache(), base()), SampleDownloadError);
    EXPECT_THROW(adopt(server_->root() / kit_.path(), escape, cache()), SampleDownloadError);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "outside"));
    // The empty request list proves that the key is checked before the server is contacted.
    EXPECT_TRUE(server_->requests().empty());
}

}  // namespace
}  // namespace tarkel::samples
