// tarkel_translation_tool check|update <lupdate> <source root> <translations folder>
//   update: lupdate merges the texts of gui/ and views/ (their tests left out) into the shipped
//           .ts files, keeping every translation (the tarkel_update_translations target).
//   check:  the same merge into scratch copies, then every rule of ts_check.h over them; prints
//           each fault and exits 1 when there is one. The shipped files are not touched.
#include "translations/ts_check.h"

#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/file_io.h"

#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tarkel::Error;

namespace {

std::vector<fs::path> sources_of(const fs::path& root) {
    std::vector<fs::path> sources;
    for (const char* folder : {"gui", "views"}) {
        if (!fs::is_directory(root / folder)) continue;
        for (auto it = fs::recursive_directory_iterator(root / folder); it != fs::recursive_directory_iterator();
             ++it) {
            if (it->is_directory() && it->path().filename() == "tests") {
                it.disable_recursion_pending();
                continue;
            }
            const auto ext = it->path().extension();
            if (it->is_regular_file() && (ext == ".h" || ext == ".cpp")) sources.push_back(it->path());
        }
    }
    // Headers first: lupdate learns a class's translation context from its declaration
    // (Q_OBJECT, Q_DECLARE_TR_FUNCTIONS) and must have read it before the definitions.
    std::sort(sources.begin(), sources.end(), [](const fs::path& a, const fs::path& b) {
        const bool a_header = a.extension() == ".h", b_header = b.extension() == ".h";
        return a_header != b_header ? a_header : a < b;
    });
    return sources;
}

std::vector<fs::path> ts_files_in(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("vmr_postprocess_gui_") && entry.path().extension() == ".ts")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) throw Error("no vmr_postprocess_gui_*.ts in " + dir.string());
    return files;
}

void run_lupdate(const std::string& lupdate, const fs::path& root, const std::vector<fs::path>& sources,
                 const std::vector<fs::path>& ts, const fs::path& scratch) {
    const fs::path list = scratch / "sources.lst";
    {
        std::ofstream out(list);
        for (const auto& source : sources) out << source.string() << "\n";
    }
    // The source root on the include path: lupdate takes a class's translation context from its
    // declaration (Q_OBJECT, Q_DECLARE_TR_FUNCTIONS), which it reads through the .cpp's includes.
    QStringList args{"-silent",
                     "-locations",
                     "none",
                     "-no-ui-lines",
                     QString::fromStdString("-I" + root.string()),
                     QString::fromStdString("@" + list.string()),
                     "-ts"};
    for (const auto& file : ts) args << QString::fromStdString(file.string());
    // Its remarks on headers of other folders (which hold no texts) are shown only when it fails.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(lupdate), args);
    const bool finished = process.waitForFinished(300000);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw Error("lupdate failed (" + lupdate + "):\n" + process.readAll().toStdString());
}

int run(const std::string& mode, const std::string& lupdate, const fs::path& root, const fs::path& ts_dir) {
    const auto sources = sources_of(root);
    const auto shipped = ts_files_in(ts_dir);
    QTemporaryDir scratch;
    if (!scratch.isValid()) throw Error("no temporary folder: " + scratch.errorString().toStdString());
    const fs::path scratch_dir = scratch.path().toStdString();
    if (mode == "update") {
        run_lupdate(lupdate, root, sources, shipped, scratch_dir);
        return 0;
    }
    std::vector<fs::path> copies;
    for (const auto& file : shipped) {
        copies.push_back(scratch_dir / file.filename());
        fs::copy_file(file, copies.back());
    }
    run_lupdate(lupdate, root, sources, copies, scratch_dir);
    std::size_t faults = 0;
    for (const auto& copy : copies)
        for (const auto& line :
             tarkel::translations::check_ts(tarkel::foundation::read_file(copy), copy.filename().string())) {
            tarkel::foundation::write_err(line + "\n");
            ++faults;
        }
    if (faults != 0) {
        tarkel::foundation::write_err(std::to_string(faults) +
                                      " translation faults; run the tarkel_update_translations target, then "
                                      "translate every new entry in each language\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() != 4 || (args[0] != "check" && args[0] != "update")) {
        tarkel::foundation::write_err(
            "usage: tarkel_translation_tool check|update <lupdate> <source root> <translations folder>\n");
        return 2;
    }
    try {
        return run(args[0], args[1], args[2], args[3]);
    } catch (const std::exception& error) {
        tarkel::foundation::write_err(std::string("tarkel_translation_tool: ") + error.what() + "\n");
        return 1;
    }
}
