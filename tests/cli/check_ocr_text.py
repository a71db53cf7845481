#!/usr/bin/python3
"""Compares an OCR export (one SRT file per language) with the text the fixture pictures were
rendered from (make-ocr-fixtures.sh's expected.json) and the units' times (units --json).

    check_ocr_text.py EXPECTED.json --languages en,de,fr --units U_EN.json U_DE.json U_FR.json
                      --srt EN.srt DE.srt FR.srt [--max-language-cer PERCENT] [--max-event-cer PERCENT]
                      [--min-italic-words PERCENT] [--figures OUT.json]

Each event is matched to its unit by its start, which must be the unit's start_ticks rounded
up to the millisecond; its end must be the unit's start plus duration_ms (to the millisecond
either way, which duration_ms is cut to). Checks: the character error rate (edit distance of
the text, lines and all, over the expected length) per language and per event; italics on the
words that were read right (at least the share asked, and no upright word in italics);
{\\an8} on exactly the top units; every music note kept. A unit without an event counts as
wholly wrong. Prints the figures and what failed; exits 1 when anything did."""
import argparse
import difflib
import json
import re
import sys

TIME = re.compile(r"^(\d+):(\d\d):(\d\d),(\d\d\d) --> (\d+):(\d\d):(\d\d),(\d\d\d)$")
TOP = "{\\an8}"


def ms(h, m, s, f):
    return ((int(h) * 60 + int(m)) * 60 + int(s)) * 1000 + int(f)


def read_srt(path):
    events = []
    text = open(path, encoding="utf-8").read()
    for block in re.split(r"\n\n+", text.strip("\n")):
        lines = block.split("\n")
        g = TIME.match(lines[1]).groups()
        body = "\n".join(lines[2:])
        top = body.startswith(TOP)
        events.append({"start_ms": ms(*g[:4]), "end_ms": ms(*g[4:]), "text": body[len(TOP):] if top else body,
                       "top": top})
    return events


def plain(text):
    return text.replace("<i>", "").replace("</i>", "")


def words(text):
    """[(word, italic)] of a text with <i> marks."""
    out = []
    italic = False
    for part in re.split(r"(</?i>)", text):
        if part == "<i>":
            italic = True
        elif part == "</i>":
            italic = False
        else:
            # A mark alone (the "!" of French spacing) is no word with a style of its own.
            out.extend((w, italic) for w in part.split() if any(c.isalnum() for c in w))
    return out


def distance(a, b):
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (ca != cb))
    return row[-1]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("expected")
    p.add_argument("--languages", required=True)
    p.add_argument("--units", nargs="+", required=True)
    p.add_argument("--srt", nargs="+", required=True)
    p.add_argument("--max-language-cer", type=float, default=0.5)
    p.add_argument("--max-event-cer", type=float, default=5.0)
    p.add_argument("--min-italic-words", type=float, default=95.0)
    p.add_argument("--figures")
    a = p.parse_args()
    expected = json.load(open(a.expected))["events"]
    faults = []
    figures = {"languages": {}}
    italic_total = italic_right = upright_italic = 0
    for lang, units_path, srt_path in zip(a.languages.split(","), a.units, a.srt):
        units = json.load(open(units_path))["units"]
        want = expected[lang]
        if len(units) != len(want):
            faults.append(f"{lang}: {len(units)} units, {len(want)} rendered")
        got = {e["start_ms"]: e for e in read_srt(srt_path)}
        errors = length = exact = 0
        worst = (0.0, "")
        used = set()
        for n, (unit, w) in enumerate(zip(units, want)):
            start = -(-unit["start_ticks"] // 90)
            e = got.get(start)
            text = plain(w["text"])
            if not text:  # a unit that shows no text has no event
                if e is not None:
                    faults.append(f"{lang} unit {n}: shows no text, yet has the event {e['text']!r}")
                    used.add(start)
                continue
            if e is None:
                faults.append(f"{lang} unit {n}: no event starts at {start} ms")
                e = {"text": "", "top": False, "end_ms": start}
            else:
                used.add(start)
                end = unit["start_ms"] + unit["duration_ms"]
                if not end <= e["end_ms"] <= end + 1 and not start + unit["duration_ms"] <= e["end_ms"] <= start + unit["duration_ms"] + 1:
                    faults.append(f"{lang} unit {n}: ends at {e['end_ms']} ms, the unit at {end} ms")
            d = distance(plain(e["text"]), text)
            errors += d
            length += len(text)
            exact += d == 0
            rate = 100.0 * d / len(text)
            if rate > worst[0]:
                worst = (rate, f"{lang} unit {n}: {plain(e['text'])!r} for {text!r}")
            if rate > a.max_event_cer:
                faults.append(f"{lang} unit {n}: {rate:.1f} % of characters wrong: {plain(e['text'])!r} for {text!r}")
            if e["top"] != w["top"]:
                faults.append(f"{lang} unit {n}: {'top' if e['top'] else 'bottom'}, rendered at the "
                              f"{'top' if w['top'] else 'bottom'}")
            if text.count("\u266a") != plain(e["text"]).count("\u266a"):
                faults.append(f"{lang} unit {n}: the music notes of {text!r} are not kept: {plain(e['text'])!r}")
            # Italics of the words read right.
            ws, gs = words(w["text"]), words(e["text"])
            matcher = difflib.SequenceMatcher(a=[x for x, _ in ws], b=[x for x, _ in gs], autojunk=False)
            for block in matcher.get_matching_blocks():
                for k in range(block.size):
                    want_italic, got_italic = ws[block.a + k][1], gs[block.b + k][1]
                    if want_italic:
                        italic_total += 1
                        italic_right += got_italic
                    elif got_italic:
                        upright_italic += 1
                        faults.append(f"{lang} unit {n}: upright {ws[block.a + k][0]!r} in italics")
        extra = sorted(set(got) - used)
        if extra:
            faults.append(f"{lang}: events at {extra} ms match no unit")
        cer = 100.0 * errors / length
        figures["languages"][lang] = {"cer_percent": round(cer, 3), "events": sum(bool(w["text"]) for w in want),
                                      "exact": exact,
                                      "worst_event_percent": round(worst[0], 1), "worst": worst[1]}
        print(f"{lang}: CER {cer:.2f} %, {exact} of {figures['languages'][lang]['events']} events exact, worst {worst[0]:.1f} % ({worst[1]})")
        if cer > a.max_language_cer:
            faults.append(f"{lang}: CER {cer:.2f} % is above {a.max_language_cer} %")
    share = 100.0 * italic_right / italic_total if italic_total else 100.0
    figures["italic_words_percent"] = round(share, 1)
    figures["upright_words_in_italics"] = upright_italic
    print(f"italics: {italic_right} of {italic_total} italic words read right are italic ({share:.1f} %), "
          f"{upright_italic} upright words in italics")
    if share < a.min_italic_words:
        faults.append(f"only {share:.1f} % of the italic words are in italics")
    if a.figures:
        json.dump(figures, open(a.figures, "w"), indent=1, ensure_ascii=False)
    for f in faults:
        print("FAIL:", f)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
