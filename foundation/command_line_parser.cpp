/*
 * Matches arguments against a list of ArgumentSpec and lays out the usage and help texts from that
 * same list. parse walks argv once from left to right: a bad value or an ambiguous name ends it at
 * once through refuse, while unknown arguments are gathered and refused together after the walk.
 * Both refusals and help leave by throwing CommandLineExit, with 2 and 0. Nothing is printed here;
 * the text goes into the caller's CommandLineOutput, whose columns set the line width.
 */
#include "foundation/command_line_parser.h"

#include "foundation/text.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace tarkel::foundation {
namespace {

constexpr std::string_view HELP_NAME = "--help";

// The formatter's width: two columns short of the terminal, as the help layout has always been.
std::size_t text_width(int columns) { return static_cast<std::size_t>(std::max(columns - 2, 11)); }

// A letter as the line breaker counts them: word characters that are no digit (the underscore
// included; bytes of non-ASCII characters count as letters).
bool is_letter(char c) {
    // std::isalpha is undefined for negative values, which a plain char may hold.
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalpha(u) || c == '_';
}

// The pieces a word may be broken into: after a hyphen that follows two letters (or a letter, a
// hyphen and a letter) and comes before a letter, as in "noise-" "only"; "20-50" and a leading
// "--" stay whole.
std::vector<std::string_view> word_chunks(std::string_view word) {
    std::vector<std::string_view> chunks;
    std::size_t start = 0;
    // Past the end this gives a null character, which is no letter, so the look-ahead needs no
    // bounds checks of its own.
    auto at = [&](std::size_t i) { return i < word.size() ? word[i] : '\0'; };
    for (std::size_t i = start + 1; i + 1 < word.size(); ++i) {
        if (word[i] != '-') continue;
        // The limits count from start, not from the word's beginning, so letters before an earlier
        // break do not count again. In "x-y-axis" the first hyphen has too little behind it, while
        // the second has y, a hyphen and x, giving "x-y-" and "axis".
        const bool behind = (i >= start + 2 && is_letter(at(i - 1)) && is_letter(at(i - 2))) ||
                            (i >= start + 3 && is_letter(at(i - 1)) && at(i - 2) == '-' && is_letter(at(i - 3)));
        const bool ahead = is_letter(at(i + 1)) && (is_letter(at(i + 2)) || (at(i + 2) == '-' && is_letter(at(i + 3))));
        if (behind && ahead) {
            // The hyphen stays with the left piece, so the pieces joined together give the word
            // back.
            chunks.push_back(word.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    chunks.push_back(word.substr(start));
    return chunks;
}

// Greedy filling to `width` over words and their hyphen pieces; a piece longer than a whole line
// is cut where the line ends.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
    struct Chunk {
        std::string_view text;
        bool space_before;
    };
    std::vector<Chunk> chunks;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        // Reached when only spaces were left.
        if (end == i) break;
        bool first = true;
        for (const auto piece : word_chunks(text.substr(i, end - i))) {
            // Only a word's first piece asks for a space, so hyphen pieces that land on one line
            // join up again; runs of spaces in the text shrink to one.
            chunks.push_back({piece, first && !chunks.empty()});
            first = false;
        }
        i = end;
    }
    std::vector<std::string> lines;
    std::string line;
    for (const auto& chunk : chunks) {
        std::string_view piece = chunk.text;
        const std::size_t gap = (chunk.space_before && !line.empty()) ? 1 : 0;
        // At width 10, "one two-three" fills "one two-" (8 characters); "three" would make 13, so
        // it opens the next line. The pending space is dropped at a break.
        if (!line.empty() && line.size() + gap + piece.size() > width) {
            lines.push_back(line);
            line.clear();
        } else if (gap) {
            line += ' ';
        }
        // The test above has already flushed any line that a piece this long would overflow, so
        // the line is empty here. The width must be above 0 or the piece would never shrink; the
        // callers pass at least 11.
        while (line.empty() && piece.size() > width) {
            lines.emplace_back(piece.substr(0, width));
            piece.remove_prefix(width);
        }
        line += piece;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A value may not look like an option, but a bare "-" or a negative number is a value.
bool looks_like_option(std::string_view arg) {
    if (arg.size() < 2 || arg[0] != '-') return false;
    double number = 0;
    // The number must use up the whole argument: "-5" and "-1e3" are values, "-5x" is an option. A
    // number too large for a double reports an error and so counts as an option too.
    auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), number);
    return !(ec == std::errc() && end == arg.data() + arg.size());
}

std::string upper_dest(std::string_view name) {
    while (!name.empty() && name.front() == '-') name.remove_prefix(1);
    std::string out;
    // Turns "--noise-only" into NOISE_ONLY.
    for (char c : name) out += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? std::string(separator) : "") + items[i];
    return out;
}

}  // namespace

