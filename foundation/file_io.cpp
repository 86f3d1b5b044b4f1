/*
 * Reads whole files, replaces files through a temporary sibling, and cleans up folders a run made.
 * The capped readers check an open descriptor with fstat and count bytes as they arrive;
 * read_regular_file only collects what read_regular_file_blocks hands it. Atomic writes and copies
 * go through TemporarySibling, whose order is create, write, adjust mode or times, then commit;
 * without a commit its destructor unlinks the file. move_file falls back on that copy when a
 * rename crosses file systems. Objects that own a descriptor, file or folder release it in their
 * destructors, so a throw in the middle needs no cleanup by the caller.
 */
#include "foundation/file_io.h"

#include "foundation/part_files.h"
#include "foundation/platform.h"
#include "foundation/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace tarkel::foundation {

std::string larger_than(std::uint64_t max_bytes) {
    const std::uint64_t mib = std::uint64_t{1} << 20;
    // 4194304 (4 * 1048576) gives "larger than 4 MiB", while 1500000 leaves a remainder and gives
    // "larger than 1500000 bytes".
    return "larger than " +
           (max_bytes % mib == 0 ? std::to_string(max_bytes / mib) + " MiB" : std::to_string(max_bytes) + " bytes");
}

void read_regular_file_blocks(const std::filesystem::path& path, std::uint64_t max_bytes,
                              const std::function<void(std::string_view block)>& on_block) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the fstat below can
    // refuse it. Checking the descriptor, not the path, means the file that was checked is the one
    // read, even if the path is replaced in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::filesystem::filesystem_error("cannot read", path, std::error_code(errno, std::generic_category()));
    // Closes the descriptor on every way out, also when on_block throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw std::filesystem::filesystem_error("cannot read", path, std::error_code(errno, std::generic_category()));
    // Tested before S_ISREG so that a folder fails with is_a_directory, as in read_file, and not
    // as a FileRefusedError.
    if (S_ISDIR(info.st_mode))
        throw std::filesystem::filesystem_error("cannot read", path, std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(info.st_mode)) throw FileRefusedError(path, "not a regular file");
    auto too_large = [&] { return FileRefusedError(path, larger_than(max_bytes)); };
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) throw too_large();
    // The size may change while it is read: the cap holds for what is read, not what fstat said.
    std::uint64_t read_so_far = 0;
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw std::filesystem::filesystem_error("cannot read", path, std::make_error_code(std::errc::io_error));
        if (n == 0) break;
        read_so_far += static_cast<std::uint64_t>(n);
        // Checked before the block is handed over, so on_block gets at most max_bytes in total.
        // With a cap of 100000 and a file that grew after fstat, the first 65536 bytes are
        // delivered; a second full block makes 131072 and throws. Blocks already delivered are not
        // recalled.
        if (read_so_far > max_bytes) throw too_large();
        on_block(std::string_view(block, static_cast<std::size_t>(n)));
    }
}

std::string read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    std::string bytes;
    // Reserved at the size the folder entry gives, so a long file is not copied as it grows; a file
    // past the cap reserves nothing, as it is refused before a block is read. The read itself holds
    // the cap, whatever the size is by then.
    std::error_code ignored;
    // Only a hint: a missing file or a size that is out of date affects the reservation, and the
    // failure itself is reported by the read below.
    const std::uintmax_t size = std::filesystem::file_size(path, ignored);
    if (!ignored && size <= max_bytes) bytes.reserve(static_cast<std::size_t>(size));
    read_regular_file_blocks(path, max_bytes, [&bytes](std::string_view block) { bytes.append(block); });
    return bytes;
}

std::string read_file(const std::filesystem::path& path) {
    // Opening a folder for reading can succeed on Linux and fail only at the first read, so it is
    // told apart here by its own error code.
    if (std::filesystem::is_directory(path))
        throw std::filesystem::filesystem_error("cannot read", path, std::make_error_code(std::errc::is_a_directory));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::filesystem::filesystem_error("cannot read", path, std::error_code(errno, std::generic_category()));
    std::string bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        // libstdc++'s file buffer throws when read(2) fails, whatever the stream's exception mask.
        in.setstate(std::ios::badbit);
    }
    if (in.bad())
        throw std::filesystem::filesystem_error("cannot read", path, std::make_error_code(std::errc::io_error));
    return bytes;
}

