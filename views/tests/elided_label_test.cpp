/*
 * Checks a label that cuts its text to its own width while the tooltip keeps the whole of it.
 * Expected widths are measured with the label's own font, so the tests hold with whatever font the
 * platform supplies. A label standing alone is resized directly and read at once. A label inside a
 * layout is awaited with pump_until, because a layout answers a changed size hint only when posted
 * events run.
 */
#include "views/elided_label.h"

#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <vector>

namespace tarkel::views {
namespace {

using testing::pump_until;
using testing::test_application;

// One UTF-16 unit, so chopped(1) takes off exactly this mark and leaves the text before it.
const QString ELLIPSIS = QString::fromUtf8("\u2026");
const QString SUMMARY = QString::fromUtf8("48 kHz \u00b7 Denoiser: On \u00b7 Beam width: 60 \u00b7 Gain: 6 dB");

TEST(ElidedLabel, NoTextShowsNothingAndAsksForOneLineOfNoWidth) {
    test_application();
    ElidedLabel label;
    EXPECT_EQ(label.text(), "");
    EXPECT_EQ(label.toolTip(), "");
    const int line = QFontMetrics(label.font()).height();
    // A null and an empty QString are different values in Qt, so both are tried. Each follows a
    // real text: a label that ignored an empty one would still show "something before".
    for (const QString& text : {QString(), QString("")}) {
        label.set_full_text("something before");
        label.set_full_text(text);
        EXPECT_EQ(label.text(), "");
        EXPECT_EQ(label.toolTip(), "");
        EXPECT_EQ(label.sizeHint(), QSize(0, line));
    }
    EXPECT_EQ(label.minimumSizeHint(), QSize(0, line));
    // A QLabel left at its automatic format would read a name such as "<b>x</b>" as markup and
    // hide the tags.
    EXPECT_EQ(label.textFormat(), Qt::PlainText) << "names from plug-ins are shown as they are";
}

TEST(ElidedLabel, ShowsWhatFitsOfItsTextAsItsWidthChanges) {
    test_application();
    ElidedLabel label;
    const QFontMetrics metrics(label.font());
    const int advance = metrics.horizontalAdvance(SUMMARY);
    label.resize(advance + 20, metrics.height());
    label.show();  // a hidden widget gets its resize events only when shown
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    label.set_full_text(SUMMARY);
    EXPECT_EQ(label.text(), SUMMARY);
    EXPECT_EQ(label.toolTip(), SUMMARY);
    EXPECT_EQ(label.sizeHint(), QSize(advance, metrics.height()));

    // A visible widget gets its resize event inside resize(), so the new text can be read on the
    // next line.
    label.resize(advance / 2, metrics.height());
    const QString narrow = label.text();
    EXPECT_TRUE(narrow.endsWith(ELLIPSIS)) << narrow.toStdString();
    EXPECT_TRUE(SUMMARY.startsWith(narrow.chopped(1))) << "cut at the right";
    EXPECT_LE(metrics.horizontalAdvance(narrow), advance / 2);
    EXPECT_EQ(label.toolTip(), SUMMARY) << "the whole text stays in the tooltip";

    // More text can come back only if the label cuts from the full text each time, not from what
    // it last showed.
    label.resize(advance * 3 / 4, metrics.height());
    EXPECT_GT(label.text().size(), narrow.size()) << "widening shows more without a call";
    // The boundary case: a width equal to the advance is enough, with no pixel to spare.
    label.resize(advance, metrics.height());
    EXPECT_EQ(label.text(), SUMMARY);
}

TEST(ElidedLabel, ARowWithRoomGivesTheWholeTextAndACrowdedOneSqueezesItToNothing) {
    test_application();
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    // With no margins and no spacing, the row's width is shared by label and button alone. The
    // later squeeze to 0 pixels depends on this.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* label = new ElidedLabel;
    auto* neighbour = new QPushButton("Settings");
    neighbour->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(label, 1);
    layout->addWidget(neighbour);
    label->set_full_text("short");
    row.resize(800, 40);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    const int short_advance = QFontMetrics(label->font()).horizontalAdvance("short");
    EXPECT_GE(label->width(), short_advance);
    EXPECT_EQ(label->text(), "short");

    label->set_full_text(SUMMARY);  // the layout re-reads the larger hint
    const int advance = QFontMetrics(label->font()).horizontalAdvance(SUMMARY);
    ASSERT_TRUE(pump_until([&] { return label->width() >= advance; })) << label->width();
    EXPECT_EQ(label->text(), SUMMARY);

    // The button's minimum takes the whole row. The label can reach 0 because its minimum hint has
    // no width when it is given a single text.
    row.resize(neighbour->minimumSizeHint().width(), 40);
    ASSERT_TRUE(pump_until([&] { return label->width() == 0; })) << label->width();
    // The expected text comes from Qt itself, as what remains at width 0 is for elidedText to
    // decide.
    EXPECT_EQ(label->text(), QFontMetrics(label->font()).elidedText(SUMMARY, Qt::ElideRight, 0));
    EXPECT_EQ(label->toolTip(), SUMMARY);
}

// A line with figures: only the named part is cut, down to "…", and the figures stay whole; the
// label asks for their room, so a crowded row cannot squeeze them away.
TEST(ElidedLabel, CutsOnlyTheNamedPartAndKeepsTheRestWhole) {
    test_application();
    const QString before = "transcribing 1/2: ";
    const QString name = "Generalized Beamformer · Tarkel Quad · Calibrated Beam 30°";
    const QString after = "   12 s of 40 s   7 s elapsed";
    ElidedLabel label;
    const QFontMetrics metrics(label.font());
    label.set_full_text(before, name, after);
    EXPECT_EQ(label.full_text(), before + name + after);
    EXPECT_EQ(label.toolTip(), before + name + after);
    EXPECT_EQ(label.minimumSizeHint().width(), metrics.horizontalAdvance(before + ELLIPSIS + after));
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    const int kept = metrics.horizontalAdvance(before + after);
    struct Row {
        const char* name;
        int width;
        QString shown;
    };
    // Widths are built from measured parts. If the figures took 200 pixels and the name 300, the
    // middle row would be 350 wide and leave the name 150.
    const std::vector<Row> rows = {
        {"room for all", metrics.horizontalAdvance(before + name + after), before + name + after},
        {"half the name", kept + metrics.horizontalAdvance(name) / 2,
         before + metrics.elidedText(name, Qt::ElideRight, metrics.horizontalAdvance(name) / 2) + after},
        {"no room for the name", label.minimumSizeHint().width(), before + ELLIPSIS + after},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        label.resize(row.width, metrics.height());
        EXPECT_EQ(label.text(), row.shown);
        EXPECT_LE(metrics.horizontalAdvance(label.text()), std::max(row.width, label.minimumSizeHint().width()));
    }

    // In a row too narrow for the whole line, the label keeps its least width and its figures.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* others = new QPushButton("Settings");
    others->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* line = new ElidedLabel;
    layout->addWidget(others);
    layout->addWidget(line);
    line->set_full_text(before, name, after);
    // This asks for no more than the button's minimum, as in the row test above. Here the label's
    // minimum hint is not 0, and the layout counts it in the window's least size, so the label
    // keeps room for its figures.
    window.resize(others->minimumSizeHint().width(), 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(pump_until([&] { return line->width() > 0; }));
    EXPECT_TRUE(line->text().endsWith(after)) << line->text().toStdString();
    EXPECT_TRUE(line->text().startsWith(before)) << line->text().toStdString();
}

}  // namespace
}  // namespace tarkel::views
