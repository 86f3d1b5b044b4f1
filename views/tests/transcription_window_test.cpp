// The transcription window's construction, its rows and the transcripts it remembers across
// rebuilds, models and languages.
#include "views/transcription_window.h"

#include "foundation/tests/test_support.h"
#include "views/tests/transcription_fixture.h"

#include <QtCore/QMetaObject>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using testing::audio_track;
using testing::count_pixels;
using testing::silent_track;
using testing::TranscriptionWindowProbe;
using TranscriptionWindowConstruction = testing::TranscriptionWindowTest;
using TranscriptionWindowRows = testing::TranscriptionWindowTest;
using KnownTranscripts = testing::TranscriptionWindowTest;

// Stands in for the desktop's browser while it lives, recording each address it is given.
class DesktopRecorder : public QObject {
    Q_OBJECT

public:
    // Qt finds the slot for a scheme by its name through the meta-object, which is why the class
    // carries Q_OBJECT, open is a public slot and the source ends with its moc include. The file
    // scheme is taken too, so that a file address would be recorded here and not reach the
    // desktop.
    DesktopRecorder() {
        for (const char* scheme : {"https", "http", "file"}) QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // The handlers are process-wide, so the schemes taken in the constructor are given back here.
    // The two lists have to stay the same.
    ~DesktopRecorder() override {
        for (const char* scheme : {"https", "http", "file"}) QDesktopServices::unsetUrlHandler(scheme);
    }
    // Kept in the order they were opened, so an unchanged size after a click means that nothing
    // was opened by it.
    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

// The texts of the window's labels, buttons and check boxes, whichever widget shows them.
std::vector<QString> shown_texts(const QWidget& window) {
    std::vector<QString> texts;
    // findChildren walks the whole subtree, so a label inside a nested container is found as well.
    // Visibility is not looked at, so a hidden widget's text counts too.
    for (const auto* label : window.findChildren<QLabel*>()) texts.push_back(label->text());
    // QAbstractButton is the common base of push buttons, tool buttons and check boxes, so one
    // search covers them.
    for (const auto* button : window.findChildren<QAbstractButton*>()) texts.push_back(button->text());
    return texts;
}

// Compares whole texts, not parts: where the label reads "Metric:", asking for "Metric" gives
// false.
bool shows(const QWidget& window, const QString& text) {
    const auto texts = shown_texts(window);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(TranscriptionWindowConstruction, OpensIdleWithItsTitleFlagsSizeTextsAndStyles) {
    // Filled before make, because the window reads the tracks while it is being built: row 0 is
    // there without a resync.
    tracks = {audio_track("Delay and Sum", "a")};
    TranscriptionWindow& window = make({.file_label = "take & co.wav", .reference_text = "the quick fox"});
    const TranscriptionWindowProbe probe(window);

    // The ampersand has to come through as it is. A window title has no mnemonics and no markup,
    // so neither doubling nor escaping would be right.
    EXPECT_EQ(window.windowTitle(), "Transcription — take & co.wav");
    // The flags are checked in two halves: here that the ones asked for are present, then that
    // nothing is left over once they and the system menu are masked away.
    const Qt::WindowFlags asked = Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                  Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    EXPECT_EQ(window.windowFlags() & asked, asked);
    // Qt adds the system menu to a titled window itself; nothing else, no context-help button.
    EXPECT_EQ(window.windowFlags() & ~(asked | Qt::WindowSystemMenuHint), Qt::WindowFlags());
    // Without a parent and without modality the window stands beside the others: it does not block
    // them, and Qt's parent ownership does not delete it with one of them.
    EXPECT_EQ(window.parent(), nullptr);
    EXPECT_FALSE(window.isModal());
    EXPECT_EQ(window.size(), QSize(760, 620));
    EXPECT_EQ(window.layout()->contentsMargins(), QMargins(16, 14, 16, 14));

    for (const char* text :
         {"Reference text", "Show differences", "Metric:", "Model:", "Language:", "Update", "\u24d8"})
        EXPECT_TRUE(shows(window, text)) << text;
    EXPECT_EQ(probe.ref_edit().toPlainText(), "the quick fox");
    EXPECT_EQ(probe.ref_edit().placeholderText(),
              "Optional — paste the script that was read to score each track, with numbers written as words");
    // Three text lines plus 10 pixels, so a line spacing of 17 would give 3 * 17 + 10 = 61. The
    // box's own font is measured, which keeps the check true whatever font the machine has.
    EXPECT_EQ(probe.ref_edit().height(), 3 * QFontMetrics(probe.ref_edit().font()).lineSpacing() + 10);
    EXPECT_FALSE(probe.rescore_timer().isActive()) << "the box's first text starts no debounce";
    // Filling the box from the given reference is no edit, so nothing is stored for it.
    EXPECT_TRUE(stored_references.empty());
    EXPECT_TRUE(probe.carried_row().isHidden());
    EXPECT_EQ(probe.carried_note().styleSheet(), "color: palette(mid); font-size: 9pt;");
    EXPECT_TRUE(probe.show_diff().isChecked());
    EXPECT_FALSE(probe.show_diff().isEnabled()) << "nothing is scored yet";
    EXPECT_TRUE(probe.legend().isHidden());
    EXPECT_EQ(probe.legend().text(),
              "<span style=\"color:#b26a00;\">{+word+}</span> heard but not in the reference &nbsp;·&nbsp; "
              "<span style=\"color:#c0392b;\">[-word-]</span> in the reference but not heard");
    EXPECT_EQ(probe.legend().styleSheet(), "font-size: 9pt;");
    EXPECT_TRUE(probe.status_label().isHidden());
    EXPECT_EQ(probe.status_label().styleSheet(), "color:#c0392b;");
    EXPECT_TRUE(probe.update_btn().isDefault());
    EXPECT_EQ(probe.update_btn().styleSheet(), "QPushButton { padding: 5px 20px; }");
    EXPECT_TRUE(probe.drain_timer().isActive());
    EXPECT_EQ(probe.drain_timer().interval(), TranscriptionWindow::DRAIN_MS);
    // Single shot is what makes it a debounce: it fires once after a start and then waits to be
    // started again.
    EXPECT_TRUE(probe.rescore_timer().isSingleShot());
    EXPECT_EQ(probe.progress_label().full_text(), "");
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe");
    EXPECT_TRUE(launcher->started().empty()) << "nothing is decoded";

    // The rows' area takes the spare height: the box keeps its three lines in a taller window.
    const int box = probe.ref_edit().height();
    // This is 280 pixels more than the 620 the window opened with. The layout hands out new height
    // when events are handled, hence the show and the short pump before the box is measured again.
    window.resize(760, 900);
    window.show();
    testing::pump_for(std::chrono::milliseconds(20));
    EXPECT_EQ(probe.ref_edit().height(), box);
}

// The picker's order has to match _METRIC_KEYS entry by entry, since one index is used for both
// here.
TEST_F(TranscriptionWindowConstruction, TheMetricPickerHoldsTheFourKeysWithTheirDescriptions) {
    TranscriptionWindow& window = make();
    const QComboBox& metrics = TranscriptionWindowProbe(window).metric_combo();
    // Asserted and not merely expected, because the loop below indexes four entries.
    ASSERT_EQ(metrics.count(), 4);
    const QString names[] = {"WER — word error rate", "CER — character error rate", "MER — match error rate",
                             "WIL — word information lost"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(metrics.itemText(i), names[i]);
        EXPECT_EQ(metrics.itemData(i).toString().toStdString(), _METRIC_KEYS[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(metrics.itemData(2, Qt::ToolTipRole).toString(),
              "Errors per aligned word, matches included: like WER, but extra words can't push it past 100 %");
    EXPECT_EQ(metrics.itemData(1, Qt::ToolTipRole).toString(),
              "The same per character, spaces ignored: the one to read for a language written without spaces "
              "(Chinese, Japanese, Thai…), and kinder to a near miss");
    EXPECT_EQ(metrics.itemData(3, Qt::ToolTipRole).toString(),
              "One minus (share of the reference's words matched × share of the transcript's words matched): "
              "missed and extra words weigh alike");
    EXPECT_EQ(metrics.currentIndex(), 0);
    // The picker's own tooltip describes the metric it stands on, here WER at index 0.
    EXPECT_EQ(metrics.toolTip(), "Words substituted, missing or extra, per word of the reference");

    TranscriptionWindow& on_cer = make({.metric = "cer"});
    EXPECT_EQ(TranscriptionWindowProbe(on_cer).metric_combo().currentIndex(), 1);
    EXPECT_TRUE(stored_metrics.empty()) << "building picks nothing";
    // An upper-case stored name ends up as the lower-case key.
    EXPECT_EQ(TranscriptionWindowProbe(make({.metric = "WER"})).metric(), "wer");
}

TEST_F(TranscriptionWindowConstruction, TheLanguagePickerListsTheHundredNamesInCodePointOrderWithCodesAsData) {
    TranscriptionWindow& window = make({.language = "de"});
    const QComboBox& languages = TranscriptionWindowProbe(window).language_combo();
    ASSERT_EQ(languages.count(), 100);
    // Compared as std::string, so the bytes decide: UTF-8 bytes sort in code point order and no
    // locale takes part. Strictly less also rules out a name listed twice.
    for (int i = 1; i < languages.count(); ++i)
        EXPECT_LT(languages.itemText(i - 1).toStdString(), languages.itemText(i).toStdString());
    EXPECT_EQ(languages.itemText(0), "Afrikaans");
    // The list uses jw for Javanese, where ISO 639-1 has jv. A missing name would fail here as
    // well: findText gives -1, and the data at -1 is an empty string.
    EXPECT_EQ(languages.itemData(languages.findText("Javanese")).toString(), "jw");
    EXPECT_EQ(languages.itemData(languages.findText("Haitian Creole")).toString(), "ht");
    EXPECT_EQ(languages.currentText(), "German");
    EXPECT_TRUE(languages.isEnabled());
    EXPECT_EQ(languages.toolTip(), "The language spoken in the recording");
    EXPECT_EQ(languages.maxVisibleItems(), 20);
    EXPECT_TRUE(stored_languages.empty());
}

// The two choices are checked independently of each other. In the last row the model base is kept,
// while fr-CA is no code of the list and becomes en; it is not shortened to fr.
TEST_F(TranscriptionWindowConstruction, StoredChoicesOutsideTheirSetsFallBackSilently) {
    struct Row {
        const char* name;
        std::string model, language;
        std::string expected_model, expected_language;
    };
    // The table spells the fallback model as small, so the constant is asserted first. If the
    // default changes, this line says so before the rows fail one by one.
    ASSERT_EQ(transcription::DEFAULT_MODEL(), "small");
    for (const Row& row :
         {Row{"stored choices kept", "base", "fr", "base", "fr"}, Row{"nothing stored", "", "", "small", "en"},
          Row{"unknown model and a language name", "large-v9", "French", "small", "en"},
          Row{"a code with a country", "base", "fr-CA", "base", "en"}}) {
        SCOPED_TRACE(row.name);
        const TranscriptionWindowProbe probe(make({.model_name = row.model, .language = row.language}));
        EXPECT_EQ(probe.model(), row.expected_model);
        EXPECT_EQ(probe.language(), row.expected_language);
        // The model the window works with and the entry its picker shows have to agree, after a
        // fallback too.
        EXPECT_EQ(probe.model_combo().currentData().toString().toStdString(), probe.model());
    }
    // Falling back is no pick. Nothing is written, so opening a window does not replace the stored
    // choice with the default.
    EXPECT_TRUE(stored_models.empty());
    EXPECT_TRUE(stored_languages.empty());
}

// Two languages are in play: the one picked, which language() goes on returning as de, and the one
// in effect, which an English-only model turns into English in the picker. Keeping them apart is
// what lets German come back on the switch to base.
TEST_F(TranscriptionWindowConstruction, AnEnglishOnlyModelShowsEnglishDisabledAndNamesItselfInTheTooltip) {
    TranscriptionWindow& window = make({.model_name = "tiny.en", .language = "de"});
    const TranscriptionWindowProbe probe(window);
    EXPECT_EQ(probe.language_combo().currentText(), "English");
    EXPECT_FALSE(probe.language_combo().isEnabled());
    EXPECT_EQ(probe.language_combo().toolTip(),
              "tiny.en only transcribes English; pick a model without .en or distil- for other languages");
    EXPECT_EQ(probe.language(), "de") << "the user's pick is kept";

    // setCurrentIndex emits currentIndexChanged as a user's pick does, so the window's handler
    // runs: the language picker is updated and the model is stored.
    probe.model_combo().setCurrentIndex(probe.model_combo().findData("base"));
    EXPECT_EQ(probe.language_combo().currentText(), "German");
    EXPECT_TRUE(probe.language_combo().isEnabled());
    EXPECT_EQ(stored_models, std::vector<std::string>{"base"});
    EXPECT_TRUE(stored_languages.empty()) << "showing German again is no pick";
}

TEST_F(TranscriptionWindowConstruction, TheQuitTraceIsConnectedOncePerProcess) {
    // Two windows are built, so a connection made per window would print the line twice.
    make();
    make();
    // Capturing starts after both windows exist, so nothing printed while building them enters the
    // exact comparison.
    tarkel::testing::CapturedStderr err;
    // aboutToQuit is a private signal that outside code cannot emit directly, but the meta-object
    // can invoke it by name. Just the signal is sent, and the application goes on running.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(err.text(), "[transcribe] APPLICATION aboutToQuit\n");
}

TEST_F(TranscriptionWindowConstruction, TheInformationButtonOpensTheLanguagesPageOnlyWhenItIsAWebAddress) {
    TranscriptionWindow& window = make();
    QToolButton* info = nullptr;
    for (auto* button : window.findChildren<QToolButton*>())
        if (button->text() == "\u24d8") info = button;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->toolTip(), "Whisper's models and languages (opens in your browser)");
    EXPECT_TRUE(info->autoRaise());
    EXPECT_EQ(info->cursor().shape(), Qt::PointingHandCursor);

    // Has to be alive before the first click, so that the address lands in urls and no browser
    // starts.
    DesktopRecorder desktop;
    info->click();
    ASSERT_EQ(desktop.urls.size(), 1u);
    EXPECT_EQ(desktop.urls[0].toString(), "https://github.com/openai/whisper#available-models-and-languages");
    const auto settings = transcription::models_dir().parent_path() / "settings.ini";
    // The address is looked up at the click, not when the window is built: this setting, written
    // between the two clicks, changes what the second one does.
    foundation::write_file_atomically(settings, "[General]\nwhisper_languages_url=file:///etc/passwd\n");
    info->click();
    // The recorder takes file addresses as well, so a count still at 1 means that the window did
    // not open the address, not that it went elsewhere.
    EXPECT_EQ(desktop.urls.size(), 1u) << "a file address is not opened";
}

TEST_F(TranscriptionWindowRows, ThreeTracksGiveRowSeparatorRowSeparatorRowAndTheStretch) {
    // Three kinds of track: one with audio, one silent with a reason of its own, and one silent
    // without, whose row falls back to "nothing to transcribe".
    tracks = {audio_track("Delay and Sum", "a", "Gain 3 dB"),
              silent_track("(no algorithm selected)", "no algorithm selected"), silent_track("Raw")};
    TranscriptionWindow& window = make();
    const TranscriptionWindowProbe probe(window);
    QVBoxLayout& layout = probe.rows_layout();
    // Rows take the even places and separators the odd ones, so n tracks fill 2n - 1 places and
    // the stretch makes it 2n: 6 for three tracks, 2 for one.
    ASSERT_EQ(layout.count(), 6);
    for (const int i : {0, 2, 4}) EXPECT_NE(qobject_cast<TranscriptRow*>(layout.itemAt(i)->widget()), nullptr) << i;
    for (const int i : {1, 3}) EXPECT_NE(qobject_cast<RowSeparator*>(layout.itemAt(i)->widget()), nullptr) << i;
    EXPECT_NE(layout.itemAt(5)->spacerItem(), nullptr);
    // The name is bold rich text, where ordinary spaces in a row collapse into one. The gap before
    // the detail is therefore made of non-breaking ones.
    EXPECT_EQ(probe.row(0).name_label().text(), "<b>Delay and Sum</b>&nbsp;&nbsp;&nbsp;Gain 3 dB");
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe");
    EXPECT_EQ(probe.row(1).text_label().text(), "no algorithm selected");
    EXPECT_EQ(probe.row(2).text_label().text(), "nothing to transcribe");
    EXPECT_TRUE(probe.row(2).muted());
    // pending gives track indices, and a track counts when it has audio but no transcript yet.
    // Tracks 1 and 2 have nothing to decode, so they are left out.
    EXPECT_EQ(probe.pending(tracks), std::vector<int>{0});

    // A rebuild leaves nothing of the old rows in the layout; one track has no separator.
    tracks = {audio_track("Delay and Sum", "a")};
    // resync reads the list again and refills the same layout, so the reference taken above stays
    // in use. The count right afterwards shows that the old rows leave the layout at once, not at
    // some later event.
    window.resync();
    ASSERT_EQ(layout.count(), 2);
    EXPECT_NE(qobject_cast<TranscriptRow*>(layout.itemAt(0)->widget()), nullptr);
}

TEST_F(TranscriptionWindowRows, AnEmptyListOpensWithNoRowsAndNoFailure) {
    TranscriptionWindow& window = make();
    const TranscriptionWindowProbe probe(window);
    // The one item left is the stretch that follows the rows.
    EXPECT_EQ(probe.rows_layout().count(), 1);
    EXPECT_EQ(probe.row_count(), 0u);
    EXPECT_TRUE(probe.status_label().isHidden());
}

TEST_F(TranscriptionWindowRows, AFailingProviderShowsItsReasonKeepsEarlierTranscriptsAndDropsTheRows) {
    tracks = {audio_track("Delay and Sum", "a")};
    TranscriptionWindow& window = make();
    TranscriptionWindowProbe probe(window);
    // Puts a text straight into the window's memory under model, language and audio identity, so
    // no decoding is needed. The resync then lets the row pick it up.
    probe.seed_known("small", "en", *tracks[0].identity, "the quick fox");
    window.resync();
    ASSERT_EQ(probe.row(0).text_label().text(), "the quick fox");

    // While this is set, asking for the tracks fails with this reason. The rows go, but the
    // remembered texts belong to the audio and not to a row, so they stay.
    provider_error = "pane 3 has no render";
    tarkel::testing::CapturedStderr err;
    window.resync();
    EXPECT_EQ(probe.row_count(), 0u);
    EXPECT_FALSE(probe.status_label().isHidden());
    EXPECT_EQ(probe.status_label().text(), "Could not read the tracks: pane 3 has no render");
    EXPECT_EQ(err.text(), "[transcribe] Could not read the tracks: pane 3 has no render\n");

    provider_error.reset();
    window.resync();
    EXPECT_EQ(probe.row(0).text_label().text(), "the quick fox") << "the memory outlived the failure";
    EXPECT_FALSE(probe.status_label().isHidden()) << "a re-sync does not clear the failure line";
}

TEST_F(KnownTranscripts, FollowTheirAudioAcrossRebuildsWhateverTheRowPosition) {
    tracks = {audio_track("Delay and Sum", "a"), audio_track("MVDR", "b"), audio_track("Raw", std::nullopt)};
    TranscriptionWindow& window = make();
    TranscriptionWindowProbe probe(window);
    probe.seed_known("small", "en", *tracks[0].identity, "text of a");
    probe.seed_known("small", "en", *tracks[1].identity, "text of b");
    // The same audio in another language is a second entry, not a replacement: the row still shows
    // "text of a" below.
    probe.seed_known("small", "fr", *tracks[0].identity, "texte de a");

    // The identities move with their tracks, so b is now at 0 and a at 1. A memory kept by row
    // index would show the two texts the wrong way round.
    std::swap(tracks[0], tracks[1]);
    window.resync();
    EXPECT_EQ(probe.row(0).text_label().text(), "text of b");
    EXPECT_EQ(probe.row(1).text_label().text(), "text of a");
    EXPECT_EQ(probe.row(2).text_label().text(), "press Update to transcribe") << "no identity is never matched";
    EXPECT_EQ(probe.pending(tracks), std::vector<int>{2});

    // New audio on the first track: pending, while its old text stays remembered.
    tracks[0] = audio_track("MVDR", "b2");
    window.resync();
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe");
    EXPECT_EQ(probe.pending(tracks), (std::vector<int>{0, 2}));
    // A newly built track with an equal identity is enough to find the text again; it need not be
    // the same object.
    tracks[0] = audio_track("MVDR", "b");
    window.resync();
    EXPECT_EQ(probe.row(0).text_label().text(), "text of b");
}

TEST_F(KnownTranscripts, AModelOrLanguageSwitchShowsThatPairsTextsAndSwitchingBackBringsThemAgain) {
    tracks = {audio_track("Delay and Sum", "a"), audio_track("MVDR", "b")};
    TranscriptionWindow& window = make({.language = "fr"});
    TranscriptionWindowProbe probe(window);
    probe.seed_known("small", "fr", *tracks[0].identity, "texte de a");
    probe.seed_known("small", "fr", *tracks[1].identity, "texte de b");
    // Filed under en although the window is on fr, because an English-only model is looked up as
    // English. Track b gets no such text, so its row goes back to the prompt there.
    probe.seed_known("tiny.en", "en", *tracks[0].identity, "english a");
    window.resync();
    ASSERT_EQ(probe.row(1).text_label().text(), "texte de b");

    // findData looks an entry up by its key, so the test does not depend on the picker's order.
    // Nothing is seeded for base, so both rows lose their text.
    probe.model_combo().setCurrentIndex(probe.model_combo().findData("base"));
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe");
    EXPECT_EQ(probe.row(1).text_label().text(), "press Update to transcribe");
    probe.model_combo().setCurrentIndex(probe.model_combo().findData("tiny.en"));
    EXPECT_EQ(probe.row(0).text_label().text(), "english a") << "looked up under the effective language";
    EXPECT_EQ(probe.row(1).text_label().text(), "press Update to transcribe");
    // Back on small the language in effect is fr again and not the en that tiny.en used, so the
    // French texts are found.
    probe.model_combo().setCurrentIndex(probe.model_combo().findData("small"));
    EXPECT_EQ(probe.row(0).text_label().text(), "texte de a");
    EXPECT_EQ(probe.row(1).text_label().text(), "texte de b");
    EXPECT_EQ(stored_models, (std::vector<std::string>{"base", "tiny.en", "small"}));

    probe.language_combo().setCurrentIndex(probe.language_combo().findData("de"));
    EXPECT_EQ(probe.row(0).text_label().text(), "press Update to transcribe");
    probe.language_combo().setCurrentIndex(probe.language_combo().findData("fr"));
    EXPECT_EQ(probe.row(0).text_label().text(), "texte de a");
    // These are just the two picks made in the language picker. The change to English under
    // tiny.en, and back from it, left nothing here.
    EXPECT_EQ(stored_languages, (std::vector<std::string>{"de", "fr"}));
    EXPECT_TRUE(launcher->started().empty()) << "no switch decodes";
}

TEST_F(TranscriptionWindowConstruction, TheModelPickersEntriesNotOnThisMachineCarryTheDownloadGlyph) {
    TranscriptionWindow& window = make();
    const QComboBox& models = TranscriptionWindowProbe(window).model_combo();
    ASSERT_EQ(models.count(), 3);
    // Counts the icon's pixels that are not fully transparent, so the check rests on neither the
    // glyph's colour nor its exact shape.
    const auto ink = [&](int i) {
        const QImage glyph = models.itemIcon(i).pixmap(QSize(16, 16)).toImage();
        return count_pixels(glyph, [](QColor c) { return c.alpha() > 0; });
    };
    EXPECT_EQ(ink(models.findData("small")), 0) << "in the models folder";
    // A floor of 10 pixels and not an exact number, as rendering may differ between machines.
    EXPECT_GT(ink(models.findData("tiny.en")), 10);
    EXPECT_GT(ink(models.findData("base")), 10);
}

}  // namespace
}  // namespace tarkel::views

#include "transcription_window_test.moc"
