#!/usr/bin/env python3
"""Reads of a remote atlas over a slow link.

Generates an atlas of N maps four levels deep (frame -> options, effects and
maps -> styles -> includes), serves it from 127.0.0.1 with a delay of D ms
before every answer, and times `tav --json` (full read) and `tav --describe`
against it, over HTTP/1.1 with keep-alive and over HTTP/2 with TLS (nghttpx in
front of the same server). For each case it prints tav's time, the requests
and connections the server saw, the most requests in flight at once, and the
ratios to the latency floor (levels x D) and to `curl --parallel
--parallel-max 8` fetching the same URL list.

    bench/http/remote_atlas_bench.py [--tav build/bin/tav] [--maps 100,500]
                                     [--delays 0,5,20] [--runs 3]

Needs python3, curl, openssl and nghttpx (package nghttp2-proxy); without
nghttpx only HTTP/1.1 is measured.
"""
import argparse
import http.server
import os
import shutil
import socket
import socketserver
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


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with getattr(self, "lock", threading.Lock()):
            self.requests = 0
            self.connections = 0
            self.in_flight = 0
            self.peak = 0


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        # Headers and body go out in separate writes: without this, delayed
        # acknowledgements add 40 ms to every answer.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        super().setup()
        s = self.server.stats
        with s.lock:
            s.connections += 1

    def do_GET(self):
        s = self.server.stats
        with s.lock:
            s.requests += 1
            s.in_flight += 1
            s.peak = max(s.peak, s.in_flight)
        try:
            if self.server.delay > 0:
                time.sleep(self.server.delay)
            super().do_GET()
        finally:
            with s.lock:
                s.in_flight -= 1


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 1024

    def __init__(self, root):
        self.stats = Stats()
        self.delay = 0.0
        root_dir = root

        class H(Handler):
            def __init__(self, *a, **k):
                super().__init__(*a, directory=root_dir, **k)

        super().__init__(("127.0.0.1", 0), H)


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
            ["nghttpx", "-f127.0.0.1,%d" % self.port, "-b127.0.0.1,%d" % backend_port,
             "--backend-connections-per-host=1024", "--frontend-http2-max-concurrent-streams=1024",
             "--workers=1", "--accesslog-file=" + self.log, "--accesslog-format=$remote_port $alpn",
             "--errorlog-file=/dev/null", "--no-ocsp", key, crt],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.1).close()
                return
            except OSError:
                time.sleep(0.05)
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
        print("%-6s %5s %4s %-10s %8s %6s %6s %5s %8s %8s %8s" %
              ("proto", "maps", "D", "read", "time s", "reqs", "conns", "peak", "/floor", "curl s", "/curl"))
        for n in [int(x) for x in args.maps.split(",")]:
            root = os.path.join(work, "atlas%d" % n)
            docs = make_atlas(root, n)
            server = Server(root)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            http_base = "http://127.0.0.1:%d/" % server.server_address[1]
            proxy = Proxy(server.server_address[1], key, crt, work) if "h2" in protocols else None
            try:
                for d in [int(x) for x in args.delays.split(",")]:
                    server.delay = d / 1000.0
                    floor = LEVELS * d / 1000.0
                    for proto in protocols:
                        base = http_base if proto == "http1" else "https://127.0.0.1:%d/" % proxy.port
                        urls = [base + doc for doc in docs]
                        curl_cfg = os.path.join(work, "urls.cfg")
                        with open(curl_cfg, "w") as f:
                            for u in urls:
                                f.write('url = "%s"\noutput = "/dev/null"\n' % u)
                        curl_cmd = ["curl", "-s", "--parallel", "--parallel-max", "8", "-K", curl_cfg]
                        if proto == "h2":
                            curl_cmd += ["--cacert", ca]
                        curl_time = min(run_timed(curl_cmd, env) for _ in range(args.runs))
                        for kind, extra in (("full", ["--json"]), ("describe", ["--describe", "--json"])):
                            best = None
                            for _ in range(args.runs):
                                server.stats.reset()
                                if proxy:
                                    proxy.clear()
                                t = run_timed([tav] + extra + [base + "main.zop"], env)
                                if best is None or t < best[0]:
                                    s = server.stats
                                    conns = s.connections
                                    alpn = ""
                                    if proto == "h2":
                                        conns, alpns = proxy.connections()
                                        alpn = "/".join(alpns)
                                    best = (t, s.requests, conns, s.peak, alpn)
                            t, reqs, conns, peak, alpn = best
                            ratio_floor = ("%8.1f" % (t / floor)) if floor > 0 else "%8s" % "-"
                            print("%-6s %5d %4d %-10s %8.3f %6d %6d %5d %s %8.3f %8.2f%s" %
                                  (proto, n, d, kind, t, reqs, conns, peak, ratio_floor, curl_time,
                                   t / curl_time, ("  " + alpn) if alpn else ""))
                            sys.stdout.flush()
            finally:
                if proxy:
                    proxy.stop()
                server.shutdown()
                server.server_close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
