/*
 * Exercises the request layer, both https_get, which hands the body over in pieces, and
 * HttpsResponse, which is opened and then read, against the loopback server. The fixture trusts
 * the server's certificate through one shared TlsContext and serves a patterned body that does not
 * end on a piece boundary. Its get() turns a transfer into the pieces received plus an error text,
 * so most checks compare plain values. The path of a request selects the server's behaviour, and
 * the server's request log shows which requests arrived. The final test repeats requests directly,
 * through a CONNECT proxy and past it, and compares the outcomes.
 */
#include "foundation/https_request.h"

#include "foundation/ca_certs.h"
#include "foundation/file_io.h"
#include "foundation/tests/https_test_server.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

namespace tarkel::foundation {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HttpsRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = tarkel::testing::start_https_test_server(server_)) GTEST_SKIP() << *why;
        trusted_ = TlsContext::from_bundle(server_->ca_file());
        // Three full pieces and a tail of 1234 bytes, so both the full size and a short last piece
        // are seen.
        body_.resize(3 * HTTPS_PIECE_BYTES + 1234);
        // The low byte of i * 31 alone repeats every 256 bytes; adding i / 7 stretches that to
        // 896, where 27776 + 128 is 109 * 256. Misplaced bytes are thus more likely to show.
        for (std::size_t i = 0; i < body_.size(); ++i) body_[i] = static_cast<char>(i * 31 + i / 7);
        write_file_atomically(server_->root() / "clip.wav", body_);
    }
    HttpsRequest request(const std::string& path, std::chrono::milliseconds timeout = 10s) const {
        return {.url = server_->base_url() + path, .timeout = timeout, .tls = trusted_};
    }
    // The pieces https_get hands over, and the error it ends with ("" when none).
    std::pair<std::vector<std::string>, std::string> get(const HttpsRequest& wanted) const {
        // Declared outside the try, so the pieces that came before a failure are returned with its
        // text. Each view is copied into a string, as it need not outlive the callback. Only
        // HttpsError is turned into text; an exception outside that type passes through to the
        // test.
        std::vector<std::string> pieces;
        try {
            https_get(wanted, [&](std::string_view piece) { pieces.emplace_back(piece); });
        } catch (const HttpsError& error) {
            return {pieces, error.what()};
        }
        return {pieces, ""};
    }
    static std::string joined(const std::vector<std::string>& pieces) {
        std::string all;
        for (const auto& piece : pieces) all += piece;
        return all;
    }
    static std::vector<std::size_t> sizes(const std::vector<std::string>& pieces) {
        std::vector<std::size_t> all;
        for (const auto& piece : pieces) all.push_back(piece.size());
        return all;
    }

    std::optional<testing::HttpsTestServer> server_;
    std::shared_ptr<const TlsContext> trusted_;
    std::string body_;
};

TEST_F(HttpsRequestTest, TrustComesFromTheContextAndTheHostNameMustMatch) {
    const testing::EnvGuard no_extra(EXTRA_CA_VARIABLE, std::nullopt);
    HttpsRequest untrusted = request("/clip.wav");
    // Without a context of its own the request falls back to other trust, and with the variable
    // unset above the self-signed certificate is not in it.
    untrusted.tls.reset();
    EXPECT_EQ(get(untrusted).second, "SSL certificate problem: self-signed certificate");
    EXPECT_EQ(joined(get(request("/clip.wav")).first), body_);
    HttpsRequest other_name = request("/clip.wav");
    other_name.url =
        "https://localhost:" + server_->base_url().substr(server_->base_url().rfind(':') + 1) + "/clip.wav";
    EXPECT_TRUE(
        get(other_name).second.starts_with("SSL: no alternative certificate subject name matches target host name"))
        << get(other_name).second;

    // Counted here because the trusted request above is already in the log. Of the five requests
    // that follow, four are refused for their address before the server sees them.
    const std::size_t seen = server_->requests().size();
    HttpsRequest plain = request("/clip.wav");
    plain.url = "http://127.0.0.1:" + server_->base_url().substr(server_->base_url().rfind(':') + 1) + "/clip.wav";
    EXPECT_EQ(get(plain).second, "unknown url type: http");
    plain.url = "ftp://127.0.0.1/clip.wav";
    EXPECT_EQ(get(plain).second, "unknown url type: ftp");
    plain.url = "clip.wav";
    EXPECT_EQ(get(plain).second, "unknown url type: 'clip.wav'");
    plain.url = "https:///clip.wav";
    EXPECT_EQ(get(plain).second, "no host given");
    // The rule on schemes holds for a redirect's target as well as for the first address.
    EXPECT_EQ(get(request("/to-http/clip.wav")).second, "unknown url type: http");
    EXPECT_EQ(server_->requests().size(), seen + 1) << "only the redirect's own request reached the server";
}

