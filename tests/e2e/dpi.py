#!/usr/bin/env python3
"""The settings dialog at 100 %, 150 % and 200 % (96, 144 and 192 DPI,
Wine's LogPixels), opened as a user opens it: the dialog must grow with the
scale, every control must stay inside it, and each scale leaves a
screenshot, settings-96.png, settings-144.png and settings-192.png in
WORK/shots (the pictures in docs/ come from such a run).

    dpi.py --wine WINE --mojika MOJIKA.EXE --tools DIR --work DIR [--keep]

Prints one line per step, and at the end "N passed, N failed".
"""

import argparse
import signal
import sys
import time

sys.dont_write_bytecode = True

from harness import Desktop, StepFailed, current_step, step  # noqa: E402
from run import IDCANCEL, Run, check, first_run  # noqa: E402

SCALES = (96, 144, 192)


def set_dpi(d, dpi):
    step(f"LogPixels {dpi}, and Wine started afresh to take it")
    d._run([d.wine, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
            "/d", str(dpi), "/f"], "reg add LogPixels", timeout=120)
    d.restart_wine()


def dialog_at(d, dpi):
    """Opens the dialog at one scale; returns its size and checks its layout."""
    set_dpi(d, dpi)
    first_run(d)
    run = Run(d).start()
    dialog = run.open_settings()
    left, top, right, bottom = dialog["rect"]
    controls = run.controls(dialog)
    step(f"every control lies inside the dialog at {dpi} DPI")
    for control_id, control in controls.items():
        l, t, r, b = control["rect"]
        check(f"control {control_id} {control['rect']} inside the dialog {dialog['rect']}",
              left <= l < r <= right and top <= t < b <= bottom)
    d.screenshot(f"settings-{dpi}", dialog["rect"])
    run.end_dialog(dialog, IDCANCEL)
    run.exit()
    return right - left, bottom - top


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("--wine", "--mojika", "--tools", "--work"):
        parser.add_argument(name, required=True)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    sys.stdout.reconfigure(encoding="utf-8", errors="backslashreplace")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("dpi: terminated"))
    desktop = Desktop(args.wine, args.work, args.tools, args.mojika)
    passed = failed = 0
    began = time.monotonic()
    try:
        desktop.start()
        sizes = {}
        for dpi in SCALES:
            sizes[dpi] = dialog_at(desktop, dpi)
            print(f"  dialog at {dpi} DPI: {sizes[dpi][0]} x {sizes[dpi][1]} pixels", flush=True)
            passed += 1
        step("the dialog grows with the scale")
        for dpi in SCALES[1:]:
            for axis in (0, 1):
                ratio = sizes[dpi][axis] / sizes[96][axis]
                check(f"the dialog at {dpi} DPI is {ratio:.2f} times as large as at 96, not about {dpi / 96:.2f}",
                      abs(ratio - dpi / 96) < 0.15 * dpi / 96)
        passed += 1
    except Exception as failure:
        failed += 1
        print(f"FAILED at step '{current_step()}': {type(failure).__name__}: {failure}", flush=True)
        try:
            desktop.screenshot("failed-dpi", [0, 0, 1280, 1024], margin=0)
        except StepFailed:
            pass
    finally:
        desktop.finish(args.keep)
    print(f"screenshots in {desktop.shots}")
    print(f"dpi: {passed} passed, {failed} failed in {time.monotonic() - began:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
