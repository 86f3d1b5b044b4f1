#pragma once
#include "foundation/https_request.h"  // SpeedFloor taken by value
#include "foundation/job_control.h"    // JobControl taken by reference
#include "foundation/runtime_paths.h"  // ShippedFolders taken by reference

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// Every question about speech models that needs no loaded model: which names are offered, where a
// model's file lies (shipped beside the program, or downloaded earlier into the per-user models
// folder), whether it still needs a download, and, for the loader, the one verified file to
// hand the engine, fetching it when it is missing.
//
// A model is one ggml file, ggml-<name>.bin. Names outside the catalogue are the user's own:
// a path step below a models folder, or an absolute path (loaded as it is: opening it is the job).
//
//     if (!model_is_local("small")) announce_download(models_dir());
//     std::filesystem::path file = _verified_model_file("small", control);   // may download
//
// The probes only look at the disk and never fail; any thread. _verified_model_file and
// fetch_model write into models_dir() and run on the loading thread.
namespace tarkel::transcription {

/// One model of the catalogue: its name, its file, the file's path on the model host and the
/// file's SHA-1 as the engine's source publishes it.
struct CatalogueRow {
    std::string name;
    std::string file;
    std::string path;
    std::string sha1;
};

/// The catalogue in place now, in its order (aliases share their model's file).
[[nodiscard]] std::vector<CatalogueRow> model_catalogue();

/// Puts `rows` in place of the catalogue and returns the one before. For tests.
std::vector<CatalogueRow> install_model_catalogue(std::vector<CatalogueRow> rows);

/// Puts `floor` in place of the slowest a model's download may go on (by default
/// foundation::DOWNLOAD_SPEED_FLOOR, the sample download's) and returns the one before. For tests.
foundation::SpeedFloor install_model_speed_floor(foundation::SpeedFloor floor);

/// The names offered: the first name of each file, in catalogue order; without a speech engine
/// the five size names "tiny", "base", "small", "medium", "large-v3".
[[nodiscard]] std::vector<std::string> available_models();

/// The catalogue's row for a name taken literally; none for another name, or without an engine.
[[nodiscard]] std::optional<CatalogueRow> _model_row(std::string_view model_name);

/// The shipped file of a model (DEFAULT_MODEL for an empty name): models/<file> beside the
/// program, then in the source tree, the first that is a regular file (links followed). A name
/// outside the catalogue is itself the path step (an absolute path replaces the base); a relative
/// name with a "." or ".." step has none.
[[nodiscard]] std::optional<std::filesystem::path> bundled_model_dir(std::string_view model_name = "");
/// The same over given shipped folders.
[[nodiscard]] std::optional<std::filesystem::path> bundled_model_dir(std::string_view model_name,
                                                                     const foundation::ShippedFolders& folders);

/// user_data_dir()/models; neither created nor tested.
[[nodiscard]] std::filesystem::path models_dir();

/// Whether `root`/<file of the row> is a regular file (links followed); false on any error.
[[nodiscard]] bool _cached_under(const std::filesystem::path& root, const CatalogueRow& row);

/// True when the model needs no download: shipped, or its file is in models_dir(). Looks only.
[[nodiscard]] bool model_is_local(std::string_view model_name);

/// models_dir() as text, whatever the name.
[[nodiscard]] std::string model_download_root(std::string_view model_name);

/// The shipped file's absolute path when there is one, else the name (DEFAULT_MODEL for an empty
/// name).
[[nodiscard]] std::string model_source(std::string_view model_name = "");

/// The host models are downloaded from: the setting speech_model_host of [General] in
/// settings.ini, else the public host of the engine's model files; no trailing slash.
[[nodiscard]] std::string speech_model_host();

/// Downloads the row's file into models_dir() (created when missing), checked against the row's
/// SHA-1 before it takes the file's name, reporting foundation::DOWNLOAD_STAGE to `control`; a stop
/// of it ends the download, and so does a transfer under the speed floor (install_model_speed_floor).
/// Throws foundation::DownloadError or tarkel::Cancelled, leaving any earlier copy as it was.
[[nodiscard]] std::filesystem::path fetch_model(const CatalogueRow& row, const foundation::JobControl& control);

/// The file the loader hands the engine for a model name (DEFAULT_MODEL for an empty one): a
/// catalogue model's shipped or downloaded file once its digest matched the row (checked once per
/// process per path, size and modification time), else the file fetched afresh when neither is
/// there; for a name outside the catalogue, its shipped file as it is. Throws TranscriptionError
/// "Invalid model size '<name>', expected one of: <names>" for a name that is neither,
/// ForeignModelFile "<path> is not the published '<name>' (SHA-1 differs); remove it or give it with
/// --model /abs/path" for a local file of another digest (which is left as it is), and what
/// fetch_model throws.
[[nodiscard]] std::filesystem::path _verified_model_file(
    std::string_view model_name, const foundation::JobControl& control = foundation::JobControl(std::stop_token()));

}  // namespace tarkel::transcription