TEST_F(HttpsRequestTest, RedirectsCarryTheSameHeadersAndEndAtTheirBounds) {
    // Two redirects, /to/to/agent to /to/agent to /agent, make the three logged requests; the last
    // one echoes the User-Agent it received.
    HttpsRequest agent = request("/to/to/agent");
    agent.user_agent = "TarkelStudio/1.0 probe";
    EXPECT_EQ(joined(get(agent).first), "TarkelStudio/1.0 probe");
    const auto seen = server_->requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& hop : seen) {
        SCOPED_TRACE(hop.path);
        EXPECT_EQ(hop.headers.at("user-agent"), "TarkelStudio/1.0 probe");
        EXPECT_EQ(hop.headers.at("accept-encoding"), "identity");
    }
    EXPECT_EQ(joined(get(request("/agent")).first), "") << "no User-Agent of libcurl's own";

    EXPECT_EQ(get(request("/chain/10")), std::make_pair(std::vector<std::string>{"end"}, std::string()));
    EXPECT_EQ(get(request("/chain/11")).second, "HTTP Error 302: Found") << "the 11th distinct location is refused";
    const std::size_t before = server_->requests().size();
    // Returning to one address has a tighter bound than moving on: four repeats here, against ten
    // distinct redirects in the chain.
    EXPECT_EQ(get(request("/loop")).second, "HTTP Error 302: Found");
    EXPECT_EQ(server_->requests().size() - before, 5u) << "the first request and four repeats";
}

TEST_F(HttpsRequestTest, AFinalErrorStatusCarriesItsCodeAndReason) {
    struct Row {
        std::string path;
        long status;
        std::string message;
    };
    // The reason is the text of the server's own status line, which is why 404 reads "File not
    // found" and not the standard "Not Found".
    for (const Row& row : std::vector<Row>{{"/status/403", 403, "HTTP Error 403: Forbidden"},
                                           {"/absent.wav", 404, "HTTP Error 404: File not found"},
                                           {"/status/500", 500, "HTTP Error 500: Internal Server Error"}}) {
        SCOPED_TRACE(row.path);
        try {
            (void)HttpsResponse::open(request(row.path));
            // Reached only when open() returns: an error status has to throw there, before a read
            // is tried.
            ADD_FAILURE() << "no error";
        } catch (const HttpsError& error) {
            EXPECT_EQ(error.kind(), HttpsError::Kind::http_status);
            EXPECT_EQ(error.status(), row.status);
            EXPECT_EQ(error.what(), row.message);
        }
    }
    const auto [pieces, error] = get(request("/cut/clip.wav"));
    EXPECT_TRUE(error.starts_with("transfer closed with ")) << error << ": a body short of its length is a failure";
}

// libcurl refuses a header line past CURL_MAX_HTTP_HEADER as if memory had run out: the line
// says what the answer held. A long one within the bound is followed.
TEST_F(HttpsRequestTest, AHeaderLongerThanLibcurlTakesIsSaidAsWhatItIs) {
    // The 404 is the proof that the redirect was followed, since it answers the long address and
    // not the first one.
    EXPECT_EQ(get(request("/long-location/50000")).second, "HTTP Error 404: File not found");
    const auto [pieces, error] = get(request("/long-location/300000"));
    EXPECT_TRUE(pieces.empty());
    // Cutting at 200 keeps a failure's printout short should the text hold the header itself; the
    // expected line is shorter than that, so the comparison is still exact.
    EXPECT_EQ(error.substr(0, 200), "the server's answer has a header line longer than 102400 bytes");
}