namespace {
// `error` is taken by value at the call, so building the exception cannot disturb the errno it
// reports.
[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}
}  // namespace

TemporarySibling::TemporarySibling(const std::filesystem::path& target, unsigned mode) : target_(target) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<unsigned> counter{0};
    std::random_device entropy;
    // The counter gives objects made in one process different seeds even if the entropy source
    // repeats a value.
    std::mt19937 pick(entropy() ^ counter++);
    // The bounds are inclusive and sizeof counts the closing null: 62 letters make sizeof 63, so
    // the last index is 61.
    std::uniform_int_distribution<std::size_t> letter(0, sizeof letters - 2);
    // What a writer that was killed left here goes before this one adds its own.
    const std::filesystem::path folder =
        target_.parent_path().empty() ? std::filesystem::path(".") : target_.parent_path();
    sweep_stale_parts(folder);
    _journal_part_folder(folder);
    const std::string mark = _part_mark();
    // Like mkstemp: a fresh name, created only when nothing has it, tried again when taken. A
    // failure names the target, the file the user asked for.
    for (int attempt = 0;; ++attempt) {
        std::string name = mark;
        for (int i = 0; i < 6; ++i) name += letters[letter(pick)];
        path_ = target_;
        path_ += name + ".part";
        // O_EXCL makes the check and the creation one step: of two writers that draw the same
        // name, one gets the file and the other sees EEXIST and draws again.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd_ >= 0) {
            _list_part(path_);  // so that a signal ending the process removes it too
            return;
        }
        // Only a taken name is worth another try; any other error ends the loop at once. Attempts
        // run from 0 to 100, so the 101st collision is reported.
        if (errno != EEXIST || attempt >= 100) fail("cannot write", target_, errno);
    }
}

TemporarySibling::~TemporarySibling() {
    if (fd_ >= 0) ::close(fd_);
    // Runs also after a commit that threw: fd_ is -1 by then, but committed_ is still false, so
    // the sibling is removed. It is unlisted only after the unlink, so it stays listed for as long
    // as it exists.
    if (!committed_) ::unlink(path_.c_str());
    _unlist_part(path_);
}

void TemporarySibling::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // A write may take only part of the bytes; the rest goes round again. A return of 0 sets
        // no errno, so it is reported as EIO instead of looping forever.
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("cannot write", target_, n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void TemporarySibling::keep_target_mode() {
    struct stat target {};
    if (::stat(target_.c_str(), &target) != 0) return;  // nothing replaced: the mode it was made with
    // fchmod is not subject to the umask, unlike the mode given at creation. It needs the open
    // descriptor, so this must be called before commit().
    if (::fchmod(fd_, target.st_mode & 07777) != 0) fail("cannot write", target_, errno);
}

void TemporarySibling::commit() {
    // The descriptor leaves the object first, so whichever step below throws, the destructor
    // cannot close that number a second time, when it may already belong to another file.
    const int fd = std::exchange(fd_, -1);
    // The data must reach the disk before the rename; otherwise a power cut could leave the
    // target's name on a file whose contents were not yet written.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        fail("cannot write", target_, error);
    }
    if (::close(fd) != 0) fail("cannot write", target_, errno);
    // Sibling and target share a folder, so the rename replaces the target in one step. committed_
    // is set only after it succeeds, which leaves a failed one to the destructor.
    if (::rename(path_.c_str(), target_.c_str()) != 0) fail("cannot replace", target_, errno);
    committed_ = true;
    _unlist_part(path_);
    // The rename is an entry of the folder: flushed with it. A folder that cannot be opened for
    // it (no read permission) still has the file in place.
    const std::filesystem::path folder = target_.parent_path().empty() ? "." : target_.parent_path();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    TemporarySibling file(path);
    file.write(bytes);
    file.commit();
}

