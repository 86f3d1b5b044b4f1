/*
 * Builds TLS contexts from certificate authorities that the openssl command makes at run time, so
 * the number of roots to expect is known beforehand. The fixture lays out a platform store of two
 * roots and a program folder with one more, and the tests compare root counts and the exact text
 * on standard error. The last two tests put LazyTlsContext in front of the builder, to see that
 * concurrent callers get one build and that a build that throws is not kept. Where openssl cannot
 * run, the tests are skipped.
 */
#include "foundation/ca_certs.h"

#include "foundation/error.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tarkel::foundation {
namespace {

using testing::CapturedStderr;
using testing::EnvGuard;
using testing::TempDir;

// Self-signed CA certificates made by openssl at run time, concatenated into `file`.
bool make_authorities(const std::filesystem::path& file, const std::vector<std::string>& names) {
    std::string all;
    for (const std::string& name : names) {
        const auto cert = file.parent_path() / (name + ".pem");
        // The name goes into a single-quoted shell word, so it may hold spaces but no single
        // quote.
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=" + name +
            "' -keyout '" + cert.string() + ".key' -out '" + cert.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return false;
        std::ifstream in(cert);
        all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(file) << all;
    return true;
}

std::size_t certificates_in(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::size_t count = 0;
    // Adds 1 for a line that equals the marker exactly; a trailing carriage return or space would
    // keep it from counting.
    for (std::string line; std::getline(in, line);) count += line == "-----BEGIN CERTIFICATE-----";
    return count;
}

// The platform's roots come from SSL_CERT_FILE and SSL_CERT_DIR, pointed at fixtures here.
class TlsContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // certs stays empty: the key and certificate of each authority land beside roots.pem, so
        // no root is found a second time through the folder.
        std::filesystem::create_directories(dir_ / "platform" / "certs");
        std::filesystem::create_directories(dir_ / "program");
        if (!make_authorities(dir_ / "platform" / "roots.pem", {"Platform One", "Platform Two"}) ||
            !make_authorities(dir_ / "program" / CA_BUNDLE_NAME, {"Shipped"}))
            GTEST_SKIP() << "openssl cannot make certificates";
    }
    // Declared before the guards because their initialisers build paths from it; members are
    // destroyed in reverse, so the folder outlives both guards.
    TempDir dir_;
    EnvGuard file_{"SSL_CERT_FILE", (dir_ / "platform" / "roots.pem").string()};
    EnvGuard folder_{"SSL_CERT_DIR", (dir_ / "platform" / "certs").string()};
};

TEST_F(TlsContextTest, TheShippedListJoinsThePlatformsRootsQuietly) {
    const CapturedStderr err;
    const auto context = TlsContext::build(dir_ / "program");
    EXPECT_EQ(static_cast<std::size_t>(context->root_count()),
              certificates_in(dir_ / "platform" / "roots.pem") + certificates_in(dir_ / "program" / CA_BUNDLE_NAME));
    // The literal 3 (two platform roots and one shipped) keeps the sum above from passing on
    // counts that are wrong in the same way.
    EXPECT_EQ(context->root_count(), 3);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(TlsContext::from_bundle(dir_ / "program" / CA_BUNDLE_NAME)->root_count(), 1) << "a test's bundle alone";
}

TEST_F(TlsContextTest, AMissingOrUnusableListKeepsThePlatformsRootsWithOneWarning) {
    struct Row {
        const char* name;
        std::optional<std::string> bundle_text;  // none: no cacert.pem at all
        std::string reason;
    };
    const auto bundle = dir_ / "other" / CA_BUNDLE_NAME;
    const std::vector<Row> rows = {
        {"no PEM list", "not a certificate\n", "no certificate or crl found"},
        {"absent", std::nullopt, "No such file or directory: '" + bundle.string() + "'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the previous row's bundle; otherwise the "absent" row would still find the text
        // that the row before it wrote.
        std::filesystem::remove_all(bundle.parent_path());
        std::filesystem::create_directories(bundle.parent_path());
        if (row.bundle_text) std::ofstream(bundle) << *row.bundle_text;
        const CapturedStderr err;
        const auto context = TlsContext::build(bundle.parent_path());
        EXPECT_EQ(err.text(), "could not load certifi CA bundle (" + row.reason +
                                  ") -- HTTPS relies on the platform's CA roots alone\n");
        EXPECT_EQ(context->root_count(), 2);
    }
    const CapturedStderr err;
    EXPECT_EQ(TlsContext::build(std::nullopt)->root_count(), 2);
    EXPECT_EQ(err.text(), "certifi not installed -- HTTPS relies on the platform's CA roots alone (2 loaded)\n")
        << "a development run knows no program folder";
    // The last row left no bundle behind, so this path is missing: from_bundle throws where build
    // falls back to the platform.
    EXPECT_THROW((void)TlsContext::from_bundle(bundle), Error);
}

TEST_F(TlsContextTest, ConcurrentFirstCallersShareOneBuild) {
    std::atomic<int> builds = 0;
    std::atomic<std::size_t> callers = 0;
    // Sized before the threads start, so each one writes its own element without a lock and
    // nothing reallocates.
    std::vector<std::shared_ptr<const TlsContext>> seen(8);
    LazyTlsContext lazy([&] {
        ++builds;
        // The others call meanwhile.
        EXPECT_TRUE(tarkel::testing::eventually([&] { return callers.load() == seen.size(); }));
        return TlsContext::build(std::nullopt);
    });
    const CapturedStderr err;
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&] {
            // Counted before get(): the building thread is itself inside get(), so counting
            // afterwards could never bring the total to 8 while the builder waits.
            ++callers;
            slot = lazy.get();
        });
    for (auto& thread : threads) thread.join();
    for (const auto& context : seen) EXPECT_EQ(context, seen.front());
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(err.text(), "certifi not installed -- HTTPS relies on the platform's CA roots alone (2 loaded)\n");
    EXPECT_EQ(lazy.get(), seen.front());
}

TEST_F(TlsContextTest, AFailedBuildStoresNothingAndTheNextCallTriesAgain) {
    int calls = 0;
    LazyTlsContext lazy([&]() -> std::shared_ptr<const TlsContext> {
        // Only the first call throws. The second get() builds, and the third returns the stored
        // pointer, which leaves calls at 2.
        if (++calls == 1) throw Error("no store");
        return TlsContext::build(dir_ / "program");
    });
    EXPECT_THROW((void)lazy.get(), Error);
    const auto built = lazy.get();
    EXPECT_EQ(built->root_count(), 3);
    EXPECT_EQ(lazy.get(), built);
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tarkel::foundation
