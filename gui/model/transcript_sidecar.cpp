#include "gui/model/transcript_sidecar.h"

#include "foundation/file_io.h"
#include "gui/model/label_sidecar.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace tarkel::gui {
namespace {

constexpr std::string_view TRANSCRIPT_SUFFIX = "_transcript.txt";

using Sentences = std::vector<transcription::TalkerSentence>;

// What tells one state of a sidecar from another: its path, the file it names and that file's
// size and times. The path keeps a new file that reuses a removed one's inode within the clock's
// tick apart from it, when it lies elsewhere.
struct FileState {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(time.tv_nsec);
}

// The state of the regular file at `path` (links followed); none for anything else, which is then
// read, or refused, every time.
std::optional<FileState> state_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileState{
        path.string(), info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

// ---- the sentences of the sidecars read lately: any thread, under recent_mutex ----

// A window per recording may be open; each reads its own sidecar again at every section change.
constexpr std::size_t RECENT_SIDECARS = 4;
std::mutex recent_mutex;                                                     // guards recent
std::vector<std::pair<FileState, std::shared_ptr<const Sentences>>> recent;  // the newest last

std::shared_ptr<const Sentences> recent_sentences(const FileState& state) {
    std::lock_guard lock(recent_mutex);
    const auto found =
        std::find_if(recent.begin(), recent.end(), [&](const auto& entry) { return entry.first == state; });
    return found == recent.end() ? nullptr : found->second;
}

void keep_sentences(FileState state, std::shared_ptr<const Sentences> sentences) {
    std::lock_guard lock(recent_mutex);
    std::erase_if(recent, [&](const auto& entry) { return entry.first.path == state.path; });
    if (recent.size() == RECENT_SIDECARS) recent.erase(recent.begin());
    recent.emplace_back(std::move(state), std::move(sentences));
}

// The talker's sentences of the recording's sidecar, none without one.
std::shared_ptr<const Sentences> sidecar_sentences(const std::filesystem::path& wav_path) {
    const std::optional<std::filesystem::path> path = existing_sidecar(wav_path, TRANSCRIPT_SUFFIX);
    if (!path) return nullptr;
    const std::optional<FileState> before = state_of(*path);
    if (before)
        if (std::shared_ptr<const Sentences> known = recent_sentences(*before)) return known;
    auto sentences = std::make_shared<const Sentences>(
        transcription::talker_sentences(_parse_audacity_label_file(*path, foundation::TRANSCRIPT_MAX_BYTES)));
    // Kept only when the file is as it was before the read: what changed meanwhile is read again.
    if (before && state_of(*path) == before) keep_sentences(*before, sentences);
    return sentences;
}

}  // namespace

std::vector<ambisonics::SourceSpan> _load_source_spans(const std::filesystem::path& wav_path,
                                                       std::int64_t sample_rate) {
    std::vector<ambisonics::SourceSpan> spans;
    const auto rows = read_sidecar_rows(wav_path, TRANSCRIPT_SUFFIX, foundation::TRANSCRIPT_MAX_BYTES);
    if (!rows) return spans;
    for (const LabelRow& row : *rows) {
        std::string source = _transcript_label(row.name).first;
        const std::int64_t start = seconds_to_sample(row.start, sample_rate, source);
        const std::int64_t end = seconds_to_sample(row.end, sample_rate, source);
        spans.emplace_back(std::move(source), start, end);
    }
    return spans;
}

std::optional<std::string> _transcript_text(const std::filesystem::path& wav_path, std::optional<SampleSpan> span,
                                            std::int64_t sample_rate) {
    const std::shared_ptr<const Sentences> sentences = sidecar_sentences(wav_path);
    if (!sentences || sentences->empty()) return std::nullopt;

    std::string text;
    for (const transcription::TalkerSentence& sentence : *sentences) {
        if (span) {
            // A sentence belongs to the span holding its middle, unrounded; a non-finite
            // midpoint lies in no span.
            const double midpoint = (sentence.start + sentence.end) / 2.0 * static_cast<double>(sample_rate);
            if (!(midpoint >= static_cast<double>(span->first) && midpoint < static_cast<double>(span->second)))
                continue;
        }
        if (!text.empty()) text += ' ';
        text += sentence.text;
    }
    return text;
}

}  // namespace tarkel::gui
