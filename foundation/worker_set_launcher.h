#pragma once
#include "foundation/worker_set.h"  // the base class and the set it starts through

#include <functional>
#include <stop_token>
#include <string>
#include <utility>

namespace tarkel::foundation {

/// A launcher whose bodies are workers of `set`: the set asks each to stop through its stop token
/// along with the others (its owner's close) and joins it. The thread returned is always empty.
/// The set must outlive every start(); its owner's thread only.
class WorkerSetLauncher final : public Launcher {
public:
    explicit WorkerSetLauncher(WorkerSet& set) : set_(set) {}
    [[nodiscard]] WorkerThread start(std::string name, std::function<void(std::stop_token)> body) override {
        set_.start(std::move(name), std::move(body), {});
        return {};
    }

private:
    WorkerSet& set_;
};

}  // namespace tarkel::foundation