void copy_file_keeping_times(const std::filesystem::path& source, const std::filesystem::path& target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail("cannot read", source, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    struct stat status {};
    if (::fstat(in, &status) != 0) fail("cannot read", source, errno);

    // Made only once the source is open and its status read, so an unreadable source leaves
    // nothing beside the target.
    TemporarySibling copy(target);
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", source, errno);
        }
        if (n == 0) break;
        copy.write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    // Mode and times are set after the last write, since a later write would move the modification
    // time again. The access time comes from the fstat made before the reading.
    if (::fchmod(copy.fd(), status.st_mode & 07777) != 0) fail("cannot write", target, errno);
    const std::array<struct timespec, 2> times{status.st_atim, status.st_mtim};
    if (::futimens(copy.fd(), times.data()) != 0) fail("cannot write", target, errno);
    copy.commit();
}

void move_file(const std::filesystem::path& from, const std::filesystem::path& to, RenameCall rename) {
    if (rename(from.c_str(), to.c_str()) == 0) return;
    if (errno != EXDEV) fail("cannot move", from, errno);
    // Throws before the unlink if the copy fails, so `from` is removed only once `to` is whole. If
    // the unlink fails, both files remain.
    copy_file_keeping_times(from, to);
    if (::unlink(from.c_str()) != 0) fail("cannot remove", from, errno);
}

bool names_one_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    // True for two hard links to one inode as well. It cannot answer when a file does not exist
    // yet, so the resolved paths are compared then: "new.wav" and "./new.wav" come out equal.
    if (std::filesystem::equivalent(a, b, error)) return true;
    const auto resolved = [&error](const std::filesystem::path& path) {
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        return error ? absolute : std::filesystem::weakly_canonical(absolute, error);
    };
    const std::filesystem::path first = resolved(a);
    if (error) return false;
    const std::filesystem::path second = resolved(b);
    return !error && first == second;
}

// Holds for the whole process, and programs it starts with exec inherit the ignored signal.
void fail_writes_past_the_size_limit() { ::signal(SIGXFSZ, SIG_IGN); }

MadeFolders::MadeFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;  // deepest first
    std::error_code error;
    // For "a/b/c" where only "a" exists, this collects "a/b/c" and "a/b", and the loop below makes
    // them in reverse. symlink_status does not follow links, so a dangling link counts as present.
    // A relative path ends at the empty parent; the root is its own parent, hence the break.
    for (std::filesystem::path at = folder;
         !at.empty() && !std::filesystem::exists(std::filesystem::symlink_status(at, error)); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    try {
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            std::filesystem::create_directory(*it);
            made_.push_back(*it);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the folders made
        // so far are taken back here.
        take_back();
        throw;
    }
}

MadeFolders::~MadeFolders() { take_back(); }

void MadeFolders::take_back() noexcept {
    std::error_code ignored;
    // Innermost first, since a folder still holding another is not empty and would stay. Clearing
    // the list afterwards makes a further call do nothing, which is also how keep() works.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) std::filesystem::remove(*it, ignored);  // only when empty
    made_.clear();
}

bool file_name_ends_with(std::string_view name, std::string_view suffix) {
    if (WINDOWS) return ascii_lower(name).ends_with(ascii_lower(suffix));
    return name.ends_with(suffix);
}

std::string final_component(const std::filesystem::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // "kits/a.zip/" loses its slash and is cut after the one at index 4, giving "a.zip". The loop
    // stops at one character, so "//" becomes "/" and gives the empty text.
    if (text == "/") return "";
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string_view file_name_suffix(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    // "a.tar.gz" gives ".gz". The result points into `name`'s characters and is valid only as long
    // as they are.
    return name.substr(dot);
}

std::string read_failure(const std::filesystem::filesystem_error& error) {
    // Relies on the codes read_file throws after a successful open; a change to them there changes
    // the wording here.
    const bool opened = error.code() == std::errc::io_error || error.code() == std::errc::is_a_directory;
    return opened ? "cannot be read" : "cannot be opened";
}

TemporaryFolder::TemporaryFolder(const std::string& prefix, const std::string& purpose) {
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string, and it
    // holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::filesystem::filesystem_error(purpose, std::filesystem::path(pattern),
                                                std::error_code(errno, std::generic_category()));
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor. Links inside
    // the folder are removed, not followed.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tarkel::foundation
