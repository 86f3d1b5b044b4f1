/*
 * Checks the updater's parts that need no network: the configure, init and cleanup states, the
 * reading of an appcast, the order of versions, the test for a writable install folder and base64.
 * Much of it is tables whose rows pair an input with its expected result, and each row is traced
 * so that a failure points to it. The state tests put a lambda in place of the real check; it
 * receives the updater and a function to call when the check ends, and until that call further
 * requests are refused.
 */
#include "updater/linsparkle.h"

#include "foundation/runtime_paths.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace tarkel::updater {
namespace {

using testing::message_of;

// Both lines are compared with the captured text to the last character, newline included, and are
// joined where a sequence prints both.
const std::string INIT_LINE = "linsparkle: init() before configure() -- the updater stays disabled\n";
const std::string CHECK_LINE = "linsparkle: check requested but the updater never initialised -- ignoring\n";

// ---- state ----

// Plays one call sequence: "configure A" (feed URL A, language "en"), "init", "cleanup",
// "lang X", "check". The check records the feed URL and language it reads.
struct Played {
    std::string err;
    std::vector<std::string> checks;
    // Stay empty when the sequence never called configure(), because config() then holds no
    // record.
    std::optional<std::string> url, lang;
    bool initialized;
};

// Runs the calls in order on one fresh updater, then reads the outcome from it. The lambda given
// to the updater writes into the local result and calls ended() at once, so each check is over
// before the next call is played.
Played play(const std::vector<std::string>& calls) {
    Played played;
    const testing::CapturedStderr err;
    LinSparkle updater([&](const LinSparkle& self, const std::function<void()>& ended) {
        played.checks.push_back(self.config()->appcast_url + " " + self.config()->lang);
        ended();
    });
    for (const std::string& call : calls) {
        if (call.starts_with("configure ")) {
            // The prefix "configure " is ten characters long, so "configure A" gives the URL "A".
            // The language is set to "en" again by each configure, which the row with two of them
            // relies on.
            updater.configure(
                call.substr(10), "key", [] { return true; }, [] {}, "en");
        } else if (call == "init") {
            updater.init();
        } else if (call == "cleanup") {
            updater.cleanup();
        } else if (call.starts_with("lang ")) {
            updater.set_lang(call.substr(5));
        } else {
            // Any other text lands here, so a misspelt call in a row would be played as a check.
            updater.check_update_with_ui();
        }
    }
    played.err = err.text();
    if (const auto config = updater.config()) {
        played.url = config->appcast_url;
        played.lang = config->lang;
    }
    played.initialized = updater.initialized();
    return played;
}

TEST(LinSparkleState, FollowsTheThreeStateTable) {
    using V = std::vector<std::string>;
    struct Row {
        const char* name;
        V calls;
        std::string err;
        V checks;
        std::optional<std::string> url, lang;
        bool initialized;
    };
    // An empty {} for the URL or language means no value, not empty text. As an example,
    // "configure A", "lang fr", "configure B", "init", "check" first stores A with "en", then
    // "fr", then replaces both, so the check records "B en". A sequence that asks too early
    // expects the messages in the order of the calls: the init line, then the check line.
    const std::vector<Row> rows{
        {"init before configure stays disabled", {"init", "check"}, INIT_LINE + CHECK_LINE, {}, {}, {}, false},
        {"configure alone refuses the check", {"configure A", "check"}, CHECK_LINE, {}, "A", "en", false},
        {"configure and init run the check", {"configure A", "init", "check"}, "", {"A en"}, "A", "en", true},
        {"cleanup before init and twice changes nothing",
         {"cleanup", "configure A", "cleanup", "cleanup", "check"},
         CHECK_LINE,
         {},
         "A",
         "en",
         false},
        {"cleanup refuses the check", {"configure A", "init", "cleanup", "check"}, CHECK_LINE, {}, "A", "en", false},
        {"init after cleanup enables it again with the stored record",
         {"configure A", "init", "cleanup", "init", "check"},
         "",
         {"A en"},
         "A",
         "en",
         true},
        {"set_lang before configure makes no record",
         {"lang fr", "init", "check"},
         INIT_LINE + CHECK_LINE,
         {},
         {},
         {},
         false},
        {"set_lang replaces the language alone",
         {"configure A", "init", "lang fr", "check"},
         "",
         {"A fr"},
         "A",
         "fr",
         true},
        {"a second configure replaces every field",
         {"configure A", "lang fr", "configure B", "init", "check"},
         "",
         {"B en"},
         "B",
         "en",
         true},
        {"configure after init keeps it initialised",
         {"configure A", "init", "configure B", "check"},
         "",
         {"B en"},
         "B",
         "en",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Played played = play(row.calls);
        EXPECT_EQ(played.err, row.err);
        EXPECT_EQ(played.checks, row.checks);
        EXPECT_EQ(played.url, row.url);
        EXPECT_EQ(played.lang, row.lang);
        EXPECT_EQ(played.initialized, row.initialized);
    }
}

TEST(LinSparkleState, ACheckReadsTheRecordOfTheMomentAndRefusesASecondCheckMeanwhile) {
    const testing::CapturedStderr err;
    // The lambda is handed the updater as const, so it needs this pointer to call configure() on
    // it. The pointer is captured by reference and set after the updater is built, which must
    // happen before the first check.
    LinSparkle* self = nullptr;
    std::vector<std::string> seen;
    int runs = 0;
    LinSparkle updater([&](const LinSparkle& running, const std::function<void()>& ended) {
        ++runs;
        seen.push_back(running.config()->appcast_url);
        // What the events of an open dialog may do in the middle of a check.
        self->configure(
            "B", "key", [] { return true; }, [] {}, "en");
        // Must be refused without a message while the outer check runs. If it were let through,
        // the lambda would enter itself again and again without end.
        self->check_update_with_ui();
        // Reading config() anew gives "B": a running check sees the record as it is now, not a
        // copy from when it began.
        seen.push_back(running.config()->appcast_url);
        ended();
    });
    self = &updater;
    updater.configure(
        "A", "key", [] { return true; }, [] {}, "en");
    updater.init();
    updater.check_update_with_ui();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(err.text(), "");
    // ended() was called in the first check, so this request is accepted and the count goes to 2.
    updater.check_update_with_ui();
    EXPECT_EQ(runs, 2);
}

TEST(LinSparkleState, ACheckThatEndsAfterItReturnedRefusesRequestsUntilItsEnd) {
    int runs = 0;
    std::function<void()> pending;  // a download still running behind its dialog
    // The function is moved out and outlives this call, so the check has returned but has not
    // ended until pending() is called.
    LinSparkle updater([&](const LinSparkle&, std::function<void()> ended) {
        ++runs;
        pending = std::move(ended);
    });
    updater.configure(
        "A", "key", [] { return true; }, [] {}, "en");
    updater.init();
    updater.check_update_with_ui();
    updater.check_update_with_ui();
    EXPECT_EQ(runs, 1) << "refused while the first check has not ended";
    pending();
    updater.check_update_with_ui();
    EXPECT_EQ(runs, 2);
}

TEST(LinSparkleState, RefusesACallOffTheGuiThread) {
    // No check is supplied because none should run: init() has to throw before anything else
    // matters.
    LinSparkle updater(nullptr);
    std::string message;
    std::thread other([&] { message = message_of<InternalError>([&] { updater.init(); }); });
    // The join comes before the message is read, since the other thread writes it.
    other.join();
    EXPECT_NE(message.find("the updater was called off the GUI thread"), std::string::npos) << message;
}

TEST(LinSparkleConstants, UserAgentNamesTheVersion) {
    // The text is spelled out whole, so a change of the version in it needs this line changed too.
    EXPECT_EQ(USER_AGENT(), "TarkelStudio/2026.11.6 linsparkle (Linux)");
}

// ---- the appcast ----

const std::string NS = std::string(SPARKLE_NS);

std::string enclosure(const std::string& attributes) { return "<enclosure " + attributes + "/>"; }

const std::string GOOD_ATTRIBUTES =
    "url=\"https://dl.example/releases/build-7.run\" sparkle:version=\"2026.12.1\" sparkle:edSignature=\"c2ln\" "
    "length=\"512\" sparkle:os=\"linux\" type=\"application/octet-stream\"";

// A feed whose first channel holds `items`.
std::string feed(const std::string& items, const std::string& declarations = "") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" xmlns:sparkle=\"" + NS + "\"" +
           declarations + "><channel><title>Updates</title>" + items + "</channel></rss>";
}

std::string item(const std::string& body) { return "<item><title>t</title>" + body + "</item>"; }

// The URL, signature and defaults repeat the values in GOOD_ATTRIBUTES, so a row names only what
// differs. Passing std::nullopt for os means the enclosure carries none, which is not the same as
// an empty os.
UpdateInfo info(std::string version, std::optional<std::uint64_t> length = 512,
                std::optional<std::string> os = "linux") {
    return {std::move(version), "https://dl.example/releases/build-7.run", length, "c2ln", std::move(os)};
}

TEST(Appcast, ReadsTheFirstEnclosureAlongChannelItemEnclosure) {
    const std::string good = enclosure(GOOD_ATTRIBUTES);
    // Puts the version into the attribute unescaped, so a row can pass a character reference or a
    // tab for the parser to resolve.
    auto with_version = [](const std::string& v) {
        return enclosure("url=\"https://dl.example/releases/build-7.run\" sparkle:version=\"" + v +
                         "\" sparkle:edSignature=\"c2ln\" length=\"512\" sparkle:os=\"linux\"");
    };
    struct Row {
        const char* name;
        std::string document;
        UpdateInfo expected;
    };
    // Document order decides, not the version: the first enclosure found is taken even when a
    // later one is newer. In the normalising row, "&#49;" is the character 1 and the tab becomes a
    // blank, so "2026.&#49;2\t1" is read as "2026.12 1". In the ISO-8859-1 row the single byte e9
    // comes back as the UTF-8 form of the same letter. Namespaces are matched by their URI, so the
    // prefix may be any name.
    const std::vector<Row> rows{
        {"a plain feed", feed(item(good)), info("2026.12.1")},
        {"the second item when the first has no enclosure", feed(item("") + item(good)), info("2026.12.1")},
        {"the first of two enclosures, though the second is newer", feed(item(good) + item(with_version("2027.1.1"))),
         info("2026.12.1")},
        {"the second channel only when the first holds none",
         "<rss xmlns:sparkle=\"" + NS + "\"><channel>" + item("") + "</channel><channel>" + item(with_version("9")) +
             "</channel><channel>" + item(good) + "</channel></rss>",
         info("9")},
        {"another prefix bound to the Sparkle namespace",
         "<rss xmlns:s=\"" + NS +
             "\"><channel><item><enclosure url=\"https://dl.example/releases/build-7.run\" "
             "s:version=\"2026.12.1\" s:edSignature=\"c2ln\" length=\"512\"/></item></channel></rss>",
         info("2026.12.1", 512, std::nullopt)},
        {"attribute values normalised and references resolved", feed(item(with_version("2026.&#49;2\t1"))),
         info("2026.12 1")},
        {"ISO-8859-1 as declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss xmlns:sparkle=\"" + NS +
             "\"><channel><item><enclosure url=\"https://dl.example/releases/build-7.run\" sparkle:version=\"2026.12.1\" "
             "sparkle:edSignature=\"c2ln\" length=\"512\" sparkle:os=\"caf\xe9\"/></item></channel></rss>",
         info("2026.12.1", 512, "caf\u00e9")},
        {"an os without the namespace counts as absent",
         feed(item(enclosure("url=\"https://dl.example/releases/build-7.run\" sparkle:version=\"2026.12.1\" "
                             "sparkle:edSignature=\"c2ln\" length=\"512\" os=\"windows\""))),
         info("2026.12.1", 512, std::nullopt)},
        {"an empty os is empty text",
         feed(item(enclosure("url=\"https://dl.example/releases/build-7.run\" sparkle:version=\"2026.12.1\" "
                             "sparkle:edSignature=\"c2ln\" length=\"512\" sparkle:os=\"\""))),
         info("2026.12.1", 512, "")},
        {"an os keeps its case",
         feed(item(enclosure("url=\"https://dl.example/releases/build-7.run\" sparkle:version=\"2026.12.1\" "
                             "sparkle:edSignature=\"c2ln\" length=\"512\" sparkle:os=\"Linux\""))),
         info("2026.12.1", 512, "Linux")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse_appcast(row.document), row.expected);
    }
    // A signature of blanks is left for the signature test to refuse.
    EXPECT_EQ(
        parse_appcast(feed(item(enclosure("url=\"u\" sparkle:version=\"1\" sparkle:edSignature=\"  \"")))).signature,
        "  ");
}

TEST(Appcast, ReadsTheLengthFromDigitsAlone) {
    struct Row {
        const char* length;  // null: no attribute
        std::optional<std::uint64_t> expected;
    };
    // One character that is not a digit, even a leading blank or a sign, makes the length absent
    // instead of cutting it short. Leading zeros are allowed. A number beyond 64 bits, such as the
    // one of 30 digits, is not absent but becomes the largest value.
    const std::vector<Row> rows{
        {"512", 512},
        {"0", 0},
        {"000512", 512},
        {" 512", std::nullopt},
        {"+5", std::nullopt},
        {"-5", std::nullopt},
        {"1e3", std::nullopt},
        {"5.0", std::nullopt},
        {"1,024", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
        {"123456789012345678901234567890", std::numeric_limits<std::uint64_t>::max()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length ? row.length : "(absent)");
        // A null leaves the attribute out, while "" writes length="" into the feed; both must give
        // no length. The null is tested first because a std::string cannot be built from it.
        const std::string length = row.length ? std::string(" length=\"") + row.length + "\"" : "";
        const std::string doc =
            feed(item(enclosure("url=\"u\" sparkle:version=\"1\" sparkle:edSignature=\"s\"" + length)));
        EXPECT_EQ(parse_appcast(doc).length, row.expected);
    }
}

TEST(Appcast, RefusesFeedsWithTheirOwnMessage) {
    const std::string not_xml = "appcast is not well-formed XML: ";
    const std::string no_enclosure = "appcast carries no <item><enclosure>";
    const std::string missing = "appcast enclosure is missing version, url or edSignature";
    const testing::TempDir dir;
    // The file exists and is readable, so the entity row fails because the parser will not load
    // it, not because there is nothing to load.
    const std::string secret = "file://" + dir.write("secret.txt", "Secret").string();
    // Builds entities l0 to l9, where each level from l1 on refers ten times to the one below.
    // Resolving &l9; in full would give 10 to the power of 9 copies of l0, so the parser has to
    // stop by its own limit.
    std::string laughs = "<!DOCTYPE rss [<!ENTITY l0 \"lollollollollollollollollollol\">";
    for (int level = 1; level < 10; ++level) {
        laughs += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) laughs += "&l" + std::to_string(level - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><rss><channel><title>&l9;</title></channel></rss>";
    struct Row {
        const char* name;
        std::string document;
        std::string message;
    };
    // Lines count from 1 and columns from 0: in the undeclared prefix row, the tags before the
    // enclosure take 5 + 9 + 6 characters, hence column 20. After the syntax rows come two kinds
    // of refusal. A path other than rss, channel, item, enclosure, all without a namespace, counts
    // as no enclosure; an enclosure that is found but lacks a needed attribute, has it empty or
    // has it in the wrong namespace is reported as missing values.
    const std::vector<Row> rows{
        {"an empty body", "", not_xml + "no element found: line 1, column 0"},
        {"blanks only", "  \n ", not_xml + "no element found: line 2, column 1"},
        {"content after the root", feed(item(enclosure(GOOD_ATTRIBUTES))) + "<rss/>",
         not_xml + "junk after document element: line 2, column 340"},
        {"an undeclared prefix", "<rss><channel><item><enclosure url=\"u\" spk:version=\"1\"/></item></channel></rss>",
         not_xml + "unbound prefix: line 1, column 20"},
        {"an external entity",
         "<!DOCTYPE rss [<!ENTITY ext SYSTEM \"" + secret + "\">]><rss><channel><title>&ext;</title></channel></rss>",
         not_xml + "error in processing external entity reference"},
        {"an undefined entity after an external DTD",
         "<!DOCTYPE rss SYSTEM \"" + secret + "\"><rss><channel><title>&v;</title></channel></rss>",
         not_xml + "undefined entity"},
        {"an undefined entity", "<rss><channel><title>&v;</title></channel></rss>",
         not_xml + "undefined entity: line 1, column 21"},
        {"entities that expand out of all proportion", laughs,
         not_xml + "limit on input amplification factor (from DTD and entities) breached"},
        {"a lone root", "<rss/>", no_enclosure},
        {"a channel as the root",
         "<channel xmlns:sparkle=\"" + NS + "\">" + item(enclosure(GOOD_ATTRIBUTES)) + "</channel>", no_enclosure},
        {"a default namespace",
         "<rss xmlns=\"http://backend.userland.com/rss2\" xmlns:sparkle=\"" + NS + "\"><channel>" +
             item(enclosure(GOOD_ATTRIBUTES)) + "</channel></rss>",
         no_enclosure},
        {"items without an enclosure", feed(item("") + item("<link>x</link>")), no_enclosure},
        {"an enclosure deeper than the item", feed(item("<group>" + enclosure(GOOD_ATTRIBUTES) + "</group>")),
         no_enclosure},
        {"values as child elements",
         feed(item("<sparkle:version>2026.12.1</sparkle:version><sparkle:edSignature>c2ln</sparkle:edSignature>"
                   "<enclosure url=\"u\"/>")),
         missing},
        {"a version without the namespace", feed(item(enclosure("url=\"u\" version=\"1\" sparkle:edSignature=\"s\""))),
         missing},
        {"an edSignature without the namespace",
         feed(item(enclosure("url=\"u\" sparkle:version=\"1\" edSignature=\"s\""))), missing},
        {"a url only in the Sparkle namespace",
         feed(item(enclosure("sparkle:url=\"u\" sparkle:version=\"1\" sparkle:edSignature=\"s\""))), missing},
        {"an empty edSignature", feed(item(enclosure("url=\"u\" sparkle:version=\"1\" sparkle:edSignature=\"\""))),
         missing},
        {"sparkle bound to another namespace",
         "<rss xmlns:sparkle=\"http://example.com/not-sparkle\"><channel>" + item(enclosure(GOOD_ATTRIBUTES)) +
             "</channel></rss>",
         missing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string message = message_of<ValueError>([&] { (void)parse_appcast(row.document); });
        // Where expat's place of the fault is not the point, the reason alone is compared.
        EXPECT_EQ(message.substr(0, row.message.size()), row.message) << message;
    }
}

// ---- versions ----

std::vector<std::string> digits(const VersionTuple& tuple) {
    // Segments are compared as text because they may have more digits than a 64-bit integer holds.
    std::vector<std::string> out;
    for (const VersionNumber& n : tuple) out.push_back(n.digits());
    return out;
}

TEST(Versions, ReadEachSegmentAsANumberOrZero) {
    using V = std::vector<std::string>;
    struct Row {
        const char* text;
        V tuple;
    };
    // A segment counts only if it is made of ASCII digits throughout; otherwise the whole segment
    // is 0, so "6-beta" gives 0 and not 6. Empty segments are 0 too, and empty text still yields
    // one segment. The last row has a digit from another script after the 1, which also makes it
    // 0.
    const std::vector<Row> rows{
        {"2026.8.14", {"2026", "8", "14"}},
        {"2026.11.6", {"2026", "11", "6"}},
        {"2026.11.06", {"2026", "11", "6"}},
        {"2026.11.6-beta", {"2026", "11", "0"}},
        {"v2026.11.7", {"0", "11", "7"}},
        {" 2026.11.7", {"0", "11", "7"}},
        {"1..2", {"1", "0", "2"}},
        {"2026.11.", {"2026", "11", "0"}},
        {"", {"0"}},
        {".5", {"0", "5"}},
        {"007", {"7"}},
        {"0", {"0"}},
        {"1\u0662", {"0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(digits(version_tuple(row.text)), row.tuple);
    }
}

TEST(Versions, OrderAsTheirNumbers) {
    struct Row {
        const char* earlier;
        const char* later;
    };
    // Segments are compared from the left as numbers, and a tuple that is the start of a longer
    // one comes first, so "1.2" is before "1.2.0". "2026.11.6-beta" reads as 2026.11.0 and so
    // falls even before "2026.11.1"; "v2027.1.1" reads as 0.1.1 and falls before "1.0". The last
    // two rows go past 64 bits, where neither wrapping nor comparing digits as text gives the
    // right order.
    const std::vector<Row> ordered{
        {"2026.9.30", "2026.10.1"},
        {"1.2", "1.2.0"},
        {"2026.11.6-beta", "2026.11.6"},
        {"2026.11.6-beta", "2026.11.1"},
        {"v2027.1.1", "1.0"},
        {"2026.11.6", "2026.11.6.x"},
        {"2026.11.6", "2026.11.6.0"},
        {"2026.11.5", "2026.11.6"},
        {"9999999999999999999999999999999999999999", "10000000000000000000000000000000000000000"},
        {"1.18446744073709551616", "1.99999999999999999999999999999999999999"},
    };
    for (const Row& row : ordered) {
        SCOPED_TRACE(std::string(row.earlier) + " < " + row.later);
        EXPECT_LT(version_tuple(row.earlier), version_tuple(row.later));
        EXPECT_GT(version_tuple(row.later), version_tuple(row.earlier));
    }
    EXPECT_EQ(version_tuple("2026.11.06"), version_tuple("2026.11.6"));
    EXPECT_EQ(version_tuple("00000000000000000000000000000000000000001"), version_tuple("1"));
    // Trailing zeros are not dropped, so these two differ although their numbers agree as far as
    // both go.
    EXPECT_NE(version_tuple("1.2"), version_tuple("1.2.0"));
}

// ---- the install location ----

// Makes a folder unwritable for this process for the guard's life: its mode for an ordinary
// user, the immutable attribute for root, whom the mode does not stop.
class Unwritable {
public:
    // Failure does not throw; the caller has to ask ok() before relying on the lock.
    explicit Unwritable(std::filesystem::path folder) : folder_(std::move(folder)) {
        if (::geteuid() == 0) {
            // The attribute depends on the file system, so a failure here is an expected outcome:
            // its message is discarded and only the exit status counts.
            immutable_ = std::system(("chattr +i '" + folder_.string() + "' 2>/dev/null").c_str()) == 0;
            ok_ = immutable_;
        } else {
            ok_ = ::chmod(folder_.c_str(), 0555) == 0;
        }
    }
    // Undoes the lock by the same means that set it. This has to happen before the temporary
    // folder is deleted, which holds because the guard is declared after it and is destroyed
    // first.
    ~Unwritable() {
        if (immutable_)
            (void)std::system(("chattr -i '" + folder_.string() + "'").c_str());
        else
            ::chmod(folder_.c_str(), 0755);
    }
    // A copy would lift the lock when it is destroyed, while the first guard still counts on it.
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }

private:
    std::filesystem::path folder_;
    bool immutable_ = false;
    bool ok_ = false;
};

TEST(InstallLocation, CanUpdateOnlyWhenTheRootAndItsParentAreWritable) {
    const testing::TempDir dir;
    const auto parent = dir / "opt";
    const auto root = parent / "TarkelStudio";
    std::filesystem::create_directories(root);
    EXPECT_TRUE(_can_update(root));
    // A folder that does not exist cannot be updated, even though its parent is writable.
    EXPECT_FALSE(_can_update(parent / "gone"));
    {
        // The inner block ends the lock on the root before the parent is tried, so each refusal
        // has one cause.
        const Unwritable locked(root);
        if (!locked.ok()) GTEST_SKIP() << "this file system cannot make a folder unwritable for this user";
        EXPECT_FALSE(_can_update(root));
    }
    {
        // The root is writable again here. The parent alone must be enough to refuse, since
        // renaming a folder needs write access to the folder that holds it.
        const Unwritable locked(parent);
        // Not a skip this time: the same means has just worked on this file system, so a failure
        // now is a real one.
        ASSERT_TRUE(locked.ok());
        EXPECT_FALSE(_can_update(root));
    }
    // With both locks gone the answer is true again, so it is worked out at each call and not
    // remembered.
    EXPECT_TRUE(_can_update(root));
}

TEST(InstallLocation, IsTheProgramFolderOfAnInstalledBuild) { EXPECT_EQ(_install_root(), foundation::bundle_dir()); }

// ---- base64 ----

TEST(Base64, DecodesLenientlyAsTheStandardLibraryOfScriptsDoes) {
    // Rows checked against python3's non-validating base64.b64decode.
    struct Row {
        const char* text;
        std::optional<std::string> bytes;  // none: a value error
    };
    // Characters outside the alphabet are skipped if they are ASCII, but a non-ASCII one is an
    // error. Decoding stops at padding that completes a group, so what follows "QQ==" is ignored,
    // while a lone "=" before more data is passed over: in "QQ=Q==" the three Q give 18 bits, of
    // which 16 make the bytes 41 and 04 in hex. A group left incomplete, as in "QUJ", is an error.
    const std::vector<Row> rows{
        {"QUJD", "ABC"},
        {"QU JD\n", "ABC"},
        {"QQ==QUJD", "A"},
        {"=QUJD", "ABC"},
        {"QUJD*", "ABC"},
        {" \t\n", ""},
        {"", ""},
        {"QQ=Q==", std::string("A\x04", 2)},
        {"QUI=", "AB"},
        {"QUJ", std::nullopt},
        {"QQ=", std::nullopt},
        {"Q===", std::nullopt},
        {"\u00e9", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        try {
            const std::vector<std::uint8_t> decoded = decode_base64(row.text);
            // Ends the test on failure, so that the next line does not dereference an absent
            // value.
            ASSERT_TRUE(row.bytes) << "decoded where a value error was due";
            EXPECT_EQ(std::string(decoded.begin(), decoded.end()), *row.bytes);
        } catch (const ValueError&) {
            // Reached only when decoding threw, which is right just for the rows that expect no
            // bytes.
            EXPECT_FALSE(row.bytes) << "a value error where bytes were due";
        }
    }
}

}  // namespace
}  // namespace tarkel::updater
