/*
 * Keeps one process-wide engine handle behind a mutex; a swap returns the old engine, and callers
 * holding earlier handles keep theirs alive.
 */
#include "transcription/speech_engine.h"

#include <mutex>
#include <utility>

namespace tarkel::transcription {
namespace {

std::mutex engine_mutex;  // guards the engine in place

std::shared_ptr<SpeechEngine>& installed() {
    // Built on first use, under the caller's lock, so even a first install returns the linked
    // engine.
    static std::shared_ptr<SpeechEngine> engine = whisper_engine();
    return engine;
}

}  // namespace

std::shared_ptr<SpeechEngine> installed_speech_engine() {
    std::lock_guard lock(engine_mutex);
    return installed();
}

std::shared_ptr<SpeechEngine> install_speech_engine(std::shared_ptr<SpeechEngine> engine) {
    std::lock_guard lock(engine_mutex);
    return std::exchange(installed(), std::move(engine));
}

}  // namespace tarkel::transcription
