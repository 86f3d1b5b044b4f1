/*
 * Keeps bulk data in unnamed temporary files and shows it through memory mappings. A growing file
 * is appended to through its descriptor and sealed by the first mapping; a sized one is mapped
 * writable in its constructor, piece by piece, and is sealed from the start. Both rest on a small
 * descriptor owner that makes the file nameless, directly or by unlinking it. System failures
 * while making, writing or mapping are thrown as one error type that carries the folder and the
 * reason, whereas the paging hints report nothing.
 */
#include "foundation/scratch_file.h"

#include "foundation/process_folders.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarkel::foundation {
namespace {

namespace fs = std::filesystem;

// Making and sweeping must share this prefix, or folders left by a crash would not be found again.
constexpr std::string_view PROCESS_FOLDER_PREFIX = "tarkel-scratch-";

// Takes the error number as an argument because some callers get it as a return value or must save
// it before errno changes.
[[noreturn]] void fail(const char* what, const fs::path& folder, int error) {
    const std::error_code reason(error, std::generic_category());
    throw ScratchError(std::string(what) + " a scratch file in " + folder.string() + ": " + reason.message(), folder,
                       reason);
}

// A file in `folder` named in a folder of this process's own, which goes again at once, and the
// file's name with it. The first use of a folder sweeps the folders of processes gone that a crash
// left there.
int named_and_unlinked(const fs::path& folder) {
    static std::mutex mutex;  // guards swept
    static std::set<fs::path> swept;
    {
        const std::scoped_lock lock(mutex);
        // insert reports true only for a folder not seen before, so each is swept once per
        // process. The lock is held through the sweep, and other threads wait for it to finish.
        if (swept.insert(folder).second) sweep_process_folders(folder, PROCESS_FOLDER_PREFIX);
    }
    fs::path own;
    try {
        own = make_process_folder(folder, PROCESS_FOLDER_PREFIX);
    } catch (const fs::filesystem_error& error) {
        fail("cannot make", folder, error.code().value());
    }
    const fs::path file = own / "file";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Saved at once, as the removal below may overwrite errno.
    const int opened = errno;
    std::error_code ignored;
    // Unlinking takes only the name; the open descriptor keeps the file and its data alive. The
    // folder is removed even when the open failed.
    fs::remove_all(own, ignored);
    if (fd < 0) fail("cannot make", folder, opened);
    return fd;
}

void advise(const void* begin, std::size_t bytes, int advice) noexcept {
    ::madvise(const_cast<void*>(begin), bytes, advice);
}

std::uintptr_t page_bytes() noexcept { return static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace

fs::path scratch_folder() {
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    if (!error) return folder;
    // The library's error names neither the variable nor the folder: the first of those it reads
    // that is set names a folder that is not there.
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        // With none of these set the library falls back to /tmp, which is why the last line names
        // that folder.
        const char* value = std::getenv(name);
        if (!value) continue;
        std::error_code ignored;
        const bool exists = fs::exists(value, ignored);
        throw ScratchError(std::string(name) + " names " + value + " for scratch files, which " +
                               (exists ? "is not a folder" : "does not exist"),
                           value, exists ? std::make_error_code(std::errc::not_a_directory) : error);
    }
    fail("cannot make", "/tmp", error.value());
}

// ---- NamelessFile

NamelessFile::NamelessFile(const fs::path& folder) : folder_(folder) {
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return;
    // These errors mean that O_TMPFILE itself is not to be had here, so the named way is tried.
    // Others, such as a denied permission or a full disk, would meet that way too and are thrown.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail("cannot make", folder, errno);
    fd_ = named_and_unlinked(folder);
}

NamelessFile::~NamelessFile() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
NamelessFile::NamelessFile(NamelessFile&& other) noexcept
    : folder_(std::move(other.folder_)), fd_(std::exchange(other.fd_, -1)) {}

NamelessFile& NamelessFile::operator=(NamelessFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        folder_ = std::move(other.folder_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void NamelessFile::allocate(std::uint64_t bytes) {
    // posix_fallocate rejects a length of zero.
    if (bytes == 0) return;
    // The error is the return value; posix_fallocate does not set errno.
    if (const int failed = ::posix_fallocate(fd_, 0, static_cast<off_t>(bytes)); failed != 0)
        fail("cannot write", folder_, failed);
}

bool NamelessFile::resize(std::uint64_t bytes) noexcept {
    struct stat held {};
    if (::fstat(fd_, &held) != 0) return false;
    // Going from 8192 to 4096 bytes truncates; going from 4096 to 8192 reserves real blocks, where
    // ftruncate would leave a hole that can fail when written.
    if (static_cast<std::uint64_t>(held.st_size) > bytes) return ::ftruncate(fd_, static_cast<off_t>(bytes)) == 0;
    return bytes == 0 || ::posix_fallocate(fd_, 0, static_cast<off_t>(bytes)) == 0;
}

// ---- ScratchFile

ScratchFile::ScratchFile() : folder_(scratch_folder()), growing_(std::in_place, folder_) {}

ScratchFile::ScratchFile(const Sized& sized)
    : folder_(sized.folder.empty() ? scratch_folder() : sized.folder), size_(sized.bytes), sealed_(true), sized_(true) {
    // mmap refuses a length of zero, so an empty sized file has no mapping and its spans are
    // empty.
    if (size_ == 0) return;
    // One stretch of addresses for all the pieces, each mapped into its place.
    void* at = ::mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) fail("cannot map", folder_, errno);
    // Set before the pieces are mapped, since they are placed relative to it and the handler below
    // unmaps through it.
    mapped_ = at;
    try {
        // At least 1, so that the loop moves on, and at most the whole size. For 10 MiB in pieces
        // of 4 MiB the loop maps 4, 4 and 2 MiB. MAP_FIXED needs page-aligned addresses, hence the
        // whole number of pages asked of the caller.
        const std::size_t piece = std::max<std::size_t>(std::min<std::uint64_t>(sized.piece_bytes, size_), 1);
        for (std::size_t begin = 0; begin < size_; begin += piece) {
            const std::size_t length = std::min<std::uint64_t>(piece, size_ - begin);
            NamelessFile file(folder_);
            file.allocate(length);
            // The mapping holds the file: its descriptor closes here, so that a mapping of many
            // pieces holds none.
            if (::mmap(static_cast<std::byte*>(mapped_) + begin, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                       file.fd(), 0) == MAP_FAILED)
                fail("cannot map", folder_, errno);
        }
    } catch (...) {
        ::munmap(mapped_, size_);
        // The destructor does not run for an object whose constructor throws, so the range is
        // released here, together with the pieces already mapped into it.
        mapped_ = nullptr;
        throw;
    }
}

ScratchFile::~ScratchFile() {
    if (mapped_) ::munmap(mapped_, size_);
}

// growing_ is exchanged for nullopt because moving from an optional leaves it engaged. With size
// and mapping cleared too, the source has nothing left to unmap.
ScratchFile::ScratchFile(ScratchFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      growing_(std::exchange(other.growing_, std::nullopt)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      sealed_(other.sealed_),
      sized_(other.sized_) {}

ScratchFile& ScratchFile::operator=(ScratchFile&& other) noexcept {
    if (this != &other) {
        // Takes over the old mapping and descriptor and releases them at the end of this block.
        ScratchFile gone(std::move(*this));
        folder_ = std::move(other.folder_);
        growing_ = std::exchange(other.growing_, std::nullopt);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, nullptr);
        sealed_ = other.sealed_;
        sized_ = other.sized_;
    }
    return *this;
}

void ScratchFile::append(std::span<const std::byte> bytes) {
    if (sealed_) throw std::logic_error("a mapped or sized scratch file takes no more bytes");
    while (!bytes.empty()) {
        // A write may take only part: of 10000 bytes it may accept 4096, and the next round offers
        // the other 5904. size_ grows with each part, so it matches what was written even if a
        // later part fails.
        const ssize_t written = ::write(growing_->fd(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", folder_, errno);
        }
        // Without this a write that takes nothing would loop forever.
        if (written == 0) fail("cannot write", folder_, ENOSPC);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        size_ += static_cast<std::uint64_t>(written);
    }
}

std::span<const std::byte> ScratchFile::map() {
    // Later calls and sized files skip this and return the mapping they have. If mapping fails,
    // sealed_ is still false and the file can take more bytes or be mapped again.
    if (!sealed_ && size_ > 0) {
        void* at = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, growing_->fd(), 0);
        if (at == MAP_FAILED) fail("cannot map", folder_, errno);
        mapped_ = at;
    }
    sealed_ = true;
    return {static_cast<const std::byte*>(mapped_), mapped_ ? static_cast<std::size_t>(size_) : 0};
}

std::span<std::byte> ScratchFile::bytes() const noexcept {
    // A growing file is mapped read-only, so it must not be handed out as writable.
    if (!sized_ || !mapped_) return {};
    return {static_cast<std::byte*>(mapped_), static_cast<std::size_t>(size_)};
}

void ScratchFile::let_go(const void* begin, std::size_t bytes) const noexcept {
    const std::uintptr_t page = page_bytes(), from = reinterpret_cast<std::uintptr_t>(begin);
    // Rounds inward, to spare neighbours on a shared page. With 4096-byte pages, 10000 bytes from
    // address 5000 give 8192 to 12288, one page. For 100 bytes from 5000, first is 8192 and last
    // 4096, so the check below must come before the subtraction, which would wrap.
    const std::uintptr_t first = (from + page - 1) / page * page, last = (from + bytes) / page * page;
    if (first < last) advise(reinterpret_cast<const void*>(first), last - first, MADV_DONTNEED);
}

void ScratchFile::will_read(const void* begin, std::size_t bytes) const noexcept {
    if (!mapped_) return;
    const std::uintptr_t page = page_bytes(), from = reinterpret_cast<std::uintptr_t>(begin);
    const auto base = reinterpret_cast<std::uintptr_t>(mapped_);
    // Rounds outward, as reading a page early does no harm: the same 10000 bytes from 5000 give
    // 4096 to 16384, cut to the mapping.
    const std::uintptr_t first = std::max(from / page * page, base);
    const std::uintptr_t last = std::min((from + bytes + page - 1) / page * page, base + size_);
    if (first < last) advise(reinterpret_cast<const void*>(first), last - first, MADV_WILLNEED);
}

void ScratchFile::read_ahead(bool on) const noexcept {
    // Applies to the whole mapping, so on a growing file it has no effect before map().
    if (mapped_) advise(mapped_, size_, on ? MADV_NORMAL : MADV_RANDOM);
}

}  // namespace tarkel::foundation
