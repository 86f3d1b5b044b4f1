#include "updater/update_check.h"

#include "foundation/runtime_paths.h"
#include "foundation/text.h"
#include "foundation/version.h"
#include "updater/ed25519.h"
#include "updater/process.h"
#include "updater/update_requests.h"
#include "updater/updater_ui.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

namespace tarkel::updater {
namespace {

constexpr std::string_view FALLBACK_FILE_NAME = "TarkelStudio-update.run";
// The feed is a few kilobytes; a server that sends without end must not grow the program.
constexpr std::size_t MOST_FEED_BYTES = std::size_t{4} << 20;
// The progress dialog counts in a signed 32-bit int, bytes unscaled.
constexpr std::uint64_t DOWNLOAD_LIMIT = std::uint64_t{1} << 31;

using Values = std::vector<std::pair<std::string, std::string>>;

UpdateMessage message(UpdateText text, Values values = {}) { return {text, std::move(values)}; }

[[noreturn]] void throw_system(std::string_view action, const std::filesystem::path& path, int error) {
    throw SystemError(std::string(action) + " " + path.string() + ": " + std::strerror(error));
}

// Removes `path`; a file that is not there is no error.
void remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw_system("cannot remove", path, errno);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    /// Closes now, reporting what the system deferred.
    void close(const std::filesystem::path& path) {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) throw_system("cannot write", path, errno);
    }

private:
    int fd_;
};

// A file's bytes where they lie, mapped read-only. The signature is pure Ed25519 over the whole
// installer, which hashes the message inside one call, so the verification needs every byte at
// once; a mapping hands them over without a heap copy of an installer of any size, its pages
// clean page cache the system may drop again. The file is the check's own, in the user's private
// staging folder, opened once; only another process of the same user could shrink it under the
// mapping.
class MappedBytes {
public:
    /// The first `size` bytes of `fd`; none when the system refuses the mapping.
    static std::optional<MappedBytes> map(int fd, std::size_t size) {
        if (size == 0) return MappedBytes(nullptr, 0);
        void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (base == MAP_FAILED) return std::nullopt;
        ::madvise(base, size, MADV_SEQUENTIAL);
        return MappedBytes(base, size);
    }
    ~MappedBytes() {
        if (base_) ::munmap(base_, size_);
    }
    MappedBytes(MappedBytes&& other) noexcept : base_(std::exchange(other.base_, nullptr)), size_(other.size_) {}
    MappedBytes& operator=(MappedBytes&&) = delete;
    [[nodiscard]] std::span<const std::uint8_t> view() const {
        return {static_cast<const std::uint8_t*>(base_), size_};
    }

private:
    MappedBytes(void* base, std::size_t size) : base_(base), size_(size) {}
    void* base_;
    std::size_t size_;
};

// The bytes of one percent-decoded text; a "%" without two hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

// The path of a URL: after the scheme and the authority, before the query and the fragment.
std::string_view url_path(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return url;
    const std::string_view rest = url.substr(scheme + 3);
    const std::size_t slash = rest.find('/');
    return slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
}

bool is_https(std::string_view url) { return foundation::ascii_lower(url.substr(0, 8)) == "https://"; }

ValueError size_mismatch(std::uint64_t declared, std::uint64_t received) {
    return ValueError("size mismatch: appcast declared " + std::to_string(declared) + " bytes, received " +
                      std::to_string(received));
}

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) throw_system("cannot write", path, errno);
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

