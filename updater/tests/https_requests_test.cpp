/*
 * Drives the HTTPS request layer against a loopback TLS server that the fixture starts for each
 * test. Clients trust that server's own certificate file, read bodies in pieces and meet refused,
 * stalled and cut answers; the last test sends a whole update through the same kind of client,
 * from feed to replaced program folder. Files to be served are written under the server's root()
 * before they are requested. Where the server cannot start, tests are skipped, not failed.
 */
#include "updater/https_requests.h"

#include "foundation/ca_certs.h"
#include "foundation/file_io.h"
#include "foundation/tests/https_test_server.h"
#include "foundation/tests/test_support.h"
#include "foundation/version.h"
#include "updater/ed25519.h"
#include "updater/linsparkle.h"
#include "updater/posix_process.h"
#include "updater/tests/update_fakes.h"
#include "updater/update_check.h"

#include <gtest/gtest.h>

namespace tarkel::updater {
namespace {

using namespace std::chrono_literals;
using tarkel::testing::message_of;

class HttpsRequestsTest : public ::testing::Test {
protected:
    // A returned reason means there is no server. The skip made here also keeps the test body from
    // running, so url() and trusting() may dereference server_ without a check.
    void SetUp() override {
        if (const auto why = tarkel::testing::start_https_test_server(server_)) GTEST_SKIP() << *why;
    }
    std::string url(const std::string& path) const { return server_->base_url() + path; }
    HttpsRequests trusting(std::chrono::milliseconds wait = 15s) const {
        return HttpsRequests(wait, foundation::TlsContext::from_bundle(server_->ca_file()));
    }

