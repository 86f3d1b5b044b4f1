#!/usr/bin/env bash
# scripts/install-deps and the speech engine's pinned source, run in a scratch copy of the tree
# with a stand-in npm: another tarball is refused and nothing is unpacked; a matching stamp makes
# the step skip npm altogether.
set -euo pipefail
source_root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tree/scripts" "$scratch/bin"
cp "$source_root/scripts/install-deps" "$scratch/tree/scripts/"
fail() { echo "FAILED: $*" >&2; exit 1; }

# A stand-in that packs a tarball of the right name but other content.
cat >"$scratch/bin/npm" <<'STAND_IN'
#!/usr/bin/env bash
mkdir -p package/cpp/whisper.cpp && echo "not the engine" >package/cpp/whisper.cpp/CMakeLists.txt
tar -czf nodejs-whisper-0.3.1.tgz package && rm -rf package
STAND_IN
chmod +x "$scratch/bin/npm"
if PATH="$scratch/bin:$PATH" "$scratch/tree/scripts/install-deps" >"$scratch/out" 2>"$scratch/err"; then
    fail "another tarball was accepted"
fi
grep -qx "install-deps: nodejs-whisper-0.3.1.tgz does not match its pinned SHA-256" "$scratch/err" ||
    fail "unexpected message: $(cat "$scratch/err")"
[[ ! -e "$scratch/tree/third_party/whisper.cpp-1.9.1" && ! -e "$scratch/tree/third_party/whisper.cpp-1.9.1.stamp" ]] ||
    fail "something was unpacked"

# With the stamp of the pinned package in place, npm is never asked.
mkdir -p "$scratch/tree/third_party/whisper.cpp-1.9.1"
echo "nodejs-whisper@0.3.1 92041caf2b26c74b7f489fedf37bd093f216eebd61df512045ec2d19d0531d37" \
    >"$scratch/tree/third_party/whisper.cpp-1.9.1.stamp"
printf '#!/bin/sh\necho "npm was run" >&2\nexit 1\n' >"$scratch/bin/npm"
PATH="$scratch/bin:$PATH" "$scratch/tree/scripts/install-deps" || fail "a present stamp did not make the step instant"
