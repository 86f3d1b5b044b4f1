#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace tarkel::bench {

/// Runs `program` with `args`, its standard output and error discarded, in this process's
/// environment less every variable named in `set` and plus `set` ("NAME=VALUE"; "NAME=" to clear
/// one); its exit status, -1 when it could not start or did not exit.
inline int run_quietly(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& set = {}) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        bool replaced = false;
        for (const std::string& mine : set) replaced = replaced || text.starts_with(mine.substr(0, mine.find('=') + 1));
        if (!replaced) env.emplace_back(text);
    }
    for (const std::string& mine : set) {
        if (!mine.ends_with('=')) env.push_back(mine);
    }
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (auto& text : texts) out.push_back(text.data());
        out.push_back(nullptr);
        return out;
    };
    auto argv_ptrs = pointers(argv);
    auto env_ptrs = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv_ptrs[0], &actions, nullptr, argv_ptrs.data(), env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tarkel::bench
