#!/usr/bin/env python3
"""The image benchmark: one 2048×2048 PNG (a smooth RGBA picture made with ImageMagick) decoded
into RGBA pixels in an ArrayBuffer of the page through the real page API of the test build
(image.from_bytes, then image.rgba), against the page's own way in the same web view
(createImageBitmap of a Blob, an OffscreenCanvas and getImageData: what a panel developer would
use instead), the two alternating in the page. A second figure: against the bare C program
(bench_image_baseline) decoding the same file with gdk-pixbuf and nothing else. Each side reports
the median milliseconds of one image over its runs; each round runs the program once and the
bare decoder once, the order reversed every other round. Each figure is the median of the
per-round ratios, with min and max. Ours is also printed in its two calls apart (the decode,
and the way back of the pixels). The last line is ours against the in-page peer."""

import json
import os
import pathlib
import queue
import shutil
import subprocess
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "bench" / "common"))
import harness  # noqa: E402
import rounds  # noqa: E402

BUILD = pathlib.Path(os.environ.get("BUILD", REPO / "build")).resolve()
PAGE = pathlib.Path(__file__).resolve().parent / "bench.html"
ROUNDS = int(os.environ.get("ROUNDS", "5"))
SIDE = 2048
ROW = "2048x2048 PNG"
PEER = "in-page createImageBitmap + getImageData"
BARE = "bare gdk-pixbuf decode"
# Ours in its two calls: the decode, and the way back of the pixels.
FROM_BYTES = "image.from_bytes"
RGBA = "image.rgba"


def make_image(path):
    subprocess.run(["convert", "-seed", "1", "-size", f"{SIDE}x{SIDE}", "plasma:fractal",
                    "-alpha", "set", "-channel", "A", "-evaluate", "set", "80%", "+channel",
                    "-depth", "8", str(path)], check=True)


def run_ours(work, certificates, image):
    display = harness.Display()
    web = harness.Web(certificates)
    reports = queue.Queue()

    def on_report(request):
        reports.put(json.loads(request.body.decode()))
        return harness.Response(b"", 204, "text/plain")

    web.serve(harness.PANEL_URL, PAGE.read_bytes())
    web.serve("https://panel.vimel.test/bench.png", image.read_bytes(),
              content_type="image/png")
    web.serve("https://panel.vimel.test/report", handler=on_report)
    launcher = harness.Launcher(BUILD / "vimel-volunteer-test", display, web, work)
    try:
        program = launcher.start()
        try:
            result = reports.get(timeout=300)
        except queue.Empty:
            raise SystemExit("image: no report from the bench page; stderr:\n" + program.stderr())
        if "error" in result:
            raise SystemExit(f"image: the bench page failed: {result['error']}")
        for key in ("length", "peer_length"):
            if result[key] != SIDE * SIDE * 4:
                raise SystemExit(f"image: {result[key]} bytes of pixels, not {SIDE * SIDE * 4}")
        return {ROW: result["ms"], PEER: result["peer_ms"], FROM_BYTES: result["from_bytes_ms"],
                RGBA: result["rgba_ms"]}
    finally:
        launcher.stop_all()
        web.close()
        display.close()


def run_baseline(image):
    out = subprocess.run([str(BUILD / "bench" / "bench_image_baseline"), str(image), "10"],
                         check=True, capture_output=True, text=True).stdout
    return {BARE: json.loads(out.strip().splitlines()[-1])["ms"]}


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="vimel-bench-image-"))
    try:
        certificates = harness.make_certificates(work / "certs", harness.TEST_HOSTS)
        image = work / "bench.png"
        make_image(image)
        results = rounds.run_rounds(ROUNDS, [
            ("ours", lambda: run_ours(work, certificates, image)),
            ("baseline", lambda: run_baseline(image)),
        ])
        ours = [r[ROW] for r in results["ours"]]
        print(f"image file: {image.stat().st_size} bytes")
        for part in (FROM_BYTES, RGBA):
            values = sorted(r[part] for r in results["ours"])
            print(f"ours, {part} alone: median {values[len(values) // 2]:.1f} ms "
                  f"(min {values[0]:.1f}, max {values[-1]:.1f}, {len(values)} rounds)")
        bare = rounds.Row(f"{ROW} against the {BARE}", ours,
                          [r[BARE] for r in results["baseline"]])
        print(bare.line("ms"))
        peer = rounds.Row(f"{ROW} against the {PEER}", ours,
                          [r[PEER] for r in results["ours"]])
        print(peer.line("ms", name="image"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
