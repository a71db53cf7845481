#!/usr/bin/env bash
# Runs the real configuration dialog test under wine on a display of its own.
#
#   run_dialog_test.sh TEST_EXE DLL SAMPLE_DVD WORK_DIR SHOT_DIR
#
# WORK_DIR gets a fresh copy of the sample title set and its disc's VIDEO_TS.IFO (so that no
# index exists yet) and the expected subtitle pixels; SHOT_DIR the screenshots. with_own_display.sh starts an X server
# on a display no other test takes and stops it when the test ends.
set -euo pipefail
[[ $# -eq 5 ]] || { echo "usage: $0 TEST_EXE DLL SAMPLE_DVD WORK_DIR SHOT_DIR" >&2; exit 2; }
exe=$1 dll=$2 dvd=$3 work=$4 shots=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

for tool in wine Xvfb import /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "run_dialog_test: $tool is not installed" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/VIDEO_TS" "$shots"
rm -f "$shots"/dialog-*.png
for name in VIDEO_TS.IFO VTS_01_0.IFO VTS_01_1.VOB VTS_01_2.VOB VTS_01_3.VOB; do
  cp "$dvd/VIDEO_TS/$name" "$work/VIDEO_TS/"
done
/usr/bin/python3 "$here/expected_subtitles.py" "$dvd" "$work/expected"

export WINEDEBUG=${WINEDEBUG:--all}
# A wine prefix of its own: its windows are drawn with their captions by wine itself (no window
# manager runs on the test display), and no other wine program shares its window list. A crash
# ends the test at once with a failure (no crash dialog waits on the display).
export WINEPREFIX=${DIALOG_TEST_WINEPREFIX:-$(dirname "$work")/dialog-test-wineprefix}
bash "$here/prepare_wineprefix.sh" "$WINEPREFIX"
# Programs of this prefix left from an interrupted run would share the window list.
wineserver -k 2>/dev/null || true
status=0
bash "$here/with_own_display.sh" 1024x768x24 wine "$exe" "$dll" "$work" "$shots" --gtest_color=no || status=$?
wineserver -k 2>/dev/null || true
exit $status
