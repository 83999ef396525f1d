#!/usr/bin/env python3
"""Time and peak memory of `tav` reading frames with hostile style documents.

Each case is a small atlas on disk: a frame, one map with model layers and
the hostile style (plus include scripts where the case needs them). The
script runs `tav --json` on it once and prints, per case, the wall time, the
peak resident memory of the process, the exit status, whether the style was
accepted, and the size of the JSON output.

    bench/hostile_reads.py [--tav build/bin/tav] [--timeout 120] [CASE...]

A case still running at the timeout is stopped and shown as such.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))

CASES = {
    "throw-looping-toString": "throw { toString: function () { for (;;) {} } };",
    "error-looping-message": "var e = new Error('x');\n"
                             "Object.defineProperty(e, 'message', { get: function () { for (;;) {} } });\n"
                             "throw e;",
    "looping-Object.prototype.toString": "Object.prototype.toString = function () { for (;;) {} };\nthrow {};",
    "Array(1e9).join": "new Array(1e9).join('x')",
    "repeat(1e9)": "'x'.repeat(1e9)",
    "30-doublings": "var s = 'x'; for (var i = 0; i < 30; i++) s += s; s.length",
    "sparse-indexOf": "var a = []; a.length = 2147483647; a.indexOf(1)",
    "catastrophic-regexp": "/^(a+)+$/.test(new Array(40).join('a') + 'b')",
    "looping-finalizer": "var keep = {}; Duktape.fin(keep, function () { for (;;) {} });",
    # Include multiplication: 1,000 lines naming a 1 MiB script.
    "1000-includes-of-1MiB": None,
    # A looping style named by 20 model layers.
    "20-layers-looping-style": None,
}


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def make_atlas(folder, case):
    layers = 20 if case == "20-layers-looping-style" else 2
    style = CASES[case]
    if case == "1000-includes-of-1MiB":
        write(os.path.join(folder, "lib", "big.js"), " " * (1024 * 1024) + "var big = 1;\n")
        style = '// @include "lib/big"\n' * 1000
    elif case == "20-layers-looping-style":
        style = "for (;;) {}"
    write(os.path.join(folder, "hostile.style"), style)
    entries = ",\n".join(
        "    { name: 'm%d', type: 'model', features: { driver: 'ogr', url: 'f%d.geojson' } }" % (i, i)
        for i in range(layers))
    write(os.path.join(folder, "hostile.map"), "{\n  styles: 'hostile',\n  layers: [\n%s\n  ]\n}\n" % entries)
    write(os.path.join(folder, "main.zop"), "{ frame: { maps: [ { name: 'hostile', local: true } ] } }\n")
    return os.path.join(folder, "main.zop")


def run(tav, frame, timeout):
    """Runs tav once; returns (seconds, peak RSS in KiB, exit code or None when killed, stdout)."""
    start = time.monotonic()
    proc = subprocess.Popen([tav, "--json", "--notify-level", "1", frame],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = bytearray()
    reader = threading.Thread(target=lambda: out.extend(proc.stdout.read()))
    reader.start()
    killer = threading.Timer(timeout, lambda: os.kill(proc.pid, signal.SIGKILL))
    killer.start()
    # wait4 on this child alone gives its own peak, not the largest so far.
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.monotonic() - start
    killer.cancel()
    reader.join()
    proc.returncode = os.waitstatus_to_exitcode(status)
    code = None if os.WIFSIGNALED(status) else proc.returncode
    return elapsed, usage.ru_maxrss, code, bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tav", default=os.path.join(HERE, "..", "build", "bin", "tav"))
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("cases", nargs="*", default=list(CASES))
    args = parser.parse_args()

    print("%-36s %9s %12s %6s %-14s %12s" % ("case", "time s", "peak RSS MB", "exit", "style", "JSON bytes"))
    for case in args.cases:
        with tempfile.TemporaryDirectory() as folder:
            frame = make_atlas(folder, case)
            elapsed, rss, code, out = run(args.tav, frame, args.timeout)
            style = "-"
            if code is not None and out:
                try:
                    doc = json.loads(out.decode("utf-8"))
                    models = doc["result"]["mapNode"]["modelLayers"]
                    styled = sum(1 for m in models if any(c["key"] == "styles" for c in m["config"]["children"]))
                    style = "%s %d/%d" % ("accepted" if styled else "rejected", styled, len(models))
                except (ValueError, KeyError, TypeError):
                    style = "unreadable"
            print("%-36s %9.1f %12.0f %6s %-14s %12d" % (case, elapsed, rss / 1024.0,
                                                       "killed" if code is None else code, style, len(out)))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
