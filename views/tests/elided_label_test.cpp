#include "views/elided_label.h"

#include "views/tests/qt_test_support.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

namespace tarkel::views {
namespace {

using testing::pump_until;
using testing::test_application;

const QString ELLIPSIS = QString::fromUtf8("\u2026");
const QString SUMMARY = QString::fromUtf8("48 kHz \u00b7 Denoiser: On \u00b7 Beam width: 60 \u00b7 Gain: 6 dB");

TEST(ElidedLabel, NoTextShowsNothingAndAsksForOneLineOfNoWidth) {
    test_application();
    ElidedLabel label;
    EXPECT_EQ(label.text(), "");
    EXPECT_EQ(label.toolTip(), "");
    const int line = QFontMetrics(label.font()).height();
    for (const QString& text : {QString(), QString("")}) {
        label.set_full_text("something before");
        label.set_full_text(text);
        EXPECT_EQ(label.text(), "");
        EXPECT_EQ(label.toolTip(), "");
        EXPECT_EQ(label.sizeHint(), QSize(0, line));
    }
    EXPECT_EQ(label.minimumSizeHint(), QSize(0, line));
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

    label.resize(advance / 2, metrics.height());
    const QString narrow = label.text();
    EXPECT_TRUE(narrow.endsWith(ELLIPSIS)) << narrow.toStdString();
    EXPECT_TRUE(SUMMARY.startsWith(narrow.chopped(1))) << "cut at the right";
    EXPECT_LE(metrics.horizontalAdvance(narrow), advance / 2);
    EXPECT_EQ(label.toolTip(), SUMMARY) << "the whole text stays in the tooltip";

    label.resize(advance * 3 / 4, metrics.height());
    EXPECT_GT(label.text().size(), narrow.size()) << "widening shows more without a call";
    label.resize(advance, metrics.height());
    EXPECT_EQ(label.text(), SUMMARY);
}

TEST(ElidedLabel, ARowWithRoomGivesTheWholeTextAndACrowdedOneSqueezesItToNothing) {
    test_application();
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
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

    row.resize(neighbour->minimumSizeHint().width(), 40);
    ASSERT_TRUE(pump_until([&] { return label->width() == 0; })) << label->width();
    EXPECT_EQ(label->text(), QFontMetrics(label->font()).elidedText(SUMMARY, Qt::ElideRight, 0));
    EXPECT_EQ(label->toolTip(), SUMMARY);
}

}  // namespace
}  // namespace tarkel::views