// Presence alone counts: parse enters a flag with an empty list, and an option given with a value
// is present as well.
bool ParsedArguments::flag(const std::string& name) const { return values_.contains(name); }

std::optional<std::string> ParsedArguments::value(const std::string& name) const {
    auto it = values_.find(name);
    // An empty list is a flag that was given; it has no value to return.
    if (it == values_.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

std::optional<std::vector<std::string>> ParsedArguments::values(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    // For a flag that was given this is an empty list, not nullopt.
    return it->second;
}

std::optional<double> ParsedArguments::real(const std::string& name) const {
    auto it = reals_.find(name);
    if (it == reals_.end()) return std::nullopt;
    return it->second;
}

CommandLineParser::CommandLineParser(std::string program, std::string description, std::vector<ArgumentSpec> arguments)
    : program_(std::move(program)), description_(std::move(description)) {
    // Put first so that help leads the option list. As an ordinary entry it is also found by exact
    // name and by prefix.
    arguments_.push_back({std::string(HELP_NAME), ArgumentKind::flag, "show this help message and exit"});
    for (auto& argument : arguments) arguments_.push_back(std::move(argument));
}

CommandLineParser& CommandLineParser::exclusive(std::string first, std::string second) {
    // One pair is held; a second call replaces the first.
    exclusive_ = std::pair{std::move(first), std::move(second)};
    return *this;
}

const ArgumentSpec* CommandLineParser::find_exact(const std::string& name) const {
    // The returned pointer leads into arguments_ and holds only while that vector is unchanged.
    for (const auto& spec : arguments_)
        if (spec.kind != ArgumentKind::positional && spec.name == name) return &spec;
    return nullptr;
}

std::string CommandLineParser::metavar(const ArgumentSpec& spec) const {
    // An explicit name wins over the list of choices, and choices over the argument's own name;
    // choices a and b show as {a,b}.
    if (!spec.metavar.empty()) return spec.metavar;
    if (!spec.choices.empty()) return "{" + join(spec.choices, ",") + "}";
    if (spec.kind == ArgumentKind::positional) return spec.name;
    return upper_dest(spec.name);
}

std::string CommandLineParser::usage_part(const ArgumentSpec& spec) const {
    if (spec.name == HELP_NAME) return "-h";
    if (spec.kind == ArgumentKind::flag) return spec.name;
    if (spec.kind == ArgumentKind::positional) return metavar(spec);
    return spec.name + " " + metavar(spec);
}

std::string CommandLineParser::invocation(const ArgumentSpec& spec) const {
    if (spec.name == HELP_NAME) return "-h, --help";
    return usage_part(spec);
}

std::string CommandLineParser::usage_text(int columns) const {
    std::vector<std::string> options, positionals;
    for (const auto& spec : arguments_) {
        if (spec.kind == ArgumentKind::positional) {
            positionals.push_back("[" + usage_part(spec) + "]");
            continue;
        }
        // The second of the pair is shown inside the first one's brackets, as in "[--a A | --b
        // B]". The lookup there is dereferenced, so exclusive() must name declared options.
        if (exclusive_ && spec.name == exclusive_->second) continue;
        if (exclusive_ && spec.name == exclusive_->first) {
            options.push_back("[" + usage_part(spec) + " | " + usage_part(*find_exact(exclusive_->second)) + "]");
            continue;
        }
        options.push_back("[" + usage_part(spec) + "]");
    }
    const std::string prefix = "usage: ";
    const std::size_t width = text_width(columns);
    std::vector<std::string> all = options;
    all.insert(all.end(), positionals.begin(), positionals.end());
    std::string one_line = prefix + program_;
    for (const auto& part : all) one_line += " " + part;
    if (one_line.size() <= width) return one_line + "\n";

    // Too long: the options wrap under the first one, the positionals start a line of their own.
    const std::string indent(prefix.size() + program_.size() + 1, ' ');
    std::vector<std::string> lines;
    auto add_lines = [&](const std::vector<std::string>& parts, bool first) {
        std::vector<std::string> line;
        // One less than the columns already taken, because each part is counted with a space
        // before it. For "usage: " and a program name of 4, length starts at 6 and becomes 11, the
        // true width of both.
        std::size_t length = (first ? prefix.size() : indent.size()) - 1;
        const std::size_t first_line = lines.size();
        for (const auto& part : parts) {
            // Parts are never split; one wider than the line stands alone, and the check for an
            // empty line keeps a blank one from being put out before it.
            if (length + 1 + part.size() > width && !line.empty()) {
                lines.push_back(indent + join(line, " "));
                line.clear();
                length = indent.size() - 1;
            }
            line.push_back(part);
            length += part.size() + 1;
        }
        if (!line.empty()) lines.push_back(indent + join(line, " "));
        // The line was built with the indent, which is as wide as prefix, program name and one
        // space. Swapping it for the prefix puts the program name in place and the first option
        // right above the wrapped ones. It needs at least one part, which head always supplies.
        if (first) lines[first_line] = prefix + lines[first_line].substr(indent.size());
    };
    std::vector<std::string> head{program_};
    if (!options.empty()) {
        head.insert(head.end(), options.begin(), options.end());
        add_lines(head, true);
        add_lines(positionals, false);
    } else {
        head.insert(head.end(), positionals.begin(), positionals.end());
        add_lines(head, true);
    }
    return join(lines, "\n") + "\n";
}

std::string CommandLineParser::help_text(int columns) const {
    const std::size_t width = text_width(columns);
    std::string out = usage_text(columns);
    if (!description_.empty()) {
        out += "\n";
        for (const auto& line : wrap_words(description_, width)) out += line + "\n";
    }
    std::size_t longest = 0;
    // The 2 is the indent before each invocation.
    for (const auto& spec : arguments_) longest = std::max(longest, invocation(spec).size() + 2);
    // At 80 columns the width is 78; with a longest invocation of 10 characters, longest is 12 and
    // the column min(14, 24, 58) = 14, which leaves 64 for the help text. An invocation of 30
    // would be held to column 24.
    const std::size_t help_column =
        std::min<std::size_t>(longest + 2, std::min<std::size_t>(24, std::max<std::size_t>(width - 20, 4)));
    // The comparison keeps the unsigned difference from wrapping, and the floor of 11 keeps
    // wrap_words moving forward.
    const std::size_t help_width = std::max<std::size_t>(width > help_column ? width - help_column : 0, 11);
    auto section = [&](const char* title, bool positional) {
        std::string text;
        for (const auto& spec : arguments_) {
            if ((spec.kind == ArgumentKind::positional) != positional) continue;
            std::string head = "  " + invocation(spec);
            auto lines = wrap_words(spec.help, help_width);
            if (lines.empty()) {
                text += head + "\n";
                continue;
            }
            // At least two spaces must part invocation and help. With the column at 14, a head of
            // 12 still shares its line; a longer one has its help start on the next line.
            if (head.size() + 2 <= help_column) {
                head.append(help_column - head.size(), ' ');
                text += head + lines.front() + "\n";
                lines.erase(lines.begin());
            } else {
                text += head + "\n";
            }
            for (const auto& line : lines) text += std::string(help_column, ' ') + line + "\n";
        }
        // A title appears only when the section has entries.
        if (!text.empty()) out += std::string("\n") + title + ":\n" + text;
    };
    section("positional arguments", true);
    section("options", false);
    return out;
}

void CommandLineParser::refuse(const std::string& message, CommandLineOutput& output) const {
    output.err += usage_text(output.columns);
    output.err += program_ + ": error: " + message + "\n";
    // Never returns, and parse relies on it: the code after each call assumes that the refused
    // case is gone.
    throw CommandLineExit{2, std::nullopt};
}

ParsedArguments CommandLineParser::parse(std::span<const std::string> argv, CommandLineOutput& output) const {
    ParsedArguments parsed;
    std::vector<std::string> unrecognized;
    std::optional<std::string> exclusive_seen;
    std::vector<const ArgumentSpec*> positionals;
    for (const auto& spec : arguments_)
        if (spec.kind == ArgumentKind::positional) positionals.push_back(&spec);
    std::size_t next_positional = 0;

    struct Match {
        const ArgumentSpec* spec = nullptr;
        std::optional<std::string> inline_value;
    };
    // Tries "-h", then an exact name, then a unique prefix. No match is not yet an error, as the
    // argument may be a positional.
    auto match_option = [&](const std::string& arg) -> std::optional<Match> {
        if (arg == "-h") return Match{find_exact(std::string(HELP_NAME)), std::nullopt};
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) return std::nullopt;
        std::string name = arg;
        std::optional<std::string> inline_value;
        // Split at the first equals sign: "--out=a=b" carries the value "a=b", and "--out=" an
        // empty value that still counts as given.
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
        }
        // An exact name wins before prefixes are looked at; otherwise "--out" would be ambiguous
        // beside "--output".
        if (const ArgumentSpec* exact = find_exact(name)) return Match{exact, inline_value};
        std::vector<const ArgumentSpec*> candidates;
        for (const auto& spec : arguments_)
            if (spec.kind != ArgumentKind::positional && spec.name.compare(0, name.size(), name) == 0)
                candidates.push_back(&spec);
        if (candidates.size() > 1) {
            std::vector<std::string> names;
            for (const auto* candidate : candidates) names.push_back(candidate->name);
            refuse("ambiguous option: " + name + " could match " + join(names, ", "), output);
        }
        if (candidates.empty()) return std::nullopt;
        return Match{candidates.front(), inline_value};
    };
    auto take_positional = [&](const std::string& arg) {
        // Positionals fill in declared order, one value each, and any surplus is reported as
        // unrecognized. One left out is no error, in line with its brackets in the usage text.
        if (next_positional < positionals.size()) {
            parsed.values_[positionals[next_positional++]->name] = {arg};
        } else {
            unrecognized.push_back(arg);
        }
    };

    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (arg == "--") {
            // After "--" everything is positional, even "-h"; the "--" itself is not stored.
            for (++i; i < argv.size(); ++i) take_positional(argv[i]);
            break;
        }
        auto match = match_option(arg);
        if (!match) {
            if (looks_like_option(arg))
                unrecognized.push_back(arg);
            else
                take_positional(arg);
            continue;
        }
        const ArgumentSpec& spec = *match->spec;
        if (spec.name == HELP_NAME) {
            // Help ends the parse here, so unknown arguments gathered so far go unreported, and
            // later ones are not looked at.
            output.out += help_text(output.columns);
            throw CommandLineExit{0, std::nullopt};
        }
        if (spec.kind == ArgumentKind::flag) {
            if (match->inline_value)
                refuse("argument " + spec.name + ": ignored explicit argument " + quoted(*match->inline_value), output);
            // The lookup alone creates the empty entry that flag() tests for; repeating a flag
            // changes nothing.
            parsed.values_[spec.name];
            continue;
        }
        std::string value;
        // An inline value skips the option test, so "--name=-x" passes "-x", which as a separate
        // argument would be taken for an option.
        if (match->inline_value) {
            value = *match->inline_value;
        } else if (i + 1 < argv.size() && !looks_like_option(argv[i + 1])) {
            value = argv[++i];
        } else {
            refuse("argument " + spec.name + ": expected one argument", output);
        }
        if (spec.kind == ArgumentKind::real) {
            const auto number = parse_real(value);
            if (!number) refuse("argument " + spec.name + ": invalid float value: " + quoted(value), output);
            // The number is kept beside its text, which goes into values_ below, so both real()
            // and value() answer for it.
            parsed.reals_[spec.name] = *number;
        }
        if (!spec.choices.empty() && std::find(spec.choices.begin(), spec.choices.end(), value) == spec.choices.end()) {
            std::vector<std::string> choices;
            for (const auto& choice : spec.choices) choices.push_back(quoted(choice));
            refuse("argument " + spec.name + ": invalid choice: " + quoted(value) + " (choose from " +
                       join(choices, ", ") + ")",
                   output);
        }
        if (exclusive_ && (spec.name == exclusive_->first || spec.name == exclusive_->second)) {
            // Repeating the same option is allowed; only its partner conflicts.
            if (exclusive_seen && *exclusive_seen != spec.name)
                refuse("argument " + spec.name + ": not allowed with argument " + *exclusive_seen, output);
            exclusive_seen = spec.name;
        }
        auto& slot = parsed.values_[spec.name];
        // For a plain option the last value wins, while a repeated one gathers them in order. The
        // checks ran before this, so an overridden value had to be valid as well.
        if (spec.kind != ArgumentKind::repeated) slot.clear();
        slot.push_back(std::move(value));
    }
    // Left until after the walk so that one message names them all; an invalid value anywhere is
    // therefore reported first.
    if (!unrecognized.empty()) refuse("unrecognized arguments: " + join(unrecognized, " "), output);
    return parsed;
}

int terminal_columns() {
    if (const char* env = std::getenv("COLUMNS")) {
        int value = 0;
        std::string_view text(env);
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // COLUMNS counts only as a whole positive number; "80x", "0" or an empty text falls
        // through to the terminal's own size.
        if (ec == std::errc() && end == text.data() + text.size() && value > 0) return value;
    }
    winsize size{};
    // Fails when standard output is not a terminal, such as a file or a pipe, which leaves the
    // default of 80.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace tarkel::foundation
