#pragma once
#include <string>
#include <string_view>
#include <vector>

// The developer command `dod_calib convert OLD NEW`: converts an old binary DOD1 container into a
// .dod text file and proves, before anything is written, that the text reads back to the same
// arrays. Neither program runs it.
namespace tarkel::calibration {

/// Runs the command line `args` (the arguments after the program's name). Returns 2 after
/// printing the usage line for a wrong command line, 0 after the success line. Every other failure
/// is thrown (DodError, Dod1FormatError, std::filesystem::filesystem_error) and leaves the output
/// path untouched; the program's entry reports it and ends with status 1. An output that is the
/// input file (foundation::names_one_file) is refused before anything is read: DodError "the
/// output <out> is the input file; give another path".
int convert_main(const std::vector<std::string>& args);

/// A file's name without its directories and its last extension; a dot that is the name's first
/// or last character starts no extension (cal_v2.dod gives cal_v2, a.b.dod a.b, .dod stays .dod).
[[nodiscard]] std::string file_stem(std::string_view path);

/// A path as written, with repeated separators, "." components and a trailing separator dropped.
[[nodiscard]] std::string normalized_path(std::string_view path);

}  // namespace tarkel::calibration