// The download's body streamed into `part`, on the dialog's worker: `total` is the size the
// dialog counts to (0: unknown), each chunk reported to `control`, whose stop is looked at after
// each report.
void receive(UpdateResponse& response, const UpdateInfo& info, const std::filesystem::path& part, std::uint64_t total,
             const foundation::JobControl& control) {
    // A server that sends more than it declared is refused at the first byte past the
    // declared length, not read on to the size limit.
    const std::uint64_t most = info.length.value_or(DOWNLOAD_LIMIT - 1);
    std::uint64_t received = 0;
    {
        Descriptor out(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0 || ::fchmod(out.get(), 0600) != 0) throw_system("cannot write", part, errno);
        while (true) {
            const std::uint64_t asked = std::min<std::uint64_t>(CHUNK_BYTES, most + 1 - received);
            const std::string chunk = response.read(static_cast<std::size_t>(asked));
            if (chunk.empty()) break;
            received += chunk.size();
            if (received > most) {
                if (info.length) throw size_mismatch(*info.length, received);
                throw ValueError("the update is 2147483648 bytes or more, too large to download");
            }
            write_all(out.get(), chunk, part);
            control.progress(DOWNLOAD_STAGE, total == 0 ? 0 : static_cast<std::int64_t>(std::min(received, total)),
                             static_cast<std::int64_t>(total));
            control.throw_if_stopped();
        }
        if (::fsync(out.get()) != 0) throw_system("cannot write", part, errno);
        out.close(part);
    }
    if (info.length && received != *info.length) throw size_mismatch(*info.length, received);
}

// ---- one check, on the GUI thread but for its download ----

class UpdateCheck : public std::enable_shared_from_this<UpdateCheck> {
public:
    UpdateCheck(const LinSparkle& sparkle, const CheckServices& services, std::function<void()> ended)
        : sparkle_(sparkle),
          services_(services),
          ui_(*services.ui),
          requests_(*services.requests),
          ended_(std::move(ended)) {}

    void run() {
        title_ = ui_.title();
        guarded([this] {
            if (const std::optional<UpdateInfo> info = offer_accepted()) stage(*info);
        });
    }

private:
    // Runs one part of the check; the check has ended with it unless it left the download running.
    template <class Part>
    void guarded(Part&& part) {
        try {
            std::forward<Part>(part)();
        } catch (const std::exception& error) {
            // Whatever kind the steps do not name ends here, not in the window's slot.
            downloading_ = false;
            discard_files();
            ui_.critical(title_, message(UpdateText::install_failed, {{"error", error.what()}}));
        }
        if (!downloading_ && ended_) std::exchange(ended_, {})();
    }

    // The feed, the platform, the version and the offer: the update info once the in-place offer
    // was accepted, else none.
    std::optional<UpdateInfo> offer_accepted() {
        std::optional<UpdateInfo> info;
        try {
            info = parse_appcast(read_feed(sparkle_.config()->appcast_url));
        } catch (const NetworkError& error) {
            return check_failed(error.what());
        } catch (const SystemError& error) {
            return check_failed(error.what());
        } catch (const ValueError& error) {
            return check_failed(error.what());
        }
        if (info->os && *info->os != "linux") {
            ui_.critical(title_, message(UpdateText::not_linux));
            return std::nullopt;
        }
        const std::string running(foundation::VERSION);
        if (version_tuple(info->version) <= version_tuple(running)) {
            ui_.information(title_, message(UpdateText::up_to_date, {{"version", running}}));
            return std::nullopt;
        }
        const Values versions{{"new", info->version}, {"old", running}};
        root_ = services_.install_root();
        if (!root_ || !_can_update(*root_)) {
            if (!is_https(info->url)) return check_failed("appcast enclosure is not an https URL");
            if (ui_.question(title_, message(UpdateText::browser_offer, versions))) ui_.open_url(info->url);
            return std::nullopt;
        }
        if (!ui_.question(title_, message(UpdateText::in_place_offer, versions))) return std::nullopt;
        return info;
    }

    std::optional<UpdateInfo> check_failed(const std::string& error) {
        ui_.critical(title_, message(UpdateText::check_failed, {{"error", error}}));
        return std::nullopt;
    }

    std::string read_feed(const std::string& url) {
        const std::unique_ptr<UpdateResponse> response = requests_.open(url);
        std::string body;
        while (true) {
            const std::string chunk = response->read(CHUNK_BYTES);
            if (chunk.empty()) return body;
            body += chunk;
            if (body.size() > MOST_FEED_BYTES) throw ValueError("appcast is larger than 4 MiB");
        }
    }

