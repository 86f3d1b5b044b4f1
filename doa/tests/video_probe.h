#pragma once
// The outside tools that read a take's video back (ffprobe), with no vision library: a window's
// test checks the video it recorded with them too.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tarkel::doa::testing {

struct ToolResult {
    int status = -1;
    std::string out;
};

/// Runs a shell command (arguments already quoted), collecting its standard output; standard
/// error joins it, so a tool that complains is seen.
inline ToolResult run_tool(const std::string& command) {
    ToolResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 65536> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

/// What ffprobe says of the file's first video stream, one "key=value" per line: codec_name,
/// width, height, r_frame_rate and the frames it counted by reading them (nb_read_frames).
inline ToolResult probe_video(const std::filesystem::path& path) {
    return run_tool(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=noprint_wrappers=1 '" +
        path.string() + "'");
}

}  // namespace tarkel::doa::testing
