#!/usr/bin/env python3
"""MOJIKA soak: mojika.exe under Wine on the end-to-end suite's desktop,
kept busy for a long time from outside, with its USER and GDI objects and
its memory measured before and after.

The bulk of the commands are posted to the program's window by probe.exe,
a program of the desktop, which answers every message box as it comes and
checks every clipboard it leaves, now and then while it holds the
clipboard open itself; the menus are opened with real clicks on the tray
icon (xdotool) and closed with Escape. One clipboard text of a hundred
megabytes goes through at the end. probe.exe also takes the measurements.

    soak.py --wine WINE --mojika MOJIKA.EXE --tools E2E-TOOLS --probe DIR --work DIR
            [--commands N] [--menus N] [--hold-every N] [--big-mb N] [--locale LOCALE] [--keep]

--locale en_US.UTF-8 runs it on a Western desktop (code page 1252) instead
of the Japanese one.

Prints the figures and "soak: passed" or "soak: FAILED ..."; exit 1 on failure.
"""

import argparse
import json
import shutil
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the run lands in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))

from harness import Desktop, StepFailed, current_step, step  # noqa: E402
from run import CLIPBOARD_ITEMS, CONVERT_MENU, PROGRAM_MENU, UNDO, Run, check, expect  # noqa: E402

# Growth from the first measurement to the last that still counts as flat.
# The program makes no GDI object of its own, but Wine keeps a cache of
# device contexts for the windows it draws, each with its region and bitmap,
# which at some point of a run grows by 16 contexts at once (+48 objects)
# and then stays: within the first 1500 commands of the long run and not
# over the next 1500, the 100 MB text included; within the last dozen
# commands of a short run. The allowance is twice that. A leak of one object
# per box (about 1700 boxes in the long run), per menu (300) or per settings
# dialog (250) is well past it. USER objects (windows, menus, icons) do not move at all
# once the first box of each kind has been shown. Memory: the heap settles
# within about half a megabyte; a leaked read copy per command would be
# tens of megabytes, the 100 MB text kept would be a hundred.
TOLERANCE = {
    "user": 2,
    "gdi": 96,
    "pagefile": 2 << 20,
    "workingSet": 16 << 20,
}
SHOWN = ("user", "windows", "menus", "icons", "gdi", "pagefile", "workingSet", "peakWorkingSet")


def counts(d, what):
    step(f"measure {what}")
    done = d.tool("probe.exe", "counts", timeout=120)
    figures = json.loads(done.stdout.decode())
    check("the objects were counted", figures["counted"] or figures["source"] == "GetGuiResources")
    check("the memory counters were read", figures["memory"])
    return figures


def drive(d, commands, hold_every):
    step(f"{commands} commands posted, every {hold_every}th while the clipboard is held")
    done = d.tool("probe.exe", "drive", str(commands), str(hold_every), ok=(0, 1), timeout=max(120, commands))
    result = json.loads(done.stdout.decode().strip().splitlines()[-1])
    if not result["ok"]:
        raise StepFailed(f"command {result['command']} ({result['step']}): {result['failure']}")
    return result


def big(d, megabytes):
    step(f"a clipboard text of {megabytes} MB to JIS and back")
    done = d.tool("probe.exe", "big", str(megabytes), ok=(0, 1), timeout=1500)
    result = json.loads(done.stdout.decode().strip().splitlines()[-1])
    if not result["ok"]:
        raise StepFailed(f"{result['step']}: {result['failure']}")
    print(f"    {done.stderr.decode(errors='replace').strip()}", flush=True)
    return result