    // The staging folder and the download, which goes on behind its dialog; its end continues
    // in downloaded().
    void stage(const UpdateInfo& info) {
        const std::filesystem::path staging = staging_folder();
        const std::string name = installer_file_name(info.url);
        std::shared_ptr<UpdateResponse> response;
        std::uint64_t total = 0;
        try {
            make_staging_folder(staging);
            part_ = staging / (name + ".part");
            response = requests_.open(info.url);
            if (info.length) {
                total = *info.length;
            } else if (const std::optional<std::string> header = response->header("Content-Length")) {
                total = digits_value(*header).value_or(0);
            }
            if (total >= DOWNLOAD_LIMIT)
                throw ValueError("the update is " + std::to_string(total) + " bytes, too large to download");
        } catch (const NetworkError& error) {
            return download_failed(error.what());
        } catch (const SystemError& error) {
            return download_failed(error.what());
        } catch (const ValueError& error) {
            return download_failed(error.what());
        }
        downloading_ = true;
        ui_.download(
            title_, message(UpdateText::downloading, {{"new", info.version}}), static_cast<int>(total),
            [response, info, part = *part_, total](const foundation::JobControl& control) {
                receive(*response, info, part, total, control);
            },
            [check = shared_from_this(), info, staging, name](std::exception_ptr error) {
                check->downloading_ = false;
                check->guarded([&] { check->downloaded(info, staging, name, error); });
            });
    }