// The watchdog restarts on every byte: a silent server ends one limit later with "timed out" (the
// low-speed limit of libcurl would let it run to twice the limit and say otherwise), while a body
// that keeps coming, however slowly, is read whole. The time a request takes holds its connection
// and handshake as well, which a busy machine may make last seconds: a limit of a few seconds
// leaves them room below twice the limit.
TEST_F(HttpsRequestTest, EachWaitIsBoundedAndATrickleIsReadWhole) {
    // Each stall must end from 3 s up to, but not including, 6 s; the server itself stays silent
    // for 30 s.
    constexpr auto LIMIT = 3s;
    for (const std::string path : {"/stall", "/stall-body/clip.wav"}) {
        SCOPED_TRACE(path);
        const auto start = Clock::now();
        const auto [pieces, error] = get(request(path, LIMIT));
        const auto took = Clock::now() - start;
        EXPECT_EQ(error, "timed out");
        // A server silent before its status line can yield no piece, while /stall-body sends half
        // the file first and may yield some.
        EXPECT_TRUE(pieces.empty() || path != "/stall");
        EXPECT_GE(took, LIMIT);
        EXPECT_LT(took, 2 * LIMIT) << "ended by the watchdog, not at twice the limit";
    }
    // Gaps of half a second, a limit that they stay well inside and the whole body does not.
    const auto [pieces, error] = get(request("/trickle/clip.wav", 1500ms));
    // The five parts have four gaps of 0.5 s, at least 2 s in all, so a limit of 1.5 s on the
    // whole transfer would fail here.
    EXPECT_EQ(error, "");
    // The server's five uneven parts do not show: pieces are filled to their full size before they
    // are handed over, and only the last is shorter.
    EXPECT_EQ(sizes(pieces), (std::vector<std::size_t>{HTTPS_PIECE_BYTES, HTTPS_PIECE_BYTES, HTTPS_PIECE_BYTES, 1234}));
    EXPECT_EQ(joined(pieces), body_);
}

TEST_F(HttpsRequestTest, AStopBetweenPiecesEndsTheTransferWithinOnePiece) {
    // At 64 pieces the body is far from over when the stop comes, so finishing normally cannot
    // pass for stopping.
    write_file_atomically(server_->root() / "long.wav", std::string(64 * HTTPS_PIECE_BYTES, 'x'));
    std::stop_source stop;
    HttpsRequest wanted = request("/long.wav");
    wanted.stop = stop.get_token();
    std::size_t pieces = 0;
    EXPECT_THROW(https_get(wanted,
                           [&](std::string_view piece) {
                               EXPECT_EQ(piece.size(), HTTPS_PIECE_BYTES);
                               ++pieces;
                               stop.request_stop();
                           }),
                 Cancelled);
    // The stop is requested within the first callback, so a second call would mean it was not
    // looked at between pieces.
    EXPECT_EQ(pieces, 1u);
}

TEST_F(HttpsRequestTest, TheFinalAnswersFirstContentLengthStandsAsSent) {
    struct Row {
        std::string path;
        std::optional<std::string> length;
    };
    const std::string whole = std::to_string(body_.size());
    // A redirect's own "0" must not replace the final length, and of two lengths the first wins
    // over the later 7. "12.5" comes back as text, so the header is not parsed on the way, and a
    // missing header is nullopt, not "0".
    for (const Row& row : std::vector<Row>{{"/clip.wav", whole},
                                           {"/to/clip.wav", whole},
                                           {"/two-lengths/clip.wav", whole},
                                           {"/head-body/clip.wav", whole},
                                           {"/length/12.5/clip.wav", "12.5"},
                                           {"/no-length/clip.wav", std::nullopt}}) {
        SCOPED_TRACE(row.path);
        HttpsRequest head = request(row.path);
        head.head = true;
        EXPECT_EQ(HttpsResponse::open(head)->header("content-length"), row.length);
    }
    // Has to precede the GET below, which becomes the last entry in the log.
    EXPECT_EQ(server_->requests().back().method, "HEAD");
    // With no length announced, the closing of the connection marks the end, and the body must
    // still be whole.
    EXPECT_EQ(joined(get(request("/no-length/clip.wav")).first), body_);
}

