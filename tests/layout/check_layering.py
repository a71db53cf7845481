#!/usr/bin/env python3
"""Fails when a file includes a folder above its own layer, when the Windows headers appear
outside the folders that bind the platform, or when the filter's module or the command line
take anything but the dialog itself from ui/: opening a source is source/'s; and when the
command line writes to stderr anywhere but in its reporting functions and its progress display
(one path, so that every line has the same form). The layers,
lowest first: platform <- source <- gif <- mux <- host <- ui <- module, cli. media sits apart:
it builds on platform and source (the filter's DLLs never include it, so they never need
libav*), and only cli uses it; text sits apart the same way (libtesseract). Inside source/, each format's folder builds on common/ (what
several formats share) and on vobsub/ where it reads a VobSub index; none includes dvd/, and
only opener/, which opens every kind, includes them all."""
import pathlib
import re
import sys

LAYERS = ["platform", "source", "gif", "mux", "host", "ui", "module"]
# Each folder may include its own layer and those below; cli sits beside module, on top.
RANK = {name: i for i, name in enumerate(LAYERS)}
RANK["cli"] = len(LAYERS)
# Folders outside the ladder: the only folders each may include besides itself, and the only
# folders that may include it.
APART = {"media": {"includes": {"platform", "source"}, "used_by": {"cli"}},
         "text": {"includes": {"platform", "source"}, "used_by": {"cli"}}}
WINDOWS_FOLDERS = ("platform/win32/", "ui/win32/")
# What module/ may take from ui/: the dialog's binding and the values it shares with the
# callbacks. cli/ takes nothing from ui/: it is no dialog.
UI_FOR_MODULE = ("ui/win32/", "ui/background_jobs.h", "ui/color_value.h")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
# The folders of source/ and the other folders of source/ each may include.
SOURCE_FOLDERS = {
    "common": set(),
    "vobsub": {"common"},
    # A title's index is never written over a VobSub index: dvd/ asks vobsub/ what one is.
    "dvd": {"common", "vobsub"},
    # A VobSub track's CodecPrivate is a VobSub index.
    "matroska": {"common", "vobsub"},
    "gif": {"common"},
    "opener": {"common", "dvd", "vobsub", "matroska", "gif"},
}
STDERR = re.compile(r'\bstd::(cerr|clog)\b|[(,]\s*stderr\s*[),]')
# The reporting functions, the progress display, and main's last line when even a report failed.
STDERR_WRITERS = ("cli/exit_status.cpp", "cli/progress.cpp", "cli/main.cpp")

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
faults = []
for folder in list(RANK) + list(APART):
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(root).as_posix()
        inner = relative.split("/")[1] if folder == "source" and relative.count("/") > 1 else None
        if folder == "source" and inner not in SOURCE_FOLDERS:
            faults.append(f"{relative}: in no folder of source/ that the layering knows ({', '.join(SOURCE_FOLDERS)})")
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            if folder == "cli" and relative not in STDERR_WRITERS and STDERR.search(line.split("//", 1)[0]):
                faults.append(f"{relative}:{number}: writes to stderr; report through cli/commands.h")
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target.lower() in ("windows.h", "commdlg.h", "commctrl.h") and not relative.startswith(WINDOWS_FOLDERS):
                faults.append(f"{relative}:{number}: Windows header {target} outside {', '.join(WINDOWS_FOLDERS)}")
            top = target.split("/", 1)[0]
            if inner in SOURCE_FOLDERS and top == "source" and target.count("/") > 1:
                other = target.split("/")[1]
                if other != inner and other not in SOURCE_FOLDERS[inner]:
                    allowed = ", ".join(f"source/{name}/" for name in sorted(SOURCE_FOLDERS[inner])) or "nothing else"
                    faults.append(f"{relative}:{number}: includes {target}; source/{inner}/ builds on {allowed}")
            if "/" not in target or top == folder:
                continue
            if folder in APART:
                if (top in RANK or top in APART) and top not in APART[folder]["includes"]:
                    faults.append(f"{relative}:{number}: includes {target}; {folder}/ builds on "
                                  f"{', '.join(sorted(APART[folder]['includes']))}/ alone")
            elif top in APART:
                if folder not in APART[top]["used_by"]:
                    faults.append(f"{relative}:{number}: includes {target}; only "
                                  f"{', '.join(sorted(APART[top]['used_by']))}/ may use {top}/")
            elif top in RANK and RANK[top] > RANK[folder]:
                faults.append(f"{relative}:{number}: includes {target}, a layer above {folder}/")
            if top == "ui" and folder == "cli":
                faults.append(f"{relative}:{number}: includes {target}: the command line takes nothing from ui/")
            if top == "ui" and folder == "module" and not target.startswith(UI_FOR_MODULE):
                faults.append(f"{relative}:{number}: includes {target}: the module takes only the dialog from ui/")

for fault in faults:
    print(fault)
print(f"layering: {len(faults)} fault(s)")
sys.exit(1 if faults else 0)
