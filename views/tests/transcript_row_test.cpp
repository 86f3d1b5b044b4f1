/*
 * Checks how one transcript row renders what it is given: the escaped name line, the score with
 * its tooltip, the muted and the normal style, and a long transcript that is cut into pieces and
 * shown over several turns of the event loop. The cutting function, the diff colours and the
 * separator line are tested by themselves. Widgets need a QApplication, so tests that build one
 * call test_application() first. Some tests read the labels' properties, others grab the row as a
 * picture and count pixels of a colour. whole_transcript turns the event loop until no piece is
 * pending, so checks of the first piece alone must come before it.
 */
#include "views/transcript_row.h"

#include "views/tests/qt_test_support.h"
#include "views/tests/transcription_fixture.h"
#include "views/tests/transcription_window_probe.h"

#include <gtest/gtest.h>
#include <QtGui/QPalette>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>

#include <cstdlib>
#include <vector>

namespace tarkel::views {
namespace {

using testing::count_pixels;
using testing::grab_png;
using testing::test_application;
using testing::whole_transcript;

TEST(TranscriptRow, TheNameLineEscapesOutsideTextAndLeavesTheSettingsOutWhenEmpty) {
    test_application();
    EXPECT_EQ(TranscriptRow("Delay and Sum").name_label().text(), "<b>Delay and Sum</b>");
    const TranscriptRow row("a<b & \"c\"", "Tom's gain > 3");
    // Rich text collapses ordinary spaces, so the gap before the settings is made of non-breaking
    // ones. Without settings, as in the row above, the gap is left out as well.
    EXPECT_EQ(row.name_label().text(), "<b>a&lt;b &amp; &quot;c&quot;</b>&nbsp;&nbsp;&nbsp;Tom&#x27;s gain &gt; 3");
    EXPECT_EQ(row.name_label().textFormat(), Qt::RichText);
    EXPECT_TRUE(row.name_label().wordWrap());
    EXPECT_EQ(row.text_label().textInteractionFlags(), Qt::TextSelectableByMouse);
    // Measured against a fresh QLabel instead of a fixed number, so the check holds for whatever
    // font the platform gives the application.
    EXPECT_EQ(row.score_label().font().pointSize(), QLabel().font().pointSize() + TranscriptRow::_SCORE_PT_BUMP);
    EXPECT_EQ(row.score_label().font().styleHint(), QFont::Monospace);
    EXPECT_EQ(row.score_label().alignment(), Qt::AlignRight | Qt::AlignVCenter);
    const QMargins margins = row.layout()->contentsMargins();
    EXPECT_EQ(margins, QMargins(12, 9, 12, 10));
    EXPECT_EQ(row.layout()->spacing(), 3);
}

TEST(TranscriptRow, AMutedRowIsGreyItalicUntilATranscriptRestoresTheNormalStyle) {
    test_application();
    TranscriptRow row("Delay and Sum");
    // A score is set first, otherwise its being empty after the muting would prove nothing.
    row.set_score("WER 10.0 %", false, "1 substituted");
    row.set_muted("press Update to transcribe");
    EXPECT_TRUE(row.muted());
    EXPECT_EQ(row.text_label().text(), "press Update to transcribe");
    EXPECT_EQ(row.text_label().styleSheet(), "color: palette(mid); font-style: italic;");
    EXPECT_EQ(row.score_label().text(), "") << "muting empties the score";
    EXPECT_EQ(row.score_label().toolTip(), "1 substituted") << "but leaves its tooltip";

    // Markup in a plain transcript is shown as typed; an empty html counts as none.
    row.set_transcript("x <b>y</b> & z", QString());
    EXPECT_FALSE(row.muted());
    EXPECT_EQ(row.text_label().styleSheet(), "");
    EXPECT_EQ(row.text_label().textFormat(), Qt::PlainText);
    EXPECT_EQ(row.text_label().text(), "x <b>y</b> & z");
    // When html is given, the label shows it in place of the plain text: "x y" appears nowhere on
    // the row.
    row.set_transcript("x y", QString("x <span style=\"color:#b26a00;\">{+y+}</span>"));
    EXPECT_EQ(row.text_label().textFormat(), Qt::RichText);
    EXPECT_EQ(row.text_label().text(), "x <span style=\"color:#b26a00;\">{+y+}</span>");
}

TEST(TranscriptRow, ALongTranscriptIsCutAtSpacesOutsideItsMarksPreferringASentencesEnd) {
    // Spaces lie both within the opening tag and between the marks; a cut at either would leave a
    // piece with broken markup.
    const QString span = QStringLiteral("<span style=\"color:#b26a00;\">{+b c d+}</span>");
    struct Case {
        const char* what;
        QString text;
        bool html;
        qsizetype size;
        QStringList pieces;
    };
    // In the sentence case with size 8, the space at index 8 would do, but the one at 12 follows a
    // full stop and lies within 8 + 4, so the cut moves there. The rest, "ee ff gg", is exactly 8
    // long and stays whole.
    const Case cases[] = {
        {"short", "one two", false, 10, {"one two"}},
        {"at the first space past the size",
         "one two three four five six",
         false,
         8,
         {"one two three", "four five", "six"}},
        {"a sentence's end within half a piece", "aa bb cc dd. ee ff gg", false, 8, {"aa bb cc dd.", "ee ff gg"}},
        {"no space to cut at", "abcdefghijkl", false, 3, {"abcdefghijkl"}},
        {"never inside a tag or a span", "a " + span + " e f", true, 3, {"a " + span, "e f"}},
        {"spaces in a span are plain text's",
         "a " + span + " e f",
         false,
         3,
         {"a <span", "style=\"color:#b26a00;\">{+b", "c d+}</span>", "e f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList pieces = _transcript_pieces(c.text, c.html, c.size);
        EXPECT_EQ(pieces, c.pieces);
        // A cut drops the one space it falls on and nothing else, which is what lets
        // whole_transcript rebuild the text by joining the labels with spaces.
        EXPECT_EQ(pieces.join(u' '), c.text);
    }
}

TEST(TranscriptRow, ALongTranscriptShowsItsFirstPieceAtOnceAndTheOthersAtTheNextTurns) {
    test_application();
    TranscriptRow row("Delay and Sum");
    // Grown past four times _PIECE_CHARS so that several pieces are needed. The literal <quick>
    // would disappear from a piece that was read as markup.
    QString text = QStringLiteral("start");
    while (text.size() <= 4 * TranscriptRow::_PIECE_CHARS) text += QStringLiteral(" the <quick> brown fox.");
    row.set_transcript(text);
    // Checked before the event loop turns, while the first piece is the only one shown.
    EXPECT_TRUE(row.transcript_pending());
    ASSERT_EQ(row.transcript_labels().size(), 1u);
    EXPECT_TRUE(row.text_label().text().startsWith("start the <quick>"));
    EXPECT_LT(row.text_label().text().size(), text.size());
    EXPECT_EQ(whole_transcript(row), text);
    const std::vector<QLabel*> labels = row.transcript_labels();
    EXPECT_EQ(labels.size(),
              static_cast<std::size_t>(_transcript_pieces(text, false, TranscriptRow::_PIECE_CHARS).size()));
    for (const QLabel* label : labels) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->textInteractionFlags(), Qt::TextSelectableByMouse);
        EXPECT_TRUE(label->wordWrap());
    }

    // The same transcript again keeps its labels; a note drops the pieces, shown or still to come.
    row.set_transcript(text);
    EXPECT_EQ(row.transcript_labels(), labels);
    EXPECT_FALSE(row.transcript_pending());
    // The changed text starts a new set of pieces, and the note comes before the loop has turned
    // for them. Processing events afterwards shows that no late piece lands on the muted row.
    row.set_transcript(text + " again");
    row.set_muted("press Update to transcribe");
    EXPECT_FALSE(row.transcript_pending());
    QCoreApplication::processEvents();
    ASSERT_EQ(row.transcript_labels().size(), 1u);
    EXPECT_EQ(row.text_label().text(), "press Update to transcribe");
}

TEST(TranscriptRow, EveryPieceOfALongTranscriptIsDrawnOneUnderTheOther) {
    test_application();
    QPalette palette = QApplication::palette();
    TranscriptRow row("Delay and Sum");
    QString text = QStringLiteral("first");
    while (text.size() <= 4 * TranscriptRow::_PIECE_CHARS) text += QStringLiteral(" words of a long take.");
    row.set_transcript(text);
    (void)whole_transcript(row);
    // The height that the wrapped pieces need at this width; in a lower row the last ones could be
    // squeezed or clipped and the pixel counts would fail.
    row.resize(420, row.heightForWidth(420));
    row.show();
    const QImage picture = grab_png(row, "transcript_row_pieces");
    const QColor ink = palette.color(QPalette::WindowText);
    // The three channel distances are summed, so softened glyph edges count as ink too: with black
    // ink, a grey of 60 per channel gives 180 and counts, one of 70 gives 210 and does not.
    const auto inked = [&](QColor c) {
        return std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) <
               200;
    };
    const std::vector<QLabel*> labels = row.transcript_labels();
    ASSERT_GE(labels.size(), 3u);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(i);
        // A label's geometry is relative to its parent, while the picture is in the row's
        // coordinates.
        const QRect box = labels[i]->geometry().translated(labels[i]->parentWidget()->mapTo(&row, QPoint()));
        EXPECT_GT(count_pixels(picture, inked, box), 50) << "the piece is drawn";
        if (i > 0) {
            EXPECT_GE(box.top(), labels[i - 1]->geometry().bottom()) << "under the one before";
        }
    }
}

