#pragma once
#include "foundation/tests/test_support.h"  // the shared fixtures named here
#include "tarkel_test_paths.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// What the batch program's tests share: a temporary folder of their own, a capture of the
// process's console streams, plug-in archives, and a run of the real program with its streams and
// status.
namespace tarkel::cli::testing {

using tarkel::testing::CaptureStream;
using tarkel::testing::ConsoleCapture;
using tarkel::testing::TempDir;

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

/// Writes an archive ("zip" or "tar.bz2") holding the given (member name, content) files.
inline void write_archive(const std::filesystem::path& path, bool zip,
                          const std::vector<std::pair<std::string, std::string>>& files) {
    archive* a = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_bzip2(a);
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const auto& [name, content] : files) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
        archive_write_header(a, entry);
        archive_write_data(a, content.data(), content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

/// Runs build/bin/TarkelStudioCli with `arguments` (already quoted for the shell) in `dir`.
inline ProgramResult run_program(const std::string& arguments, const TempDir& dir) {
    const auto err_file = dir / "program_stderr.txt";
    const std::string command = "cd '" + dir.path().string() + "' && '" + TARKEL_TEST_BIN_DIR +
                                "/TarkelStudioCli' " + arguments + " 2>'" + err_file.string() + "'";
    ProgramResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err_file, std::ios::binary);
    result.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

/// A text quoted for the shell.
inline std::string sh(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace tarkel::cli::testing
