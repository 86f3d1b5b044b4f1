/*
 * Runs Qt's own lupdate and lrelease as child processes to check that the strings in the program
 * and the keys in a catalogue are the same text. Qt finds a translation by context and exact
 * source text, so a differing line break is enough to miss. The first test extracts the catalogue
 * and compares it entry by entry with the arrays; the second compiles a small catalogue, installs
 * it and looks up one text it holds and one it lacks.
 */
#include "views/mode_texts.h"

#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QTranslator>
#include <QtCore/QXmlStreamReader>

#include <string>
#include <vector>

namespace tarkel::views {
namespace {

struct Entry {
    QString context;
    QString source;
};

// The messages of a .ts document in document order.
std::vector<Entry> ts_entries(const std::string& xml) {
    std::vector<Entry> entries;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    QString context;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) continue;
        // A context's name comes before its messages, so the value kept here applies to the
        // sources that follow. readElementText moves on to the closing tag of the same name, so
        // the next test cannot match by accident.
        if (reader.name() == u"name") context = reader.readElementText();
        if (reader.name() == u"source") entries.push_back({context, reader.readElementText()});
    }
    // The loop also ends on a parse error, so without this check a cut-off document would pass for
    // a complete, shorter list.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return entries;
}

// Returns the exit code, or -1 if the program did not start or did not finish within two minutes;
// a process still running then is killed by the QProcess destructor. Error output is merged in so
// that a failure message shows what the tool printed.
int run(const char* program, const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(120000)) return -1;
    if (process.exitCode() != 0) ADD_FAILURE() << program << ": " << process.readAll().toStdString();
    return process.exitCode();
}

QString path_text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

TEST(ModeTexts, LupdateCataloguesEveryEntryVerbatimUnderProcessorPane) {
    tarkel::testing::TempDir dir;
    const auto ts = dir / "modes.ts";
    ASSERT_EQ(
        run(TARKEL_LUPDATE, {"-silent", "-locations", "none",
                             QStringLiteral(TARKEL_TEST_SOURCE_DIR "/views/mode_texts.cpp"), "-ts", path_text(ts)}),
        0);
    const auto entries = ts_entries(foundation::read_file(ts));

    // The label takes index 0, so description n of the array sits at n + 1 here: expected[32] is
    // TRANSLATABLE_SOURCE_DESCRIPTIONS[31].
    std::vector<QString> expected{QString::fromUtf8(TRANSLATABLE_SOURCE_LABELS[0])};
    for (const char* text : TRANSLATABLE_SOURCE_DESCRIPTIONS) expected.push_back(QString::fromUtf8(text));
    // One label and 85 descriptions. lupdate merges equal sources within a context, so two
    // identical texts would also lower this count.
    ASSERT_EQ(entries.size(), 86u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].context, "ProcessorPane");
        EXPECT_EQ(entries[i].source, expected[i]);
    }
    EXPECT_EQ(entries[0].source, "(None)");
    // The same words broken differently are two keys.
    const QString first = expected[1], thirty_second = expected[32];
    EXPECT_NE(first, thirty_second);
    EXPECT_EQ(QString(first).replace('\n', ' '), QString(thirty_second).replace('\n', ' '));
    EXPECT_EQ(first.count('\n'), 2);
    EXPECT_EQ(QString::fromUtf8(TRANSLATABLE_SOURCE_DESCRIPTIONS[84]).count('\n'), 3);
}

TEST(ModeTexts, AnEntryTheCatalogueLacksShowsInEnglish) {
    testing::test_application();
    tarkel::testing::TempDir dir;
    const QString first = QString::fromUtf8(TRANSLATABLE_SOURCE_DESCRIPTIONS[0]);
    // Has the same words as the first description but other line breaks, so it shows that the
    // lookup does not fall back on a near match.
    const QString thirty_second = QString::fromUtf8(TRANSLATABLE_SOURCE_DESCRIPTIONS[31]);
    // A catalogue that translates description 1 only.
    QString xml = QStringLiteral(
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                      "<TS version=\"2.1\" language=\"fr\"><context><name>ProcessorPane</name>"
                      "<message><source>%1</source><translation>Sortie omni égalisée</translation></message>"
                      "</context></TS>\n")
                      .arg(first.toHtmlEscaped());
    const auto ts = dir.write("one.ts", xml.toStdString());
    const auto qm = dir / "one.qm";
    ASSERT_EQ(run(TARKEL_LRELEASE, {"-silent", path_text(ts), "-qm", path_text(qm)}), 0);

    QTranslator translator;
    ASSERT_TRUE(translator.load(path_text(qm)));
    // The application does not take ownership, so the translator must live through both lookups.
    // The results are stored and the translator removed before the checks, so later translations
    // in this process do not go through it.
    QCoreApplication::installTranslator(&translator);
    const QString translated_first = QCoreApplication::translate("ProcessorPane", TRANSLATABLE_SOURCE_DESCRIPTIONS[0]);
    const QString translated_32 = QCoreApplication::translate("ProcessorPane", TRANSLATABLE_SOURCE_DESCRIPTIONS[31]);
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(translated_first, "Sortie omni égalisée");
    EXPECT_EQ(translated_32, thirty_second);
}

}  // namespace
}  // namespace tarkel::views