TEST(TranscriptRow, TheScoreIsEscapedBoldOnlyOnTheBestRowAndAnEmptyOneKeepsItsTooltip) {
    test_application();
    TranscriptRow row("Delay and Sum");
    row.set_score("no score (a < b & 'c')", true, "tip");
    EXPECT_EQ(row.score_label().text(), "<b>no score (a &lt; b &amp; &#x27;c&#x27;)</b>");
    EXPECT_EQ(row.score_label().textFormat(), Qt::RichText);
    // Both optional arguments are left out here, so the bold and the tooltip of the call before
    // must go.
    row.set_score("WER 12.3 %");
    EXPECT_EQ(row.score_label().text(), "WER 12.3 %");
    EXPECT_EQ(row.score_label().toolTip(), "") << "the tooltip is set every time";
    row.set_score("", false, "2 missing");
    EXPECT_EQ(row.score_label().text(), "");
    EXPECT_EQ(row.score_label().toolTip(), "2 missing");
}

TEST(DiffColours, AWindowDarkerThanLightness128GetsTheBrightPair) {
    test_application();
    QWidget widget;
    // Qt's HSL lightness runs from 0 to 255, so 127 and 128 are the two sides of the middle.
    const auto with_window = [&](int lightness) {
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, QColor::fromHsl(210, 40, lightness));
        widget.setPalette(palette);
        return _diff_colours(widget);
    };
    EXPECT_EQ(with_window(127), std::pair(QString("#ffb454"), QString("#ff6b6b")));
    EXPECT_EQ(with_window(128), std::pair(QString("#b26a00"), QString("#c0392b")));
}

