#!/usr/bin/env python3
"""Renders subtitle pictures with known text as a DVD encoder draws them: four pixel values
(background, fill, outline, antialias) in the fonts and sizes subtitles use, whole lines and
single words in italics, upper and lower placement. Writes one PGM of the values 0..3 per
picture and manifest.json with the text, the italic words, the colours and the place.

  make_text_pictures.py OUT_DIR [STYLE...]
"""
import json
import os
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT_DIRS = ("/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation2")
NOTE = "\u266a"
VIDEO_WIDTH, VIDEO_HEIGHT = 720, 576
CAP_HEIGHT_PER_EM = 0.729  # DejaVu's capitals

# Each style: upright and italic font, cap height in px, the pixel value of each role and the
# colour bytes (contrast << 4 | palette index) of the four values, outline width.
STYLES = {
    "sans": dict(font="DejaVuSans.ttf", italic="DejaVuSans-Oblique.ttf", cap=26,
                 roles=dict(fill=1, outline=2, antialias=3), colors=[0x00, 0xF1, 0xF2, 0xF3], outline=2),
    "serif_yellow": dict(font="DejaVuSerif.ttf", italic="DejaVuSerif-Italic.ttf", cap=26,
                         roles=dict(fill=2, outline=1, antialias=3), colors=[0x05, 0xF0, 0xFE, 0x9C], outline=2),
    "condensed_bold": dict(font="DejaVuSansCondensed-Bold.ttf", italic="DejaVuSansCondensed-BoldOblique.ttf",
                           cap=26, roles=dict(fill=3, outline=1, antialias=2), colors=[0x0A, 0xF6, 0xF8, 0xF7],
                           outline=3),
    "small": dict(font="DejaVuSans.ttf", italic="DejaVuSans-Oblique.ttf", cap=22,
                  roles=dict(fill=1, outline=2, antialias=3), colors=[0x00, 0xF1, 0xF2, 0xF3], outline=1),
    "large": dict(font="DejaVuSans.ttf", italic="DejaVuSans-Oblique.ttf", cap=32,
                  roles=dict(fill=1, outline=2, antialias=3), colors=[0x00, 0xF1, 0xF2, 0xF3], outline=2),
    # A face with true italics (the note from DejaVu, as renderers fall back for it).
    "liberation_sans": dict(font="LiberationSans-Regular.ttf", italic="LiberationSans-Italic.ttf", cap=24,
                            roles=dict(fill=2, outline=3, antialias=1), colors=[0x00, 0xF9, 0xFF, 0xF0], outline=2),
    # An opaque box: no value is transparent; the text has no outline.
    "serif_box": dict(font="LiberationSerif-Regular.ttf", italic="LiberationSerif-Italic.ttf", cap=25,
                      roles=dict(fill=1, outline=None, antialias=2), colors=[0x80, 0xFF, 0xF7, 0x00], outline=0),
    # Hard edges: no antialias, a one-pixel outline.
    "hard_edges": dict(font="DejaVuSans-Bold.ttf", italic="DejaVuSans-BoldOblique.ttf", cap=24,
                       roles=dict(fill=3, outline=1, antialias=3), colors=[0x00, 0xF0, 0x00, 0xFE], outline=1),
}

# Events: lines of words; a word in *stars* is italic, a line that starts with "/" is italic
# whole. "^" before an event puts it at the top.
TEXTS = {
    "eng": [
        "I don't know what you mean.",
        "- Where are you going?|- Home. I'm tired.",
        "/♪ Somewhere over the hills ♪",
        "He said, \"Leave it at 10:30.\"",
        "^Illinois, 1990",
        "It was *never* about the money.",
        "/I told you, I'll be there|/before the lights go out.",
        "♪ And I will always love you ♪",
        "Is Bill still at the hotel?",
        "We've got 40 minutes, Mr. O'Connor.",
        "^[ALARM RINGING]",
        "You *really* think I'd do that?",
        "- Oh, hell.|- What? What is it?",
        "Look at me. Look at me!",
        "/our money, our rules.",
        "- Is it you?|- It is.",
    ],
    "deu": [
        "Ich weiß nicht, was Sie meinen.",
        "- Wohin gehst du?|- Nach Hause. Ich bin müde.",
        "/♪ Über den Wolken ♪",
        "Er sagte: „Um 10:30 Uhr.“",
        "^Köln, 1990",
        "Es ging *nie* um das Geld.",
        "/Ich habe dir gesagt, dass ich|/vor Mitternacht zurück bin.",
        "Die Straße ist größer als früher.",
        "Fräulein Müller, Ihr Gepäck ist da.",
        "^[TELEFON KLINGELT]",
        "Du glaubst *wirklich*, ich würde das tun?",
        "Übermorgen fahren wir zum Bahnhof.",
        "- Was ist los?|- Nichts. Gar nichts.",
        "^/Was bisher geschah...",
        "/unser Geld ist weg.",
    ],
    "fra": [
        "Je ne sais pas ce que vous voulez dire.",
        "- Où vas-tu ?|- À la maison. Je suis fatigué.",
        "/♪ Sous le ciel de Paris ♪",
        "Il a dit : « Demain, à 10 h 30. »",
        "^Lyon, 1990",
        "Ce n'était *jamais* une question d'argent.",
        "/Je t'ai dit que je serais là|/avant la tombée de la nuit.",
        "L'été dernier, l'hôtel était fermé.",
        "Ça, c'est un garçon très élégant.",
        "^[LE TÉLÉPHONE SONNE]",
        "Tu crois *vraiment* que je ferais ça ?",
        "Noël approche, et Hélène est déjà là.",
        "- Qu'est-ce qui se passe ?|- Rien. Rien du tout.",
        "/ou bien demain matin.",
    ],
}


