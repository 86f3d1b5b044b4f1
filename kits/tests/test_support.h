#pragma once
#include "foundation/console.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

// Fixtures shared by the kits tests: a temporary folder removed afterwards, and a stand-in for
// the process's standard error that records what the code under test writes.
namespace tarkel::kits::testing {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("tarkel_kits_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// Writes the bytes unchanged into `name` (creating folders) and returns its path.
    std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) const {
        auto file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    std::filesystem::path path_;
};

class RecordingStream : public foundation::ConsoleStream {
public:
    std::optional<std::size_t> write(std::string_view text) override {
        std::lock_guard lock(mutex_);
        text_ += text;
        return text.size();
    }
    void flush() override {}
    bool isatty() override { return false; }
    int fileno() override { return -1; }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

/// Replaces standard error for its lifetime.
class CapturedStderr {
public:
    CapturedStderr() : previous_(foundation::standard_error()), stream_(std::make_shared<RecordingStream>()) {
        foundation::set_standard_error(stream_);
    }
    ~CapturedStderr() { foundation::set_standard_error(previous_); }
    std::string text() const { return stream_->text(); }

private:
    std::shared_ptr<foundation::ConsoleStream> previous_;
    std::shared_ptr<RecordingStream> stream_;
};

}  // namespace tarkel::kits::testing
