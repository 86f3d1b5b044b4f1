#pragma once
#include "updater/update_requests.h"
#include "updater/updater_ui.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// GCC names the address sanitizer by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define TARKEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARKEL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(TARKEL_ADDRESS_SANITIZER)
// The sanitizer runtime's own entry, which GCC ships no header for: frees the quarantine now.
extern "C" void __sanitizer_purge_allocator();
#endif

// Scripted stand-ins for the updater's dialogs and its HTTPS requests.
namespace tarkel::updater::testing {

/// The standard base64 text of `bytes`, padded.
inline std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t have = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) group = (group << 8) | (k < have ? bytes[i + k] : 0);
        for (std::size_t k = 0; k < 4; ++k) text += k <= have ? ALPHABET[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

/// The dialogs as lines of text: "critical check_failed error=HTTP Error 403: Forbidden",
/// "question in_place_offer new=2026.12 old=2026.11.6". Questions take their answers from
/// `answers` in order (No once they run out); the download runs at once on the calling thread,
/// and its dialog's Cancel is pressed once it has been given `cancel_after_values` values. With
/// `hold_download` it runs only at run_held_download(), after the check has returned, as a worker
/// behind the dialog would.
class ScriptedUi final : public UpdaterUi {
public:
    std::vector<std::string> shown;
    std::deque<bool> answers;
    std::vector<std::string> opened_urls;
    std::optional<int> cancel_after_values;
    /// Of the last progress dialog.
    std::optional<int> maximum;
    std::vector<int> values;
    bool progress_closed = false;
    /// Run at every value the progress dialog is given, as the events turned meanwhile would be.
    std::function<void()> on_value;
    bool hold_download = false;

    /// Runs the download held back, as its worker and its end would.
    void run_held_download() { std::exchange(held_, {})(); }

    static std::string text_name(UpdateText text) {
        static const std::map<UpdateText, std::string> names{
            {UpdateText::title, "title"},
            {UpdateText::check_failed, "check_failed"},
            {UpdateText::not_linux, "not_linux"},
            {UpdateText::up_to_date, "up_to_date"},
            {UpdateText::browser_offer, "browser_offer"},
            {UpdateText::in_place_offer, "in_place_offer"},
            {UpdateText::downloading, "downloading"},
            {UpdateText::cancel, "cancel"},
            {UpdateText::download_failed, "download_failed"},
            {UpdateText::signature_failed, "signature_failed"},
            {UpdateText::install_failed, "install_failed"},
            {UpdateText::installed, "installed"},
            {UpdateText::relaunch_failed, "relaunch_failed"},
        };
        return names.at(text);
    }
    static std::string line(const std::string& kind, const UpdateMessage& message) {
        std::string text = kind + " " + text_name(message.text);
        for (const auto& [name, value] : message.values) text += " " + name + "=" + value;
        return text;
    }

    std::string title() override { return "Software Update"; }
    void critical(const std::string& title, const UpdateMessage& message) override { show(title, "critical", message); }
    void information(const std::string& title, const UpdateMessage& message) override {
        show(title, "information", message);
    }
    bool question(const std::string& title, const UpdateMessage& message) override {
        show(title, "question", message);
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void download(const std::string& title, const UpdateMessage& label, int most,
                  std::function<void(const foundation::JobControl&)> job, DownloadEnded ended) override {
        show(title, "progress", label);
        maximum = most;
        values.clear();
        progress_closed = false;
        if (hold_download) {
            held_ = [this, job = std::move(job), ended = std::move(ended)] { run(job, ended); };
            return;
        }
        run(job, ended);
    }
    void open_url(const std::string& url) override { opened_urls.push_back(url); }

private:
    void run(const std::function<void(const foundation::JobControl&)>& job, const DownloadEnded& ended) {
        std::stop_source cancel;
        const foundation::JobControl control(
            cancel.get_token(), [&](std::string_view, std::int64_t done, std::int64_t) {
                values.push_back(static_cast<int>(done));
                if (on_value) on_value();
                if (cancel_after_values && static_cast<int>(values.size()) >= *cancel_after_values)
                    cancel.request_stop();
            });
        std::exception_ptr error;
        try {
            job(control);
        } catch (...) {
            error = std::current_exception();
        }
        progress_closed = true;
        ended(error);
    }

    void show(const std::string& title, const std::string& kind, const UpdateMessage& message) {
        shown.push_back(title == "Software Update" ? line(kind, message) : "(untitled) " + line(kind, message));
    }

    std::function<void()> held_;
};

/// One address's answer: the failure `open` throws, or headers and a body read as the HTTPS core
/// reads it (exactly the asked bytes, fewer only at the end); `fail_after_reads` reads, the next
/// read throws `read_failure`. With `zeros`, the body is that many zero bytes instead, made as they
/// are read and kept nowhere (UINT64_MAX: a server that never ends). `bytes_read` counts what the
/// reads handed out.
struct Route {
    std::function<void()> open_failure;
    std::map<std::string, std::string> headers;
    std::string body;
    std::optional<int> fail_after_reads;
    std::function<void()> read_failure;
    std::optional<std::uint64_t> zeros;
    std::uint64_t bytes_read = 0;
};

class ScriptedRequests final : public UpdateRequests {
public:
    std::map<std::string, Route> routes;
    std::vector<std::string> opened;

    std::unique_ptr<UpdateResponse> open(const std::string& url) override {
        opened.push_back(url);
        const auto found = routes.find(url);
        if (found == routes.end()) throw NetworkError("HTTP Error 404: Not Found");
        if (found->second.open_failure) found->second.open_failure();
        return std::make_unique<Response>(found->second);
    }

private:
    class Response final : public UpdateResponse {
    public:
        explicit Response(Route& route) : route_(route) {}
        std::optional<std::string> header(std::string_view name) const override {
            for (const auto& [key, value] : route_.headers)
                if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                        return std::tolower(a) == std::tolower(b);
                    }))
                    return value;
            return std::nullopt;
        }
        std::string read(std::size_t most) override {
            if (route_.fail_after_reads && reads_++ == *route_.fail_after_reads) route_.read_failure();
            std::string piece =
                route_.zeros
                    ? std::string(static_cast<std::size_t>(std::min<std::uint64_t>(most, *route_.zeros - at_)), '\0')
                    : route_.body.substr(std::min<std::size_t>(at_, route_.body.size()), most);
            at_ += piece.size();
            route_.bytes_read += piece.size();
#if defined(TARKEL_ADDRESS_SANITIZER)
            // The sanitizer keeps freed pieces in quarantine; a memory test counts only what the
            // code under test holds.
            if (route_.zeros) __sanitizer_purge_allocator();
#endif
            return piece;
        }

    private:
        Route& route_;
        std::uint64_t at_ = 0;
        int reads_ = 0;
    };
};

}  // namespace tarkel::updater::testing
