#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace tarkel::foundation {

/// The whole file as bytes. Throws std::filesystem::filesystem_error ("cannot read", the path and
/// the system's reason) for a folder, a file that cannot be opened, or a failed read.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

/// A new file beside `target` that becomes the target only by commit(), so a reader never sees a
/// half-written file and a failed write leaves an existing target untouched. It is created
/// exclusively under a name of its own in the target's folder ("<target>.<6 random letters>.part",
/// as mkstemp makes one), so runs writing one target at the same time never share it: the target
/// is always one whole run's file. Removed with the object unless committed. Creates no folder.
///
///     TemporarySibling file(path);
///     file.write(bytes);   // or hand file.fd() to a library that writes through a descriptor
///     file.commit();
class TemporarySibling {
public:
    /// `mode`: the permissions it is created with, less the umask. Throws
    /// std::filesystem::filesystem_error "cannot write" with the sibling's path and the reason.
    explicit TemporarySibling(const std::filesystem::path& target, unsigned mode = 0666);
    ~TemporarySibling();
    TemporarySibling(const TemporarySibling&) = delete;
    TemporarySibling& operator=(const TemporarySibling&) = delete;

    /// The open descriptor, for writing; -1 once committed.
    [[nodiscard]] int fd() const noexcept { return fd_; }
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    /// Writes all of `bytes`. Throws filesystem_error "cannot write".
    void write(std::string_view bytes);
    /// Closes the file (reporting a write the system deferred) and renames it onto the target.
    /// Throws filesystem_error "cannot write" (the sibling) or "cannot replace" (the target), each
    /// with its own reason; the sibling is removed then.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    int fd_ = -1;
    bool committed_ = false;
};

/// Writes `bytes` to `path` through a TemporarySibling. Throws what it throws.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

/// What a read_file failure means to a user, for messages that name the file themselves:
/// "cannot be read" when the file opened but its bytes did not come (a folder, an I/O error),
/// "cannot be opened" otherwise.
[[nodiscard]] std::string read_failure(const std::filesystem::filesystem_error& error);

/// Whether a file name ends with `suffix` as the platform's file system compares names: ASCII
/// letters in any case on Windows, byte for byte elsewhere.
[[nodiscard]] bool file_name_ends_with(std::string_view name, std::string_view suffix);

/// The final component of a path as a user names it: trailing slashes do not make it empty
/// ("kits/a.zip/" gives "a.zip"); the root alone gives the empty text.
[[nodiscard]] std::string final_component(const std::filesystem::path& path);

/// A file name's suffix: from its last dot on, unless that dot is the name's first or last
/// character, so ".vmp" and "kit." have none (the empty text). Case is kept.
[[nodiscard]] std::string_view file_name_suffix(std::string_view name);

}  // namespace tarkel::foundation
