#!/usr/bin/env bash
# Sets up what is missing, builds the release tree in build-release/ and runs the main job.
# With arguments, they are handed to TarkelStudioCli instead, run from the caller's folder so that
# relative --input and --output paths mean what they say there.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
# Set-up and build talk on standard error: standard output is the program's alone, so its JSON
# documents can be piped straight into another tool.
{
    "$root/scripts/install-deps"
    source "$root/scripts/build-env"
    # Once configured, the build re-runs the configure step itself whenever a CMake file changed.
    [[ -f "$root/build-release/build.ninja" ]] ||
        cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$root/build-release"
} >&2
bin="$root/build-release/bin"
if [[ $# -gt 0 ]]; then
    exec "$bin/TarkelStudioCli" "$@"
fi
# The main job: the shipped demo recording through a bundled kit mode, with its cost profile.
demo="$bin/assets/demo/tarkel_quad_demo.wav"
result="$bin/assets/demo/tarkel_quad_demo_delay_and_sum.wav"
"$bin/TarkelStudioCli" --input "$demo" --tarkel "Tarkel Quad" --mode "Delay and Sum" --profile --output "$result"
echo "Processed recording written to $result"
