#include "foundation/scratch_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tarkel::foundation {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& folder, int error) {
    throw std::filesystem::filesystem_error(what, folder, std::error_code(error, std::generic_category()));
}

// The system's temporary folder; one that does not exist is named in the error, where
// temp_directory_path's own names none.
std::filesystem::path temporary_folder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (!error) return folder;
    const char* named = std::getenv("TMPDIR");
    fail("cannot create a scratch file", named && *named ? named : "/tmp", error.value());
}

// A file without a name in `folder`: born nameless where the file system can (O_TMPFILE), else
// given a fresh name and unlinked at once.
int nameless_file(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail("cannot create a scratch file", folder, errno);
    std::string pattern = (folder / "tarkel-scratch-XXXXXX").string();
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named < 0) fail("cannot create a scratch file", folder, errno);
    ::unlink(pattern.c_str());
    return named;
}

}  // namespace

ScratchFile::ScratchFile() : folder_(temporary_folder()), fd_(nameless_file(folder_)) {}

ScratchFile::~ScratchFile() {
    if (mapped_) ::munmap(mapped_, size_);
    ::close(fd_);
}

void ScratchFile::append(std::span<const std::byte> bytes) {
    if (sealed_) throw std::logic_error("a mapped scratch file takes no more bytes");
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("cannot write a scratch file", folder_, errno);
        }
        if (written == 0) fail("cannot write a scratch file", folder_, ENOSPC);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        size_ += static_cast<std::uint64_t>(written);
    }
}

std::span<const std::byte> ScratchFile::map() {
    if (!sealed_ && size_ > 0) {
        void* at = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
        if (at == MAP_FAILED) fail("cannot map a scratch file", folder_, errno);
        mapped_ = at;
    }
    sealed_ = true;
    return {static_cast<const std::byte*>(mapped_), mapped_ ? static_cast<std::size_t>(size_) : 0};
}

}  // namespace tarkel::foundation
