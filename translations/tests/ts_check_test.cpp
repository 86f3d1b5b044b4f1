/*
 * Exercises check_ts on small documents assembled in memory, then runs the translation tool as a
 * separate process over a temporary source tree. The in-memory tests build their input by nesting
 * message() inside ts() and compare the returned fault lines, or expect an Error. The tool test
 * reuses both helpers for its shipped file, runs check and then update on that one file, and reads
 * the outcome from disk.
 */
#include "translations/ts_check.h"

#include "foundation/error.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tarkel::translations {
namespace {

// Wraps the entries in a single context named MainWindow, which is why that name stands in the
// expected fault lines.
std::string ts(const std::string& messages) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"fr\">\n"
           "<context>\n    <name>MainWindow</name>\n" +
           messages + "</context>\n</TS>\n";
}

// Both arguments go in as raw XML: a caller escapes & itself and passes the whole translation
// element, so the type attribute and numerus forms can vary.
std::string message(const std::string& source, const std::string& translation) {
    return "    <message>\n        <source>" + source + "</source>\n        " + translation + "\n    </message>\n";
}

TEST(CheckTs, NamesFileContextAndSourceOfEachFault) {
    struct Case {
        const char* name;
        std::string translation;
        std::vector<std::string> faults;
    };
    const std::string source = "Loaded {basename} at {pct:.0f}%";
    // Common start of the expected lines, ending in a space, so a row appends just the fault's own
    // words.
    const std::string at = "vmr_postprocess_gui_fr.ts: MainWindow: 'Loaded {basename} at {pct:.0f}%' ";
    const std::vector<Case> cases = {
        {"finished", "<translation>{basename} chargé à {pct:.0f} %</translation>", {}},
        {"new", "<translation type=\"unfinished\"></translation>", {at + "is new or untranslated"}},
        {"unfinished",
         "<translation type=\"unfinished\">{basename} chargé {pct:.0f}</translation>",
         {at + "is unfinished"}},
        {"empty", "<translation></translation>", {at + "has an empty translation"}},
        {"dropped placeholder",
         "<translation>Chargé à {pct:.0f} %</translation>",
         {at + "drops placeholder {basename}"}},
        {"changed spec",
         "<translation>{basename} chargé à {pct} %</translation>",
         {at + "drops placeholder {pct:.0f}", at + "adds placeholder {pct}"}},
        {"vanished ignored", "<translation type=\"vanished\"></translation>", {}},
        {"obsolete ignored", "<translation type=\"obsolete\">x</translation>", {}},
        {"numerus form dropping one",
         "<translation><numerusform>{basename} {pct:.0f}</numerusform><numerusform>{pct:.0f}</numerusform></translation>",
         {at + "drops placeholder {basename}"}},
    };
    // Whole vectors are compared, so order counts: the changed spec must report the dropped
    // {pct:.0f} before the added {pct}.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(check_ts(ts(message(source, row.translation)), "vmr_postprocess_gui_fr.ts"), row.faults);
    }
}

TEST(CheckTs, ReadsEscapedTextAndRefusesWhatIsNoTranslationFile) {
    EXPECT_TRUE(
        check_ts(ts(message("Drop &amp; load {n}", "<translation>Déposer &amp; charger {n}</translation>")), "f.ts")
            .empty());
    // Well-formed XML, refused because it has no TS element; the next input has one but ends
    // before its elements are closed.
    EXPECT_THROW((void)check_ts("<html/>", "f.ts"), Error);
    EXPECT_THROW((void)check_ts("<TS><context>", "f.ts"), Error);
}

// The tool end to end over a small source tree: lupdate finds a new text in gui/ (not in a tests
// folder) and the check names it; the shipped file itself stays as it was.
TEST(TranslationTool, TheCheckFailsOnANewTextAndTheUpdateMergesIt) {
    tarkel::testing::TempDir root;
    root.write("gui/new_slice.cpp",
               "#include <QtCore/QCoreApplication>\n"
               "QString a() { return QCoreApplication::translate(\"MainWindow\", \"Export failed: {error}\"); }\n"
               "QString b() { return QCoreApplication::translate(\"MainWindow\", \"Loaded {basename}.\"); }\n");
    root.write("gui/tests/a_test.cpp",
               "QString t() { return QCoreApplication::translate(\"MainWindow\", \"only a test text\"); }\n");
    // Holds one of the two gui/ texts, already finished, so the merge leaves a single entry to
    // complain about.
    const std::string shipped =
        ts(message("Export failed: {error}", "<translation>Échec de l’exportation : {error}</translation>"));
    const auto file = root.write("translations/vmr_postprocess_gui_fr.ts", shipped);
    // Shared by both runs; the leading space parts it from the mode. The shell sends stderr to
    // err.txt, where the fault lines are read back.
    const std::string args = std::string(" '") + LUPDATE + "' '" + root.path().string() + "' '" +
                             (root / "translations").string() + "' 2>" + (root / "err.txt").string();

    // Has to precede the update run, which writes the new entry into the very file the check must
    // leave unchanged.
    EXPECT_NE(std::system((std::string("'") + TRANSLATION_TOOL + "' check" + args).c_str()), 0);
    const std::string err = foundation::read_file(root / "err.txt");
    EXPECT_NE(err.find("vmr_postprocess_gui_fr.ts: MainWindow: 'Loaded {basename}.' is new or untranslated"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("only a test text"), std::string::npos) << "tests are not scanned: " << err;
    EXPECT_EQ(err.find("Export failed"), std::string::npos) << err;
    EXPECT_EQ(foundation::read_file(file), shipped) << "the check leaves the shipped file alone";

    ASSERT_EQ(std::system((std::string("'") + TRANSLATION_TOOL + "' update" + args).c_str()), 0);
    const std::string merged = foundation::read_file(file);
    EXPECT_NE(merged.find("<source>Loaded {basename}.</source>"), std::string::npos) << merged;
    EXPECT_NE(merged.find("Échec de l’exportation : {error}"), std::string::npos) << "translations are kept";
}

}  // namespace
}  // namespace tarkel::translations
