"""Subtitle pictures of known text in the styles DVDs use, for the text export's tests.

  render.py OUTDIR [EVENTS]

writes, for each stream (en, de, fr, and en2: a second English one of a speck only),
OUTDIR/subs/LANG_N.png (four colours each: transparent background, fill, antialias
and outline, as a disc's subtitles have), OUTDIR/subs/LANG.xml (the multiplexer's script of
each language), OUTDIR/dvdauthor.xml, OUTDIR/expected.json (each language's events: the
text with "\\n" between lines and <i>...</i> around italics, empty for a unit that shows none,
whether it stands at the top, its style) and OUTDIR/duration.txt (the title's seconds).

The text is rendered with the DejaVu fonts (fonts-dejavu-core, fonts-dejavu-extra): Sans,
Sans Oblique for italics, Sans Bold, Serif in yellow, Sans Condensed Bold, small (22 px cap
height) and large (32 px) sizes, at the bottom and at the top of the frame.

With EVENTS (more than the fixed events of each language), generated sentences follow them up
to EVENTS a language, all different, in the styles in turn: a title the size of a film's
reel for the benchmark."""

import json
import os
import re
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

FONTS = "/usr/share/fonts/truetype/dejavu"
WIDTH, HEIGHT = 720, 576
MARGIN = 40  # from the frame's edge to the text's picture, at the top or bottom
START_S, STEP_S, SHOWN_S = 0.5, 1.2, 1.0

WHITE, YELLOW, BLACK = (235, 235, 235), (235, 220, 30), (16, 16, 16)
STYLES = {
    # upright and italic font, cap height in pixels, fill colour
    "sans": ("DejaVuSans.ttf", "DejaVuSans-Oblique.ttf", 26, WHITE),
    "sans-small": ("DejaVuSans.ttf", "DejaVuSans-Oblique.ttf", 22, WHITE),
    "sans-large": ("DejaVuSans.ttf", "DejaVuSans-Oblique.ttf", 32, WHITE),
    "bold": ("DejaVuSans-Bold.ttf", "DejaVuSans-BoldOblique.ttf", 26, WHITE),
    "serif-yellow": ("DejaVuSerif.ttf", "DejaVuSerif-Italic.ttf", 26, YELLOW),
    "condensed-bold": ("DejaVuSansCondensed-Bold.ttf", "DejaVuSansCondensed-BoldOblique.ttf", 26, WHITE),
}

# Each language's events in order: style, place, text (lines by "\n", italics in <i>).
EVENTS = {
    "en": [
        ("sans", "bottom", "Where were you last night?\nI waited for hours."),
        ("sans", "bottom", "I told you, I was <i>working</i>."),
        ("sans", "top", "<i>Previously on the show...</i>"),
        ("sans-small", "bottom", "- Is that your car?\n- No, it belongs to Jim."),
        ("sans-large", "bottom", "Come in, it's open!"),
        ("serif-yellow", "bottom", "\u266a Somewhere over the rainbow \u266a"),
        ("condensed-bold", "bottom", "We have 20 minutes left.\nDon't be late."),
        ("bold", "bottom", "Illegal? I never said it was illegal."),
        ("serif-yellow", "top", "The museum opens at 9 o'clock."),
        ("sans", "bottom", "<i>He said: \"Trust nobody.\"</i>\nAnd then he left."),
        # A unit with no text (a speck the authoring left): left out of the text with a warning.
        ("speck", "bottom", ""),
    ],
    "de": [
        ("sans", "bottom", "Wo warst du gestern Abend?\nIch habe stundenlang gewartet."),
        ("sans", "bottom", "Ich habe doch gesagt, ich war <i>arbeiten</i>."),
        ("sans", "top", "<i>Was bisher geschah...</i>"),
        ("sans-small", "bottom", "- Ist das dein Auto?\n- Nein, es geh\u00f6rt J\u00fcrgen."),
        ("sans-large", "bottom", "Komm rein, es ist offen!"),
        ("serif-yellow", "bottom", "\u266a \u00dcber den Wolken \u266a"),
        ("condensed-bold", "bottom", "Wir haben noch 20 Minuten.\nSei p\u00fcnktlich."),
        ("bold", "bottom", "Gr\u00f6\u00dfer, sch\u00f6ner und s\u00fc\u00dfer."),
        ("serif-yellow", "top", "Das Museum \u00f6ffnet um 9 Uhr."),
        ("sans", "bottom", "\u00c4pfel und \u00d6l kosten <i>zusammen</i> 12 Euro."),
    ],
    "fr": [
        ("sans", "bottom", "O\u00f9 \u00e9tais-tu hier soir ?\nJ'ai attendu des heures."),
        ("sans", "bottom", "Je t'ai dit que je <i>travaillais</i>."),
        ("sans", "top", "<i>Pr\u00e9c\u00e9demment...</i>"),
        ("sans-small", "bottom", "- C'est ta voiture ?\n- Non, elle est \u00e0 Fran\u00e7ois."),
        ("sans-large", "bottom", "Entre, c'est ouvert !"),
        ("serif-yellow", "bottom", "\u266a La vie en rose \u266a"),
        ("condensed-bold", "bottom", "Il nous reste 20 minutes.\nNe sois pas en retard."),
        ("bold", "bottom", "D\u00e9j\u00e0 l'\u00e9t\u00e9, \u00e0 c\u00f4t\u00e9 du ch\u00e2teau."),
        ("serif-yellow", "top", "Le mus\u00e9e ouvre \u00e0 9 heures."),
        ("sans", "bottom", "No\u00ebl \u00e0 l'h\u00f4pital, <i>quelle id\u00e9e</i> !"),
    ],
    # A second English stream of a speck only: a language twice, and a stream without text.
    "en2": [("speck", "bottom", "")],
}
# The language of a stream whose name is not its code.
LANGUAGE_OF = {"en2": "en"}

