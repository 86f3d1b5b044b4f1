/*
 * Checks the choice, storing and installing of the interface language against compiled catalogues.
 * Each test gets its own INI file in a temporary folder, while one application object serves the
 * whole process. Language choice is checked through the returned codes, and installation through
 * what QCoreApplication::translate gives afterwards. Catalogues are found through an environment
 * variable that the fixture sets and some tests redirect, so the teardown resets both it and the
 * installed language.
 */
#include "foundation/i18n.h"

#include "tarkel_test_paths.h"

#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include <cstdlib>

namespace tarkel::foundation {
namespace {

QCoreApplication& app() {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static like the instance itself.
    static int argc = 1;
    static char name[] = "i18n_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// translate() gives back the source text when no installed translator has an entry, so an English
// result here means that no catalogue is active.
QString spectrogram() { return QCoreApplication::translate("MainWindow", "Spectrogram"); }

class I18n : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(dir_.isValid());
        settings_ = std::make_unique<QSettings>(dir_.filePath("settings.ini"), QSettings::IniFormat);
        setenv("POSTPROCESS_TRANSLATIONS_DIR", TARKEL_TEST_BIN_DIR "/translations", 1);
    }
    void TearDown() override {
        // The application outlives the fixture, so a translator left installed would change the
        // texts the next test starts from.
        install_translator(app(), "en");
        unsetenv("POSTPROCESS_TRANSLATIONS_DIR");
    }
    QTemporaryDir dir_;
    std::unique_ptr<QSettings> settings_;
};

TEST_F(I18n, DetectsTheLanguageFromTheSystemLocale) {
    struct Row {
        const char* locale;
        const char* expected;
    };
    const Row rows[] = {
        {"fr_CA", "fr"},    {"en_GB", "en"},    {"ja_JP", "ja"},    {"de_DE", "en"},
        {"pt_BR", "en"},    {"C", "en"},        {"zh_CN", "zh_CN"}, {"zh_TW", "zh_TW"},
        {"zh_HK", "zh_TW"}, {"zh_SG", "zh_CN"}, {"ko_KR", "ko"},    {"hi_IN", "hi"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale);
        EXPECT_EQ(detect_initial_language(nullptr, QLocale(QString::fromLatin1(row.locale))), row.expected);
    }
}

TEST_F(I18n, ASupportedSavedChoiceWinsAndOthersAreIgnored) {
    struct Row {
        const char* saved;
        const char* detected;
        const char* current;
    };
    // "de" is unsupported and "FR" fails on its case. Detection then falls through to the ja_JP
    // locale, while current_language() has no locale to consult and gives "en".
    const Row rows[] = {{"fr", "fr", "fr"}, {"de", "ja", "en"}, {"FR", "ja", "en"}, {"", "ja", "en"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.saved);
        settings_->setValue("ui_language", row.saved);
        EXPECT_EQ(detect_initial_language(settings_.get(), QLocale("ja_JP")), row.detected);
        EXPECT_EQ(current_language(settings_.get()), row.current);
    }
    EXPECT_EQ(current_language(nullptr), "en");
}

// Qt's own texts (a standard button's) come with ours, from Qt's catalogue of the language.
QString cancel() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }

TEST_F(I18n, InstallsAndRemovesTheCompiledTranslation) {
    ASSERT_EQ(spectrogram(), "Spectrogram");
    ASSERT_EQ(cancel(), "Cancel");
    ASSERT_TRUE(install_translator(app(), "fr"));
    EXPECT_EQ(spectrogram(), QString::fromUtf8("Spectrogramme"));
    EXPECT_EQ(cancel(), "Annuler");
    ASSERT_TRUE(install_translator(app(), "ja"));
    EXPECT_EQ(cancel(), QString::fromUtf8("キャンセル")) << "the French one was removed first";
    ASSERT_TRUE(install_translator(app(), "fr"));
    // Choosing the same language again reloads it from the file.
    EXPECT_TRUE(install_translator(app(), "fr"));
    EXPECT_EQ(spectrogram(), QString::fromUtf8("Spectrogramme"));
    // False here is no failure to switch: English is the source text, so the French translators
    // are removed and nothing is loaded in their place.
    EXPECT_FALSE(install_translator(app(), "en"));
    EXPECT_EQ(spectrogram(), "Spectrogram");
    EXPECT_EQ(cancel(), "Cancel");
}

TEST_F(I18n, SetLanguageStoresTheChoiceEvenWhenItsFileIsMissing) {
    ASSERT_TRUE(set_language(app(), "ja", settings_.get()));
    EXPECT_EQ(settings_->value("ui_language").toString(), "ja");

    // Nothing creates this folder, so loading "ko" must fail, yet the choice is still stored.
    setenv("POSTPROCESS_TRANSLATIONS_DIR", dir_.filePath("no-such-folder").toUtf8().constData(), 1);
    EXPECT_FALSE(set_language(app(), "ko", settings_.get()));
    EXPECT_EQ(settings_->value("ui_language").toString(), "ko");
    EXPECT_EQ(spectrogram(), "Spectrogram");  // the Japanese one was removed first

    // Succeeds with the folder still missing, since English needs no file; install_translator()
    // returns false for the same language.
    EXPECT_TRUE(set_language(app(), "en", settings_.get()));
    EXPECT_EQ(settings_->value("ui_language").toString(), "en");
}

TEST_F(I18n, LooksTranslationsUpInTheRightFolder) {
    EXPECT_TRUE(qm_path("zh_TW").has_value());
    EXPECT_FALSE(qm_path("../../etc/passwd").has_value()) << "an unsupported code must never become a file name";
    EXPECT_FALSE(qm_path("en").has_value());

    setenv("POSTPROCESS_TRANSLATIONS_DIR", "", 1);  // empty counts as unset: the program directory's folder
    auto dir = translations_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->filename(), "translations");
    EXPECT_TRUE(qm_path("fr").has_value());
}

}  // namespace
}  // namespace tarkel::foundation
