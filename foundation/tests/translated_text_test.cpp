/*
 * Checks that translate_text looks up the raw template first and fills its placeholders
 * afterwards, using a translator that records each lookup. fill is also tested alone with
 * non-ASCII text.
 */
#include "foundation/translated_text.h"

#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>
#include <QtCore/QTranslator>

#include <string>
#include <utility>
#include <vector>

namespace tarkel::foundation {
namespace {

// Qt keeps referring to argc and argv for as long as the application object lives, so they are
// static like the object itself.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "translated_text_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Moves the placeholder to the front, as a translation into another word order would.
class ReorderingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override {
        seen.emplace_back(context, source);
        // An empty result tells Qt that there is no translation here, so the lookup falls back to
        // the source text.
        if (std::string(source) == "Loaded {basename}.") return QStringLiteral("{basename} chargé.");
        return {};
    }
    // With no file loaded the base class would call itself empty, although this translator does
    // give answers.
    bool isEmpty() const override { return false; }
    // Mutable because translate is const and still has to record its lookups.
    mutable std::vector<std::pair<std::string, std::string>> seen;
};

TEST(TranslateText, LooksUpUnderTheContextThenFills) {
    app();
    ReorderingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    const QString text =
        translate_text("MainWindow", "Loaded {basename}.", {{"basename", QStringLiteral("prise.wav")}});
    const QString untranslated =
        translate_text("FileWidget", "{n} tracks at {rate:.1f} kHz", {{"n", 2}, {"rate", 48.0}});
    // The application outlives this local translator, so it is taken out before the checks, one of
    // which can leave the test early.
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(text, QStringLiteral("prise.wav chargé."));
    EXPECT_EQ(untranslated, QStringLiteral("2 tracks at 48.0 kHz"));
    ASSERT_EQ(translator.seen.size(), 2u);
    // The lookup key still holds {basename}: filling first would give a key that matches no
    // translation.
    EXPECT_EQ(translator.seen[0], (std::pair<std::string, std::string>{"MainWindow", "Loaded {basename}."}));
    EXPECT_EQ(translator.seen[1].first, "FileWidget");
}

TEST(TranslateText, KeepsNonAsciiTextsWhole) {
    EXPECT_EQ(fill(QStringLiteral("{a} → {b}"), {{"a", "é"}, {"b", std::string("中文")}}), QStringLiteral("é → 中文"));
    EXPECT_EQ(fill(QStringLiteral("nothing to fill"), {}), QStringLiteral("nothing to fill"));
}

}  // namespace
}  // namespace tarkel::foundation
