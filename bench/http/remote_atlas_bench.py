#!/usr/bin/env python3
"""Reads of a remote atlas over a slow link.

Generates an atlas of N maps four levels deep (frame -> options, effects and
maps -> styles -> includes), serves it from 127.0.0.1 with a delay of D ms
before every answer, and times `tav --json` (full read) and `tav --describe`
against it, over HTTP/1.1 with keep-alive and over HTTP/2 with TLS (nghttpx in
front of the same server). For each case it prints tav's time, the requests
and connections the server saw, the most requests in flight at once, and the
ratios to the latency floor (levels x D) and to `curl --parallel
--parallel-max 8` fetching the same URL list. "wide s" is curl with as many
transfers at once as it keeps going (300 over HTTP/1.1, 100 streams over
HTTP/2): what the server side answers the URL list in, so that a slow server
shows up as such rather than as a slow client. "disk s" is tav reading the
same atlas from its files: the read's own cost, which no link can go below
(and what a read at D = 0 is compared with).

The server answers from memory on one event loop, each answer on a timer, so
delays overlap and its own cost per request is a few tens of microseconds.
nghttpx keeps its connections to it between runs (as a server with the files
at hand would need none), so an HTTP/2 read is not charged with the proxy
opening hundreds of backend connections.

    bench/http/remote_atlas_bench.py [--tav build/bin/tav] [--maps 100,500]
                                     [--delays 0,5,20] [--runs 3] [--cache]

With --cache, the full read is also timed with osgEarth's filesystem cache
(OSGEARTH_CACHE_PATH): "cold" into an empty cache (every document fetched
and stored), "fresh" from a filled cache whose entries have not expired (no
request at all; compared with the read from disk, which is timed after every
cached read so that both meet the same load), and "expired" from a
filled cache whose entries have all expired (OSGEARTH_CACHE_MAX_AGE=-1:
every document asked again with If-Modified-Since, every answer a 304;
compared with the cold read). "304s" counts those answers.

    bench/http/remote_atlas_bench.py --maps 500 --delays 20 --cache

Needs python3, curl, openssl and nghttpx (package nghttp2-proxy); without
nghttpx only HTTP/1.1 is measured. On a busy machine, scheduling delays add
to every round trip: compare figures of one run only.
"""
import argparse
import asyncio
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

