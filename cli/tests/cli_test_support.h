#pragma once
#include "foundation/file_io.h"
#include "foundation/tests/archive_writer.h"
#include "foundation/tests/test_support.h"  // the shared fixtures named here
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// What the batch program's tests share: a temporary folder of their own, a capture of the
// process's console streams, plug-in archives, and a run of the real program with its streams and
// status.
namespace tarkel::cli::testing {

using tarkel::testing::write_archive;
using tarkel::testing::CaptureStream;
using tarkel::testing::ConsoleCapture;
using tarkel::testing::TempDir;

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

/// Runs build/bin/TarkelStudioCli with `arguments` (already quoted for the shell) in `dir`; its
/// standard error passes through the file `err_name` there (one per run for runs side by side).
inline ProgramResult run_program(const std::string& arguments, const TempDir& dir,
                                 const std::string& err_name = "program_stderr.txt") {
    const auto err_file = dir / err_name;
    const std::string command = "cd '" + dir.path().string() + "' && '" + TARKEL_TEST_BIN_DIR + "/TarkelStudioCli' " +
                                arguments + " 2>'" + err_file.string() + "'";
    ProgramResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = foundation::read_file(err_file);
    return result;
}

/// A text quoted for the shell.
inline std::string sh(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace tarkel::cli::testing
