"""Product art for sample catalogues: pictures that look like a maker's product pictures (a coloured field, a few
shapes, the product's initials), so that colour, grey and hover versions differ visibly on a screen. Drawn with
Pillow (python3-pil): the card picture as PNG with transparent rounded corners, the header screenshot as WebP and
the header logo as SVG. Deterministic: the same name, colour and seed give the same bytes."""

import functools
import io
import random
from typing import Tuple

RGB = Tuple[int, int, int]
_FONT_FILES = ("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",)


def initials(name: str) -> str:
    """The first letters of the name's first two words ("Vintage Keys" -> "VK", "Gen001_Expansion_002" -> "GE")."""
    words = [w for w in "".join(c if c.isalnum() else " " for c in str(name)).split() if w]
    return "".join(w[0] for w in words[:2]).upper() or "?"


@functools.lru_cache(maxsize=16)
def _font(size: int):
    from PIL import ImageFont
    for path in _FONT_FILES:
        try:
            return ImageFont.truetype(path, size)
        except OSError:
            continue
    return ImageFont.load_default()


def _shade(rgb: RGB, factor: float) -> RGB:
    if factor >= 1.0:
        return tuple(int(c + (255 - c) * (factor - 1.0)) for c in rgb)
    return tuple(int(c * factor) for c in rgb)


def _encode(image, kind: str) -> bytes:
    out = io.BytesIO()
    if kind == "png":
        image.save(out, "PNG", compress_level=3)
    else:
        image.save(out, "WEBP", quality=82, method=2)
    return out.getvalue()


def _centred_text(draw, box, text: str, size: int, fill) -> None:
    font = _font(size)
    left, top, right, bottom = draw.textbbox((0, 0), text, font=font)
    x = box[0] + (box[2] - box[0] - (right - left)) / 2 - left
    y = box[1] + (box[3] - box[1] - (bottom - top)) / 2 - top
    draw.text((x + size * 0.04, y + size * 0.05), text, font=font, fill=(0, 0, 0, 90))  # a soft drop shadow
    draw.text((x, y), text, font=font, fill=fill)


def card_png(name: str, rgb: RGB, seed: int, size: int = 256) -> bytes:
    """The card picture: a rounded tile in the product's colour with one of four shape motifs and the initials.
    Colours are taken in steps of 60 per channel, so that the many products of a generated catalogue share a few
    hundred pictures and a catalogue of thousands is written in seconds."""
    steps = tuple(40 + 60 * min(3, round((c - 40) / 60)) for c in rgb)
    if size > 256:
        return _large_card_png(seed % 4, size)
    return _card_png(initials(name), steps, seed % 4, size)


@functools.lru_cache(maxsize=16)
def _large_card_png(motif: int, size: int) -> bytes:
    """A picture far larger than a card shows (the screens' test of large pictures): a 256 tile enlarged, one per
    motif for all products, and quickly compressed, so that a catalogue of thousands of them is written in seconds."""
    from PIL import Image

    tile = Image.open(io.BytesIO(_card_png("XL", (160, 100, 220), motif, 256)))
    out = io.BytesIO()
    tile.resize((size, size), Image.NEAREST).save(out, "PNG", compress_level=1)
    return out.getvalue()


