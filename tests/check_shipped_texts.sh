#!/bin/sh
# check_shipped_texts.sh <bin dir>
# The Help menu's text files lie beside the executables, non-empty and valid UTF-8, and the
# licence notices name, in a section heading, the package of every shared library that either
# program loads, itself or through the compiler library it loads when kit code must be compiled
# (scripts/third-party-licenses writes them).
set -eu
bin=$1
status=0
for name in CHANGELOG.txt THIRD_PARTY_LICENSES.txt THIRD_PARTY_LICENSES_vmblock.txt; do
    file="$bin/$name"
    if [ ! -s "$file" ]; then echo "$name is missing or empty beside the executables"; status=1; continue; fi
    iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || { echo "$name is not valid UTF-8"; status=1; }
done
# A section heading is the line after a rule that is not itself a rule: "pkg, pkg, ...".
headings=$(awk 'prev ~ /^=+$/ && $0 !~ /^=+$/ { print } { prev = $0 }' "$bin/THIRD_PARTY_LICENSES.txt" | tr ',' '\n' | tr -d ' ')
for program in "$bin/TarkelStudio" "$bin/TarkelStudioCli" "$bin/libtarkel_wasm_compiler.so"; do
    for lib in $(ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }'); do
        package=$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null || dpkg -S "$lib" 2>/dev/null || true)
        package=$(printf '%s\n' "$package" | head -n 1 | cut -d: -f1)
        if [ -z "$package" ]; then echo "no package holds $lib"; status=1; continue; fi
        printf '%s\n' "$headings" | grep -qx "$package" || { echo "THIRD_PARTY_LICENSES.txt does not name $package ($lib)"; status=1; }
    done
done
exit $status
