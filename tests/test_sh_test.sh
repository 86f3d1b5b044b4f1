#!/usr/bin/env bash
# test.sh over a checkout whose set-up and build steps have nothing to do (stand-ins for
# install-deps, cmake and ctest): a first test run that fails must not keep the second from
# running, and the script ends with a non-zero status.
set -euo pipefail
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

checkout=$work/checkout
mkdir -p "$checkout/scripts" "$work/path"
cp "$source_root/test.sh" "$checkout/test.sh"
printf '#!/bin/sh\nexit 0\n' > "$checkout/scripts/install-deps"
: > "$checkout/scripts/build-env"
printf '#!/bin/sh\nexit 0\n' > "$work/path/cmake"
# The stand-in ctest logs each call and fails the first (the parallel run) with status 8.
cat > "$work/path/ctest" <<STUB
#!/bin/sh
echo "\$*" >> "$work/ctest_calls"
[ "\$(wc -l < "$work/ctest_calls")" -eq 1 ] && exit 8
exit 0
STUB
chmod +x "$checkout/scripts/install-deps" "$work/path/cmake" "$work/path/ctest"
export PATH="$work/path:$PATH"

fail() { echo "test_sh_test: $*" >&2; exit 1; }

code=0
"$checkout/test.sh" > "$work/out.txt" 2>&1 || code=$?
[[ $code -eq 8 ]] || fail "test.sh ended with status $code, not the failing run's 8: $(cat "$work/out.txt")"
[[ $(wc -l < "$work/ctest_calls") -eq 2 ]] || fail "ctest ran $(wc -l < "$work/ctest_calls") times: $(cat "$work/ctest_calls")"
grep -q -- "-E OnPulse" "$work/ctest_calls" || fail "no parallel run: $(cat "$work/ctest_calls")"
tail -n 1 "$work/ctest_calls" | grep -q -- "-R OnPulse" || fail "the PulseAudio run did not follow: $(cat "$work/ctest_calls")"

# Both runs green: status 0.
rm "$work/ctest_calls"; echo warm > "$work/ctest_calls"
"$checkout/test.sh" > "$work/out.txt" 2>&1 || fail "a green run failed: $(cat "$work/out.txt")"
echo "test.sh: 2 passed, 0 failed"
