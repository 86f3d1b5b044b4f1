#pragma once
#include "gui/model/result_queue.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The workers' tests compare whole message sequences as lines, one per message:
//
//     "load_progress /x/a.wav 480000"    "chunk start=0 idx=0 of=2 frames=480000"
//     "load_done /x/a.wav 960000"        "chunk start=480000 idx=1 of=2 frames=3 last"
//     "load_error /x/a.wav <text>"       "input_error <text>"   "error <text>"
namespace tarkel::gui::testing {

inline std::string line_of(const ResultMessage& message) {
    return std::visit(
        [](const auto& m) -> std::string {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, ChunkMessage>) {
                return "chunk start=" + std::to_string(m.start) + " idx=" + std::to_string(m.idx) +
                       " of=" + std::to_string(m.n_chunks) + " frames=" + std::to_string(m.data.frames()) +
                       (m.is_last ? " last" : "");
            } else if constexpr (std::is_same_v<M, InputErrorMessage>) {
                return "input_error " + m.text;
            } else if constexpr (std::is_same_v<M, ErrorMessage>) {
                return "error " + m.text;
            } else if constexpr (std::is_same_v<M, LoadProgressMessage>) {
                return "load_progress " + m.file_key + " " + std::to_string(m.frames);
            } else if constexpr (std::is_same_v<M, LoadDoneMessage>) {
                return "load_done " + m.file_key + " " + std::to_string(m.frames);
            } else {
                return "load_error " + m.file_key + " " + m.text;
            }
        },
        message);
}

/// Takes every message the queue holds now, oldest first.
inline std::vector<ResultMessage> take_all(ResultQueue& queue) {
    std::vector<ResultMessage> messages;
    while (auto message = queue.try_take()) messages.push_back(std::move(*message));
    return messages;
}

inline std::vector<std::string> lines_of(const std::vector<ResultMessage>& messages) {
    std::vector<std::string> lines;
    for (const ResultMessage& message : messages) lines.push_back(line_of(message));
    return lines;
}

/// The lines of every message the queue holds now.
inline std::vector<std::string> drain_lines(ResultQueue& queue) { return lines_of(take_all(queue)); }

}  // namespace tarkel::gui::testing