@functools.lru_cache(maxsize=512)
def _card_png(label: str, rgb: RGB, motif: int, size: int) -> bytes:
    from PIL import Image, ImageChops, ImageDraw

    chance = random.Random(f"{label} {rgb} {motif}")
    scale = 2 if size <= 128 else 1  # small pictures are drawn larger and reduced, for smooth edges
    big = size * scale
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    corner = big // 7
    draw.rounded_rectangle((0, 0, big - 1, big - 1), corner, fill=rgb + (255,))

    # The motif lies on a layer of its own, cut to the tile's rounded shape.
    layer = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    shapes = ImageDraw.Draw(layer)
    light, dark = _shade(rgb, 1.45), _shade(rgb, 0.55)
    if motif == 0:  # rings
        for ring in range(5, 0, -1):
            radius = big * ring / 9
            centre = (big * chance.uniform(0.3, 0.7), big * chance.uniform(0.25, 0.45))
            shapes.ellipse((centre[0] - radius, centre[1] - radius, centre[0] + radius, centre[1] + radius),
                           outline=(light if ring % 2 else dark) + (150,), width=max(2, big // 40))
    elif motif == 1:  # stripes
        for stripe in range(-4, 9):
            x = stripe * big / 6 + chance.uniform(0, big / 12)
            shapes.polygon([(x, 0), (x + big / 10, 0), (x + big / 10 - big, big), (x - big, big)],
                           fill=(light if stripe % 2 else dark) + (110,))
    elif motif == 2:  # mountains
        for ridge in range(3):
            base = big * (0.55 + 0.12 * ridge)
            points = [(0, big)] + [(big * i / 6, base - chance.uniform(0, big * 0.25)) for i in range(7)] + [(big, big)]
            shapes.polygon(points, fill=_shade(rgb, 1.3 - 0.35 * ridge) + (200,))
    else:  # dots
        step = big // 8
        for row in range(8):
            for column in range(8):
                radius = step * (0.12 + 0.3 * ((row + column) % 4) / 3)
                cx, cy = column * step + step / 2, row * step + step / 2
                shapes.ellipse((cx - radius, cy - radius, cx + radius, cy + radius), fill=light + (120,))
    mask = Image.new("L", (big, big), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, big - 1, big - 1), corner, fill=255)
    layer.putalpha(ImageChops.multiply(layer.getchannel("A"), mask))
    image = Image.alpha_composite(image, layer)

    draw = ImageDraw.Draw(image)
    _centred_text(draw, (0, big * 0.1, big, big * 0.9), label, int(big * 0.36), (255, 255, 255, 235))
    return _encode(image.resize((size, size), Image.LANCZOS), "png")


def screenshot_webp(name: str, rgb: RGB, seed: int, width: int = 600, height: int = 300) -> bytes:
    """The plug-in header's screenshot: a plug-in window with a title bar, knobs and a waveform."""
    from PIL import Image, ImageDraw

    chance = random.Random(seed)
    image = Image.new("RGB", (width, height), _shade(rgb, 0.25))
    draw = ImageDraw.Draw(image)
    draw.rectangle((0, 0, width, height // 7), fill=_shade(rgb, 0.6))
    _centred_text(draw, (12, 0, width // 2, height // 7), name.replace("_", " ")[:28], height // 12,
                  (240, 240, 240))
    knobs = 5
    for index in range(knobs):
        cx = width * (index + 0.5) / knobs
        cy = height * 0.36
        radius = min(width / knobs, height) * 0.28
        draw.ellipse((cx - radius, cy - radius, cx + radius, cy + radius), fill=_shade(rgb, 0.45),
                     outline=_shade(rgb, 1.5), width=3)
        angle = chance.uniform(-135, 135)
        draw.pieslice((cx - radius * 0.8, cy - radius * 0.8, cx + radius * 0.8, cy + radius * 0.8),
                      -225, angle - 90, fill=_shade(rgb, 1.2))
    points = []
    for x in range(0, width, 4):
        wave = sum(chance.uniform(-1, 1) / (k + 1) for k in range(3))
        points.append((x, height * 0.78 + wave * height * 0.09))
    draw.line(points, fill=_shade(rgb, 1.6), width=2)
    return _encode(image, "webp")


def logo_svg(name: str, rgb: RGB, width: int = 240, height: int = 60) -> bytes:
    """The plug-in header's logo: a symbol in the product's colour and the name."""
    colour = "#%02x%02x%02x" % tuple(rgb)
    light = "#%02x%02x%02x" % _shade(rgb, 1.5)
    text = "".join(c for c in str(name).replace("_", " ") if c.isalnum() or c in " -.")[:20]
    r = height * 0.4
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">'
            f'<circle cx="{r + 4:.1f}" cy="{height / 2:.1f}" r="{r:.1f}" fill="{colour}"/>'
            f'<path d="M {r * 0.5 + 4:.1f} {height / 2:.1f} L {r + 4:.1f} {height / 2 - r * 0.6:.1f} '
            f'L {r * 1.5 + 4:.1f} {height / 2:.1f} L {r + 4:.1f} {height / 2 + r * 0.6:.1f} Z" fill="{light}"/>'
            f'<text x="{2 * r + 14:.1f}" y="{height * 0.66:.1f}" font-family="sans-serif" font-weight="bold" '
            f'font-size="{height * 0.42:.1f}" fill="#e0e0e8">{text}</text></svg>\n').encode("utf-8")
