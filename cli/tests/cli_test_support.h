#pragma once
#include "foundation/console.h"
#include "tarkel_test_paths.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>

// What the batch program's tests share: a temporary folder of their own, a capture of the
// process's console streams, and a run of the real program with its streams and status.
namespace tarkel::cli::testing {

/// A fresh folder below the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir() {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() /
                ("tarkel_cli_test_" + std::to_string(::getpid()) + "_" + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

/// Collects what is written to one console stream.
class CaptureStream : public foundation::ConsoleStream {
public:
    std::optional<std::size_t> write(std::string_view text) override {
        std::lock_guard lock(mutex_);
        text_ += text;
        return text.size();
    }
    void flush() override {}
    bool isatty() override { return false; }
    int fileno() override { return -1; }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;  // guards text_
    std::string text_;
};

/// Points standard output and standard error at captures for its lifetime.
class ConsoleCapture {
public:
    ConsoleCapture()
        : old_out_(foundation::standard_output()), old_err_(foundation::standard_error()) {
        foundation::set_standard_output(out_);
        foundation::set_standard_error(err_);
    }
    ~ConsoleCapture() {
        foundation::set_standard_output(old_out_);
        foundation::set_standard_error(old_err_);
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    [[nodiscard]] std::string out() { return out_->text(); }
    [[nodiscard]] std::string err() { return err_->text(); }

private:
    std::shared_ptr<foundation::ConsoleStream> old_out_, old_err_;
    std::shared_ptr<CaptureStream> out_ = std::make_shared<CaptureStream>();
    std::shared_ptr<CaptureStream> err_ = std::make_shared<CaptureStream>();
};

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
