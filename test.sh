#!/usr/bin/env bash
# Sets up what is missing, builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer
# in build/, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
source scripts/build-env

# A warning in the project's own code fails the build, so that none comes back.
# Line tables only (-g1): a sanitizer's report keeps its files, lines and functions, while the
# hundred test programs, each linking most of the libraries, need less than half the disk full
# debug information takes.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARKEL_SANITIZE=ON -DTARKEL_WERROR=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build build
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
# A hung test fails on its own instead of holding the whole run. Tests on a private PulseAudio
# server (suites named *OnPulse) wait for real-time audio callbacks, which a fully loaded machine
# can delay past their watchdogs, so they run on their own after the parallel run. Both runs always
# run: a failure in the first must not hide the second, and the script ends with the worse status.
status=0
run_tests() {
    local code=0
    ctest --test-dir build --output-on-failure --timeout 600 "$@" || code=$?
    if (( code > status )); then status=$code; fi
}
run_tests -j "$(nproc)" -E 'OnPulse\.'
run_tests -R 'OnPulse\.'
if (( status != 0 )); then echo "test.sh: some tests failed (status $status)" >&2; fi
exit "$status"
