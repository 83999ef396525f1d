#!/usr/bin/env python3
"""End-to-end checks of `tav`: the JSON document, the description and
load-map reads, exit codes, the server and log settings, and the readable
output. Run one suite: test_tav.py <SuiteName> (TAV, ATLAS_DIR and FRAMES_DIR
come from the environment)."""

import functools
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import unittest

TAV = os.environ["TAV"]
ATLAS = os.path.join(os.environ["ATLAS_DIR"], "main.zop")
ATLAS_EXTRA = os.path.join(os.environ["ATLAS_DIR"], "extra.zop")
FRAMES = os.environ["FRAMES_DIR"]
BROKEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "broken")


def frame(name):
    return os.path.join(FRAMES, name)


def run(*args, cwd=None, env=None):
    """Runs tav; returns (exit code, stdout bytes, stderr text)."""
    proc = subprocess.run([TAV, *args], capture_output=True, timeout=120, cwd=cwd, env=env)
    return proc.returncode, proc.stdout, proc.stderr.decode("utf-8", "replace")


def run_json(*args, cwd=None):
    code, out, err = run("--json", *args, cwd=cwd)
    # Strict: the bytes must be UTF-8 and the text one JSON document.
    return code, json.loads(out.decode("utf-8")), err


def by_name(items):
    return {item["name"]: item for item in items}