    std::optional<tarkel::testing::HttpsTestServer> server_;
};

TEST_F(HttpsRequestsTest, TheBodyComesInTheAskedPiecesWithTheUpdatersAgentOnEveryHop) {
    // Two full pieces and a remainder of 1000 bytes, so that both the asked size and the short
    // last piece are seen.
    std::string body(2 * CHUNK_BYTES + 1000, '\0');
    // The bytes run through all 256 values, zero included, because 7 is odd; a read that treated
    // the body as text could change or cut it.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
    foundation::write_file_atomically(server_->root() / "installer.run", body);
    HttpsRequests requests = trusting();
    const auto response = requests.open(url("/installer.run"));
    EXPECT_EQ(response->header("content-LENGTH"), std::to_string(body.size()));
    EXPECT_EQ(response->header("X-Absent"), std::nullopt);
    std::vector<std::size_t> pieces;
    std::string received;
    for (std::string piece; !(piece = response->read(CHUNK_BYTES)).empty();) {
        pieces.push_back(piece.size());
        received += piece;
    }
    EXPECT_EQ(pieces, (std::vector<std::size_t>{CHUNK_BYTES, CHUNK_BYTES, 1000}));
    EXPECT_EQ(received, body);
    EXPECT_EQ(requests.open(url("/to/agent"))->read(1000), USER_AGENT());
}

TEST_F(HttpsRequestsTest, RefusalsCarryTheirKindAndText) {
    foundation::write_file_atomically(server_->root() / "file.bin", std::string(100000, 'f'));
    struct Row {
        std::string url;
        std::string kind, message;  // the message whole, or its start when it ends in "..."
    };
    // A text without a scheme is a value error and is quoted in the message. A scheme other than
    // https is a network error that names it, whether the caller gave it or, as with /to-http, it
    // came up after an https request.
    const std::vector<Row> rows = {
        {url("/status/403"), "network", "HTTP Error 403: Forbidden"},
        {url("/missing.bin"), "network", "HTTP Error 404: File not found"},
        {url("/to-http/file.bin"), "network", "unknown url type: http"},
        {"http://127.0.0.1:1/file.bin", "network", "unknown url type: http"},
        {"ftp://127.0.0.1/file.bin", "network", "unknown url type: ftp"},
        {"file.bin", "value", "unknown url type: 'file.bin'"},
        {url("/stall"), "system", "timed out"},
        {url("/long-location/300000"), "network", "the server's answer has a header line longer than 102400 bytes"},
    };
    // Half a second is how long the /stall row waits before it ends as "timed out". The one client
    // serves all rows, so a refusal must leave it fit for the next request.
    HttpsRequests requests = trusting(500ms);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        // Stays "none" when open() returns normally, so a row that is not refused fails on its
        // kind.
        std::string kind = "none";
        std::string message;
        try {
            (void)requests.open(row.url);
        } catch (const NetworkError& error) {
            kind = "network", message = error.what();
        } catch (const SystemError& error) {
            kind = "system", message = error.what();
        } catch (const ValueError& error) {
            kind = "value", message = error.what();
        }
        EXPECT_EQ(kind, row.kind);
        EXPECT_EQ(message, row.message);
    }
    // Compares 24 characters, the length of the expected start, so the reason that follows may
    // vary.
    EXPECT_EQ(message_of<NetworkError>([&] { (void)HttpsRequests(15s).open(url("/file.bin")); }).substr(0, 24),
              "SSL certificate problem:")
        << "the test server's certificate is trusted only when named";
    const auto cut = requests.open(url("/cut/file.bin"));
    EXPECT_NE(message_of<NetworkError>([&] {
                  while (!cut->read(CHUNK_BYTES).empty()) {
                  }
              }),
              "(no error)")
        << "a body shorter than its announced length is a failure";
}

// The whole check against the loopback server: the feed, the signed makeself archive, its
// verification and its run over a program folder, which then holds the new tree.
TEST_F(HttpsRequestsTest, AnUpdateInstallsThroughTheWholeCheck) {
    if (std::system("command -v makeself >/dev/null 2>&1") != 0) GTEST_SKIP() << "makeself is not installed";
    const tarkel::testing::TempDir work;
    const auto root = work / "TarkelStudio";
    work.write("TarkelStudio/VERSION", "old\n");
    work.write("payload/tree/VERSION", "new\n");
    // The archive's setup script: the new tree beside the prefix, then swapped in by renames.
    const auto setup = work.write("payload/setup.sh", R"(#!/bin/sh
[ "$1" = --update ] && [ "$2" = --prefix ] || exit 64
cp -R tree "$3.new" && mv "$3" "$3.old" && mv "$3.new" "$3" && rm -rf "$3.old"
)");
    std::filesystem::permissions(setup, std::filesystem::perms::owner_all);
    const auto archive = server_->root() / "TarkelStudio-2027.1.run";
    const std::string make = "makeself --quiet --nox11 '" + (work / "payload").string() + "' '" + archive.string() +
                             "' update ./setup.sh >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string body = foundation::read_file(archive);
    // The seed signs the archive below and also yields the public key passed to configure(); the
    // two must belong together for the signature to hold.
    ed25519::Seed seed{};
    seed.fill(3);
    foundation::write_file_atomically(
        server_->root() / "feed.xml",
        "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item><enclosure "
        "sparkle:version=\"2027.1\" url=\"" +
            url("/to/TarkelStudio-2027.1.run") + "\" length=\"" + std::to_string(body.size()) +
            "\" sparkle:edSignature=\"" + testing::base64(ed25519::sign_seed(seed, ed25519::bytes_of(body))) +
            "\" sparkle:os=\"linux\"/></item></channel></rss>");

    // Points the data folder into the temporary folder, so the download lands under work/data,
    // where its removal is checked at the end.
    const tarkel::testing::EnvGuard no_local_app_data("LOCALAPPDATA", std::nullopt);
    const tarkel::testing::EnvGuard data_home("XDG_DATA_HOME", (work / "data").string());
    auto ui = std::make_shared<testing::ScriptedUi>();
    // The first answer accepts the offer to update in place, the second declines the question
    // asked after the install.
    ui->answers = {true, false};
    LinSparkle updater(update_check(
        {.ui = ui,
         .requests = std::make_shared<HttpsRequests>(15s, foundation::TlsContext::from_bundle(server_->ca_file())),
         .process = std::make_shared<PosixProcess>(),
         .install_root = [&] { return std::optional(root); }}));
    updater.configure(
        url("/feed.xml"), testing::base64(ed25519::public_from_seed(seed)), [] { return true; }, [] {}, "en");
    updater.init();
    updater.check_update_with_ui();

    // The old version is the running program's own, not the "old" text in the folder's VERSION
    // file.
    EXPECT_EQ(ui->shown,
              (std::vector<std::string>{"question in_place_offer new=2027.1 old=" + std::string(foundation::VERSION),
                                        "progress downloading new=2027.1", "question installed new=2027.1"}));
    EXPECT_EQ(foundation::read_file(root / "VERSION"), "new\n");
    EXPECT_FALSE(std::filesystem::exists(work / "TarkelStudio.old"));
    // is_empty throws for a missing folder, so this asks for both: the folder was made and the
    // download was removed.
    EXPECT_TRUE(std::filesystem::is_empty(work / "data" / "TarkelStudio" / "updates"));
}

}  // namespace
}  // namespace tarkel::updater
