#!/bin/sh
# Measures the camera calibration of a DoA kit from a printed chessboard, from a camera or a
# video, and writes it into the kit's DoA folder (or --output FILE). --help lists the options.
here=$(dirname -- "$(readlink -f -- "$0")")
exec "$here/calibrate_camera" "$@"