def parse_event(event):
    top = event.startswith("^")
    if top:
        event = event[1:]
    lines = []
    for line in event.split("|"):
        whole = line.startswith("/")
        if whole:
            line = line[1:]
        words = []
        for word in line.split(" "):
            italic = whole
            if len(word) > 2 and word.startswith("*") and "*" in word[1:]:
                end = word.index("*", 1)
                word = word[1:end] + word[end + 1:]
                italic = True
            words.append((word, italic))
        lines.append(words)
    return top, lines


def font_path(name):
    for folder in FONT_DIRS:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            return path
    raise SystemExit(f"make_text_pictures: font {name} is not installed")


def render(style, lines):
    size = round(style["cap"] / CAP_HEIGHT_PER_EM)
    upright = ImageFont.truetype(font_path(style["font"]), size)
    italic = ImageFont.truetype(font_path(style["italic"]), size)
    note_fonts = {False: ImageFont.truetype(font_path("DejaVuSans.ttf"), size),
                  True: ImageFont.truetype(font_path("DejaVuSans-Oblique.ttf"), size)}

    def face(word, is_italic):
        if word == NOTE:
            return note_fonts[is_italic]
        return italic if is_italic else upright
    space = upright.getlength(" ")
    line_height = round(size * 1.25)
    margin = style["outline"] + 4
    widths = [sum(face(w, i).getlength(w) for w, i in line) + space * (len(line) - 1) for line in lines]
    width = int(max(widths)) + 2 * margin + 4
    ascent, descent = upright.getmetrics()
    height = line_height * (len(lines) - 1) + ascent + descent + 2 * margin
    mask = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(mask)
    for n, line in enumerate(lines):
        x = margin + (width - 2 * margin - widths[n]) / 2
        baseline = margin + ascent + n * line_height
        for word, is_italic in line:
            font = face(word, is_italic)
            draw.text((x, baseline), word, fill=255, font=font, anchor="ls")
            x += font.getlength(word) + space
    grown = mask.filter(ImageFilter.MaxFilter(2 * style["outline"] + 1)) if style["outline"] else mask
    roles = style["roles"]
    background = roles.get("background", 0)
    out = bytearray([background]) * (width * height)
    m, g = mask.tobytes(), grown.tobytes()
    for i in range(width * height):
        if m[i] >= 144:
            out[i] = roles["fill"]
        elif m[i] >= 48:
            out[i] = roles["antialias"]
        elif g[i] >= 48 and roles["outline"] is not None:
            out[i] = roles["outline"]
    return width, height, bytes(out)


def main():
    out_dir = sys.argv[1]
    styles = sys.argv[2:] or list(STYLES)
    os.makedirs(out_dir, exist_ok=True)
    manifest = []
    for language, events in TEXTS.items():
        for style_name in styles:
            style = STYLES[style_name]
            for number, event in enumerate(events):
                top, lines = parse_event(event)
                width, height, pixels = render(style, lines)
                name = f"{language}_{style_name}_{number:02d}.pgm"
                with open(os.path.join(out_dir, name), "wb") as f:
                    f.write(b"P5 %d %d 3\n" % (width, height) + pixels)
                left = (VIDEO_WIDTH - width) // 2
                y = 40 if top else VIDEO_HEIGHT - 50 - height
                manifest.append(dict(
                    file=name, language=language, style=style_name, left=left, top=y, colors=style["colors"],
                    placement="top" if top else "bottom",
                    lines=[[[w, i] for w, i in line] for line in lines]))
    with open(os.path.join(out_dir, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