# Words of the generated sentences, per language: subject, verb, object, place.
WORDS = {
    "en": (["The doctor", "My brother", "Nobody", "The captain", "Your mother", "A stranger", "The police"],
           ["found", "needs", "watched", "remembers", "brought", "hides"],
           ["the letter", "a new car", "the old key", "our money", "the map", "a gun"],
           ["in the kitchen", "at the station", "last winter", "near the river", "before dawn", "on Monday"]),
    "de": (["Der Arzt", "Mein Bruder", "Niemand", "Der Kapit\u00e4n", "Deine Mutter", "Ein Fremder", "Die Polizei"],
           ["fand", "braucht", "sah", "vergisst", "brachte", "versteckt"],
           ["den Brief", "ein neues Auto", "den alten Schl\u00fcssel", "unser Geld", "die Karte", "die T\u00fcr"],
           ["in der K\u00fcche", "am Bahnhof", "letzten Winter", "am Flu\u00df", "vor dem Morgen", "am Montag"]),
    "fr": (["Le m\u00e9decin", "Mon fr\u00e8re", "Personne", "Le capitaine", "Ta m\u00e8re", "Un \u00e9tranger", "La police"],
           ["a trouv\u00e9", "cherche", "regardait", "oublie", "a apport\u00e9", "cache"],
           ["la lettre", "une voiture", "la vieille cl\u00e9", "notre argent", "la carte", "le fusil"],
           ["dans la cuisine", "\u00e0 la gare", "l'hiver dernier", "pr\u00e8s du fleuve", "avant l'aube", "lundi"]),
}
STYLE_CYCLE = ["sans", "sans-small", "sans-large", "bold", "serif-yellow", "condensed-bold"]