def menus(d, run, openings):
    """Opens the two menus by turns with real clicks, every other pair with
    no text on the clipboard, and checks the greying each time."""
    for i in range(openings):
        button = 1 if i % 2 == 0 else 3
        if button == 1:
            empty = (i // 2) % 2 == 1
            if empty:
                d.clip_empty()
            else:
                d.clip_set(b"Re: \x89\xef\x8b\x63")
            menu = run.open_menu(1, CONVERT_MENU)
            # A text just copied is no conversion's result: nothing to undo.
            expect("greyed items", run.greyed(menu), (CLIPBOARD_ITEMS if empty else []) + [UNDO])
        else:
            run.open_menu(3, PROGRAM_MENU)
        run.close_menu()


def soak(d, args):
    for name in ("probe.exe", "count_hook.dll"):
        shutil.copy2(Path(args.probe) / name, d.drive / name)
    run = Run(d).start()
    began = time.monotonic()

    # The first box, dialog and menu of each kind load what the platform
    # keeps from then on (fonts, icons, the menu's own windows): that is
    # the start, not a leak.
    cold = counts(d, "just started")
    drive(d, 24, 0)
    menus(d, run, 4)
    start = counts(d, "after one round of everything")

    batches = 4
    done_commands = held = 0
    for batch in range(batches):
        result = drive(d, args.commands // batches, args.hold_every)
        done_commands += result["commands"]
        held += result["held"]
        menus(d, run, args.menus // batches)
        if batch == batches // 2 - 1:
            middle = counts(d, "half way")
    outcome = big(d, args.big_mb)
    after_big = counts(d, f"right after the {args.big_mb} MB text, still on the clipboard")
    # Once another program has put its text there, the program's block of
    # the big text is the platform's to free.
    drive(d, 12, 0)
    end = counts(d, "at the end")
    check("the program still runs", run.alive())
    run.exit()

    elapsed = time.monotonic() - began
    print(f"\n{done_commands} commands ({held} with the clipboard held open by the probe), "
          f"{args.menus} menu openings, {args.big_mb} MB text: {outcome['outcome']}; {elapsed:.0f} s")
    print(f"USER and GDI objects {start['source']}; GetGuiResources gave {start['guiResources']}"
          " (0 with error 120 is Wine's: not implemented)")
    header = f"{'':>16}" + "".join(f"{name:>16}" for name in ("just started", "start", "half way",
                                                             "after big", "end", "tolerance"))
    print(header)
    for key in SHOWN:
        row = [cold[key], start[key], middle[key], after_big[key], end[key]]
        tolerance = f"+{TOLERANCE[key]}" if key in TOLERANCE else ""
        print(f"{key:>16}" + "".join(f"{'-' if v is None else v:>16}" for v in row) + f"{tolerance:>16}")
    print(f"{'gdi by type':>16} start {start['gdiByType']}\n{'':>16} end   {end['gdiByType']}")
    figures = {"cold": cold, "start": start, "middle": middle, "afterBig": after_big, "end": end,
               "commands": done_commands, "held": held, "menus": args.menus, "bigMb": args.big_mb,
               "big": outcome["outcome"], "seconds": round(elapsed)}
    (Path(args.work) / "figures.json").write_text(json.dumps(figures, indent=2))

    grown = []
    for key, allowed in TOLERANCE.items():
        if start[key] is None or end[key] is None:
            continue
        if end[key] - start[key] > allowed:
            grown.append(f"{key} grew from {start[key]} to {end[key]} (allowed +{allowed})")
    if grown:
        raise StepFailed("; ".join(grown))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--mojika", required=True)
    parser.add_argument("--tools", required=True, help="the end-to-end suite's tools")
    parser.add_argument("--probe", required=True, help="the folder of probe.exe and count_hook.dll")
    parser.add_argument("--work", required=True)
    parser.add_argument("--commands", type=int, default=3000)
    parser.add_argument("--menus", type=int, default=300)
    parser.add_argument("--hold-every", type=int, default=25)
    parser.add_argument("--big-mb", type=int, default=100)
    parser.add_argument("--locale", default="ja_JP.UTF-8",
                        help="the Unix locale Wine takes its code page from (default ja_JP.UTF-8: 932)")
    parser.add_argument("--keep", action="store_true", help="keep the prefix for a look afterwards")
    args = parser.parse_args()
    sys.stdout.reconfigure(encoding="utf-8", errors="backslashreplace")

    desktop = Desktop(args.wine, args.work, args.tools, args.mojika, args.locale)
    began = time.monotonic()
    failed = None
    try:
        desktop.start()
        print(f"display {desktop.display}, prefix {desktop.prefix}, "
              f"ready after {time.monotonic() - began:.0f} s", flush=True)
        soak(desktop, args)
    except (StepFailed, OSError, ValueError, KeyError) as failure:
        failed = f"at step '{current_step()}': {type(failure).__name__}: {failure}"
    finally:
        desktop.stop()
        if not args.keep and desktop.prefix.exists():
            shutil.rmtree(desktop.prefix, ignore_errors=True)
    if failed:
        print(f"soak: FAILED {failed}")
        return 1
    print(f"soak: passed in {time.monotonic() - began:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
