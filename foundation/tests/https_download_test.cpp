/*
 * Runs https_download against a loopback HTTPS server and judges it by what is left on disk, what
 * is reported and what is thrown. The fixture serves one pseudo-random body, pins its SHA-1 in the
 * requests it builds, and aims the result at a folder that holds nothing else, so a leftover
 * temporary shows up in a plain listing. Tests take such a request and change the one field they
 * are about. Where no usual trust setting is given, the environment variable for extra authorities
 * is set or unset explicitly. The last test needs no server and checks url_host alone.
 */
#include "foundation/https_download.h"

#include "foundation/digest.h"
#include "foundation/file_io.h"
#include "foundation/tests/https_test_server.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace tarkel::foundation {
namespace {

// Sorted because directory_iterator promises no order, so a listing can be compared with a literal
// vector.
std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class HttpsDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body then does not run, so no test
        // dereferences an empty server_.
        if (const auto why = tarkel::testing::start_https_test_server(server_)) GTEST_SKIP() << *why;
        std::mt19937 random(7);
        // 2 << 20 is 2097152 bytes; half of it is the 1048576 that the size-bound messages below
        // spell out.
        body_.resize(2 << 20);
        for (char& c : body_) c = static_cast<char>(random());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a request can read the file.
        std::ofstream(server_->root() / "model.bin", std::ios::binary)
            .write(body_.data(), static_cast<std::streamsize>(body_.size()));
        Digest sha1(DigestAlgorithm::sha1);
        sha1.update(body_);
        sha1_ = sha1.hex();
        std::filesystem::create_directories(out_.path() / "models");
    }

    // The digest is that of body_ whatever the path, so a path that serves other bytes needs its
    // own digest to succeed.
    DownloadRequest request(const std::string& path) const {
        return {.url = server_->base_url() + path,
                .digest = ExpectedDigest{DigestAlgorithm::sha1, sha1_},
                .extra_ca_file = server_->ca_file()};
    }
    // Differs from the served name model.bin on purpose of the checks: the messages expected below
    // name ggml-small.bin, which comes from the target and not from the URL.
    std::filesystem::path target() const { return out_.path() / "models" / "ggml-small.bin"; }

    std::optional<testing::HttpsTestServer> server_;
    testing::TempDir out_;
    std::string body_;
    std::string sha1_;
};

TEST_F(HttpsDownloadTest, TheWholeFileArrivesUnderItsNameWithProgressRisingToTheTotal) {
    DownloadRequest wanted = request("/model.bin");
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    const JobControl control(std::stop_token(), [&](std::string_view stage, std::int64_t done, std::int64_t total) {
        EXPECT_EQ(stage, DOWNLOAD_STAGE);
        progress.emplace_back(done, total);
    });
    https_download(wanted, target(), control);
    EXPECT_EQ(read_file(target()), body_);
    EXPECT_EQ(folder_entries(target().parent_path()), std::vector<std::string>{"ggml-small.bin"});
    // ASSERT rather than EXPECT, since progress.back() below needs a non-empty vector.
    ASSERT_GE(progress.size(), 2u) << "one report per chunk";
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
    const auto size = static_cast<std::int64_t>(body_.size());
    EXPECT_EQ(progress.back().first, size);
    EXPECT_EQ(progress.back().second, size);
}

