#!/usr/bin/python3
"""Draws the editor's two images, DadezeRodu.png (the background) and logo.png (the wordmark).

The build does not run this script: the images it made are committed beside it. Run it again
after changing it, from any folder:

    /usr/bin/python3 resources/make_images.py

It needs Python 3 with PIL and numpy (Debian: python3-pil, python3-numpy) and draws the wordmark
with the Roboto Bold file that lies beside it. The output is the same on every run (fixed seeds).
"""

import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))

BACKGROUND_SIZE = (2752, 1372)
LOGO_SIZE = (1750, 330)


def smooth_noise(rng, width, height, cells_x, cells_y):
    """Value noise: a coarse random grid scaled up with bicubic interpolation, in -1..1."""
    coarse = rng.uniform(-1.0, 1.0, (cells_y + 3, cells_x + 3)).astype(np.float32)
    image = Image.fromarray(coarse, mode="F")
    fine = image.resize((width + 2 * width // cells_x, height + 2 * height // cells_y), Image.BICUBIC)
    array = np.asarray(fine, dtype=np.float32)
    oy, ox = height // cells_y, width // cells_x
    return array[oy:oy + height, ox:ox + width]


def background():
    width, height = BACKGROUND_SIZE
    rng = np.random.default_rng(20240611)

    y = np.linspace(0.0, 1.0, height, dtype=np.float32)[:, None]
    x = np.linspace(0.0, 1.0, width, dtype=np.float32)[None, :]

    # A cool charcoal, a little lighter towards the upper middle, falling off to the corners.
    base = np.array([15.0, 16.5, 19.5], dtype=np.float32)
    lift = 7.0 * np.exp(-(((x - 0.5) / 0.55) ** 2 + ((y - 0.18) / 0.75) ** 2))
    vignette = 1.0 - 0.35 * np.clip(((x - 0.5) ** 2 + (y - 0.5) ** 2) / 0.5, 0.0, 1.0) ** 1.5

    # Soft clouds in a few octaves, then fine horizontal grain like brushed metal: long, slowly
    # changing streaks that keep the texture quiet under the translucent panels.
    clouds = (0.55 * smooth_noise(rng, width, height, 6, 3)
              + 0.30 * smooth_noise(rng, width, height, 16, 8)
              + 0.15 * smooth_noise(rng, width, height, 40, 20))
    streaks = (0.7 * smooth_noise(rng, width, height, 3, 450)
               + 0.3 * smooth_noise(rng, width, height, 9, 700))

    level = (lift + 3.2 * clouds + 1.6 * streaks)[..., None]
    tint = np.array([0.85, 0.95, 1.15], dtype=np.float32)
    rgb = (base + level * tint) * vignette[..., None]

    # Rounding to whole levels only; no dithering, so that the file stays small.
    rgb = np.clip(np.rint(rgb), 0, 255).astype(np.uint8)
    alpha = np.full((height, width, 1), 255, dtype=np.uint8)
    return Image.fromarray(np.concatenate([rgb, alpha], axis=2), mode="RGBA")


def logo():
    width, height = LOGO_SIZE
    word = "QUINDAREL"
    scale = 2  # drawn at twice the size and reduced, for smooth edges

    # The capitals fill 55 % of the height; the letters are spread to fill 92 % of the width
    # (or the size is reduced when the word is wider than that without spacing).
    path = os.path.join(HERE, "Roboto-Bold.ttf")
    probe = ImageFont.truetype(path, 1000)
    cap_ratio = (probe.getbbox("H")[3] - probe.getbbox("H")[1]) / 1000.0
    size = 0.55 * height / cap_ratio
    target = 0.92 * width
    natural = sum(probe.getlength(ch) for ch in word) * size / 1000.0
    if natural > target:
        size *= target / natural
        natural = target
    tracking = (target - natural) / (len(word) - 1) * scale

    font = ImageFont.truetype(path, int(round(size * scale)))
    advances = [font.getlength(ch) for ch in word]
    text_width = sum(advances) + tracking * (len(word) - 1)
    cap_top, cap_bottom = font.getbbox("H")[1], font.getbbox("H")[3]

    canvas_w, canvas_h = width * scale, height * scale
    mask = Image.new("L", (canvas_w, canvas_h), 0)
    draw = ImageDraw.Draw(mask)

    x = (canvas_w - text_width) / 2.0
    top = (canvas_h - (cap_bottom - cap_top)) / 2.0 - cap_top
    for ch, advance in zip(word, advances):
        draw.text((x, top), ch, font=font, fill=255)
        x += advance + tracking

    mask = mask.resize((width, height), Image.LANCZOS)

    # Silver, brighter at the top of the letters, over a transparent ground.
    rows = np.linspace(0.0, 1.0, height, dtype=np.float32)[:, None]
    top_colour = np.array([238.0, 240.0, 244.0], dtype=np.float32)
    bottom_colour = np.array([168.0, 175.0, 186.0], dtype=np.float32)
    colour = top_colour + (bottom_colour - top_colour) * rows[..., None]
    colour = np.broadcast_to(colour, (height, width, 3))

    alpha = np.asarray(mask, dtype=np.uint8)[..., None]
    rgb = np.clip(np.rint(colour), 0, 255).astype(np.uint8)
    rgb = np.where(alpha > 0, rgb, 0).astype(np.uint8)
    return Image.fromarray(np.concatenate([rgb, alpha], axis=2), mode="RGBA")


def main():
    background().save(os.path.join(HERE, "DadezeRodu.png"), optimize=True)
    logo().save(os.path.join(HERE, "logo.png"), optimize=True)


if __name__ == "__main__":
    main()
