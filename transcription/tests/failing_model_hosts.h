#pragma once
#include "foundation/file_io.h"
#include "foundation/https_request.h"
#include "transcription/model_catalogue.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Model hosts that are reached but fail a first use of the catalogue's "tiny-test" model, as the
// loopback test server (foundation/tests/https_test_server.h) plays them while it serves the
// model's file, and the floor under which its trickle falls within a second.
namespace tarkel::transcription::testing {

/// The slowest a model's download may go on, set for a test: `floor` in place while this lives
/// (install_model_speed_floor), the floor before put back after.
class ModelSpeedFloor {
public:
    explicit ModelSpeedFloor(foundation::SpeedFloor floor) : before_(install_model_speed_floor(floor)) {}
    ~ModelSpeedFloor() { install_model_speed_floor(before_); }
    ModelSpeedFloor(const ModelSpeedFloor&) = delete;
    ModelSpeedFloor& operator=(const ModelSpeedFloor&) = delete;
    /// The floor that was in place.
    [[nodiscard]] const foundation::SpeedFloor& before() const { return before_; }

private:
    foundation::SpeedFloor before_;
};

/// One way a reached host fails: the route its address ends in, the digest the catalogue pins in
/// place of the served file's (the host serves another file), and the download's failure.
struct FailingHost {
    const char* name;
    std::string route;
    std::optional<std::string> pinned_sha1;
    std::string failure;
};

/// A floor the server's trickle of a file of `bytes` falls under within a second.
[[nodiscard]] inline foundation::SpeedFloor trickle_floor(std::size_t bytes) {
    return {10 * static_cast<long>(bytes), std::chrono::seconds(1)};
}

/// A trickle under trickle_floor(bytes), a 300 KB redirect, and a file of another digest.
[[nodiscard]] inline std::vector<FailingHost> failing_hosts(std::size_t bytes) {
    return {
        {"a trickle", "/trickle", std::nullopt,
         "slower than " + std::to_string(trickle_floor(bytes).bytes_per_second) + " bytes/s for 1 s"},
        {"a 300 KB redirect", "/long-location/300000", std::nullopt,
         "the server's answer has a header line longer than 102400 bytes"},
        {"another file", "", std::string(40, 'b'), "ggml-tiny-test.bin from 127.0.0.1 does not match its pinned SHA-1"},
    };
}

/// The settings file that names the model host (settings.ini beside models_dir()) pointed at
/// `base_url` and the host's route, and the catalogue holding "tiny-test" pinned to the host's
/// digest, else `served_sha1`.
inline void use_host(const FailingHost& host, const std::string& base_url, const std::string& served_sha1) {
    foundation::write_file_atomically(models_dir().parent_path() / "settings.ini",
                                      "[General]\nspeech_model_host=" + base_url + host.route + "\n");
    install_model_catalogue(
        {{"tiny-test", "ggml-tiny-test.bin", "ggml-tiny-test.bin", host.pinned_sha1.value_or(served_sha1)}});
}

}  // namespace tarkel::transcription::testing