TEST_F(HttpsDownloadTest, EveryFailureLeavesNothingAndKeepsTheCopyThere) {
    const std::string host = "127.0.0.1";
    struct Row {
        const char* name;
        DownloadRequest request;
        DownloadError::Kind kind;
        std::string message;  // whole, or its start when it ends in "..."
    };
    DownloadRequest wrong_digest = request("/model.bin");
    // Forty hex digits are the length of a SHA-1, so the value is well formed and fails on
    // comparison, not on its shape.
    wrong_digest.digest->hex = std::string(40, '0');
    DownloadRequest untrusted = request("/model.bin");
    untrusted.extra_ca_file.reset();
    DownloadRequest plain = request("/model.bin");
    plain.url = "http://127.0.0.1:1/model.bin";
    DownloadRequest bounded = request("/model.bin");
    bounded.max_bytes = body_.size() / 2;
    // With no Content-Length to judge beforehand, the bound can be noticed only by counting the
    // bytes that arrive.
    DownloadRequest bounded_unannounced = request("/no-length/model.bin");
    bounded_unannounced.max_bytes = body_.size() / 2;
    const std::vector<Row> rows = {
        {"not found", request("/absent.bin"), DownloadError::Kind::http_status,
         host + " answered 404 for ggml-small.bin"},
        {"a body cut short", request("/cut/model.bin"), DownloadError::Kind::transport, "..."},
        {"a wrong digest", wrong_digest, DownloadError::Kind::digest_mismatch,
         "ggml-small.bin from " + host + " does not match its pinned SHA-1"},
        {"an untrusted certificate", untrusted, DownloadError::Kind::transport, "SSL certificate problem..."},
        {"an http address", plain, DownloadError::Kind::refused_address,
         "refusing to download http://127.0.0.1:1/model.bin: only https addresses are allowed"},
        {"a redirect to http", request("/to-http/model.bin"), DownloadError::Kind::transport, "..."},
        {"announced larger than its bound", bounded, DownloadError::Kind::too_large,
         "ggml-small.bin from " + host + " is larger than 1048576 bytes; stopped"},
        // As a server that never ends: no length, and bytes past the bound.
        {"growing past its bound", bounded_unannounced, DownloadError::Kind::too_large,
         "ggml-small.bin from " + host + " is larger than 1048576 bytes; stopped"},
    };
    // Unset for all rows, or a variable set on the machine could supply an authority to the row
    // that must find none.
    testing::EnvGuard no_extra(EXTRA_CA_VARIABLE, std::nullopt);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Written anew for each row, so a row that damages the copy does not spoil the next one's
        // check.
        write_file_atomically(target(), "the verified older copy");
        try {
            https_download(row.request, target());
            ADD_FAILURE() << "no error";
        } catch (const DownloadError& error) {
            EXPECT_EQ(error.kind(), row.kind);
            const std::string message = error.what();
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            // The three dots are cut off and the rest is a prefix: "SSL certificate problem..."
            // compares 23 characters. A lone "..." leaves an empty prefix, which accepts any
            // wording, so such a row rests on its kind and the one-line check.
            if (row.message.ends_with("...")) {
                EXPECT_TRUE(message.starts_with(row.message.substr(0, row.message.size() - 3))) << message;
            } else {
                EXPECT_EQ(message, row.message);
            }
        }
        EXPECT_EQ(folder_entries(target().parent_path()), std::vector<std::string>{"ggml-small.bin"});
        EXPECT_EQ(read_file(target()), "the verified older copy");
    }
}

TEST_F(HttpsDownloadTest, ACancelHalfWayEndsTheDownloadAndRemovesItsTemporary) {
    DownloadRequest wanted = request("/model.bin");
    std::int64_t seen = 0;
    std::stop_source stop;
    const JobControl control(stop.get_token(), [&](std::string_view, std::int64_t done, std::int64_t) {
        seen = done;
        // The stop is asked for inside the progress callback, at the first report of 1048576 bytes
        // or more, so the transfer is under way whatever the machine's speed.
        if (seen >= static_cast<std::int64_t>(body_.size() / 2)) stop.request_stop();
    });
    EXPECT_THROW(https_download(wanted, target(), control), Cancelled);
    EXPECT_LT(seen, static_cast<std::int64_t>(body_.size()));
    // No older copy was put there in this test, so the folder must be empty, not merely free of
    // temporaries.
    EXPECT_TRUE(folder_entries(target().parent_path()).empty());
}

TEST_F(HttpsDownloadTest, TheExtraAuthoritiesMayComeFromTheEnvironment) {
    testing::EnvGuard extra(EXTRA_CA_VARIABLE, server_->ca_file().string());
    DownloadRequest wanted = request("/model.bin");
    // With the field cleared, the variable set above is the one place the test names the server's
    // certificate.
    wanted.extra_ca_file.reset();
    https_download(wanted, target());
    EXPECT_EQ(read_file(target()), body_);
}

// Scheme, user, port, path and the brackets of an IPv6 address all fall away; a text without a
// scheme is taken as a host.
TEST(UrlHost, IsTheHostNameAlone) {
    EXPECT_EQ(url_host("https://huggingface.co/ggerganov/whisper.cpp"), "huggingface.co");
    EXPECT_EQ(url_host("https://user@127.0.0.1:8443/a?b"), "127.0.0.1");
    EXPECT_EQ(url_host("https://[::1]:8443/a"), "::1");
    EXPECT_EQ(url_host("example.org"), "example.org");
}

}  // namespace
}  // namespace tarkel::foundation