class JsonDocument(unittest.TestCase):
    """The full read of the example atlas."""

    @classmethod
    def setUpClass(cls):
        cls.code, cls.doc, cls.err = run_json(ATLAS)

    def test_top_level_keys_app_and_status(self):
        self.assertEqual(self.code, 0, self.err)
        self.assertEqual(list(self.doc), ["frame", "status", "app", "result", "viewer"])
        self.assertEqual(self.doc["frame"], ATLAS)
        self.assertEqual(self.doc["status"], "FILE_LOADED")
        self.assertEqual(self.doc["app"], {
            "fullName": "tav-public", "shortName": "tav",
            "applicationId": "zopglobe-7D2E41A0-5B93-4C6F-8E1D-A4F0C3B92E57"})
        self.assertIsNone(self.doc["viewer"])
        result = self.doc["result"]
        self.assertEqual(list(result), ["mapNode", "frameInfo", "viewpoints"])
        self.assertEqual(list(result["mapNode"]),
                         ["imageLayers", "elevationLayers", "modelLayers", "externalConfig"])
        self.assertEqual(list(result["frameInfo"]), ["maps", "effects", "modules"])

    def test_maps_in_table_order_with_flags(self):
        maps = self.doc["result"]["frameInfo"]["maps"]
        self.assertEqual([m["name"] for m in maps], ["base", "city", "history", "rivers", "transit"])
        for m in maps:
            self.assertEqual(list(m), ["name", "enabled", "visible", "added", "opacity", "order", "layers"])
            self.assertIsInstance(m["opacity"], (int, float))
            self.assertNotIsInstance(m["opacity"], bool)
            self.assertIs(type(m["order"]), int)
        m = by_name(maps)
        self.assertEqual((m["history"]["enabled"], m["history"]["added"]), (False, False))
        self.assertEqual((m["transit"]["visible"], m["transit"]["added"]), (False, True))
        self.assertEqual((m["base"]["enabled"], m["base"]["visible"], m["base"]["added"]), (True, True, True))
        self.assertEqual(m["base"]["layers"], [
            {"key": "baselabels11", "order": 1, "type": "image", "name": "labels"},
            {"key": "baserelief10", "order": 0, "type": "image", "name": "relief"},
            {"key": "baseterrain12", "order": 2, "type": "elevation", "name": "terrain"}])
        self.assertEqual({l["type"] for l in m["city"]["layers"]}, {"model"})

    def test_map_node_layers_follow_the_records(self):
        node = self.doc["result"]["mapNode"]
        for kind in ("imageLayers", "elevationLayers", "modelLayers"):
            for layer in node[kind]:
                self.assertEqual(list(layer), ["name", "visible", "config"])
                self.assertIs(type(layer["visible"]), bool)
        # Maps are added by name; the disabled map's layer stays out.
        self.assertEqual([l["name"] for l in node["imageLayers"]], ["relief", "labels"])
        self.assertEqual([l["name"] for l in node["elevationLayers"]], ["terrain"])
        models = by_name(node["modelLayers"])
        self.assertEqual(list(models), ["buildings", "trees", "rivers", "gauges", "lines"])
        self.assertFalse(models["lines"]["visible"])
        self.assertTrue(models["rivers"]["visible"])
        relief = node["imageLayers"][0]["config"]
        self.assertEqual(list(relief), ["key", "value", "children"])
        children = {c["key"]: c["value"] for c in relief["children"]}
        self.assertEqual(children["url"], "tiles/relief/tms.xml")
        # Written back as osgEarth 2.7 does: what the layer wrote that the
        # entry lacks (its visibility, the cache policy of a layer without a
        # cache), then the entry's members in key order with the tile size the
        # plug-in adds, the driver re-appended last.
        self.assertEqual([c["key"] for c in relief["children"]],
                         ["visible", "cache_policy", "name", "type", "url", "default_tile_size", "driver"])
        self.assertEqual(children["default_tile_size"], "256")
        policy = [c for c in relief["children"] if c["key"] == "cache_policy"][0]
        self.assertEqual(policy["children"], [{"key": "usage", "value": "no_cache", "children": []}])
        buildings = models["buildings"]["config"]["children"]
        self.assertIn("styles", [c["key"] for c in buildings])  # city.style compiled

    def test_effects_modules_external_config_and_viewpoints(self):
        result = self.doc["result"]
        info = result["frameInfo"]
        effects = by_name(info["effects"])
        self.assertEqual(list(effects), ["fog", "sky"])
        sky = {c["key"]: c["value"] for c in effects["sky"]["config"]}
        self.assertEqual(sky["hour"], "12")       # the effect document wins
        self.assertEqual(sky["ambient"], "0.05")  # the frame's setting stays
        modules = by_name(info["modules"])
        self.assertEqual(list(modules), ["legend", "panorama"])
        for module in modules.values():
            self.assertEqual(list(module), ["name", "path", "extension", "config"])
            self.assertIsInstance(module["config"], list)
        self.assertEqual([c["key"] for c in result["mapNode"]["externalConfig"]],
                         ["fog", "sky", "legend", "panorama"])
        self.assertEqual(len(result["viewpoints"]), 3)
        self.assertEqual(result["viewpoints"][0]["key"], "viewpoint")
        self.assertIn({"key": "name", "value": "Overview", "children": []}, result["viewpoints"][0]["children"])

    def test_long_lists_keep_their_order(self):
        # Long lists (layers, map records) are written in runs, some on a
        # second thread: the document still lists every item once, in order.
        count = 150
        with tempfile.TemporaryDirectory() as folder:
            names = ["m%03d" % i for i in range(count)]
            with open(os.path.join(folder, "main.zop"), "w") as f:
                f.write("{ frame: { maps: [ %s ] } }" % ", ".join("{ name: '%s' }" % n for n in names))
            for i, name in enumerate(names):
                with open(os.path.join(folder, name + ".map"), "w") as f:
                    f.write("{ layers: [ { name: 'l%03d', type: 'image', driver: 'tms', url: 'tiles/%d' } ] }"
                            % (i, i))
            code, doc, err = run_json(os.path.join(folder, "main.zop"))
        self.assertEqual(code, 0, err)
        self.assertEqual([m["name"] for m in doc["result"]["frameInfo"]["maps"]], names)
        images = doc["result"]["mapNode"]["imageLayers"]
        self.assertEqual([l["name"] for l in images], ["l%03d" % i for i in range(count)])
        urls = [{c["key"]: c["value"] for c in l["config"]["children"]}["url"] for l in images]
        self.assertEqual(urls, ["tiles/%d/tms.xml" % i for i in range(count)])

    def test_without_frame_the_example_atlas_is_read(self):
        code, doc, err = run_json()
        self.assertEqual(code, 0, err)
        self.assertTrue(doc["frame"].endswith(os.path.join("examples", "atlas", "main.zop")), doc["frame"])
        self.assertEqual(doc["result"], self.doc["result"])

    def test_relative_paths_are_read_from_the_working_folder(self):
        parent, folder = os.path.split(os.path.dirname(ATLAS))
        code, doc, err = run_json(os.path.join(folder, "main.zop"), cwd=parent)
        self.assertEqual(code, 0, err)
        self.assertEqual(doc["frame"], os.path.join(folder, "main.zop"))  # as given
        self.assertEqual(doc["result"], self.doc["result"])


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Http(unittest.TestCase):
    """The frame and every document it names fetched from a server."""

    def test_atlas_over_http_reads_like_the_files(self):
        handler = functools.partial(QuietHandler, directory=os.path.dirname(ATLAS))
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        try:
            base = "http://127.0.0.1:%d/" % server.server_address[1]
            code, doc, err = run_json(base + "main.zop")
            self.assertEqual(code, 0, err)
            _, local, _ = run_json(ATLAS)
            self.assertEqual(doc["result"], local["result"])
            code, doc, err = run_json(base + "missing.zop")
            self.assertEqual((code, doc["status"], doc["result"]), (1, "ERROR_IN_READING_FILE", None))
        finally:
            server.shutdown()
            server.server_close()


