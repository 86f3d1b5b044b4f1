#!/usr/bin/env bash
# The user manuals the build wrote beside the programs, read back with poppler's tools: each is a
# PDF with its header, title and pages; the program's own has a chapter heading per tool, a table of
# contents with each chapter's page, and its captioned figures, placed large enough to read and
# showing the program's own kits; every bundled kit has its own, with its modes and its stand-ins.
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
check_pdf "$app" "Velmora Tarkel Interface — User Manual" 12
# A page's first line starts with a form feed; the font's fi and fl ligatures are read as letters.
plain() { sed 's/\xef\xac\x81/fi/g; s/\xef\xac\x82/fl/g'; }
text=$(pdftotext "$app" - | tr -d '\f' | plain)
chapters=("1 Loading and comparing recordings" "2 Track settings and the EQ editor" "3 Recording"
    "4 Kits and plug-ins" "5 DoA windows and the camera calibration" "6 Apply DoA and scoring" "7 Transcription"
    "8 The enhancer and ubf" "9 Calibration generation" "10 Polar patterns" "11 Ambisonics"
    "12 Benchmarks (stand-in estimates)" "13 Sample recordings" "14 Dunt firmware update"
    "15 Updates, changelog and licences" "16 Command-line programs" "17 Settings and folders")
for chapter in "Contents" "${chapters[@]}"; do
    grep -qxF "$chapter" <<<"$text" || fail "the manual has no heading '$chapter'"
done
# The contents name every chapter once, each with the page it starts on: the chapter titles
# come twice, first in the contents, and a title's page holds its heading.
for chapter in "${chapters[@]}"; do
    (( $(grep -cxF "$chapter" <<<"$text") == 2 )) || fail "the contents do not list '$chapter' once"
done
pages=$(awk '/^Pages:/ {print $2}' <<<"$(pdfinfo "$app")")
contents=$(pdftotext -layout -f 1 -l 2 "$app" - | plain | grep -E '^ *[0-9]+ [A-Z].* [0-9]+$' || true)
for chapter in "${chapters[@]}"; do
    row=$(grep -F "$chapter " <<<"$contents" | head -1)
    [[ -n $row ]] || fail "the contents have no page for '$chapter'"
    page=${row##* }
    (( page >= 1 && page <= pages )) || fail "'$chapter' is listed on page $page of $pages"
    pdftotext -layout -f "$page" -l "$page" "$app" - | plain | sed 's/^ *//; s/ *$//' | grep -qxF "$chapter" \
        || fail "'$chapter' is not on page $page, where the contents place it"
done
# The figures, drawn from the screenshot tool's scenes: each has its numbered caption, and none is
# placed at more than 108 pixels per inch, so the interface's 12-pixel text prints at 8 pt or more.
figures=$(pdfimages -list "$app" | awk 'NR > 2 && $3 == "image"')
count=$(grep -c . <<<"$figures")
(( count >= 19 )) || fail "the manual holds $count figures, fewer than 19"
for ((n = 1; n <= count; n++)); do
    grep -qE "^Figure $n\. [A-Z]" <<<"$text" || fail "figure $n has no caption 'Figure $n. …'"
done
grep -qE "^Figure $((count + 1))\." <<<"$text" && fail "more captions than the $count figures"
awk '{ if ($13 > 108 || $14 > 108) { print "image " $2 " on page " $1 " placed at " $13 "x" $14 " ppi"; bad = 1 } }
     END { exit bad }' <<<"$figures" || fail "a figure prints its interface text under 8 pt"
# What the manual says is the program's own: no test fixture's kits, modes, boards or folders.
for fixture in "Grellis Boom" "Vimbel Desk" "Tolkar 4-Mic" "Tolkar 6-Mic" "Lab Boards" "MVDR" "Diagonal Loading" \
    RT1062 STM32H743 RA6M5 "share/Tarkel/" "Pellow (B-format)" "measured cost"; do
    ! grep -qiF "$fixture" <<<"$text" || fail "the manual names the fixture text '$fixture'"
done
# Chapter 16 shows a run of every command-line program.
for tool in TarkelStudioCli ubf dod_calib dunt_flash calibrate_camera.sh; do
    grep -qE "^\\$ bin/${tool//./\\.}( |$)" <<<"$text" || fail "chapter 16 shows no run of $tool"
done

for kit in "Tarkel Quad" "Modules Tarkel (Tolkar)" "USB Earbuds" "XYZ + Omni Tarkel (Pellow)" \
    "Sound Tracking (Wadrel)" "Speakerphone AEC"; do
    check_pdf "$manuals/$kit.pdf" "$kit — Kit Manual" 1
    text=$(pdftotext "$manuals/$kit.pdf" - | tr -d '\f')
    ! grep -qF "Pellow (B-format)" <<<"$text" || fail "$kit.pdf names the Pellow kit otherwise than its drop-down"
    for heading in Modes Stand-ins; do
        grep -qxF "$heading" <<<"$text" || fail "$kit.pdf has no heading '$heading'"
    done
done
echo "user manuals: 7 checked"