LEVELS = 4


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def make_atlas(root, n):
    """Returns the document paths a full read fetches (frame first)."""
    styles = max(1, n // 5)
    includes = max(1, n // 10)
    docs = ["main.zop", "options/atlas.opt", "effects/sky.fx", "effects/fog.fx"]
    maps = ",\n".join("    { name: 'm%d' }" % i for i in range(n))
    write(os.path.join(root, "main.zop"),
          "{ viewpoints: [ { name: 'home', long: 8, lat: 47, range: 9000 } ],\n"
          "  frame: { options: 'atlas',\n"
          "    effects: [ { sky: { hour: 10 } }, { fog: { density: 1 } } ],\n"
          "    maps: [\n%s\n  ] } }\n" % maps)
    write(os.path.join(root, "options/atlas.opt"), "{ name: 'bench', type: 'geocentric' }\n")
    write(os.path.join(root, "effects/sky.fx"), "{ hour: 12 }\n")
    write(os.path.join(root, "effects/fog.fx"), "{ density: 2 }\n")
    for i in range(n):
        docs.append("m%d.map" % i)
        write(os.path.join(root, "m%d.map" % i),
              "{ styles: 's%d', layers: [\n"
              "  { name: 'img%d', type: 'image', driver: 'tms', url: 'tiles/%d' },\n"
              "  { name: 'mod%d', type: 'model', driver: 'feature_geom',\n"
              "    features: { driver: 'tfs', url: 'features/%d' } } ] }\n" % (i % styles, i, i, i, i))
    for s in range(styles):
        docs.append("s%d.style" % s)
        write(os.path.join(root, "s%d.style" % s),
              '// @include "util/style"\n// @include "lib/common"\n// @include "lib/inc%d"\n'
              "function s%d_style() { return style({ fill: common.fill, width: inc%d }); }\n"
              % (s % includes, s, s % includes))
    docs.append("lib/common.js")
    write(os.path.join(root, "lib/common.js"), "var common = { fill: '#a33' };\n")
    for k in range(includes):
        docs.append("lib/inc%d.js" % k)
        write(os.path.join(root, "lib/inc%d.js" % k), "var inc%d = %d;\n" % (k, k))
    return docs


class Server:
    """HTTP/1.1 keep-alive server on one asyncio event loop, written against
    the transport layer (no stream objects, no task per request): a delayed
    answer is a timer, so delays overlap and the server's own cost per
    request stays far below the delays measured. Serves the atlas from
    memory."""

    def __init__(self, root):
        self.files = {}
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    body = f.read()
                self.files["/" + os.path.relpath(path, root).replace(os.sep, "/")] = (
                    b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        self.missing = b"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n"
        # The files never change: every conditional request is answered "not modified".
        self.not_modified = b"HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n"
        self.delay = 0.0
        self.reset()
        self.loop = asyncio.new_event_loop()
        ready = threading.Event()
        threading.Thread(target=self._run, args=(ready,), daemon=True).start()
        ready.wait()

    def reset(self):
        # Counted on the event loop's thread; reset between runs.
        self.requests = 0
        self.unchanged = 0
        self.connections = 0
        self.in_flight = 0
        self.peak = 0

    def _run(self, ready):
        asyncio.set_event_loop(self.loop)
        self.server = self.loop.run_until_complete(
            self.loop.create_server(lambda: _Connection(self), "127.0.0.1", 0, backlog=4096))
        self.port = self.server.sockets[0].getsockname()[1]
        ready.set()
        self.loop.run_forever()

    def stop(self):
        self.loop.call_soon_threadsafe(self.loop.stop)


class _Connection(asyncio.Protocol):
    """One client connection: requests are answered in order (HTTP/1.1), each
    after the server's delay. asyncio sets TCP_NODELAY on its sockets."""

    def __init__(self, server):
        self.server = server
        self.buffer = b""
        self.queue = []  # answers not sent yet, in request order: [bytes or None]

    def connection_made(self, transport):
        self.transport = transport
        self.server.connections += 1

    def connection_lost(self, exc):
        self.transport = None

    def data_received(self, data):
        self.buffer += data
        while True:
            end = self.buffer.find(b"\r\n\r\n")
            if end < 0:
                return
            head, self.buffer = self.buffer[:end], self.buffer[end + 4:]
            lines = head.split(b"\r\n")
            parts = lines[0].split()
            path = parts[1].split(b"?")[0].decode("latin-1") if len(parts) > 1 else "/"
            close = parts[-1] == b"HTTP/1.0" or any(
                l.lower().startswith(b"connection:") and b"close" in l.lower() for l in lines[1:])
            s = self.server
            s.requests += 1
            s.in_flight += 1
            s.peak = max(s.peak, s.in_flight)
            slot = [None, close]
            self.queue.append(slot)
            answer = s.files.get(path, s.missing)
            if answer is not s.missing and any(l.lower().startswith(b"if-modified-since:") for l in lines[1:]):
                answer = s.not_modified
                s.unchanged += 1
            if s.delay > 0:
                s.loop.call_later(s.delay, self._answer, slot, answer)
            else:
                self._answer(slot, answer)

    def _answer(self, slot, answer):
        self.server.in_flight -= 1
        slot[0] = answer
        while self.queue and self.queue[0][0] is not None:
            answer, close = self.queue.pop(0)
            if self.transport is None:
                continue
            self.transport.write(answer)
            if close:
                self.transport.close()
                self.transport = None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_certificates(folder):
    ca_key, ca_crt = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.crt")
    key, csr, crt = (os.path.join(folder, n) for n in ("srv.key", "srv.csr", "srv.crt"))
    ext = os.path.join(folder, "srv.ext")
    write(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    q = dict(check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_crt,
                    "-days", "2", "-subj", "/CN=bench CA"], **q)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                    "-subj", "/CN=127.0.0.1"], **q)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", crt, "-days", "2", "-extfile", ext], **q)
    return ca_crt, key, crt


class Proxy:
    """nghttpx: TLS with ALPN h2 and http/1.1 in front of the plain server."""

    def __init__(self, backend_port, key, crt, folder):
        self.port = free_port()
        self.log = os.path.join(folder, "access.log")
        self.proc = subprocess.Popen(
            # --conf=/dev/null: the system's configuration would add its own
            # frontend (a port another instance may hold).
            ["nghttpx", "--conf=/dev/null", "-f127.0.0.1,%d" % self.port, "-b127.0.0.1,%d" % backend_port,
             "--backend-connections-per-host=1024", "--backend-keep-alive-timeout=120s",
             "--frontend-http2-max-concurrent-streams=1024",
             "--workers=1", "--accesslog-file=" + self.log, "--accesslog-format=$remote_port $alpn",
             "--errorlog-file=/dev/null", "--no-ocsp", key, crt],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.1).close()
                return
            except OSError:
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("nghttpx did not start")

    def clear(self):
        open(self.log, "w").close()

    def connections(self):
        time.sleep(0.2)  # the log is written after the answer
        with open(self.log) as f:
            lines = [l.split() for l in f if l.strip()]
        return len({l[0] for l in lines}), sorted({l[1] for l in lines if len(l) > 1})

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def run_timed(cmd, env):
    start = time.monotonic()
    r = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.monotonic() - start
    if r.returncode != 0:
        sys.stderr.write("failed: %s\n%s\n" % (" ".join(cmd), r.stderr.decode(errors="replace")[-2000:]))
    return elapsed


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--tav", default=os.path.join(here, "..", "..", "build", "bin", "tav"))
    p.add_argument("--maps", default="100,500")
    p.add_argument("--delays", default="0,5,20")
    p.add_argument("--runs", type=int, default=3, help="best of RUNS for each time")
    p.add_argument("--protocols", default="http1,h2")
    p.add_argument("--cache", action="store_true", help="also time full reads with osgEarth's cache")
    args = p.parse_args()

    tav = os.path.abspath(args.tav)
    protocols = args.protocols.split(",")
    if "h2" in protocols and not shutil.which("nghttpx"):
        sys.stderr.write("nghttpx not found: HTTP/2 is not measured\n")
        protocols = [x for x in protocols if x != "h2"]

    work = tempfile.mkdtemp(prefix="zop-http-bench-")
    env = dict(os.environ)
    for name in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        env.pop(name, None)
    try:
        ca, key, crt = make_certificates(work) if "h2" in protocols else (None, None, None)
        env["CURL_CA_BUNDLE"] = ca or ""
        print("%-6s %5s %4s %-9s %7s %5s %5s %5s %7s %7s %6s %7s %7s" %
              ("proto", "maps", "D", "read", "time s", "reqs", "conns", "peak", "/floor", "curl s", "/curl",
               "wide s", "disk s"))
        cache_rows = []
        for n in [int(x) for x in args.maps.split(",")]:
            root = os.path.join(work, "atlas%d" % n)
            docs = make_atlas(root, n)
            reads = (("full", ["--json"]), ("describe", ["--describe", "--json"]))
            disk = {kind: min(run_timed([tav] + extra + [os.path.join(root, "main.zop")], env)
                              for _ in range(args.runs))
                    for kind, extra in reads}
            server = Server(root)
            http_base = "http://127.0.0.1:%d/" % server.port
            proxy = Proxy(server.port, key, crt, work) if "h2" in protocols else None
            try:
                for d in [int(x) for x in args.delays.split(",")]:
                    server.delay = d / 1000.0
                    floor = LEVELS * d / 1000.0
                    for proto in protocols:
                        base = http_base if proto == "http1" else "https://127.0.0.1:%d/" % proxy.port
                        curl_cfg = os.path.join(work, "urls.cfg")
                        with open(curl_cfg, "w") as f:
                            for doc in docs:
                                f.write('url = "%s%s"\noutput = "/dev/null"\n' % (base, doc))
                        curl_cmd = ["curl", "-s", "--parallel", "-K", curl_cfg]
                        if proto == "h2":
                            curl_cmd += ["--cacert", ca]
                        # The yardstick: 8 transfers at a time. "wide": as many
                        # as curl can keep going (300 connections over HTTP/1.1,
                        # the 100 streams of one connection over HTTP/2),
                        # which shows what the server side itself needs.
                        curl_time = min(run_timed(curl_cmd + ["--parallel-max", "8"], env) for _ in range(args.runs))
                        wide = "300" if proto == "http1" else "100"
                        wide_time = min(run_timed(curl_cmd + ["--parallel-max", wide], env) for _ in range(args.runs))
                        for kind, extra in reads:
                            best = None
                            for _ in range(args.runs):
                                server.reset()
                                if proxy:
                                    proxy.clear()
                                t = run_timed([tav] + extra + [base + "main.zop"], env)
                                if best is None or t < best[0]:
                                    conns = server.connections
                                    alpn = ""
                                    if proto == "h2":
                                        conns, alpns = proxy.connections()
                                        alpn = "/".join(alpns)
                                    best = (t, server.requests, conns, server.peak, alpn)
                            t, reqs, conns, peak, alpn = best
                            ratio_floor = ("%7.1f" % (t / floor)) if floor > 0 else "%7s" % "-"
                            print("%-6s %5d %4d %-9s %7.3f %5d %5d %5d %s %7.3f %6.2f %7.3f %7.3f%s" %
                                  (proto, n, d, kind, t, reqs, conns, peak, ratio_floor, curl_time,
                                   t / curl_time, wide_time, disk[kind], ("  " + alpn) if alpn else ""))
                            sys.stdout.flush()
                        if args.cache:
                            cache_rows.append(measure_cache(tav, env, base, root, work, server, proxy, proto, n, d,
                                                            floor, curl_time, args.runs))
            finally:
                if proxy:
                    proxy.stop()
                server.stop()
        if cache_rows:
            print()
            print("%-6s %5s %4s %-8s %7s %5s %5s %5s %5s %7s %6s %7s %7s %7s" %
                  ("proto", "maps", "D", "cache", "time s", "reqs", "304s", "conns", "peak", "/floor", "/curl",
                   "disk s", "/disk", "/cold"))
            for rows in cache_rows:
                for row in rows:
                    print(row)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def measure_cache(tav, env, base, root, work, server, proxy, proto, n, d, floor, curl_time, runs):
    """Full reads with osgEarth's filesystem cache: cold, warm and fresh, warm and expired. Each timed read is
    followed by a read of the same atlas from its files, so that the reference ("disk s", best of those) is
    measured under the same load as the reads it is compared with."""
    cache = os.path.join(work, "cache")
    cmd = [tav, "--json", base + "main.zop"]
    rows, times, disk = [], {}, {}
    disk_cmd = [tav, "--json", os.path.join(root, "main.zop")]
    for mode in ("cold", "fresh", "expired"):
        mode_env = dict(env, OSGEARTH_CACHE_PATH=cache)
        if mode == "expired":
            mode_env["OSGEARTH_CACHE_MAX_AGE"] = "-1"
        best = None
        for _ in range(runs):
            shutil.rmtree(cache, ignore_errors=True)
            if mode != "cold":
                run_timed(cmd, dict(env, OSGEARTH_CACHE_PATH=cache))  # fills the cache
            server.reset()
            if proxy:
                proxy.clear()
            t = run_timed(cmd, mode_env)
            if best is None or t < best[0]:
                conns = proxy.connections()[0] if proto == "h2" else server.connections
                best = (t, server.requests, server.unchanged, conns, server.peak)
            disk[mode] = min(disk.get(mode, 1e9), run_timed(disk_cmd, env))
        t, reqs, unchanged, conns, peak = best
        times[mode] = t
        ratio_floor = ("%7.1f" % (t / floor)) if floor > 0 else "%7s" % "-"
        rows.append("%-6s %5d %4d %-8s %7.3f %5d %5d %5d %5d %s %6.2f %7.3f %7.2f %7s" %
                    (proto, n, d, mode, t, reqs, unchanged, conns, peak, ratio_floor, t / curl_time, disk[mode],
                     t / disk[mode], ("%7.2f" % (t / times["cold"])) if mode != "cold" else "-"))
    shutil.rmtree(cache, ignore_errors=True)
    return rows


if __name__ == "__main__":
    main()
