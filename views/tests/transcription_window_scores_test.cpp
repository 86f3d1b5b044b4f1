// The transcription window's reference box, score texts, metric choice, best row and word diff.
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "foundation/thread_launcher.h"
#include "views/tests/transcription_fixture.h"
#include "views/transcription_window.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QPalette>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::views {
namespace {

using testing::audio_track;
using testing::count_pixels;
using testing::grab_png;
using testing::silent_track;
using testing::TranscriptionWindowProbe;
using transcription::AlignedSpan;
using ReferenceBox = testing::TranscriptionWindowTest;
using Scores = testing::TranscriptionWindowTest;
using ScorePixels = testing::TranscriptionWindowTest;

// Four words and sixteen letters, so one wrong word makes a word error rate of 25 % and one wrong
// letter a character error rate of 6.25 %. The expected score texts below rest on these two
// counts.
constexpr const char* REFERENCE = "the quick brown fox";

// Compares channel by channel, so antialiased glyph edges still count as the target colour while
// the tolerance covers them. With a target red of 178 and a tolerance of 40, reds from 138 to 218
// pass, provided green and blue pass too.
bool near(QColor c, QColor target, int tolerance) {
    return std::abs(c.red() - target.red()) <= tolerance && std::abs(c.green() - target.green()) <= tolerance &&
           std::abs(c.blue() - target.blue()) <= tolerance;
}

// `count` copies of `word` joined by single spaces.
std::string words_of(int count, const std::string& word) {
    // The blank goes before each word but the first, so nothing trails and a count of zero gives
    // an empty string. The length is count * size + count - 1: 900 words of nine letters make 8100
    // + 899 = 8999 characters, a figure the line-breaking test uses.
    std::string text;
    for (int k = 0; k < count; ++k) text += (k ? " " : "") + word;
    return text;
}

// Pins the exact markup, because other tests compare whole rows with the output of this same
// function and would not notice a change in it.
TEST(DiffHtml, WritesEachKindsMarksEscapedAndJoinedByTheSpansOwnSeparators) {
    struct Row {
        const char* name;
        std::vector<AlignedSpan> spans;
        std::string html;
    };
    // These openings carry the same two colours that are passed to _diff_html below: the first
    // goes to words that were heard, the second to words that were expected. A substitution writes
    // the heard word first and the expected one right after it, with no blank between the two
    // elements.
    const std::string heard = "<span style=\"color:#b26a00;\">";
    const std::string expected = "<span style=\"color:#c0392b;\">";
    // A span's fourth field is the separator written before it, and it is left out while nothing
    // has been written yet. In the last row the 61 words split after the 60th: the opening "{+"
    // stands only in the first element, the closing "+}" only in the last, and the blank between
    // them lies outside both.
    for (const Row& row : std::vector<Row>{
             {"equal only", {{"equal", "Hello, world", "Hello, world", ""}}, "Hello, world"},
             {"each kind",
              {{"equal", "the", "the", ""},
               {"substitute", "quick", "quack", " "},
               {"delete", "brown", "", " "},
               {"insert", "", "very", " "},
               {"equal", "fox.", "fox.", " "}},
              "the " + heard + "{+quack+}</span>" + expected + "[-quick-]</span> " + expected + "[-brown-]</span> " +
                  heard + "{+very+}</span> fox."},
             {"outside text escaped",
              {{"equal", "a&b", "a&b", ""}, {"substitute", "<b> \"x\"", "it's", " "}},
              "a&amp;b " + heard + "{+it&#x27;s+}</span>" + expected + "[-&lt;b&gt; &quot;x&quot;-]</span>"},
             {"characters, their own gaps, an empty span dropped with its separator",
              {{"equal", "the", "the", ""},
               {"equal", "", "", " "},
               {"equal", "c", "c", " "},
               {"substitute", "a", "o", ""},
               {"equal", "t", "t", ""}},
              "the c" + heard + "{+o+}</span>" + expected + "[-a-]</span>t"},
             {"a deletion first takes no separator",
              {{"delete", "the", "", " "}, {"equal", "fox", "fox", " "}},
              expected + "[-the-]</span> fox"},
             {"a run longer than half a row's piece coloured in span elements of words",
              {{"insert", "", words_of(61, "word"), ""}},
              heard + "{+" + words_of(60, "word") + "</span> " + heard + "word+}</span>"},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_diff_html(row.spans, "#b26a00", "#c0392b"), row.html);
    }
}

// Covers the whole path of a typed reference: edits restart a single-shot timer, and only its
// firing trims the text, stores it and scores the rows. The transcript is entered first so that
// there is something to score by then.
TEST_F(ReferenceBox, ATypedReferenceIsStoredTrimmedOnceTheDebounceFiresAndScoredSo) {
    tracks = {audio_track("Delay and Sum", "a")};
    TranscriptionWindow& window = make();
    TranscriptionWindowProbe probe(window);
    probe.enter_transcript(0, "hello world");

    // Five edits in a row, the last leaving spaces, a line break and an information separator
    // (U+001F, which QString::trimmed would keep) around the words.
    for (const char* text : {" ", "  h", "  hello", "  hello world", "  hello world \n\x1f"})
        probe.ref_edit().setPlainText(text);
    // The timer's state and interval are read rather than waited for, and fire_debounce then
    // triggers it by hand. Its result tells whether the timer was running, which the last check
    // uses to show that it did not start itself again.
    EXPECT_TRUE(probe.rescore_timer().isActive());
    EXPECT_EQ(probe.rescore_timer().interval(), TranscriptionWindow::RESCORE_DEBOUNCE_MS);
    EXPECT_TRUE(stored_references.empty()) << "nothing before the edits rest";
    EXPECT_EQ(probe.row(0).score_label().text(), "");

    EXPECT_TRUE(probe.fire_debounce());
    // Five edits leave one entry, so the intermediate texts such as "  hello" were not stored. A
    // store per edit, or an untrimmed text, would fail this comparison.
    EXPECT_EQ(stored_references, std::vector<std::string>{"hello world"}) << "one store, the text trimmed";
    EXPECT_EQ(window.reference_text(), "hello world");
    EXPECT_EQ(probe.row(0).score_label().text(), "WER 0.0 %");
    EXPECT_FALSE(probe.fire_debounce()) << "the timer is single-shot";
}

// Closing stops the timer instead of letting it run out, so an edit that has not yet rested is
// dropped and no store call comes from a closed window.
TEST_F(ReferenceBox, ClosingWithinTheDebounceStoresNothing) {
    TranscriptionWindow& window = make();
    TranscriptionWindowProbe probe(window);
    window.show();
    probe.ref_edit().setPlainText("the cat");
    window.close();
    EXPECT_FALSE(probe.rescore_timer().isActive());
    EXPECT_FALSE(probe.fire_debounce());
    EXPECT_TRUE(stored_references.empty());
}

// Walks the box through three answers of the read: text, an empty text, and no transcript at all.
// Text and the empty text both lock the box; only the missing transcript hands it back to the
// user.
TEST_F(ReferenceBox, TheRecordingsOwnTranscriptFillsAndLocksTheBoxAndIsNeverStored) {
    // Captured by reference down into the read itself, so every later read returns what this holds
    // when the read runs. Changing it and calling resync therefore acts as a move to another
    // section.
    std::optional<std::string> carried = "the quick brown fox";
    tracks = {audio_track("Delay and Sum", "a")};
    TranscriptionWindow& window = make({.reference_text = "my own script",
                                        .reference_provider = [&] { return ReferenceRead([&] { return carried; }); }});
    TranscriptionWindowProbe probe(window);
    // A newly built edit supplies the untouched colours to compare with, so the checks hold under
    // whatever palette the application has.
    const QPalette built = QPlainTextEdit().palette();
    // Creating the window only queues the read. Until its result is delivered the box shows the
    // user's own text and can be edited.
    EXPECT_EQ(probe.ref_edit().toPlainText(), "my own script") << "the box waits for the read";
    EXPECT_FALSE(probe.ref_edit().isReadOnly());
    ASSERT_TRUE(probe.read_reference(*launcher));

    EXPECT_EQ(probe.ref_edit().toPlainText(), "the quick brown fox");
    EXPECT_EQ(window.reference_text(), "the quick brown fox");
    EXPECT_TRUE(probe.ref_edit().isReadOnly());
    EXPECT_TRUE(probe.ref_edit().isEnabled()) << "read-only, not disabled";
    EXPECT_EQ(probe.ref_edit().placeholderText(), "");
    // The locked box takes the window's background as its own base. Both colour groups are checked
    // because a palette keeps a separate colour for each, and setting one leaves the other as it
    // was.
    EXPECT_EQ(probe.ref_edit().palette().color(QPalette::Active, QPalette::Base), built.color(QPalette::Window));
    EXPECT_EQ(probe.ref_edit().palette().color(QPalette::Disabled, QPalette::Base), built.color(QPalette::Window));
    EXPECT_FALSE(probe.carried_row().isHidden());
    EXPECT_EQ(probe.carried_note().text(), "Filled in from the recording's transcript");
    // Filling the box starts the same debounce as typing does, since the rows need scoring against
    // the new text. What differs is the firing: it re-scores but stores nothing, so the user's
    // saved reference is not overwritten by the recording's.
    EXPECT_TRUE(probe.fire_debounce()) << "the provider's text was set, which re-scores";
    EXPECT_TRUE(stored_references.empty());

    // The same text again sets nothing; a section without words empties the box, still locked.
    window.resync();
    ASSERT_TRUE(probe.read_reference(*launcher));
    // An unchanged text must not be set again, or each resync would restart the debounce and score
    // all rows anew for nothing.
    EXPECT_FALSE(probe.rescore_timer().isActive());
    // An engaged but empty optional means that the recording has a transcript with no words here.
    // It differs from the reset optional further down, which means that there is no transcript and
    // unlocks the box.
    carried = "";
    window.resync();
    ASSERT_TRUE(probe.read_reference(*launcher));
    EXPECT_EQ(probe.ref_edit().toPlainText(), "");
    EXPECT_TRUE(probe.ref_edit().isReadOnly());
    EXPECT_EQ(probe.carried_note().text(), "The recording's transcript has nothing for this section");
    EXPECT_TRUE(probe.fire_debounce());
    EXPECT_TRUE(stored_references.empty());

    // A recording that carries none: the box is the user's again, with its text and palette.
    carried.reset();
    window.resync();
    ASSERT_TRUE(probe.read_reference(*launcher));
    EXPECT_FALSE(probe.ref_edit().isReadOnly());
    EXPECT_EQ(probe.ref_edit().placeholderText(),
              "Optional — paste the script that was read to score each track, with numbers written as words");
    EXPECT_EQ(probe.ref_edit().palette().color(QPalette::Base), built.color(QPalette::Base));
    EXPECT_TRUE(probe.carried_row().isHidden());
    // An edit now reaches reference_text at once. The debounce delays only the storing and the
    // scoring.
    probe.ref_edit().setPlainText("typed over it");
    EXPECT_EQ(window.reference_text(), "typed over it");
}

// A read belongs to the resync that asked for it. The section number is copied into the text when
// the provider is called, so the first read still answers "section 1" although it runs after the
// change to 2, and the two answers can be told apart.
TEST_F(ReferenceBox, OnlyTheLatestReadReachesTheBoxAndAnEmptyReadNeedsNoWorker) {
    int section = 1;
    TranscriptionWindow& window = make({.reference_provider = [&]() -> ReferenceRead {
        // An empty ReferenceRead says that there is nothing to run, so no worker is started for
        // it.
        if (section == 0) return {};
        return [text = "section " + std::to_string(section)] { return std::optional<std::string>(text); };
    }});
    TranscriptionWindowProbe probe(window);
    section = 2;
    window.resync();  // a section change before the first read came back
    // Running the worker only posts its result; sendPostedEvents delivers it on this thread. Both
    // steps are needed, or the empty box would merely show that the result had not arrived yet.
    ASSERT_TRUE(launcher->run_named("transcript"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(probe.ref_edit().toPlainText(), "") << "the first read, forgotten";
    // Dropping the outdated result must not clear the waiting state, because the second read is
    // still under way.
    EXPECT_TRUE(probe.reading_reference());
    ASSERT_TRUE(probe.read_reference(*launcher));
    EXPECT_EQ(probe.ref_edit().toPlainText(), "section 2");

    // A recording that has nothing to read starts no worker.
    section = 0;
    window.resync();
    // With no read to wait for, the box is editable at once and keeps the text of the section
    // before.
    EXPECT_EQ(launcher->pending(), 0u);
    EXPECT_FALSE(probe.ref_edit().isReadOnly());
    EXPECT_EQ(probe.ref_edit().toPlainText(), "section 2");

    // A read that lands after the window closed is dropped with it.
    section = 3;
    window.show();
    window.resync();
    window.close();
    // The queued worker still runs after the window has closed, so its result has to find nobody
    // to take it. The box keeps "section 2".
    EXPECT_TRUE(launcher->run_named("transcript"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(probe.ref_edit().toPlainText(), "section 2");
}

// A provider can fail in two places: in its own call, made during resync, or later in the read it
// returned, which runs on the worker. Both must end alike, with one line on stderr, an unlocked
// box and its text kept.
TEST_F(ReferenceBox, AFailingProviderIsLoggedOnceAndCountsAsNoTranscript) {
    bool failing = false;
    bool failing_at_once = false;
    TranscriptionWindow& window = make({.reference_provider = [&]() -> ReferenceRead {
        if (failing_at_once) throw Error("no recording");
        return [&]() -> std::optional<std::string> {
            if (failing) throw Error("the sidecar is unreadable");
            return "the quick brown fox";
        };
    }});
    TranscriptionWindowProbe probe(window);
    ASSERT_TRUE(probe.read_reference(*launcher));
    ASSERT_TRUE(probe.ref_edit().isReadOnly());
    for (const bool at_once : {false, true}) {
        SCOPED_TRACE(at_once ? "the provider failed" : "its read failed");
        failing = !at_once;
        failing_at_once = at_once;
        // Made before resync, since the provider that throws at once logs during that very call. A
        // new capture per pass also keeps the first pass's line out of the second comparison.
        tarkel::testing::CapturedStderr err;
        window.resync();
        // When the provider itself throws there is no read, hence no worker to run or result to
        // deliver.
        if (!at_once) {
            ASSERT_TRUE(probe.read_reference(*launcher));
        }
        EXPECT_EQ(err.text(), std::string("[transcribe] reference provider failed: ") +
                                  (at_once ? "no recording" : "the sidecar is unreadable") + "\n");
        EXPECT_FALSE(probe.ref_edit().isReadOnly());
        EXPECT_EQ(probe.ref_edit().toPlainText(), "the quick brown fox") << "the text is kept";
        EXPECT_TRUE(probe.carried_row().isHidden());
        EXPECT_TRUE(probe.status_label().isHidden()) << "nothing is shown in the window";
        // A good read locks the box again before the next pass. Without it the second pass would
        // begin with an unlocked box, and the check that a failure unlocks it would prove nothing.
        failing = failing_at_once = false;
        window.resync();
        ASSERT_TRUE(probe.read_reference(*launcher));
    }
}

// Checks the splitting of long text by two measures: the length of each line, and that undoing the
// breaks gives the input back, so no character is lost, doubled or moved.
TEST(ReferenceBoxText, LinesPastTheLimitBreakAtTheirLastBlankOrWhereTheyAreFull) {
    const std::size_t most = REFERENCE_LINE_CHARS;
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::size_t> lines;  // the characters of each line of the box's text
        bool only_blanks_change;         // else no character changes: breaks come between them
    };
    const std::string word = "abcdefghi";  // with its blank, ten characters
    const std::string e_acute = "\xc3\xa9";
    std::string two_byte_word;
    // Twice as many bytes as characters. If the limit were counted in bytes, the first line would
    // hold only half as many characters as the row expects, and a break could fall inside a
    // character.
    for (std::size_t k = 0; k < most + 10; ++k) two_byte_word += e_acute;
    // In the third row a word and its blank take ten characters, so a line that ends with a whole
    // word is 10n - 1 long. The longest such line within the limit is most - 7 as long as the
    // limit ends in 6; another limit needs other numbers here. The last line is what remains of
    // 8999 after two such lines and the two blanks that became breaks.
    const std::vector<Row> rows = {
        {"short", "hello world", {11}, true},
        {"a full line", std::string(most, 'x'), {most}, true},
        {"words past the limit", words_of(900, word), {most - 7, most - 7, 8999 - 2 * (most - 7) - 2}, true},
        {"one word twice the limit and more", std::string(2 * most + 5, 'x'), {most, most, 5}, false},
        {"a word of two-byte characters", two_byte_word, {most, 10}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string shown = _reference_box_text(row.text);
        std::vector<std::size_t> lines;
        // Lengths are taken in code points, so a character outside the basic plane would count
        // once and not as two UTF-16 units.
        for (const QString& line : QString::fromStdString(shown).split(u'\n'))
            lines.push_back(static_cast<std::size_t>(line.toStdU32String().size()));
        EXPECT_EQ(lines, row.lines);
        std::string back = shown;
        // A break at a blank takes the blank's place, so it is turned back into one. A break
        // inside a word was added between two characters, so it is removed.
        if (row.only_blanks_change) {
            std::replace(back.begin(), back.end(), '\n', ' ');
        } else {
            std::erase(back, '\n');
        }
        EXPECT_EQ(back, row.text);
    }
}

// A transcript at the sidecar's cap is read and laid out while the window's event loop goes on:
// the read waits for a timer of the GUI thread to turn, which a read on that thread would wait for
// in vain, and the box takes the whole text in lines it lays out only as they come into view.
TEST_F(ReferenceBox, ATranscriptAtTheCapArrivesWhileTheEventLoopTurnsAndShowsWhole) {
    const std::string sentence = "the quick brown fox jumps over the lazy dog again and again";
    // Serves only to measure how many rows fit under the cap. A row takes 74 bytes, of which the
    // text below keeps the 59 of the sentence and adds a blank between sentences.
    const std::string row = "0.5\t1.5\thats: " + sentence + "\n";
    std::string text;
    for (std::size_t k = 0; k < foundation::TRANSCRIPT_MAX_BYTES / row.size(); ++k) text += (k ? " " : "") + sentence;
    // Both values cross threads: the timer counts on the GUI thread while the worker reads the
    // count, and the worker writes the flag that this thread reads afterwards.
    std::atomic<int> ticks = 0;
    std::atomic<bool> turned_while_reading = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    std::string section = text;
    TranscriptionWindow& window = make({.reference_provider =
                                            [&] {
                                                // The section is copied when the provider is called,
                                                // on the GUI thread. The assignment near the end of
                                                // the test therefore cannot change a string that a
                                                // worker is reading.
                                                return ReferenceRead([&, section]() -> std::optional<std::string> {
                                                    const int at_start = ticks;
                                                    // Waits until the timer has fired five more times
                                                    // since the read began. Only a running event loop
                                                    // can bring that about, so a read on the GUI thread
                                                    // would wait out its minute and leave the flag
                                                    // false.
                                                    turned_while_reading = tarkel::testing::eventually(
                                                        [&] { return ticks >= at_start + 5; }, std::chrono::minutes(1));
                                                    return section;
                                                });
                                            },
                                        .launcher = std::make_shared<foundation::ThreadLauncher>()});
    TranscriptionWindowProbe probe(window);
    window.show();
    // The limit is longer than the minute the read may spend waiting, so a blocked loop is
    // reported by the next check with its own message and not as a timeout here.
    ASSERT_TRUE(testing::pump_until([&] { return !probe.reading_reference(); }, std::chrono::minutes(2)));
    EXPECT_TRUE(turned_while_reading) << "the read held the GUI thread";

    EXPECT_TRUE(probe.ref_edit().isReadOnly());
    EXPECT_EQ(probe.carried_note().text(), "Filled in from the recording's transcript");
    const QTextDocument& box = *probe.ref_edit().document();
    // No line may exceed the limit, so a text of this size needs at least about this many. A box
    // that held the whole text in one block would fail here.
    EXPECT_GE(static_cast<std::size_t>(box.blockCount()), text.size() / REFERENCE_LINE_CHARS);
    for (QTextBlock line = box.begin(); line.isValid(); line = line.next())
        ASSERT_LE(static_cast<std::size_t>(line.text().size()), REFERENCE_LINE_CHARS) << line.blockNumber();
    // The sentences hold only short words, so each break replaced a blank and turning breaks into
    // blanks must give back the exact text.
    std::string scored = window.reference_text();
    std::replace(scored.begin(), scored.end(), '\n', ' ');
    EXPECT_EQ(scored, text) << "every word, each once";
    // Turns the event loop so that the box is laid out and painted before its picture is taken.
    testing::pump_for(std::chrono::milliseconds(30));
    const auto inked = [](QColor c) { return c.lightness() < 100; };
    EXPECT_GT(count_pixels(grab_png(probe.ref_edit(), "transcription_reference_at_cap"), inked), 200)
        << "the box shows its first lines";

    // A section of one line, made on the worker all the same, is laid out by the box alone.
    section = "the quick brown fox";
    window.resync();
    ASSERT_TRUE(testing::pump_until([&] { return !probe.reading_reference(); }, std::chrono::minutes(2)));
    EXPECT_EQ(window.reference_text(), "the quick brown fox");
    testing::pump_for(std::chrono::milliseconds(30));
    EXPECT_GT(count_pixels(grab_png(probe.ref_edit(), "transcription_reference_one_line"), inked), 50);
}

TEST_F(Scores, TheScoreTextHasOneDecimalRoundedHalfToEvenInThePickedMetricsTemplate) {
    TranscriptionWindow& window = make();
    TranscriptionWindowProbe probe(window);
    struct Row {
        const char* metric;
        double value;
        const char* text;
    };
    // 7.25 is exact in binary, so it is a true tie and goes to the even digit, 7.2. The double
    // nearest to 0.05 lies slightly above it, so it is no tie and rounds up to 0.1. Values above
    // 100 are legal, since extra words can outnumber the reference, and they are not clamped.
    for (const Row& row :
         {Row{"wer", 12.345, "WER 12.3 %"}, Row{"wer", 0.0, "WER 0.0 %"}, Row{"wer", 300.0, "WER 300.0 %"},
          Row{"cer", 7.25, "CER 7.2 %"}, Row{"mer", 200.0 / 3.0, "MER 66.7 %"}, Row{"wil", 0.05, "WIL 0.1 %"},
          Row{"wer", 1e6, "WER 1000000.0 %"}}) {
        SCOPED_TRACE(row.text);
        // The entry is found by its data key, so the test does not depend on the order of the
        // list.
        probe.metric_combo().setCurrentIndex(probe.metric_combo().findData(row.metric));
        EXPECT_EQ(probe.value_text(row.value), row.text);
    }
}

TEST_F(Scores, AMetricPickRescoresEveryRowAndCerCountsAndMarksCharacters) {
    tracks = {audio_track("Delay and Sum", "a"), audio_track("MVDR", "b")};
    TranscriptionWindow& window = make({.reference_text = REFERENCE});
    TranscriptionWindowProbe probe(window);
    probe.enter_transcript(0, "the quack brown");
    probe.enter_transcript(1, "the quick brown fox");
    // One word substituted and one missing out of four: 2 / 4 = 50 %.
    EXPECT_EQ(probe.row(0).score_label().text(), "WER 50.0 %");
    EXPECT_EQ(probe.row(0).score_label().toolTip(), "1 substituted · 1 missing · 0 extra");
    EXPECT_NE(probe.row(0).text_label().text().indexOf("{+quack+}"), -1);

    // Picking the current entry again must return early, or it would store the setting and score
    // all rows once more.
    probe.pick_metric(0);
    EXPECT_TRUE(stored_metrics.empty()) << "the metric already picked does nothing";

    probe.metric_combo().setCurrentIndex(probe.metric_combo().findData("cer"));
    EXPECT_EQ(stored_metrics, std::vector<std::string>{"cer"});
    EXPECT_EQ(probe.metric_combo().toolTip(), probe.metric_combo().itemData(1, Qt::ToolTipRole).toString());
    EXPECT_EQ(probe.row(0).score_label().text(), "CER 25.0 %");  // 1 + 3 of 16 characters
    EXPECT_EQ(probe.row(0).score_label().toolTip(), "1 substituted · 3 missing · 0 extra");
    // In character mode the mark covers only the differing letter of "quack", the heard one first
    // and the expected one after it. The colour is the one for a light palette.
    EXPECT_NE(probe.row(0).text_label().text().indexOf("{+a+}</span><span style=\"color:#c0392b;\">[-i-]"), -1)
        << probe.row(0).text_label().text().toStdString();
    // Row 1 has a rival and the lower rate, so it is the bold one.
    EXPECT_EQ(probe.row(1).score_label().text(), "<b>CER 0.0 %</b>");
    // Texts this short are scored on the calling thread, so the metric change started no worker.
    EXPECT_TRUE(launcher->started().empty());
}

// An hour of speech as text: about 9,000 words, one in fifteen changed in the "heard" copy.
std::pair<std::string, std::string> hour_of_speech() {
    const char* words[] = {"the",  "model", "heard", "a",      "voice", "near",   "window", "array", "speech", "quiet",
                           "room", "kit",   "beam",  "signal", "noise", "talker", "front",  "left",  "right",  "clear"};
    std::string reference, heard;
    // A fixed seed gives the same two texts in every run, so scores and cut positions can be
    // compared between calls.
    std::uint64_t state = 60;
    for (int k = 0; k < 9000; ++k) {
        // A linear congruential step whose unsigned product wraps modulo 2^64. The draws below
        // shift the state right first, because the low bits of such a generator repeat after short
        // periods.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::string word = words[(state >> 33) % 20];
        reference += (k ? " " : "") + word;
        // The replacement is drawn from the same list and can hit the original word again, so
        // slightly fewer than one word in fifteen really differs.
        heard += (k ? " " : "") + ((state >> 20) % 15 == 0 ? std::string(words[(state >> 40) % 20]) : word);
    }
    return {reference, heard};
}

// Follows the hand-over between window and scorer: one worker at a time, results checked against
// the row's present transcript, and a second run only for a row that changed meanwhile.
TEST_F(Scores, LongTextsAreScoredByAWorkerWhileTheRowShowsItsLastScoreGreyed) {
    tracks = {audio_track("Delay and Sum", "a"), audio_track("MVDR", "b")};
    TranscriptionWindow& window = make({.reference_text = REFERENCE});
    TranscriptionWindowProbe probe(window);
    probe.enter_transcript(0, "the quack brown");
    probe.enter_transcript(1, "the quick brown fox");
    EXPECT_EQ(probe.row(0).score_label().text(), "WER 50.0 %");
    EXPECT_TRUE(launcher->started().empty()) << "short texts are scored at once";

    const auto [reference, heard] = hour_of_speech();
    probe.ref_edit().setPlainText(QString::fromStdString(reference));
    ASSERT_TRUE(probe.fire_debounce());
    // started() keeps the names of all workers so far, while pending() counts those not yet run.
    // Here it shows one worker for two rows.
    EXPECT_EQ(launcher->started(), std::vector<std::string>{"transcription-score"}) << "one scorer for both rows";
    for (int idx : {0, 1}) {
        SCOPED_TRACE(idx);
        EXPECT_TRUE(probe.row(idx).score_waiting()) << "the old score stays, greyed";
        EXPECT_FALSE(probe.row(idx).score_label().text().isEmpty());
    }
    EXPECT_EQ(probe.row(0).score_label().text(), "WER 50.0 %") << "nothing scored on the GUI thread";
    // Replaces the transcript after the scorer was given the old one, so its result for row 0 will
    // be out of date when it arrives.
    probe.enter_transcript(0, heard);
    EXPECT_EQ(launcher->pending(), 1u) << "the running scorer is not joined by a second";

    ASSERT_TRUE(launcher->run_next());
    probe.drain();
    // The first scorer had the old transcript of row 0: its row is asked for again, row 1's is in.
    EXPECT_FALSE(probe.row(1).score_waiting());
    // The expected figures come from a direct call with the same texts, so the test needs no fixed
    // rate for generated speech.
    const transcription::TranscriptionScore one = transcription::score(reference, "the quick brown fox");
    EXPECT_EQ(probe.row(1).score_label().text(), probe.value_text(one.wer));
    EXPECT_TRUE(probe.row(0).score_waiting());
    ASSERT_TRUE(launcher->run_next());
    probe.drain();
    EXPECT_FALSE(probe.row(0).score_waiting());
    const transcription::TranscriptionScore zero = transcription::score(reference, heard);
    // Row 0 differs from the reference in about one word in fifteen, while row 1 holds only four
    // of its 9,000 words, so row 0 is the best by far.
    EXPECT_EQ(probe.row(0).score_label().text(), "<b>" + probe.value_text(zero.wer) + "</b>");
    EXPECT_EQ(
        probe.row(0).score_label().toolTip(),
        QString::fromStdString(std::to_string(zero.substitutions) + " substituted · " + std::to_string(zero.deletions) +
                               " missing · " + std::to_string(zero.insertions) + " extra"));
    const auto [extra, missing] = _diff_colours(window);
    EXPECT_EQ(testing::whole_transcript(probe.row(0)).toStdString(),
              _diff_html(transcription::align_words(reference, heard), extra.toStdString(), missing.toStdString()))
        << "the worker's marks are the window's own";

    // A metric pick needs nothing more: the worker made both alignments.
    probe.metric_combo().setCurrentIndex(probe.metric_combo().findData("cer"));
    // Still the two runs from above. The character figures were in the worker's result already and
    // only had to be shown.
    EXPECT_EQ(launcher->started().size(), 2u);
    EXPECT_EQ(probe.row(1).score_label().text(), probe.value_text(one.cer));
}

// The scorer marks a long transcript up and cuts it in the colours the window had when it asked;
// the row shows those pieces as they were cut, or, when the theme changed while the scorer ran,
// marks in the new theme's colours.
TEST_F(Scores, TheScorersMarkupIsShownAsCutUnlessTheThemeChangedWhileItRan) {
    // Made once, outside the loop, so both passes compare against the same spans and differ only
    // in the theme.
    const auto [reference, heard] = hour_of_speech();
    const std::vector<transcription::AlignedSpan> spans = transcription::align_words(reference, heard);
    QPalette dark = QApplication::palette();
    dark.setColor(QPalette::Window, QColor("#202020"));
    struct Row {
        const char* name;
        bool theme_changed;
    };
    for (const Row& row : {Row{"the same theme", false}, Row{"a dark theme meanwhile", true}}) {
        SCOPED_TRACE(row.name);
        tracks = {audio_track("Delay and Sum", "a")};
        TranscriptionWindow& window = make();
        TranscriptionWindowProbe probe(window);
        probe.enter_transcript(0, heard);
        probe.ref_edit().setPlainText(QString::fromStdString(reference));
        ASSERT_TRUE(probe.fire_debounce());
        ASSERT_TRUE(probe.row(0).score_waiting());
        // Taken before the palette changes, as these are the colours the queued scorer works with.
        // The comparison below then proves that the dark palette really gives other colours;
        // without that, the second pass would repeat the first.
        const auto asked = _diff_colours(window);
        if (row.theme_changed) window.setPalette(dark);
        const auto [extra, missing] = _diff_colours(window);
        EXPECT_EQ(asked != std::pair(extra, missing), row.theme_changed);

        // One run settles both passes. New colours need new markup but no second alignment, so the
        // row stops waiting after the first result.
        ASSERT_TRUE(launcher->run_next());
        probe.drain();
        ASSERT_FALSE(probe.row(0).score_waiting());
        const QString html = QString::fromStdString(_diff_html(spans, extra.toStdString(), missing.toStdString()));
        // Compares the joined markup first and then the single labels, so a wrong colour and a
        // wrong cut position show up as separate failures.
        EXPECT_EQ(testing::whole_transcript(probe.row(0)), html);
        QStringList shown;
        for (const QLabel* label : probe.row(0).transcript_labels()) shown << label->text();
        EXPECT_EQ(shown, _transcript_pieces(html, true, TranscriptRow::_PIECE_CHARS));
        EXPECT_FALSE(probe.legend().isHidden());
        // Each pass makes its own window, so the old one goes before the next is built and the
        // second pass starts with the original palette.
        destroy(window);
    }
}

// What a pair costs decides where it is scored, not its length: a short transcript in other words
// fills the whole table, a long one with a few words changed only its furthest reaches.
TEST_F(Scores, ACostlyPairGoesToTheWorkerWhateverItsLengthAndACheapLongOneIsScoredAtOnce) {
    tracks = {audio_track("Delay and Sum", "a")};
    TranscriptionWindow& window = make();
    TranscriptionWindowProbe probe(window);
    const char* words[] = {"the", "model", "heard", "a", "voice", "near", "window", "array", "speech", "quiet"};
    const char* other[] = {"der", "stimme", "fenster", "raum", "leise", "vorne", "links", "rechts", "klar", "feld"};
    // The same seed and vocabulary give the same words, so two calls can differ solely in the
    // changed ones. With changed_every at 400, the words 200, 600, 1000 and 1400 of 1800 get an
    // added "s": four differences. Zero switches the changes off.
    const auto text = [](const char* const* vocabulary, int count, std::uint64_t seed, int changed_every) {
        std::string out;
        for (int k = 0; k < count; ++k) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            const bool changed = changed_every > 0 && k % changed_every == changed_every / 2;
            out += (k ? " " : "") + std::string(vocabulary[(seed >> 33) % 10]) + (changed ? "s" : "");
        }
        return out;
    };
    struct Row {
        const char* name;
        std::string reference, transcript;
        bool on_worker;
    };
    // The first pair has 1800 words a side and four differences. The second has 1000 words a side
    // from two vocabularies without a common word, so nothing matches and the alignment finds no
    // cheap path.
    const std::vector<Row> rows = {
        {"a long transcript, a few words changed", text(words, 1800, 7, 0), text(words, 1800, 7, 400), false},
        {"a shorter transcript in other words", text(words, 1000, 9, 0), text(other, 1000, 9, 0), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The launcher's history grows through both passes, so the count is taken first and only
        // the growth is judged.
        const std::size_t started = launcher->started().size();
        probe.ref_edit().setPlainText(QString::fromStdString(row.reference));
        ASSERT_TRUE(probe.fire_debounce());
        probe.enter_transcript(0, row.transcript);
        EXPECT_EQ(launcher->started().size() > started, row.on_worker);
        EXPECT_EQ(probe.row(0).score_waiting(), row.on_worker);
        // The scorer asked for at the reference's change had the row's old transcript.
        while (probe.row(0).score_waiting()) {
            ASSERT_TRUE(launcher->run_next());
            probe.drain();
        }
        const transcription::TranscriptionScore want = transcription::score(row.reference, row.transcript);
        EXPECT_EQ(probe.row(0).score_label().text(), probe.value_text(want.wer));
    }
    // Guards the point of the test: the pair that went to the worker must be the shorter one, or
    // length alone could explain the choice.
    EXPECT_LT(rows[1].reference.size() + rows[1].transcript.size(),
              rows[0].reference.size() + rows[0].transcript.size());
    // The other words are one substituted run, which still reaches the row a piece at a time.
    EXPECT_TRUE(probe.row(0).transcript_pending());
    // While pieces are still pending, the first label holds a bounded part of the transcript and
    // not the whole run. The factor of two leaves room for the markup around the words.
    EXPECT_LE(probe.row(0).text_label().text().size(), 2 * TranscriptRow::_PIECE_CHARS);
}

// Each of the three changed transcripts has one wrong word in four, so the rates tie at 25 % and
// only the order of entry can decide which row is bold.
TEST_F(Scores, TheBestRowNeedsARivalAndTiesGoToTheTranscriptEnteredFirst) {
    tracks = {audio_track("Delay and Sum", "a"), audio_track("MVDR", "b"), silent_track("Raw")};
    TranscriptionWindow& window = make({.reference_text = REFERENCE});
    TranscriptionWindowProbe probe(window);
    probe.enter_transcript(1, "the quick brown box");
    EXPECT_EQ(probe.row(1).score_label().text(), "WER 25.0 %") << "one scored row is not bold";

    probe.enter_transcript(0, "the quick brown sox");
    EXPECT_EQ(probe.row(1).score_label().text(), "<b>WER 25.0 %</b>") << "entered first";
    EXPECT_EQ(probe.row(0).score_label().text(), "WER 25.0 %");
    probe.enter_transcript(1, "the quick brown box");
    EXPECT_EQ(probe.row(1).score_label().text(), "<b>WER 25.0 %</b>") << "a replaced entry keeps its place";

    // Forgetting gives up the row's place in the order, unlike overwriting. When the same text is
    // entered again it comes after row 0, and the bold score moves although no rate changed.
    probe.forget_transcript(1);
    probe.enter_transcript(1, "the quick brown box");
    EXPECT_EQ(probe.row(0).score_label().text(), "<b>WER 25.0 %</b>") << "a re-entered one goes last";
    EXPECT_EQ(probe.row(1).score_label().text(), "WER 25.0 %");
    EXPECT_EQ(probe.row(2).score_label().text(), "") << "a row without audio gets no score";
    EXPECT_EQ(probe.row(2).score_label().toolTip(), "");
}

// Tells two cases apart: a reference of punctuation only, which has text but no words to divide
// by, and a reference of blanks only, which counts as none.
TEST_F(Scores, AReferenceWithoutWordsOrNoneLeavesNothingToMark) {
    tracks = {audio_track("Delay and Sum", "a"), audio_track("MVDR", "b")};
    TranscriptionWindow& window = make({.reference_text = " ... , -- ! "});
    TranscriptionWindowProbe probe(window);
    probe.enter_transcript(0, "the quack");
    probe.enter_transcript(1, "the <b> & fox");
    for (const int idx : {0, 1}) {
        SCOPED_TRACE(idx);
        EXPECT_EQ(probe.row(idx).score_label().text(), "no score (the reference text is empty after normalization)");
        EXPECT_EQ(probe.row(idx).score_label().toolTip(), "");
        // Plain format matters for row 1: its transcript contains "<b>", which a rich-text label
        // would take for a tag and not show.
        EXPECT_EQ(probe.row(idx).text_label().textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(probe.row(1).text_label().text(), "the <b> & fox");
    EXPECT_FALSE(probe.show_diff().isEnabled());
    EXPECT_TRUE(probe.legend().isHidden());

    // Trimming leaves nothing, so the rows go back to an empty score and the explanation about
    // normalization disappears.
    probe.ref_edit().setPlainText(" \n ");
    ASSERT_TRUE(probe.fire_debounce());
    EXPECT_EQ(probe.row(0).score_label().text(), "") << "no reference: no score text at all";
    EXPECT_FALSE(probe.show_diff().isEnabled());
}

TEST_F(Scores, ShowDifferencesOffLeavesPlainProseWhileTheBoxStaysUsable) {
    tracks = {audio_track("Delay and Sum", "a")};
    TranscriptionWindow& window = make({.reference_text = REFERENCE});
    TranscriptionWindowProbe probe(window);
    probe.enter_transcript(0, "the quick brown fox");
    EXPECT_TRUE(probe.show_diff().isEnabled());
    EXPECT_FALSE(probe.legend().isHidden()) << "an equal transcript is markup too";
    // An equal transcript gets no colour elements, so its markup reads the same as its text. Only
    // the label's format shows that the diff view is on.
    EXPECT_EQ(probe.row(0).text_label().text(), "the quick brown fox");
    EXPECT_EQ(probe.row(0).text_label().textFormat(), Qt::RichText);

    // The box stays enabled because it is the way back to the marks. It is disabled only when
    // there is nothing to mark, as with a reference without words. The score does not depend on
    // it.
    probe.show_diff().setChecked(false);
    EXPECT_TRUE(probe.show_diff().isEnabled());
    EXPECT_TRUE(probe.legend().isHidden());
    EXPECT_EQ(probe.row(0).text_label().textFormat(), Qt::PlainText);
    EXPECT_EQ(probe.row(0).score_label().text(), "WER 0.0 %");
}

TEST_F(ScorePixels, TheDiffMarksTheBoldBestRowAndTheLockedBoxShowInTheirColours) {
    // The colours looked for below are those of a light palette; under a dark one the marks have
    // others, so the test stops here instead of failing on pixels.
    ASSERT_GE(QApplication::palette().color(QPalette::Window).lightness(), 128) << "the light palette";
    tracks = {audio_track("Delay and Sum", "a"), audio_track("MVDR", "b"), audio_track("Raw", "c")};
    TranscriptionWindow& window = make(
        {.reference_provider = [] { return ReferenceRead([] { return std::optional<std::string>(REFERENCE); }); }});
    TranscriptionWindowProbe probe(window);
    ASSERT_TRUE(probe.read_reference(*launcher));
    probe.enter_transcript(0, "the quack brown fox");
    probe.enter_transcript(1, "the quack brown fox");
    probe.enter_transcript(2, "the quick brown fox");
    window.show();
    testing::pump_for(std::chrono::milliseconds(30));

    // Grabs the widget and counts the pixels within 40 per channel of the colour, which takes in
    // part of the softened glyph edges as well as the full strokes.
    const auto inked = [&](QWidget& widget, QColor colour, const char* name) {
        return count_pixels(grab_png(widget, name), [&](QColor c) { return near(c, colour, 40); });
    };
    EXPECT_GT(inked(probe.row(0).text_label(), QColor("#b26a00"), "transcription_row_marked"), 5) << "heard";
    EXPECT_GT(inked(probe.row(0).text_label(), QColor("#c0392b"), "transcription_row_marked"), 5) << "expected";

    // All three alike now: the first entered, row 0, is the best; two equal texts, one bold.
    probe.forget_transcript(2);
    probe.enter_transcript(2, "the quack brown fox");
    testing::pump_for(std::chrono::milliseconds(20));
    const auto dark = [](QColor c) { return c.lightness() < 100; };
    ASSERT_EQ(probe.row(0).score_label().text(), "<b>WER 25.0 %</b>");
    ASSERT_EQ(probe.row(1).score_label().text(), "WER 25.0 %");
    const int bold = count_pixels(grab_png(probe.row(0).score_label(), "transcription_score_bold"), dark);
    const int plain = count_pixels(grab_png(probe.row(1).score_label(), "transcription_score_plain"), dark);
    // Both labels show the same characters, so only the weight of the font can add dark pixels.
    // The margin is a tenth: with 100 plain pixels, bold needs more than 110.
    EXPECT_GT(bold, plain + plain / 10) << bold << " against " << plain;

    probe.show_diff().setChecked(false);
    testing::pump_for(std::chrono::milliseconds(20));
    EXPECT_EQ(inked(probe.row(0).text_label(), QColor("#b26a00"), "transcription_row_plain"), 0);
    EXPECT_EQ(inked(probe.row(0).text_label(), QColor("#c0392b"), "transcription_row_plain"), 0);

    // A transcript in other words is one long heard run: every piece of it shows in the heard
    // colour, the first alone would be one unbroken piece.
    std::string heard;
    // Forty times 34 characters, 1360 in all, with no word in common with the reference, so the
    // run is long enough to be cut into several pieces.
    for (int k = 0; k < 40; ++k) heard += "der schnelle braune Fuchs springt ";
    probe.show_diff().setChecked(true);
    probe.forget_transcript(2);
    probe.enter_transcript(2, heard);
    // The row shows its pieces one per turn of the event loop, each laid out once it is shown.
    ASSERT_TRUE(testing::pump_until([&] {
        const std::vector<QLabel*> shown = probe.row(2).transcript_labels();
        // An empty pending list is not enough, since a label may have been added but not yet given
        // its place. Grabbing such a label would find no ink.
        return !probe.row(2).transcript_pending() && std::all_of(shown.begin(), shown.end(), [](const QLabel* piece) {
            return piece->isVisible() && !piece->geometry().isEmpty();
        });
    }));
    const std::vector<QLabel*> pieces = probe.row(2).transcript_labels();
    // With a single piece the loop below would say nothing about colour after a cut, so at least
    // two are required.
    ASSERT_GE(pieces.size(), 2u);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_GT(inked(*pieces[k], QColor("#b26a00"), "transcription_row_heard_piece"), 20);
    }

    // The locked box's background away from its text: the window's colour, not the base's.
    const QImage box = grab_png(probe.ref_edit(), "transcription_reference_locked");
    const QColor window_colour = window.palette().color(QPalette::Window);
    // If the two colours were equal, an unlocked box would pass the next check as well.
    ASSERT_NE(window_colour, window.palette().color(QPalette::Base));
    // The point lies near the lower right corner, away from the single short line of text at the
    // top, so it shows background and no glyph.
    EXPECT_EQ(box.pixelColor(box.width() - 30, box.height() - 12), window_colour);
}

}  // namespace
}  // namespace tarkel::views
