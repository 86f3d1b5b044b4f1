#!/usr/bin/env bash
# Sets up what is missing, builds the release tree in build-release/ and runs the main job.
# With arguments, they are handed to TarkelStudioCli instead.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
source scripts/build-env

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-release
bin=build-release/bin
if [[ $# -gt 0 ]]; then
    exec "$bin/TarkelStudioCli" "$@"
fi
exec "$bin/TarkelStudioCli" --help
