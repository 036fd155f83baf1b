#!/usr/bin/python3
"""Quality and time of the encoders side by side, in one run.

scripts/quality-table.py BUILD_DIR [--screen 12|10] [--repeat N] [--threads N]

Converts the bundled test card and a generated photo-like picture with the
standard encoder (default, and intermediate colours off) and the best-quality
encoder (dither 0, 0.5, 1), and prints a Markdown table: the PSNR that
`orvan --stats` reports, SSIM and mean CIEDE2000 of the preview against the
source, both also after a Gaussian blur of one dot (a stand-in for a television or a
viewer at a distance), and the median time of each conversion (without
preview and figures) against the standard encoder's. Needs python3-numpy and python3-skimage.
"""
import argparse
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np
from skimage import color, filters, io, metrics

SETTINGS = [
    ("standard (default)", ["--quality", "standard"]),
    ("standard, --halftone off", ["--quality", "standard", "--halftone", "off"]),
    ("best, --dither 0", ["--quality", "best", "--dither", "0"]),
    ("best, --dither 0.5", ["--quality", "best", "--dither", "0.5"]),
    ("best, --dither 1", ["--quality", "best", "--dither", "1"]),
]


def write_bmp(path, rgb):
    """A 24-bit BMP, rows bottom-up, from a top-first h x w x 3 array."""
    h, w, _ = rgb.shape
    pixels = np.ascontiguousarray(rgb[::-1, :, ::-1]).astype(np.uint8).tobytes()
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def read_bmp(path):
    data = open(path, "rb").read()
    w, h = struct.unpack_from("<ii", data, 18)
    pixels = np.frombuffer(data, np.uint8, 3 * w * h, 54).reshape(h, w, 3)
    return pixels[::-1, :, ::-1].copy()


def photo(w=256, h=212, seed=7):
    """A sky with a sun, hills, a textured meadow, a red house with a dark
    window and a shaded skin-toned ball: smooth gradients, fine texture,
    saturated areas and hard edges, like a photograph."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:h, 0:w].astype(float)
    img = np.zeros((h, w, 3))
    t = y / h
    img[..., 0] = 70 + 170 * t
    img[..., 1] = 110 + 90 * t
    img[..., 2] = 220 - 60 * t
    sun = np.clip(1.2 - np.hypot(x - 190, y - 45) / 22, 0, 1)
    img += sun[..., None] * (np.array([255, 230, 150]) - img)
    hill = 120 + 18 * np.sin(x / 23) + 9 * np.sin(x / 7 + 1)
    ground = y > hill
    shade = (y - hill) / h
    meadow = np.stack([60 + 80 * shade, 120 - 40 * shade, 40 + 10 * shade], axis=-1)
    # Grass: noise blurred over a few dots, as a photograph's texture is.
    grass = filters.gaussian(rng.normal(0, 1, (h, w)), sigma=1.2)
    meadow += (grass / grass.std() * 12)[..., None] * np.array([0.6, 1.0, 0.5])
    img[ground] = meadow[ground]
    house = (x > 30) & (x < 100) & (y > 90) & (y < 160)
    img[house] = np.array([178, 52, 40]) + rng.normal(0, 4, (int(house.sum()), 3))
    window = (x > 48) & (x < 70) & (y > 105) & (y < 130)
    img[window] = np.array([35, 40, 60])
    ball = np.hypot(x - 160, y - 150) < 30
    light = np.clip(1 - np.hypot(x - 150, y - 140) / 45, 0.15, 1)
    img[ball] = (np.array([235, 180, 140]) * light[..., None])[ball]
    return np.clip(img + rng.normal(0, 1, img.shape), 0, 255).astype(np.uint8)


def measure(source, preview):
    src = source.astype(float) / 255
    out = preview[: source.shape[0], : source.shape[1], :3].astype(float) / 255

    def pair(a, b):
        ssim = metrics.structural_similarity(a, b, channel_axis=2, data_range=1.0)
        de = color.deltaE_ciede2000(color.rgb2lab(a), color.rgb2lab(b)).mean()
        return ssim, de

    blur = lambda im: filters.gaussian(im, sigma=1.0, channel_axis=2)
    return pair(src, out) + pair(blur(src), blur(out))


def psnr_of(orvan, args, bmp):
    done = subprocess.run([orvan, *args, "--stats", "--preview", bmp],
                          capture_output=True, text=True, check=True)
    return float(re.search(r"PSNR ([0-9.]+) dB", done.stdout).group(1))


def times_of(orvan, settings, bmp, repeat):
    """Median time of the plain conversion (no preview, no figures) for each
    setting, the settings taking turns so that a change in the machine's load
    falls on all of them alike."""
    times = [[] for _ in settings]
    for _ in range(repeat):
        for i, args in enumerate(settings):
            start = time.perf_counter()
            subprocess.run([orvan, *args, bmp], capture_output=True, check=True)
            times[i].append(time.perf_counter() - start)
    return [statistics.median(t) for t in times]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--screen", default="12", choices=["12", "10"])
    parser.add_argument("--repeat", type=int, default=15)
    parser.add_argument("--threads", type=int, default=0)
    parser.add_argument("--keep", help="folder to keep the pictures and previews in")
    opts = parser.parse_args()
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    orvan = os.path.join(os.path.abspath(opts.build), "orvan")
    work = opts.keep or tempfile.mkdtemp(prefix="orvan-quality-")
    os.makedirs(work, exist_ok=True)
    pictures = [("testcard", os.path.join(here, "examples", "testcard.bmp")), ("photo", None)]
    common = ["--screen", opts.screen] + (["--threads", str(opts.threads)] if opts.threads else [])
    ext = "s" + opts.screen
    print(f"SCREEN {opts.screen}, median of {opts.repeat} runs, "
          f"threads {opts.threads or 'all'}\n")
    print("| picture | encoder | PSNR dB | SSIM | mean ΔE00 | SSIM blurred | ΔE00 blurred | time | × standard |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, given in pictures:
        bmp = os.path.join(work, name + ".bmp")
        if given:
            shutil.copyfile(given, bmp)
        else:
            write_bmp(bmp, photo())
        source = read_bmp(bmp)
        times = times_of(orvan, [common + args for _, args in SETTINGS], bmp, opts.repeat)
        for (label, args), seconds in zip(SETTINGS, times):
            psnr = psnr_of(orvan, common + args, bmp)
            preview = io.imread(os.path.join(work, f"{name}.{ext}.png"))
            if opts.keep:
                tag = label.split(",")[0].split(" ")[0] + "".join(a.strip("-") for a in args[2:])
                shutil.copyfile(os.path.join(work, f"{name}.{ext}.png"),
                                os.path.join(work, f"{name}-{ext}-{tag}.png"))
            ssim, de, ssim_b, de_b = measure(source, preview)
            print(f"| {name} | {label} | {psnr:.2f} | {ssim:.3f} | {de:.2f} | {ssim_b:.3f} | "
                  f"{de_b:.2f} | {seconds * 1000:.0f} ms | {seconds / times[0]:.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
