#!/usr/bin/env python3
"""What a user gets from an install: the CMake package used by a consumer
project, an install that runs from any prefix without environment, and the
Debian package. Run one suite: test_install.py <SuiteName>; BUILD_DIR,
SOURCE_DIR, CMAKE, CPACK, GENERATOR and CXX come from the environment."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ["BUILD_DIR"]
SOURCE = os.environ["SOURCE_DIR"]
CMAKE = os.environ["CMAKE"]
CPACK = os.environ["CPACK"]
GENERATOR = os.environ.get("GENERATOR", "")
CXX = os.environ.get("CXX", "")
VERSION = os.environ["VERSION"]
PLUGIN_DIRNAME = os.environ["PLUGIN_DIRNAME"]  # osgPlugins-<OSG version>
MAPS = ["base", "city", "history", "rivers", "transit"]


def run(args, env=None, cwd=None, timeout=300):
    """Runs a command; fails the test with its output unless it succeeds."""
    proc = subprocess.run(args, capture_output=True, text=True, env=env, cwd=cwd, timeout=timeout)
    if proc.returncode != 0:
        raise AssertionError("%s exited %d\n--- stdout\n%s\n--- stderr\n%s"
                             % (" ".join(args), proc.returncode, proc.stdout, proc.stderr))
    return proc.stdout


def install(prefix):
    run([CMAKE, "--install", BUILD, "--prefix", prefix])


def json_read(tav, *args, env=None):
    """tav --json, in the given environment (default: an empty one)."""
    doc = json.loads(run([tav, "--json", *args], env={} if env is None else env))
    return doc


def styled_layers(node):
    """Names of the model layers that carry styles: a style compiles only on
    the JavaScript engine plug-in, so these show that osgDB found it."""
    return [layer["name"] for layer in node["modelLayers"]
            if any(child["key"] == "styles" for child in layer["config"]["children"])]


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zop-install-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)


class Consumer(TempDirTest):
    """find_package(zop CONFIG REQUIRED) in a separate project, built against
    the installed package and run on the installed example atlas."""

    def test_consumer_reads_the_installed_atlas_through_osgdb(self):
        prefix = os.path.join(self.tmp, "prefix")
        install(prefix)
        build = os.path.join(self.tmp, "consumer")
        configure = [CMAKE, "-S", os.path.join(SOURCE, "tests", "install", "consumer"), "-B", build,
                     "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_BUILD_TYPE=Release"]
        if GENERATOR:
            configure.append("-G" + GENERATOR)
        if CXX:
            configure.append("-DCMAKE_CXX_COMPILER=" + CXX)
        run(configure)
        run([CMAKE, "--build", build])
        program = os.path.join(build, "zop_consumer")
        atlas = os.path.join(prefix, "share", "zop", "examples", "atlas", "main.zop")
        out = run([program, atlas], env={})
        self.assertEqual(sorted(out.split()), MAPS)

        # Only the public headers are installed: jsonxx's parser stays private.
        include = os.path.join(prefix, "include")
        self.assertTrue(os.path.isfile(os.path.join(include, "zop", "MapFrame.h")))
        self.assertTrue(os.path.isfile(os.path.join(include, "jsonxx", "jsonxx.h")))
        self.assertEqual(sorted(os.listdir(os.path.join(include, "jsonxx"))), ["jsonxx.h"])


class RelocatedInstall(TempDirTest):
    """An install runs from wherever it lies, with no environment at all."""

    def test_tav_runs_from_a_moved_prefix_without_environment(self):
        first = os.path.join(self.tmp, "first")
        install(first)
        prefix = os.path.join(self.tmp, "moved", "elsewhere")
        os.makedirs(os.path.dirname(prefix))
        os.rename(first, prefix)  # nothing may remember where it was installed
        tav = os.path.join(prefix, "bin", "tav")
        for plugin in ("osgdb_zop.so", "osgdb_zop_scriptengine_javascript.so"):
            self.assertTrue(os.path.isfile(os.path.join(prefix, "lib", PLUGIN_DIRNAME, plugin)), plugin)

        self.assertEqual(run([tav, "--version"], env={}).split()[-1], VERSION)

        # Without a frame: the example atlas installed beside it.
        tables = run([tav], env={})
        atlas = os.path.join(prefix, "share", "zop", "examples", "atlas", "main.zop")
        self.assertIn(atlas, tables)
        self.assertIn("FILE_LOADED", tables)

        doc = json_read(tav, atlas)
        self.assertEqual(doc["status"], "FILE_LOADED")
        self.assertEqual([m["name"] for m in doc["result"]["frameInfo"]["maps"]], MAPS)
        node = doc["result"]["mapNode"]
        self.assertTrue(node["imageLayers"] and node["elevationLayers"] and node["modelLayers"])
        self.assertTrue(styled_layers(node))


class DebianPackage(TempDirTest):
    """cpack -G DEB: control data, contents, and the unpacked tav."""

    def test_package_control_contents_and_unpacked_tav(self):
        out = os.path.join(self.tmp, "out")
        run([CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out])
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        self.assertEqual(len(debs), 1, debs)
        deb = os.path.join(out, debs[0])

        fields = {}
        for line in run(["dpkg-deb", "-f", deb]).splitlines():
            if line and not line[0].isspace():
                key, _, value = line.partition(":")
                fields[key] = value.strip()
        self.assertEqual(fields["Package"], "zop")
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Architecture"], run(["dpkg", "--print-architecture"]).strip())
        self.assertTrue(fields.get("Maintainer"))
        # From dpkg-shlibdeps: the shared libraries the binaries need, none of ours.
        depends = [d.strip().split()[0] for d in fields["Depends"].split(",")]
        for package in ("libc6", "libstdc++6", "libcurl4", "libproj25"):
            self.assertIn(package, depends)
        self.assertTrue(any(d.startswith("libopenscenegraph") for d in depends), depends)
        self.assertFalse(any(d.startswith("zop") for d in depends), depends)

        root = os.path.join(self.tmp, "root")
        run(["dpkg-deb", "-x", deb, root])
        arch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).strip()
        osg_libdir = os.path.join(root, "usr", "lib", arch)
        plugin_dir = os.path.join(osg_libdir, PLUGIN_DIRNAME)
        usr = os.path.join(root, "usr")
        for path in (os.path.join(plugin_dir, "osgdb_zop.so"),
                     os.path.join(plugin_dir, "osgdb_zop_scriptengine_javascript.so"),
                     os.path.join(usr, "bin", "tav"),
                     os.path.join(usr, "include", "zop", "MapFrame.h"),
                     os.path.join(usr, "share", "zop", "examples", "atlas", "main.zop")):
            self.assertTrue(os.path.isfile(path), path)
        self.assertEqual(os.readlink(os.path.join(plugin_dir, "osgdb_map.so")), "osgdb_zop.so")
        libs = [f for f in os.listdir(os.path.join(usr, "lib")) if f.startswith("lib")]
        for lib in ("libzopcommon.so.1", "libzopglobe.so", "libshapefilter.so", "libjsonxx.a"):
            self.assertIn(lib, libs)
        cmake_dir = os.path.join(usr, "lib", "cmake", "zop")
        self.assertTrue(os.path.isfile(os.path.join(cmake_dir, "zopConfig.cmake")))
        self.assertTrue(os.path.isfile(os.path.join(cmake_dir, "zopConfigVersion.cmake")))

        # Unpacked, not installed: osgDB must be shown the system plug-in
        # folder of the unpacked tree; everything else is found from tav.
        tav = os.path.join(usr, "bin", "tav")
        atlas = os.path.join(usr, "share", "zop", "examples", "atlas", "main.zop")
        doc = json_read(tav, atlas, env={"OSG_LIBRARY_PATH": osg_libdir})
        self.assertEqual(doc["status"], "FILE_LOADED")
        self.assertEqual([m["name"] for m in doc["result"]["frameInfo"]["maps"]], MAPS)
        self.assertTrue(doc["result"]["mapNode"]["modelLayers"])
        self.assertTrue(styled_layers(doc["result"]["mapNode"]))


if __name__ == "__main__":
    suite = sys.argv[1] if len(sys.argv) > 1 else None
    argv = [sys.argv[0]] + ([suite] if suite else [])
    unittest.main(argv=argv, verbosity=2)