TEST(RowSeparator, IsAOnePixelPlainLineInTheMidlightColourAtEveryWidth) {
    test_application();
    for (const int width : {40, 900}) {
        RowSeparator line;
        // A height of 20 is asked for, and the line must stay at 1 all the same.
        line.resize(width, 20);
        line.show();
        EXPECT_EQ(line.height(), 1) << width;
        EXPECT_EQ(line.frameShape(), QFrame::HLine);
        EXPECT_EQ(line.frameShadow(), QFrame::Plain);
        EXPECT_EQ(line.styleSheet(), "color: palette(midlight);");
    }
}

TEST(TranscriptRow, AMutedMessageIsDrawnInThePalettesMidColour) {
    test_application();
    // The style sheet's palette(mid) is the theme's: the application's palette, not one set on
    // the row.
    const QPalette theme = QApplication::palette();
    QPalette palette = theme;
    palette.setColor(QPalette::Mid, QColor("#00a000"));
    palette.setColor(QPalette::WindowText, QColor("#000000"));
    QApplication::setPalette(palette);
    // Puts the theme back however the scope is left; the palette belongs to the whole application
    // and would otherwise colour later tests in the same process.
    struct Restore {
        QPalette theme;
        ~Restore() { QApplication::setPalette(theme); }
    } restore{theme};
    TranscriptRow row("Delay and Sum");
    row.set_muted("press Update to transcribe");
    row.resize(400, 60);
    row.show();
    const QImage picture = grab_png(row, "transcript_row_muted");
    const QRect text = row.text_label().geometry();
    // The bounds are loose enough for a slightly blended green but exclude the black given to the
    // name and any light background.
    const auto green = [](QColor c) { return c.green() > 100 && c.red() < 90 && c.blue() < 90; };
    EXPECT_GT(count_pixels(picture, green, text), 20) << "the note in the mid colour";
    EXPECT_EQ(count_pixels(picture, green, row.name_label().geometry()), 0) << "the name in the text colour";
}

}  // namespace
}  // namespace tarkel::views
