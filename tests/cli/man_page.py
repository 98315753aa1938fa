#!/usr/bin/env python3
"""The manual page: man reads it without a warning, its options are the
--help text's, and cmake --install puts it and the program in place.

    man_page.py MOJIKA_CONVERT MANUAL_PAGE BUILD_DIR WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys

program, page, build, work = sys.argv[1:5]
failures = []

shown = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
if shown.returncode != 0 or shown.stderr:
    failures.append("man --warnings: status %d: %s" % (shown.returncode, shown.stderr.decode(errors="replace")))

usage = subprocess.run([program, "--help"], stdout=subprocess.PIPE, check=True).stdout.decode()
in_help = set(re.findall(r"^  (-{1,2}[a-z][-a-z]*)", usage, re.M))
roff = open(page, encoding="utf-8").read()
# Each option's entry: a .TP, then a line of .B, .BR or .BI that names it.
in_page = set(m.replace("\\-", "-") for m in re.findall(r"^\.TP\n\.B[RI]? ((?:\\-){1,2}[a-z][-a-z\\]*)", roff, re.M))
in_page = set(re.sub(r"=.*", "", o) for o in in_page)
if in_help != in_page:
    failures.append("options only in --help: %s; only in the manual page: %s" %
                    (sorted(in_help - in_page), sorted(in_page - in_help)))

prefix = os.path.join(work, "install")
shutil.rmtree(prefix, ignore_errors=True)
subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
for path in ("bin/mojika-convert", "share/man/man1/mojika-convert.1"):
    if not os.path.isfile(os.path.join(prefix, path)):
        failures.append("cmake --install left no " + path)
installed = os.path.join(prefix, "bin/mojika-convert")
if os.path.isfile(installed) and not os.access(installed, os.X_OK):
    failures.append("the installed mojika-convert cannot be run")
shutil.rmtree(prefix, ignore_errors=True)

for f in failures:
    print(f)
print("%d faults in the manual page and the install" % len(failures))
sys.exit(1 if failures else 0)
