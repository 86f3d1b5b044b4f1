#include "foundation/file_io.h"

#include "foundation/platform.h"
#include "foundation/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#include <utility>

namespace tarkel::foundation {

std::string read_file(const std::filesystem::path& path) {
    if (std::filesystem::is_directory(path))
        throw std::filesystem::filesystem_error("cannot read", path, std::make_error_code(std::errc::is_a_directory));
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::filesystem::filesystem_error("cannot read", path, std::error_code(errno, std::generic_category()));
    std::string bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        // libstdc++'s file buffer throws when read(2) fails, whatever the stream's exception mask.
        in.setstate(std::ios::badbit);
    }
    if (in.bad()) throw std::filesystem::filesystem_error("cannot read", path, std::make_error_code(std::errc::io_error));
    return bytes;
}

namespace {
[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}
}  // namespace

TemporarySibling::TemporarySibling(const std::filesystem::path& target, unsigned mode) : target_(target) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<unsigned> counter{0};
    std::random_device entropy;
    std::mt19937 pick(entropy() ^ counter++);
    std::uniform_int_distribution<std::size_t> letter(0, sizeof letters - 2);
    // Like mkstemp: a fresh name, created only when nothing has it, tried again when taken.
    for (int attempt = 0;; ++attempt) {
        std::string name = ".";
        for (int i = 0; i < 6; ++i) name += letters[letter(pick)];
        path_ = target_;
        path_ += name + ".part";
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd_ >= 0) return;
        if (errno != EEXIST || attempt >= 100) fail("cannot write", path_, errno);
    }
}

TemporarySibling::~TemporarySibling() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
}

void TemporarySibling::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("cannot write", path_, n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void TemporarySibling::commit() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) fail("cannot write", path_, errno);
    if (::rename(path_.c_str(), target_.c_str()) != 0) fail("cannot replace", target_, errno);
    committed_ = true;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    TemporarySibling file(path);
    file.write(bytes);
    file.commit();
}

bool file_name_ends_with(std::string_view name, std::string_view suffix) {
    if (WINDOWS) return ascii_lower(name).ends_with(ascii_lower(suffix));
    return name.ends_with(suffix);
}

std::string final_component(const std::filesystem::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text == "/") return "";
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string_view file_name_suffix(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

std::string read_failure(const std::filesystem::filesystem_error& error) {
    const bool opened = error.code() == std::errc::io_error || error.code() == std::errc::is_a_directory;
    return opened ? "cannot be read" : "cannot be opened";
}

}  // namespace tarkel::foundation
