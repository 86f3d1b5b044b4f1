#pragma once
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarkel::foundation {

/// The one line a program's top level prints for `error`: a file error as "<path>: <reason>"
/// ("cal.npz: No such file or directory") instead of the library's "filesystem error: cannot read:
/// No such file or directory [cal.npz]", memory that ran out as "not enough memory: 312 MB is
/// free" (what the process may take now, free_memory_bytes) instead of "std::bad_alloc", any other
/// error as its own message. Any thread.
[[nodiscard]] std::string error_text(const std::exception& error);

/// error_text on one line, for a box or a note that shows it: the lines of a message of several
/// (the vision library ends its own with a line break) joined by blanks, its ends stripped. Any
/// thread.
[[nodiscard]] std::string error_line(const std::exception& error);

/// `message` without its own mention of the file, for a line that names the file itself: the
/// hosts and readers word a refusal as "x.zip: not a zip archive (...)", "not a .vmp plugin:
/// x.wav" or "couldn't read exports of x.vmp: read of ...", with the path as given or its final
/// component, as the lead, the tail or after " of " ("couldn't read exports: read of ..."); a
/// reader of text leads with the path and the line, "x.dod:12: ...", which keeps the line as
/// "line 12: ...". Another message is returned as it is. Any thread.
[[nodiscard]] std::string without_path(std::string_view message, const std::filesystem::path& path);

}  // namespace tarkel::foundation
