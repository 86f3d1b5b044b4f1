#!/usr/bin/env bash
# The user manuals the build wrote beside the programs, read back with poppler's tools: each is a
# PDF with its header, title and pages; the program's own has a chapter heading per tool and its
# figures; every bundled kit has its own, with its modes and its stand-ins.
set -euo pipefail
manuals=$1/assets/manuals
fail() { echo "user_manual_test: $*" >&2; exit 1; }

check_pdf() {  # file, title, least page count
    [[ -f "$1" ]] || fail "no $1"
    [[ $(head -c 5 "$1") == "%PDF-" ]] || fail "$1 is not a PDF"
    local info pages
    info=$(pdfinfo "$1") || fail "pdfinfo cannot read $1"
    pages=$(awk '/^Pages:/ {print $2}' <<<"$info")
    (( pages >= $3 )) || fail "$1 has $pages pages, fewer than $3"
    grep -qxF "Title:           $2" <<<"$info" || fail "$1 is not titled '$2': $info"
}

app="$manuals/Velmora Tarkel Interface.pdf"
check_pdf "$app" "Velmora Tarkel Interface — User Manual" 8
text=$(pdftotext "$app" - | tr -d '\f')  # a page's first line starts with a form feed
for chapter in "1 Loading and comparing recordings" "2 Recording" "3 Kits and plug-ins" \
    "4 DoA windows, Apply DoA and scoring" "5 Transcription" "6 The enhancer and ubf" "7 Calibration generation" \
    "8 Polar patterns" "9 Ambisonics" "10 Benchmarks" "11 Sample recordings" "12 Updates, changelog and licences" \
    "13 Settings and folders"; do
    grep -qxF "$chapter" <<<"$text" || fail "the manual has no chapter heading '$chapter'"
done
# Every figure is in, drawn from the screenshot tool's scenes.
figures=$(pdfimages -list "$app" | awk 'NR > 2 && $3 == "image"' | wc -l)
(( figures >= 11 )) || fail "the manual holds $figures figures, not 11"

for kit in "Tarkel Quad" "Modules Tarkel (Tolkar)" "USB Earbuds" "XYZ + Omni Tarkel (Pellow)" \
    "Sound Tracking (Wadrel)" "Speakerphone AEC"; do
    check_pdf "$manuals/$kit.pdf" "$kit — Kit Manual" 1
    text=$(pdftotext "$manuals/$kit.pdf" - | tr -d '\f')
    for heading in Modes Stand-ins; do
        grep -qxF "$heading" <<<"$text" || fail "$kit.pdf has no heading '$heading'"
    done
done
echo "user manuals: 7 checked"
