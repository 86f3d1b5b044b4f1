#pragma once
#include "updater/process.h"  // PosixProcess's base

// The process services over posix_spawn (no fork in a threaded program). A captured run reads
// standard input from /dev/null, so an installer that prompts ends instead of waiting forever,
// and reads both output pipes together with poll, so a full second pipe never deadlocks it. Every
// descriptor beyond the three standard ones is closed in the child. Any thread.
namespace tarkel::updater {

class PosixProcess final : public Process {
public:
    ProcessResult run_captured(const std::vector<std::string>& argv) override;
    void spawn_detached(const std::filesystem::path& program) override;
};

}  // namespace tarkel::updater