// Behind a CONNECT proxy the proxy's own "200 Connection established" block comes first; the
// status, headers, size and body must still be the server's, errors read as without the proxy,
// and NO_PROXY sends the request past the proxy as libcurl's own rule has it.
TEST_F(HttpsRequestTest, ThroughAConnectProxyEveryAnswerIsTheServersOwn) {
    std::optional<testing::ConnectTestProxy> proxy;
    try {
        proxy.emplace();
    } catch (const std::exception& error) {
        GTEST_SKIP() << "no loopback proxy: " << error.what();
    }
    // Boils a request down to one comparable string: "<status> <length> <bytes read>", or
    // "<message> (<status>)" on an error. The suffix " proxy header" appears if a header from the
    // proxy's own block leaks into the response.
    const auto outcome = [&](const std::string& path, bool head) {
        HttpsRequest wanted = request(path);
        wanted.head = head;
        try {
            const auto response = HttpsResponse::open(wanted);
            std::string body;
            // An empty piece means the end of the body, so a HEAD leaves the loop at once with 0
            // bytes.
            for (std::string piece; !(piece = response->read(HTTPS_PIECE_BYTES)).empty();) body += piece;
            return std::to_string(response->status()) + " " + response->header("Content-Length").value_or("none") +
                   " " + std::to_string(body.size()) + (response->header("Proxy-Agent") ? " proxy header" : "");
        } catch (const HttpsError& error) {
            return std::string(error.what()) + " (" + std::to_string(error.status()) + ")";
        }
    };
    const std::vector<std::pair<std::string, bool>> asked{{"/absent.wav", false}, {"/status/500", false},
                                                          {"/status/403", true},  {"/clip.wav", true},
                                                          {"/clip.wav", false},   {"/to/clip.wav", false}};
    std::vector<std::string> direct;
    {
        // The baseline must bypass any proxy set on the machine. The block ends the guard before
        // the next one starts, so each restores the values it found.
        const testing::ProxyEnvironment none(std::nullopt);
        for (const auto& [path, head] : asked) direct.push_back(outcome(path, head));
    }
    // Fixed expectations for part of the baseline, as the comparison below would also hold if both
    // ways were wrong alike.
    EXPECT_EQ(direct[0], "HTTP Error 404: File not found (404)");
    EXPECT_EQ(direct[3], "200 " + std::to_string(body_.size()) + " 0");
    EXPECT_EQ(direct[4], "200 " + std::to_string(body_.size()) + " " + std::to_string(body_.size()));

    {
        const testing::ProxyEnvironment through(proxy->url());
        for (std::size_t i = 0; i < asked.size(); ++i)
            EXPECT_EQ(outcome(asked[i].first, asked[i].second), direct[i]) << asked[i].first;
    }
    const std::vector<testing::SeenRequest> tunnels = proxy->requests();
    // Six requests and one redirect hop give seven tunnels. ASSERT stops here on another count,
    // before the tunnels are examined one by one.
    ASSERT_EQ(tunnels.size(), asked.size() + 1) << "one tunnel a request, the redirect's hop too";
    const std::string server_address = server_->base_url().substr(std::string("https://").size());
    for (const auto& tunnel : tunnels) {
        EXPECT_EQ(tunnel.method, "CONNECT");
        EXPECT_EQ(tunnel.path, server_address);
    }

    // The proxy stays configured, so an unchanged tunnel count shows that NO_PROXY took effect,
    // not that the proxy was absent.
    const testing::ProxyEnvironment bypassed(proxy->url(), "127.0.0.1");
    EXPECT_EQ(outcome("/clip.wav", false), direct[4]);
    EXPECT_EQ(proxy->requests().size(), tunnels.size()) << "NO_PROXY names the server: no tunnel";
}

}  // namespace
}  // namespace tarkel::foundation
