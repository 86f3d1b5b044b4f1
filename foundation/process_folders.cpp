#include "foundation/process_folders.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <ios>
#include <iterator>
#include <system_error>

namespace tarkel::foundation {
namespace {

template <class Number>
std::optional<Number> number_of(std::string_view digits) {
    Number value{};
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

struct Owner {
    pid_t pid;
    std::uint64_t start;
};

/// The owner a folder's name records: "<prefix><pid>-<start>-<six characters>".
std::optional<Owner> owner_of(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    const std::size_t first = name.find('-');
    const std::size_t second = name.find('-', first == std::string_view::npos ? first : first + 1);
    if (second == std::string_view::npos || name.size() - second - 1 != 6) return std::nullopt;
    const auto pid = number_of<pid_t>(name.substr(0, first));
    const auto start = number_of<std::uint64_t>(name.substr(first + 1, second - first - 1));
    if (!pid || *pid <= 0 || !start) return std::nullopt;
    return Owner{*pid, *start};
}

}  // namespace

bool process_has_ended(pid_t pid, std::uint64_t start_time) {
    // A process under the id that started at another time is another process; one this process
    // may not signal is not its to judge.
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    const std::optional<std::uint64_t> start = process_start_time(pid);
    return start && *start != start_time;
}

std::optional<std::uint64_t> process_start_time(pid_t pid) {
    std::string stat;
    try {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        // The process ended between the file's opening and its reading, which the library reports
        // by throwing ("No such process"): every test program sweeps at its start while others end.
        return std::nullopt;
    }
    // The command name (field 2) is in parentheses and may hold blanks and parentheses itself:
    // the fields after it count from its last closing one.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(stat).substr(close + 1);
    for (int field = 3;; ++field) {
        const std::size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(begin);
        const std::string_view token = rest.substr(0, rest.find(' '));
        if (field == 22) return number_of<std::uint64_t>(token);
        rest.remove_prefix(token.size());
    }
}

std::filesystem::path make_process_folder(const std::filesystem::path& parent, std::string_view prefix) {
    const std::optional<std::uint64_t> start = process_start_time(::getpid());
    if (!start)
        throw std::filesystem::filesystem_error("cannot read this process's start time", "/proc/self/stat",
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    std::string pattern =
        (parent / (std::string(prefix) + std::to_string(::getpid()) + "-" + std::to_string(*start) + "-XXXXXX"))
            .string();
    if (!::mkdtemp(pattern.data()))  // mode 0700, a name no other process has
        throw std::filesystem::filesystem_error("cannot create a folder of this process", pattern,
                                                std::error_code(errno, std::generic_category()));
    return pattern;
}

std::vector<std::filesystem::path> ended_process_folders(const std::filesystem::path& parent, std::string_view prefix) {
    std::vector<std::filesystem::path> ended;
    std::error_code error;
    for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::optional<Owner> owner = owner_of(it->path().filename().string(), prefix);
        std::error_code ignored;
        if (!owner || !it->is_directory(ignored) || it->is_symlink(ignored) ||
            !process_has_ended(owner->pid, owner->start))
            continue;
        ended.push_back(it->path());
    }
    return ended;
}

void sweep_process_folders(const std::filesystem::path& parent, std::string_view prefix) {
    for (const std::filesystem::path& folder : ended_process_folders(parent, prefix)) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

}  // namespace tarkel::foundation
