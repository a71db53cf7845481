#!/usr/bin/env bash
# Builds the title sets made the ways other discs are made (ffmpeg's subtitle encoder and
# multiplexer for PAL and NTSC, a 16:9 title with widescreen and letterbox streams, a title of
# several cells each starting its clock again): see scripts/disc-variants/generate.py.
#
#   scripts/make-disc-variants.sh [--force] OUTDIR [TITLE...]   (all titles when none is named)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Pillow comes from the distribution's python, not whatever python3 is first on PATH.
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "make-disc-variants: Pillow is missing (python3-pil)" >&2; exit 1; }
exec /usr/bin/python3 "$here/disc-variants/generate.py" "$@"
