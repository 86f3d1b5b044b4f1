/*
 * Settles which release channel is in force and reads single settings from the [General] section
 * of the settings INI. The environment override is weighed first, and the stored value counts only
 * when that override is unset or blank. The text parser throws on malformed input, while the
 * functions that read the file turn such a failure into an unset setting or false. Nothing is kept
 * between calls, so a changed variable or file shows at the next one.
 */
#include "foundation/release_channel.h"

#include "foundation/error.h"
#include "foundation/runtime_paths.h"
#include "foundation/settings_file.h"
#include "foundation/text.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarkel::foundation {

// An override of blanks alone falls through to the stored value. That one is returned unstripped,
// and an empty stored text stays empty: "stable" stands in only for no value at all.
std::string release_channel(std::optional<std::string_view> env_value, std::optional<std::string_view> stored_value) {
    if (env_value) {
        const std::string_view stripped = strip(*env_value);
        if (!stripped.empty()) return std::string(stripped);
    }
    return std::string(stored_value.value_or("stable"));
}

bool is_dev_channel(std::optional<std::string_view> env_value, std::optional<std::string_view> stored_value) {
    return release_channel(env_value, stored_value) == "development";
}

std::optional<std::string> update_channel_variable() {
    // Copied into a string, since a later change of the environment may overwrite the text getenv
    // points to.
    if (const char* value = std::getenv(UPDATE_CHANNEL_VARIABLE)) return std::string(value);
    return std::nullopt;
}

std::optional<std::string> ini_general_value(std::string_view text, std::string_view wanted) {
    const std::string wanted_key = ascii_lower(wanted);
    std::optional<std::string> section;
    std::optional<std::string> value;
    bool in_value = false;  // the last key line of [General] was the wanted key, continuations append
    bool have_key = false;  // a key line has been seen in the current section
    std::size_t pos = 0;
    int line_number = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view stripped = strip(line);
        bool indented = !line.empty() && (line.front() == ' ' || line.front() == '\t');
        if (stripped.empty()) {
            // A blank line ends the wanted value but leaves have_key set, so an indented line
            // after it is skipped, not parsed as a key.
            in_value = false;
            if (end == text.size()) break;
            continue;
        }
        if (stripped.front() == '#' || stripped.front() == ';') continue;
        // "update_channel = a" followed by an indented "b" gives "a\nb". Before the first key of a
        // section an indented line is parsed like any other.
        if (indented && have_key) {
            if (in_value) *value += "\n" + std::string(stripped);
            continue;
        }
        if (stripped.front() == '[' && stripped.back() == ']') {
            section = std::string(stripped.substr(1, stripped.size() - 2));
            // Without this reset an indented first line would continue a key of the section
            // before. A value already found is kept.
            have_key = in_value = false;
            continue;
        }
        // The first separator of either kind splits the line: "a:b=c" is key "a" with value "b=c".
        std::size_t separator = stripped.find_first_of("=:");
        if (separator == std::string_view::npos || separator == 0)
            throw Error("settings line " + std::to_string(line_number) + " is no section, key or comment");
        if (!section) throw Error("settings line " + std::to_string(line_number) + " comes before any section");
        have_key = true;
        std::string key = ascii_lower(strip(stripped.substr(0, separator)));
        // Set anew at each key line, so another key stops the appending and a repeat of the wanted
        // key replaces the value.
        in_value = *section == "General" && key == wanted_key;
        if (in_value) value = std::string(strip(stripped.substr(separator + 1)));
        if (end == text.size()) break;
    }
    return value;
}

std::optional<std::string> ini_general_update_channel(std::string_view text) {
    return ini_general_value(text, "update_channel");
}

std::optional<std::string> stored_general_setting(std::string_view key) {
    try {
        const std::optional<std::string> text = read_settings_file(settings_file());
        if (!text || !is_valid_utf8(*text)) return std::nullopt;
        return ini_general_value(*text, key);
    } catch (const std::exception&) {
        return std::nullopt;  // no home folder, or no valid INI: the setting is unset
    }
}

bool dev_channel(std::optional<std::string_view> env_value, const std::filesystem::path& settings) {
    // A variable with text in it decides alone, and the settings file is not opened.
    if (env_value && !strip(*env_value).empty()) return is_dev_channel(env_value, std::nullopt);
    try {
        // A settings file that is missing, unreadable or refused reads as no channel.
        const std::optional<std::string> text = read_settings_file(settings);
        if (!text || !is_valid_utf8(*text)) return false;
        // The temporary string from the parser lives until this call returns, so the view made of
        // it stays valid.
        return is_dev_channel(std::nullopt, ini_general_update_channel(*text));
    } catch (const std::exception&) {
        return false;
    }
}

bool dev_channel() {
    const std::optional<std::string> env = update_channel_variable();
    try {
        return dev_channel(env, settings_file());
    } catch (const std::exception&) {
        return false;  // no home directory: no settings file to read
    }
}

}  // namespace tarkel::foundation
