#!/usr/bin/env bash
# run.sh as a user calls it, over the built tree: a checkout whose set-up and build steps have
# nothing left to do (stand-ins for install-deps and cmake), its build-release/bin the tree's bin/.
# From another folder, relative paths are read and written there; the README's --dump-vmp example
# runs from the checkout.
set -euo pipefail
source_root=$1
bin_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program it runs keeps its per-user folders (its code cache) in the work folder, never the user's.
export HOME=$work/home
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME LOCALAPPDATA

checkout=$work/checkout
mkdir -p "$checkout/scripts" "$checkout/build-release" "$work/path" "$work/caller"
cp "$source_root/run.sh" "$checkout/run.sh"
printf '#!/bin/sh\nexit 0\n' > "$checkout/scripts/install-deps"
: > "$checkout/scripts/build-env"
: > "$checkout/build-release/build.ninja"
printf '#!/bin/sh\nexit 0\n' > "$work/path/cmake"
chmod +x "$checkout/scripts/install-deps" "$work/path/cmake"
ln -s "$bin_dir" "$checkout/build-release/bin"
export PATH="$work/path:$PATH"

fail() { echo "run_sh_test: $*" >&2; exit 1; }

cd "$work/caller"
cp "$bin_dir/assets/demo/tarkel_quad_demo.wav" in.wav
"$checkout/run.sh" --input in.wav --tarkel 'Tarkel Quad' --mode 'Delay and Sum' --output out/result.wav 2> err.txt ||
    fail "the run failed: $(cat err.txt)"
[[ -s out/result.wav ]] || fail "out/result.wav was not written in the caller's folder"

if "$checkout/run.sh" --input missing.wav --tarkel 'Tarkel Quad' --mode 'Delay and Sum' --output x.wav 2> err.txt; then
    fail "a missing input was accepted"
fi
grep -qx 'cli: --input not found: missing.wav' err.txt || fail "unexpected refusal: $(cat err.txt)"

example=$(grep -o '\./run\.sh --dump-vmp [^`|]*' "$source_root/README.md" | head -n 1)
[[ -n "$example" ]] || fail "the README has no --dump-vmp example"
cd "$checkout"
eval "$example" > dump.json 2> err.txt || fail "'$example' failed: $(cat err.txt)"
grep -q '"schema"' dump.json || fail "'$example' printed no report"
echo "run.sh: 3 passed, 0 failed"
