#!/usr/bin/env bash
# tests/user_data_check_test.sh SOURCE SHIM: scripts/user-data-check over a build tree of stand-in
# test programs, one writing into the user's data folder through HOME, one through the home the
# password database names, one writing nothing: the check names the first two and their files
# and fails, and passes the third alone, both with the preloaded lookup SHIM and, where this
# system gives one, with a private mount namespace. A stand-in writes through the database only
# into a home the check made, never into the home of the user running this test.
set -euo pipefail
source_dir=$1
shim=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A stand-in test program: one test, which writes as its name says.
stand_in() {
    local name=$1 write=$2
    cat > "$work/$name" <<EOF
#!/usr/bin/env bash
if [[ \${1:-} == --gtest_list_tests* ]]; then printf 'Writes.\n  Once\n'; exit 0; fi
$write
EOF
    chmod +x "$work/$name"
}
stand_in through_home 'echo changed > "$HOME/.local/share/TarkelStudio/settings.ini"'
stand_in through_passwd 'home=$(getent passwd "$(id -u)" | cut -d: -f6)
[[ $home == */user/passwd-home ]] || { echo "not the check'"'"'s home: $home" >&2; exit 3; }
echo changed > "$home/.local/share/TarkelStudio/settings.ini"'
stand_in nowhere 'exit 0'

# A build tree holding `programs` and a screenshot tool with no scene.
tree() {
    local dir=$work/$1
    shift
    mkdir -p "$dir/tools/gui_screenshots" "$dir/lib"
    printf '#!/bin/sh\nexit 0\n' > "$dir/tools/gui_screenshots/gui_screenshots"
    chmod +x "$dir/tools/gui_screenshots/gui_screenshots"
    ln -sf "$shim" "$dir/lib/libtarkel_passwd_home.so"
    printf "$work/%s\n" "$@" > "$dir/test_programs.txt"
}
tree writers through_home through_passwd nowhere
tree quiet nowhere

failures=0
fail() {
    echo "FAIL ($way): $*" >&2
    failures=$((failures + 1))
}
ways=(preload)
if TARKEL_PASSWD_SENTINEL=namespace "$source_dir/scripts/user-data-check" "$work/quiet" 2> /dev/null; then
    ways+=(namespace)
else
    echo "note: no private mount namespace here; the preloaded lookup alone is tried" >&2
fi
for way in "${ways[@]}"; do
    status=0
    TARKEL_PASSWD_SENTINEL=$way "$source_dir/scripts/user-data-check" "$work/writers" > "$work/out" 2> "$work/err" ||
        status=$?
    (( status == 1 )) || fail "writers: status $status, not 1: $(cat "$work/err")"
    case $way in
    namespace) said="a private mount namespace per run" ;;
    preload) said="the preloaded lookup $work/writers/lib/libtarkel_passwd_home.so" ;;
    esac
    grep -qxF "user-data-check: the password database's home is a sentinel too ($said)" "$work/err" ||
        fail "the way is not named: $(cat "$work/err")"
    for line in "through_home:1/1: home/.local/share/TarkelStudio/settings.ini changed" \
        "through_passwd:1/1: passwd-home/.local/share/TarkelStudio/settings.ini changed"; do
        grep -qxF "user-data-check: $line" "$work/err" || fail "not named: $line: $(cat "$work/err")"
    done
    ! grep -q "nowhere:1/1: " "$work/err" || fail "the program writing nothing is named: $(cat "$work/err")"
    grep -qxF "user-data-check: a run changed the user's folders" "$work/err" || fail "no verdict: $(cat "$work/err")"

    status=0
    TARKEL_PASSWD_SENTINEL=$way "$source_dir/scripts/user-data-check" "$work/quiet" > "$work/out" 2> "$work/err" ||
        status=$?
    (( status == 0 )) || fail "quiet: status $status: $(cat "$work/err")"
    grep -qxF "user-data-check: the user's folders are as they were" "$work/err" ||
        fail "quiet: no verdict: $(cat "$work/err")"
done
if (( failures > 0 )); then exit 1; fi
echo "user_data_check_test: ${#ways[@]} ways of replacing the password database's home, each sees both writes"