    // The download's end, then the signature gate, the move into place and the installer.
    void downloaded(const UpdateInfo& info, const std::filesystem::path& staging, const std::string& name,
                    const std::exception_ptr& error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const tarkel::Cancelled&) {
            remove_file(*part_);
            return;
        } catch (const NetworkError& failure) {
            return download_failed(failure.what());
        } catch (const SystemError& failure) {
            return download_failed(failure.what());
        } catch (const ValueError& failure) {
            return download_failed(failure.what());
        }
        const std::optional<Descriptor> verified = open_verified(info);
        if (!verified) {
            remove_file(*part_);
            ui_.critical(title_, message(UpdateText::signature_failed));
            return;
        }
        run_path_ = staging / name;
        ProcessResult result;
        try {
            move_into_place(verified->get());
            result = services_.process->run_captured(
                {"/bin/sh", run_path_->string(), "--quiet", "--nox11", "--", "--update", "--prefix", root_->string()});
        } catch (const SystemError& error) {
            remove_file(*run_path_);
            ui_.critical(title_, message(UpdateText::install_failed, {{"error", error.what()}}));
            return;
        }
        remove_file(*run_path_);
        if (result.status != 0) {
            ui_.critical(title_, message(UpdateText::install_failed, {{"error", installer_failure(result)}}));
            return;
        }
        if (!ui_.question(title_, message(UpdateText::installed, {{"new", info.version}}))) return;
        restart();
    }

    // After an install the user wants to restart into: the window may refuse; else the new program
    // starts on its own and this one quits by its usual path, even when that start failed.
    void restart() {
        if (!sparkle_.config()->can_shutdown()) return;
        try {
            services_.process->spawn_detached(*root_ / APP_BINARY);
        } catch (const SystemError& error) {
            ui_.critical(title_, message(UpdateText::relaunch_failed, {{"error", error.what()}}));
        }
        sparkle_.config()->shutdown_request();
    }

    // "installer exited with code N", then the last 500 characters of what it said on standard
    // error (else standard output), trimmed.
    static std::string installer_failure(const ProcessResult& result) {
        std::string text = "installer exited with code " + std::to_string(result.status);
        const std::u32string detail =
            foundation::code_points(foundation::strip_unicode(result.err.empty() ? result.out : result.err));
        if (!detail.empty())
            text += "\n" + foundation::encode_utf8(std::u32string_view(detail).substr(
                               detail.size() - std::min<std::size_t>(500, detail.size())));
        return text;
    }

    void download_failed(const std::string& error) {
        if (part_) remove_file(*part_);
        ui_.critical(title_, message(UpdateText::download_failed, {{"error", error}}));
    }

    static void make_staging_folder(const std::filesystem::path& staging) {
        std::error_code failed;
        std::filesystem::create_directories(staging.parent_path(), failed);
        if (failed)
            throw SystemError("cannot create folder " + staging.parent_path().string() + ": " + failed.message());
        if (::mkdir(staging.c_str(), 0700) == 0) return;
        const int error = errno;
        struct stat seen {};
        if (error == EEXIST && ::stat(staging.c_str(), &seen) == 0 && S_ISDIR(seen.st_mode)) return;
        throw_system("cannot create folder", staging, error == EEXIST ? ENOTDIR : error);
    }

    // The download opened once and verified against the key configured now; the open descriptor,
    // so the file moved into place is the one whose bytes were verified. None when anything fails.
    std::optional<Descriptor> open_verified(const UpdateInfo& info) const {
        try {
            const std::vector<std::uint8_t> key = decode_base64(sparkle_.config()->eddsa_public_key_b64);
            std::optional<Descriptor> file(std::in_place, ::open(part_->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            struct stat seen {};
            if (file->get() < 0 || ::fstat(file->get(), &seen) != 0 || !S_ISREG(seen.st_mode)) return std::nullopt;
            const std::optional<MappedBytes> bytes =
                MappedBytes::map(file->get(), static_cast<std::size_t>(seen.st_size));
            if (!bytes) return std::nullopt;
            const std::vector<std::uint8_t> signature = decode_base64(info.signature);
            if (!ed25519::verify(key, bytes->view(), signature)) return std::nullopt;
            return file;
        } catch (const ValueError&) {
            return std::nullopt;
        }
    }

    // Renames the download onto its final name, replacing an earlier installer, and makes sure the
    // name now holds the verified file.
    void move_into_place(int verified) const {
        if (::rename(part_->c_str(), run_path_->c_str()) != 0)
            throw_system("cannot move the update to", *run_path_, errno);
        struct stat held {};
        struct stat named {};
        if (::fstat(verified, &held) != 0 || ::lstat(run_path_->c_str(), &named) != 0 || held.st_dev != named.st_dev ||
            held.st_ino != named.st_ino)
            throw SystemError(run_path_->string() + " was replaced while it was checked");
    }

    // Best effort, on the way out of a failure no step names.
    void discard_files() const noexcept {
        std::error_code ignored;
        if (part_) std::filesystem::remove(*part_, ignored);
        if (run_path_) std::filesystem::remove(*run_path_, ignored);
    }

    const LinSparkle& sparkle_;
    const CheckServices& services_;
    UpdaterUi& ui_;
    UpdateRequests& requests_;
    std::string title_;
    std::optional<std::filesystem::path> root_;
    std::optional<std::filesystem::path> part_;
    std::optional<std::filesystem::path> run_path_;
    // Set while the download runs behind its dialog, the check's end waiting for it.
    bool downloading_ = false;
    // The check's end, told once.
    std::function<void()> ended_;
};

}  // namespace

std::string installer_file_name(std::string_view url) {
    const std::string path = percent_decoded(url_path(url));
    std::string_view last;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (!segment.empty() && segment != ".") last = segment;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    const bool unusable =
        last.empty() || last == ".." || last.size() > 255 || std::any_of(last.begin(), last.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7f;
        });
    return std::string(unusable ? FALLBACK_FILE_NAME : last);
}

std::filesystem::path staging_folder() { return foundation::user_data_dir() / "updates"; }

LinSparkle::Check update_check(CheckServices services) {
    return [services = std::move(services)](const LinSparkle& sparkle, std::function<void()> ended) {
        std::make_shared<UpdateCheck>(sparkle, services, std::move(ended))->run();
    };
}

}  // namespace tarkel::updater
