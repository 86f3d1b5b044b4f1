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
# The main job: the shipped demo recording through a bundled kit mode, with its cost profile.
demo="$bin/assets/demo/tarkel_quad_demo.wav"
result="$bin/assets/demo/tarkel_quad_demo_delay_and_sum.wav"
"$bin/TarkelStudioCli" --input "$demo" --tarkel "Tarkel Quad" --mode "Delay and Sum" --profile --output "$result"
echo "Processed recording written to $result"
