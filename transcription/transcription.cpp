/*
 * Holds the language table and the small rules around it: which model is the default, which
 * language a model ends up transcribing, and how a user's text becomes a table code. Text from the
 * environment, the settings or the user is stripped before it is judged blank, and functions
 * return owned strings because the stripped views point into short-lived or foreign storage. The
 * default model is fixed at first use, whereas the page address is looked up on each call.
 */
#include "transcription/transcription.h"

#include "foundation/console.h"
#include "foundation/release_channel.h"
#include "foundation/text.h"
#include "transcription/speech_engine.h"

#include <cstdlib>

namespace tarkel::transcription {
// The order is part of the contract and is pinned by a test. Too many entries would not compile,
// but too few would, leaving empty codes and names at the end. Codes must stay lower-case, because
// the lookup lowers the user's text and not the code.
const std::array<Language, 100> LANGUAGES = {
    {{"en", "English"},        {"zh", "Chinese"},     {"de", "German"},        {"es", "Spanish"},
     {"ru", "Russian"},        {"ko", "Korean"},      {"fr", "French"},        {"ja", "Japanese"},
     {"pt", "Portuguese"},     {"tr", "Turkish"},     {"pl", "Polish"},        {"ca", "Catalan"},
     {"nl", "Dutch"},          {"ar", "Arabic"},      {"sv", "Swedish"},       {"it", "Italian"},
     {"id", "Indonesian"},     {"hi", "Hindi"},       {"fi", "Finnish"},       {"vi", "Vietnamese"},
     {"he", "Hebrew"},         {"uk", "Ukrainian"},   {"el", "Greek"},         {"ms", "Malay"},
     {"cs", "Czech"},          {"ro", "Romanian"},    {"da", "Danish"},        {"hu", "Hungarian"},
     {"ta", "Tamil"},          {"no", "Norwegian"},   {"th", "Thai"},          {"ur", "Urdu"},
     {"hr", "Croatian"},       {"bg", "Bulgarian"},   {"lt", "Lithuanian"},    {"la", "Latin"},
     {"mi", "Maori"},          {"ml", "Malayalam"},   {"cy", "Welsh"},         {"sk", "Slovak"},
     {"te", "Telugu"},         {"fa", "Persian"},     {"lv", "Latvian"},       {"bn", "Bengali"},
     {"sr", "Serbian"},        {"az", "Azerbaijani"}, {"sl", "Slovenian"},     {"kn", "Kannada"},
     {"et", "Estonian"},       {"mk", "Macedonian"},  {"br", "Breton"},        {"eu", "Basque"},
     {"is", "Icelandic"},      {"hy", "Armenian"},    {"ne", "Nepali"},        {"mn", "Mongolian"},
     {"bs", "Bosnian"},        {"kk", "Kazakh"},      {"sq", "Albanian"},      {"sw", "Swahili"},
     {"gl", "Galician"},       {"mr", "Marathi"},     {"pa", "Punjabi"},       {"si", "Sinhala"},
     {"km", "Khmer"},          {"sn", "Shona"},       {"yo", "Yoruba"},        {"so", "Somali"},
     {"af", "Afrikaans"},      {"oc", "Occitan"},     {"ka", "Georgian"},      {"be", "Belarusian"},
     {"tg", "Tajik"},          {"sd", "Sindhi"},      {"gu", "Gujarati"},      {"am", "Amharic"},
     {"yi", "Yiddish"},        {"lo", "Lao"},         {"uz", "Uzbek"},         {"fo", "Faroese"},
     {"ht", "Haitian Creole"}, {"ps", "Pashto"},      {"tk", "Turkmen"},       {"nn", "Nynorsk"},
     {"mt", "Maltese"},        {"sa", "Sanskrit"},    {"lb", "Luxembourgish"}, {"my", "Myanmar"},
     {"bo", "Tibetan"},        {"tl", "Tagalog"},     {"mg", "Malagasy"},      {"as", "Assamese"},
     {"tt", "Tatar"},          {"haw", "Hawaiian"},   {"ln", "Lingala"},       {"ha", "Hausa"},
     {"ba", "Bashkir"},        {"jw", "Javanese"},    {"su", "Sundanese"},     {"yue", "Cantonese"}}};

// Takes the value as an argument so the rule can be tried with many inputs, which the cached
// DEFAULT_MODEL cannot offer.
std::string _default_model(std::optional<std::string_view> environment_value) {
    const std::string_view stripped = foundation::strip(environment_value.value_or(""));
    return stripped.empty() ? std::string("small") : std::string(stripped);
}

const std::string& DEFAULT_MODEL() {
    // Initialised once, even when several threads arrive together; a later change of the variable
    // has no effect in this process.
    static const std::string model = [] {
        // A null pointer means the variable is unset and must not be turned into a string view,
        // hence the optional.
        const char* value = std::getenv("TARKEL_WHISPER_MODEL");
        return _default_model(value ? std::optional<std::string_view>(value) : std::nullopt);
    }();
    return model;
}

std::string WHISPER_LANGUAGES_URL() {
    // Kept in a named local because the stripped view below points into it; the result is copied
    // out before it goes away.
    const std::string stored = foundation::stored_general_setting("whisper_languages_url").value_or("");
    const std::string_view url = foundation::strip(stored);
    return url.empty() ? std::string("https://github.com/openai/whisper#available-models-and-languages")
                       : std::string(url);
}

bool is_english_only(std::optional<std::string_view> model_name) {
    // Lowered first so "Small.En" matches ".en"; a missing name becomes empty and matches neither
    // test.
    const std::string name = foundation::ascii_lower(model_name.value_or(""));
    return name.ends_with(".en") || name.starts_with("distil-");
}

std::string effective_language(std::optional<std::string_view> model_name, std::optional<std::string_view> language) {
    // Tested before the caller's language, so "small.en" with "fr" still gives "en".
    if (is_english_only(model_name)) return "en";
    // Only emptiness is tested: a blank or unknown code passes through as given, so callers with
    // user text should run resolve_language first.
    if (language && !language->empty()) return std::string(*language);
    return std::string(LANGUAGE);
}

std::optional<std::string> resolve_language(std::optional<std::string_view> text) {
    const std::string key = foundation::ascii_lower(foundation::strip(text.value_or("")));
    // Stops missing, empty and blank text before the table is searched.
    if (key.empty()) return std::nullopt;
    // All codes are tried before any name. "French" becomes "french", matches no code, and then
    // matches the lowered name in the second pass, giving "fr".
    for (const Language& language : LANGUAGES)
        if (language.code == key) return key;
    for (const Language& language : LANGUAGES)
        if (foundation::ascii_lower(language.name) == key) return std::string(language.code);
    return std::nullopt;
}

bool engine_available() { return installed_speech_engine() != nullptr; }

std::string missing_dependency_hint() {
    return "transcription needs the speech engine (whisper.cpp) and the word-alignment scorer, and this build of "
           "TarkelStudio lacks the speech engine; use a build made with it";
}

// Tag, message and line feed are joined first so that they reach write_err in a single call.
void _vlog(std::string_view message) { foundation::write_err("[transcribe] " + std::string(message) + "\n"); }

}  // namespace tarkel::transcription