def generated(lang, count):
    """`count` different sentences of the language, one or two lines, some words in italics."""
    subjects, verbs, objects, places = WORDS[lang]
    out = []
    n = 0
    while len(out) < count:
        s, v, o, p = (subjects[n % 7], verbs[n // 7 % 6], objects[n // 42 % 6], places[n // 252 % 6])
        number = n // 1512
        text = "%s %s %s" % (s, v, o) + (" %d" % number if number else "")
        text += "\n" + p + "." if n % 2 else " " + p + "."
        if n % 5 == 0:
            text = text.replace(o, "<i>%s</i>" % o, 1)
        out.append((STYLE_CYCLE[n % len(STYLE_CYCLE)], "top" if n % 9 == 4 else "bottom", text))
        n += 1
    return out


_fonts = {}


def font(name, cap):
    """The font at the size whose capital H is `cap` pixels high."""
    key = (name, cap)
    if key not in _fonts:
        path = os.path.join(FONTS, name)
        size = cap
        while True:
            f = ImageFont.truetype(path, size)
            top, bottom = f.getbbox("H")[1], f.getbbox("H")[3]
            if bottom - top >= cap:
                break
            size += 1
        _fonts[key] = f
    return _fonts[key]


def spans(line):
    """[(text, italic)] of a line with <i>...</i> marks."""
    out = []
    for part in re.split(r"(<i>.*?</i>)", line):
        if part.startswith("<i>"):
            out.append((part[3:-4], True))
        elif part:
            out.append((part, False))
    return out


def speck():
    """Two pixels, outline and fill: a unit that shows no text."""
    im = Image.new("RGBA", (2, 2), (0, 0, 0, 0))
    im.putpixel((0, 0), BLACK + (255,))
    im.putpixel((1, 1), WHITE + (255,))
    return im


def picture(style, text):
    """The four-colour picture of `text` in `style`, cropped to the text and its outline."""
    if style == "speck":
        return speck()
    upright, italic, cap, fill = STYLES[style]
    fonts = {False: font(upright, cap), True: font(italic, cap)}
    size = fonts[False].size
    line_height = int(size * 1.3)
    lines = text.split("\n")
    widths = [sum(fonts[i].getlength(t) for t, i in spans(line)) for line in lines]
    pad = 8
    w = int(max(widths)) + 2 * pad
    h = line_height * len(lines) + 2 * pad
    mask = Image.new("L", (w, h), 0)
    draw = ImageDraw.Draw(mask)
    for n, line in enumerate(lines):
        x = pad + (w - 2 * pad - widths[n]) / 2
        y = pad + n * line_height
        for t, i in spans(line):
            draw.text((x, y), t, font=fonts[i], fill=255)
            x += fonts[i].getlength(t)
    # The outline: the glyphs grown by 2 pixels, as a disc's authoring tools draw it.
    outline = mask.filter(ImageFilter.MaxFilter(5))
    fill_px = mask.point(lambda v: 255 if v >= 150 else 0)
    anti_px = mask.point(lambda v: 255 if 60 <= v < 150 else 0)
    out_px = ImageChops.subtract(outline.point(lambda v: 255 if v >= 60 else 0),
                                 ImageChops.lighter(fill_px, anti_px))
    antialias = tuple((a + b) // 2 for a, b in zip(fill, BLACK))
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    for layer, colour in ((out_px, BLACK), (anti_px, antialias), (fill_px, fill)):
        im.paste(colour + (255,), (0, 0), layer)
    box = im.getbbox()
    # Even sizes and places: the multiplexer's fields take them as they are.
    left, top = box[0] & ~1, box[1] & ~1
    right, bottom = min(w, (box[2] + 1) & ~1), min(h, (box[3] + 1) & ~1)
    return im.crop((left, top, right, bottom))


def timestamp(seconds):
    centis = round(seconds * 100)
    return "%02d:%02d:%02d.%02d" % (centis // 360000, centis // 6000 % 60, centis // 100 % 60, centis % 100)


def main(out, total):
    os.makedirs(os.path.join(out, "subs"), exist_ok=True)
    expected = {}
    events_of = {lang: events + (generated(lang, total - len(events)) if lang in WORDS else [])
                 for lang, events in EVENTS.items()}
    count = max(len(e) for e in events_of.values())
    step, shown = (STEP_S, SHOWN_S) if count <= max(len(e) for e in EVENTS.values()) else (0.6, 0.5)
    for lang, events in events_of.items():
        lines = []
        expected[lang] = []
        for n, (style, place, text) in enumerate(events):
            im = picture(style, text)
            while im.width > WIDTH - 16:
                # Too wide for the frame: its longest line broken at the space nearest its middle.
                lines_of = text.split("\n")
                k = max(range(len(lines_of)), key=lambda j: len(lines_of[j]))
                line = lines_of[k]
                spaces = [j for j, c in enumerate(line)
                          if c == " " and line[:j].count("<i>") == line[:j].count("</i>")]
                if not spaces:
                    raise ValueError("%s %d is wider than the frame" % (lang, n))
                middle = min(spaces, key=lambda j: abs(j - len(line) // 2))
                lines_of[k] = line[:middle] + "\n" + line[middle + 1:]
                text = "\n".join(lines_of)
                im = picture(style, text)
            name = "subs/%s_%d.png" % (lang, n)
            im.save(os.path.join(out, name), optimize=False)
            x = (WIDTH - im.width) // 2 & ~1
            y = MARGIN if place == "top" else (HEIGHT - MARGIN - im.height) & ~1
            start = START_S + n * step
            lines.append('    <spu start="%s" end="%s" image="%s" xoffset="%d" yoffset="%d"/>'
                         % (timestamp(start), timestamp(start + shown), name, x, y))
            expected[lang].append({"text": text, "top": place == "top", "style": style})
        with open(os.path.join(out, "subs/%s.xml" % lang), "w") as f:
            f.write('<subpictures format="PAL">\n  <stream>\n%s\n  </stream>\n</subpictures>\n' % "\n".join(lines))
    with open(os.path.join(out, "dvdauthor.xml"), "w") as f:
        f.write('<dvdauthor dest="dvd">\n  <vmgm/>\n  <titleset>\n    <titles>\n'
                '      <video format="pal" aspect="4:3"/>\n')
        for lang in EVENTS:
            f.write('      <subpicture lang="%s"/>\n' % LANGUAGE_OF.get(lang, lang))
        f.write('      <pgc>\n        <vob file="title.mpg"/>\n      </pgc>\n    </titles>\n  </titleset>\n'
                '</dvdauthor>\n')
    with open(os.path.join(out, "expected.json"), "w") as f:
        json.dump({"languages": list(EVENTS), "events": expected}, f, indent=1, ensure_ascii=False)
    with open(os.path.join(out, "duration.txt"), "w") as f:
        f.write("%d\n" % int(START_S + count * step + 1))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 0)
