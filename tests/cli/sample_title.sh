# Sourced by the tests of units, render and burn: a private copy of the sample title, indexed
# by `norvix index`, in $WORK/dvd. Sets VOB (the first VOB file), TITLE (its folder),
# MANIFEST and CHECK (the ffmpeg comparison, tests/cli/check_frames.py).
sample=$FIXTURES/dvd
[ -f "$sample/manifest.json" ] || { echo "FAIL: no sample DVD in $sample" >&2; exit 1; }
rm -rf dvd && mkdir -p dvd && cp -r "$sample/VIDEO_TS" dvd/
TITLE=$WORK/dvd/VIDEO_TS
VOB=$TITLE/VTS_01_1.VOB
MANIFEST=$sample/manifest.json
# Pillow and the checker's modules come with the distribution's python.
CHECK=(/usr/bin/python3 "$SOURCE_DIR/tests/cli/check_frames.py")
"$NORVIX" index "$VOB" >index.log 2>&1 || { echo "FAIL: norvix index $VOB" >&2; cat index.log >&2; exit 1; }