class LoggingHandler(QuietHandler):
    """Serves files and notes each request with its answer."""

    log = []

    def send_response(self, code, message=None):
        LoggingHandler.log.append((self.path, code, self.headers.get("If-Modified-Since")))
        super().send_response(code, message)


class OfflineStart(unittest.TestCase):
    """osgEarth's cache variables: an atlas read once opens offline."""

    def setUp(self):
        LoggingHandler.log = []
        handler = functools.partial(LoggingHandler, directory=os.path.dirname(ATLAS))
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/main.zop" % self.server.server_address[1]
        self.cache = tempfile.TemporaryDirectory()
        self.addCleanup(self.cache.cleanup)

    def stop_server(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

    def tearDown(self):
        self.stop_server()

    def tav(self, **variables):
        env = dict(os.environ, OSGEARTH_CACHE_PATH=self.cache.name, **variables)
        return run("--json", self.url, env=env)

    def test_read_once_then_offline_from_the_cache(self):
        code, cold, err = self.tav()
        self.assertEqual(code, 0, err)
        self.assertNotIn("from the cache", err)  # the usual read says nothing
        stored = sum(1 for _, status, _ in LoggingHandler.log if status == 200)
        self.assertGreater(stored, 5)

        LoggingHandler.log = []
        code, warm, err = self.tav()
        self.assertEqual((code, warm), (0, cold), err)
        self.assertEqual([e for e in LoggingHandler.log if e[1] == 200], [])
        summary = "tav: %s: %d of %d documents from the cache, 0 stale" % (self.url, stored, stored)
        self.assertEqual(err.count(summary), 1, err)

        # The server is gone: cache-only opens the atlas without connecting.
        self.stop_server()
        code, offline, err = self.tav(OSGEARTH_CACHE_ONLY="1")
        self.assertEqual((code, offline), (0, cold), err)
        self.assertEqual(err.count(summary), 1, err)

        # Expired copies are used when the server cannot say they are current,
        # each with a warning that names it.
        code, stale, err = self.tav(OSGEARTH_CACHE_MAX_AGE="-1")
        self.assertEqual((code, stale), (0, cold), err)
        self.assertIn("%d of %d documents from the cache, %d stale" % (stored, stored, stored), err)
        self.assertIn(self.url + ": cannot revalidate the expired cached copy", err)

        # Without a cache the read fails as before.
        code, _, err = run("--json", self.url)
        self.assertEqual(code, 1)
        self.assertIn("tav: cannot read " + self.url + ": could not connect", err)

    def test_expired_entries_are_revalidated_once_each(self):
        code, cold, err = self.tav()
        self.assertEqual(code, 0, err)
        stored = [path for path, status, _ in LoggingHandler.log if status == 200]
        LoggingHandler.log = []
        code, again, err = self.tav(OSGEARTH_CACHE_MAX_AGE="-1")
        self.assertEqual((code, again), (0, cold), err)
        revalidated = sorted(path for path, status, since in LoggingHandler.log if status == 304 and since)
        self.assertEqual(revalidated, sorted(stored))

    def test_two_processes_share_one_cache(self):
        env = dict(os.environ, OSGEARTH_CACHE_PATH=self.cache.name)
        procs = [subprocess.Popen([TAV, "--json", self.url], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
                 for _ in range(3)]
        outputs = [p.communicate(timeout=120) for p in procs]
        self.assertEqual([p.returncode for p in procs], [0, 0, 0], outputs)
        self.assertEqual(len({out for out, _ in outputs}), 1)
        self.stop_server()
        code, offline, err = self.tav(OSGEARTH_CACHE_ONLY="1")
        self.assertEqual((code, offline), (0, outputs[0][0]), err)
        leftovers = [f for _, _, files in os.walk(self.cache.name) for f in files if not f.endswith(".entry")]
        self.assertEqual(leftovers, [])


class Description(unittest.TestCase):
    def test_describe_gives_maps_in_frame_order_and_plain_modules(self):
        code, doc, err = run_json("--describe", frame("frame.zop"))
        self.assertEqual(code, 0, err)
        result = doc["result"]
        self.assertIsNone(result["mapNode"])
        self.assertEqual(result["viewpoints"], [])
        info = result["frameInfo"]
        self.assertEqual([(m["name"], m["order"], m["layers"]) for m in info["maps"]],
                         [("alpha", 1, []), ("broken", 2, []), ("zeta", 0, [])])
        self.assertEqual(info["effects"], [])
        self.assertEqual(info["modules"], [
            {"name": "panorama", "path": "pano/p.html", "extension": "html", "config": None}])
        self.assertIsNone(doc["viewer"])


class LoadMap(unittest.TestCase):
    def test_load_map_into_the_viewer_state(self):
        for hidden in (False, True):
            with self.subTest(hidden=hidden):
                args = ["--load-map", "extra", "--from", frame("second.zop")] + (["--hidden"] if hidden else [])
                code, doc, err = run_json(*args, frame("frame.zop"))
                self.assertEqual(code, 0, err)
                self.assertEqual(doc["frame"], frame("frame.zop"))
                # The result describes the frame of the load_map read.
                self.assertIsNone(doc["result"]["mapNode"])
                self.assertEqual([m["name"] for m in doc["result"]["frameInfo"]["maps"]], ["extra"])
                viewer = doc["viewer"]
                self.assertEqual(list(viewer), ["mapNode", "frameInfo"])
                maps = by_name(viewer["frameInfo"]["maps"])
                self.assertEqual(list(maps), ["alpha", "broken", "extra", "zeta"])
                extra = maps["extra"]
                self.assertEqual((extra["enabled"], extra["visible"], extra["added"]), (True, not hidden, True))
                self.assertEqual([l["key"] for l in extra["layers"]], ["extraoverlay10", "extrapois11"])
                node = viewer["mapNode"]
                images = by_name(node["imageLayers"])
                self.assertEqual(list(images), ["photo", "overlay"])
                self.assertEqual(images["overlay"]["visible"], not hidden)
                self.assertEqual(by_name(node["modelLayers"])["pois"]["visible"], not hidden)

    def test_a_map_the_viewer_holds_is_not_loaded_again(self):
        code, doc, err = run_json("--load-map", "zeta", frame("frame.zop"))
        self.assertEqual(code, 0, err)
        node = doc["viewer"]["mapNode"]
        self.assertEqual([l["name"] for l in node["imageLayers"]], ["photo"])


class ExitCodes(unittest.TestCase):
    def test_exit_codes(self):
        cases = [
            (["--json", frame("missing.zop")], 1),
            ([frame("frame.zop"), frame("second.zop")], 2),
            (["--bogus"], 2),
            (["--server", ""], 2),
            (["--server", "/only/a/path"], 2),
            (["--server", "http://" + "a" * 256, frame("frame.zop")], 2),
            (["--server", "https:///maps", frame("frame.zop")], 2),
            (["--server", "http://" + "a" * 255, frame("frame.zop")], 0),
            (["--notify-level", "loud"], 2),
            (["--load-map"], 2),
            (["--hidden", frame("frame.zop")], 2),
            (["--from", frame("second.zop"), frame("frame.zop")], 2),
            (["--describe", "--load-map", "zeta", frame("frame.zop")], 2),
            (["--json=yes"], 2),
            ([""], 2),
            (["--check", ""], 2),
            (["--help"], 0),
            (["--version"], 0),
            ([frame("frame.zop")], 0),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                code, out, err = run(*args)
                self.assertEqual(code, expected, err)
                if expected == 2:
                    self.assertIn("usage: tav", err)
                    self.assertEqual(out, b"")

    def test_failed_read_reports_the_status(self):
        code, doc, err = run_json(frame("missing.zop"))
        self.assertEqual(code, 1)
        self.assertEqual(doc["status"], "ERROR_IN_READING_FILE")
        self.assertIsNone(doc["result"])
        self.assertIsNone(doc["viewer"])
        self.assertEqual(err, "tav: cannot read %s: no such file\n" % frame("missing.zop"))
        # A missing first frame of --load-map fails the same way.
        code, doc, err = run_json("--load-map", "extra", frame("missing.zop"))
        self.assertEqual((code, doc["status"], doc["viewer"]), (1, "ERROR_IN_READING_FILE", None))

    def test_a_document_of_another_kind_is_not_handled(self):
        code, out, err = run(os.path.join(FRAMES, "..", "CMakeLists.txt"))
        self.assertEqual(code, 1)
        self.assertNotIn("FILE_LOADED", err)
        # A scene that OpenSceneGraph's own reader loads is still no frame.
        with tempfile.TemporaryDirectory() as tmp:
            scene = os.path.join(tmp, "scene.osgt")
            with open(scene, "w") as f:
                f.write("#Ascii Scene\n#Version 161\n#Generator OpenSceneGraph 3.6.5\n\n"
                        "osg::Group {\n  UniqueID 1\n}\n")
            code, doc, err = run_json(scene)
            self.assertEqual(code, 1)
            self.assertNotEqual(doc["status"], "FILE_LOADED")
            self.assertIsNone(doc["result"])
            self.assertNotIn("FILE_LOADED", err)


class ServerAndLog(unittest.TestCase):
    def test_server_url_resolves_layer_locations(self):
        code, doc, err = run_json("--server", "https://atlas.example.org:8443/root", frame("frame.zop"))
        self.assertEqual(code, 0, err)
        photo = doc["result"]["mapNode"]["imageLayers"][0]
        url = {c["key"]: c["value"] for c in photo["config"]["children"]}["url"]
        self.assertEqual(url, "https://atlas.example.org:8443/maps/tiles/photo/tms.xml")

    def test_log_file_receives_messages_at_the_chosen_level(self):
        with tempfile.TemporaryDirectory() as tmp:
            for level, expect in ((5, True), (3, False)):
                log = os.path.join(tmp, "tav%d.log" % level)
                code, _, err = run("--log", log, "--notify-level", str(level), frame("frame.zop"))
                self.assertEqual(code, 0, err)
                text = open(log).read() if os.path.exists(log) else ""
                self.assertEqual("[zop]  can't parse map 'broken'" in text, expect, text)


class Escaping(unittest.TestCase):
    def test_odd_texts_give_valid_json(self):
        code, doc, err = run_json(frame("odd.zop"))
        self.assertEqual(code, 0, err)
        # A quote, a backslash, a tab and a byte that is not UTF-8.
        self.assertEqual(doc["result"]["mapNode"]["imageLayers"][0]["name"], 'quo"te\\back\ttab\ufffd')


class TerminalSafety(unittest.TestCase):
    def test_control_characters_of_documents_reach_the_terminal_escaped(self):
        # Names that would retitle the terminal, clear it, or start a C1
        # control sequence (a lone 0x9b byte).
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "main.zop"), "w") as f:
                f.write("{ frame: { maps: [ { name: 'evil' }, { name: 'gone\\u001b[2J' } ] } }")
            with open(os.path.join(folder, "evil.map"), "w") as f:
                f.write("{ layers: [ { name: 'x\\u001b]0;pwned\\u0007\\u001b[2J\\u009by', type: 'image',"
                        " driver: 'gdal', url: 'a.tif' } ] }")
            code, out, err = run("--notify-level", "5", os.path.join(folder, "main.zop"))
        self.assertEqual(code, 0, err)
        for raw in (b"\x1b", b"\x07", b"\x9b"):
            self.assertNotIn(raw, out)
            self.assertNotIn(raw.decode("latin-1"), err)
        text = out.decode("utf-8")
        self.assertIn("x\\x1b]0;pwned\\x07\\x1b[2J\\x9by", text)
        self.assertIn("can't parse map 'gone\\x1b[2J'", err)


class ReadableTree(unittest.TestCase):
    def test_readable_output_lists_the_atlas(self):
        code, out, err = run(ATLAS)
        self.assertEqual(code, 0, err)
        text = out.decode("utf-8")
        lines = text.splitlines()
        self.assertIn("FILE_LOADED", lines[1])
        for section in ("maps (5)", "layers (", "effects (2)", "modules (2)", "viewpoints (3)", "map node"):
            self.assertTrue(any(l.startswith(section) for l in lines), section)
        # Columns line up: every map row starts its name where the header does.
        header = lines.index("maps (5)") + 1
        column = lines[header].index("name")
        for row in lines[header + 1:header + 6]:
            self.assertNotEqual(row[column], " ", row)
            self.assertEqual(row[column - 1], " ", row)

    def test_readable_load_map_shows_the_viewer_state(self):
        code, out, err = run("--load-map", "tours", "--from", ATLAS_EXTRA, ATLAS)
        self.assertEqual(code, 0, err)
        text = out.decode("utf-8")
        self.assertIn("viewer state after loading tours", text)
        self.assertIn("tourstrails10", text)


class Check(unittest.TestCase):
    """tav --check: every finding of the broken atlas where it belongs."""

    # (severity, code, document, line, column) of every finding, in the
    # order tav prints them: documents as read, lines within each.
    EXPECTED = [
        ("error", "not-object", "main.zop", 6, None),
        ("note", "unreadable", "main.zop", 12, None),
        ("error", "duplicate-effect", "main.zop", 12, None),
        ("note", "server-path", "main.zop", 15, None),
        ("error", "missing-file", "main.zop", 15, None),
        ("error", "ignored-member", "main.zop", 16, None),
        ("error", "missing-file", "main.zop", 16, None),
        ("error", "module-incomplete", "main.zop", 16, None),
        ("warning", "duplicate-module", "main.zop", 17, None),
        ("error", "ignored-value", "main.zop", 23, None),
        ("error", "unreadable", "main.zop", 24, None),
        ("error", "map-without-name", "main.zop", 25, None),
        ("error", "not-object", "main.zop", 26, None),
        ("error", "duplicate-map", "main.zop", 28, None),
        ("warning", "duplicate-map", "main.zop", 29, None),
        ("error", "ignored-value", "base.map", 4, None),
        ("error", "unknown-member", "base.map", 5, None),
        ("error", "ignored-member", "base.map", 6, None),
        ("note", "server-path", "base.map", 8, None),
        ("error", "missing-member", "base.map", 9, None),
        ("note", "server-path", "base.map", 10, None),
        ("warning", "duplicate-layer", "base.map", 10, None),
        ("error", "undefined-style", "base.map", 12, None),
        ("note", "server-path", "base.map", 13, None),
        ("error", "model-without-features", "base.map", 15, None),
        ("error", "quoted-name", "city.map", 4, 3),
        ("error", "layer-type", "rivers.map", 5, None),
        ("error", "unused-style", "rivers.map", 9, None),
        ("error", "syntax", "history.map", 5, 33),
        ("error", "key-collision", "grid.map", 16, None),
        ("error", "model-without-driver", "grid.map", 17, None),
        ("warning", "include-syntax", "base.style", 2, None),
        ("error", "include-syntax", "base.style", 3, None),
        ("error", "unreadable", "base.style", 4, None),
        ("error", "style-compile", "grid.style", 4, None),
    ]
    CODES = {"unreadable", "syntax", "quoted-name", "not-object", "missing-member", "map-without-name",
             "layer-type", "model-without-features", "module-incomplete", "ignored-value", "ignored-member",
             "unknown-member", "duplicate-map", "duplicate-effect", "duplicate-module", "duplicate-layer",
             "key-collision", "style-compile", "undefined-style", "unused-style", "include-syntax", "server-path",
             "model-without-driver", "missing-file"}

    def check(self, *args, cwd=BROKEN):
        return run("--check", *args, cwd=cwd)

    def test_every_finding_of_the_broken_atlas_with_its_location(self):
        code, out, err = run("--check", "--json", os.path.join(BROKEN, "main.zop"))
        self.assertEqual(code, 1, err)
        doc = json.loads(out.decode("utf-8"))
        self.assertEqual(list(doc), ["frame", "status", "errors", "warnings", "notes", "documents", "diagnostics"])
        self.assertEqual(doc["status"], "FILE_LOADED")
        found = []
        for d in doc["diagnostics"]:
            self.assertEqual(list(d), ["severity", "code", "location", "line", "column", "subject", "message"])
            self.assertTrue(d["subject"] and d["message"], d)
            found.append((d["severity"], d["code"], os.path.relpath(d["location"], BROKEN), d["line"], d["column"]))
        self.assertEqual(found, self.EXPECTED)
        self.assertEqual({f[1] for f in found}, self.CODES)
        self.assertEqual((doc["errors"], doc["warnings"], doc["notes"]), (26, 4, 5))
        # Documents in reading order: the frame, what it names, then styles and includes.
        self.assertEqual([os.path.relpath(d, BROKEN) for d in doc["documents"]], [
            "main.zop", "options/atlas.opt", "effects/sky.fx", "effects/fog.fx", "base.map", "city.map",
            "rivers.map", "history.map", "transitt.map", "grid.map", "base.style", "lib/missing.js", "grid.style"])
        by_code = {(d["code"], d["line"]): d["message"] for d in doc["diagnostics"]}
        self.assertIn("transitt.map: no such file", by_code[("unreadable", 24)])
        self.assertIn("did you mean 'visible'?", by_code[("unknown-member", 5)])
        self.assertIn("did you mean 'model'?", by_code[("layer-type", 5)])
        self.assertIn("expected a value, found the word 'image': text is written in quotes", by_code[("syntax", 5)])
        self.assertIn("SyntaxError", by_code[("style-compile", 4)])
        self.assertIn("no 'driver'", by_code[("model-without-driver", 17)])

    def test_readable_report_is_compiler_style_and_ends_with_a_summary(self):
        code, out, err = self.check("main.zop")
        self.assertEqual(code, 1, err)
        lines = out.decode("utf-8").splitlines()
        self.assertIn("city.map:4:3: error: quoted member name \"styles\" \u2014 member names are bare identifiers: "
                      "styles: 'city' [quoted-name]", lines)
        self.assertIn("rivers.map: in layer 'rivers' of map 'rivers':", lines)
        self.assertIn("rivers.map:5: error: unknown layer type 'modle'; the layer is skipped \u2014 "
                      "did you mean 'model'? [layer-type]", lines)
        located = [l for l in lines if not l.endswith(":") and l != lines[-1]]
        self.assertEqual(len(located), len(self.EXPECTED))
        self.assertEqual([l.split(":")[0] for l in located], [e[2] for e in self.EXPECTED])
        self.assertEqual(lines[-1], "main.zop: 26 errors, 4 warnings, 5 notes in 13 documents")
        self.assertNotIn("[JSONXX]", err)
        self.assertNotIn("[zop]", err)

    def test_exit_codes(self):
        server = ["--server", "https://atlas.example.org"]
        cases = [
            ([ATLAS], 0, "0 errors, 0 warnings, 8 notes"),
            (["--strict", ATLAS], 0, "0 errors, 0 warnings, 8 notes"),
            (server + [ATLAS], 0, "0 errors, 0 warnings, 0 notes in 11 documents - checks clean"),
            ([frame("warned.zop")], 0, "0 errors, 1 warning, 0 notes"),
            (["--strict", frame("warned.zop")], 1, "0 errors, 1 warning, 0 notes"),
            ([os.path.join(BROKEN, "main.zop")], 1, "26 errors"),
        ]
        for args, expected, summary in cases:
            with self.subTest(args=args):
                code, out, err = run("--check", *args)
                self.assertEqual(code, expected, err)
                self.assertIn(summary, out.decode("utf-8").splitlines()[-1])
        for args in (["--strict", ATLAS], ["--check", "--describe", ATLAS], ["--check", "--load-map", "x", ATLAS]):
            with self.subTest(args=args):
                code, out, err = run(*args)
                self.assertEqual((code, out), (2, b""))
                self.assertIn("usage: tav", err)

    def test_a_frame_that_cannot_be_read_says_why_in_every_mode(self):
        missing = frame("nothere.zop")
        for args in ([], ["--json"], ["--describe"], ["--check"], ["--check", "--json"], ["--load-map", "x"]):
            with self.subTest(args=args):
                code, out, err = run(*args, missing)
                self.assertEqual(code, 1)
                self.assertEqual(err, "tav: cannot read %s: no such file\n" % missing)
        code, out, err = run("--check", "--json", missing)
        doc = json.loads(out.decode("utf-8"))
        self.assertEqual(doc["status"], "ERROR_IN_READING_FILE")
        self.assertEqual([(d["code"], d["location"], d["line"]) for d in doc["diagnostics"]],
                         [("unreadable", missing, None)])
        with tempfile.TemporaryDirectory() as tmp:
            locked = os.path.join(tmp, "locked.zop")
            with open(locked, "w") as f:
                f.write("{}")
            os.chmod(locked, 0)
            if not os.access(locked, os.R_OK):  # root reads anything
                code, _, err = run(locked)
                self.assertEqual(err, "tav: cannot read %s: permission denied\n" % locked)

    def test_a_frame_no_reader_takes_says_why_in_the_summary(self):
        with tempfile.TemporaryDirectory() as tmp:
            text = os.path.join(tmp, "frame.txt")
            with open(text, "w") as f:
                f.write("{ frame: {} }")
            cases = [(tmp, "it is a folder"), (text, "no reader handles the extension '.txt'"),
                     (os.path.join(tmp, "frame"), "it has no extension")]
            for path, why in cases:
                with self.subTest(path=path):
                    code, out, err = run("--check", path)
                    self.assertEqual(code, 1, err)
                    lines = out.decode("utf-8").splitlines()
                    self.assertIn(why, lines[0])
                    self.assertTrue(lines[0].endswith("[unreadable]"), lines[0])
                    self.assertEqual(lines[-1], "%s: 1 error, 0 warnings, 0 notes in 1 document" % path)
                    code, out, err = run("--check", "--json", path)
                    doc = json.loads(out.decode("utf-8"))
                    self.assertEqual([(d["code"], d["location"]) for d in doc["diagnostics"]], [("unreadable", path)])

    def test_a_plain_read_says_in_one_line_that_there_are_errors(self):
        broken = os.path.join(BROKEN, "main.zop")
        see = "see them with: tav --check "
        for args in ([], ["--json"], ["--describe"]):
            with self.subTest(args=args):
                code, out, err = run(*args, broken)
                self.assertEqual(code, 0, err)
                lines = [l for l in err.splitlines() if see in l]
                self.assertEqual(len(lines), 1, err)
                self.assertRegex(lines[0], r"^tav: \d+ errors in the documents of %s; %s%s$" % (broken, see, broken))
                if args == ["--json"]:
                    json.loads(out.decode("utf-8"))
        # The full read counts its own errors: all the check's (26) but the
        # module without a "path", which only a description meets.
        code, out, err = run(broken)
        self.assertIn("tav: 25 errors in the documents", err)
        # Clean atlases, and notes or warnings alone, say nothing.
        for args in ([ATLAS], [frame("warned.zop")], ["--notify-level", "0", broken]):
            with self.subTest(args=args):
                code, out, err = run(*args)
                self.assertNotIn("--check", err)
        with tempfile.TemporaryDirectory() as tmp:
            unparsed = os.path.join(tmp, "main zop.zop")
            with open(unparsed, "w") as f:
                f.write("{ frame: { maps: [ { name: 'a' } { name: 'b' } ] } }")
            code, out, err = run(unparsed)
            self.assertEqual(code, 0, err)
            self.assertEqual(err, "tav: the frame %s does not parse and is used as far as it was read (1 error in "
                                  "all); see it with: tav --check '%s'\n" % (unparsed, unparsed))

    def test_binary_and_broken_text_give_one_valid_document(self):
        with tempfile.TemporaryDirectory() as tmp:
            cases = {
                "binary.zop": bytes(range(256)) * 8,
                "latin1.zop": "{ frame: { maps: [ { name: 'caf\xe9', \"k\xe9y\": 1 } ] }\n".encode("latin-1"),
                "empty.zop": b"",
            }
            for name, data in cases.items():
                with self.subTest(name=name):
                    path = os.path.join(tmp, name)
                    with open(path, "wb") as f:
                        f.write(data)
                    code, out, err = run("--check", "--json", path)
                    self.assertEqual(code, 1, err)
                    doc = json.loads(out.decode("utf-8"))  # strict: one UTF-8 JSON document
                    self.assertEqual(doc["status"], "FILE_LOADED")
                    self.assertIn(doc["diagnostics"][0]["code"], {"syntax", "quoted-name"})
                    code, out, err = run("--check", path)
                    self.assertEqual(code, 1, err)
                    out.decode("utf-8")  # the readable report is valid UTF-8 too


class StandardOutput(unittest.TestCase):
    """Libraries that write to standard output during the read (a preloaded
    library does it in every way at each osgDB read) cannot break tav's
    document: their text goes to standard error."""

    NOISE = ["noise: osg::notify ALWAYS", "noise: osg::notify NOTICE", "noise: std::cout",
             "noise: printf", "noise: write(1)"]

    def run_noisy(self, *args):
        env = dict(os.environ, LD_PRELOAD=os.environ["NOISY_LIBRARY"])
        # Under the sanitizers the preloaded library comes before their runtime.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        return run(*args, env=env)

    def test_one_document_whatever_the_libraries_print(self):
        _, quiet, _ = run_json(ATLAS)
        _, quiet_check, _ = run_json("--check", ATLAS)
        cases = [
            (["--json", ATLAS], quiet),
            (["--json", "--describe", ATLAS], None),
            (["--json", "--check", ATLAS], quiet_check),
            (["--json", frame("missing.zop")], None),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                code, out, err = self.run_noisy(*args)
                doc = json.loads(out.decode("utf-8"))  # one document, nothing around it
                if expected is not None:
                    self.assertEqual(doc, expected)
                    self.assertEqual(code, 0, err)
                for noise in self.NOISE:
                    self.assertIn(noise, err)
                self.assertIn("noise: osg::notify ALWAYS " + args[-1], err)

    def test_tables_stay_on_standard_output(self):
        code, out, err = self.run_noisy(ATLAS)
        self.assertEqual(code, 0, err)
        text = out.decode("utf-8")
        self.assertNotIn("noise", text)
        self.assertEqual(text, run(ATLAS)[1].decode("utf-8"))
        self.assertIn("noise: printf", err)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
