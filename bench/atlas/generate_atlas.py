#!/usr/bin/env python3
"""Writes a synthetic atlas of N maps for the full-read benchmark.

Each map has 3 to 6 layers; every third map has its own style document,
which includes the styling preamble and two shared scripts. Every document
is written twice: in the documents' dialect (bare member names, single
quotes, trailing commas, comments) for tav, and as strict JSON with the same
content and comments for the floor program, whose manifest lists what it
reads.

    generate_atlas.py N DIR
"""
import json
import os
import random
import sys

COMMENT = ("// Generated for the full-read benchmark: tile and feature services of the\n"
           "// atlas server, with the options a real map document carries.\n")


def dialect(value, indent=0):
    pad = "  " * indent
    inner = "  " * (indent + 1)
    if isinstance(value, dict):
        if not value:
            return "{}"
        lines = ["%s%s: %s," % (inner, k, dialect(v, indent + 1)) for k, v in value.items()]
        return "{\n" + "\n".join(lines) + "\n" + pad + "}"
    if isinstance(value, list):
        if not value:
            return "[]"
        lines = ["%s%s," % (inner, dialect(v, indent + 1)) for v in value]
        return "[\n" + "\n".join(lines) + "\n" + pad + "]"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return "'" + value.replace("\\", "\\\\").replace("'", "\\'") + "'"
    return repr(value)


def strict(value):
    return json.dumps(value, indent=2)


def description(rng, m, j):
    return ("Layer %d of map %d: %s, surveyed %d, revised by the atlas team; see the map's notes "
            "for sources and licences." % (j, m, rng.choice(["imagery", "terrain", "features"]),
                                             rng.randint(1990, 2024)))


def image_layer(rng, m, j):
    return {
        "name": "img%d" % j, "type": "image", "driver": "tms",
        "description": description(rng, m, j),
        "attribution": "Atlas server tiles, map %d" % m,
        "url": "tiles/m%d/img%d" % (m, j),
        "min_level": rng.randint(0, 4), "max_level": rng.randint(14, 20),
        "opacity": round(rng.uniform(0.3, 1.0), 2),
        "cache_policy": {"usage": "read_write", "max_age": 86400},
        "profile": {"srs": "spherical-mercator"},
    }


def elevation_layer(rng, m, j):
    return {
        "name": "elev%d" % j, "type": "elevation", "driver": "tms",
        "description": description(rng, m, j),
        "url": "tiles/m%d/elev%d" % (m, j), "vdatum": "egm96",
        "min_level": 0, "max_level": rng.randint(10, 16),
        "nodata_policy": "interpolate",
    }


def model_layer(rng, m, j, local, styled):
    features = ({"driver": "ogr", "url": "data/m%d_%d.geojson" % (m, j)} if local else
                {"driver": "tfs", "url": "features/m%d/f%d" % (m, j), "format": "pbf"})
    layer = {
        "name": "feat%d" % j, "type": "model", "driver": "feature_geom",
        "description": description(rng, m, j),
        "features": features,
        "feature_indexing": {"enabled": True, "embed_features": rng.random() < 0.5},
        "layout": {"tile_size_factor": 15, "max_range": rng.randint(5000, 50000)},
        "lighting": {"enabled": True},
    }
    if styled:
        layer["style"] = "m%d_layer%d" % (m, j)
    return layer


def map_document(rng, m, local, styled):
    layers = []
    count = 3 + rng.randint(0, 3)
    for j in range(count):
        kind = j % 3 if j < 3 else rng.randint(0, 2)
        if kind == 0:
            layers.append(image_layer(rng, m, j))
        elif kind == 1:
            layers.append(elevation_layer(rng, m, j))
        else:
            layers.append(model_layer(rng, m, j, local, styled))
    doc = {"layers": layers}
    if styled:
        doc["styles"] = "m%d" % m
    return doc


def style_document(m, layer_count):
    out = ['// @include "util/style"', '// @include "lib/colors"', '// @include "lib/shapes"', ""]
    out.append("function m%d_style() {\n    return style({ fill: colors.green });\n}\n" % m)
    for j in range(layer_count):
        out.append("function m%d_layer%d_style() {\n"
                   "    var height = attribute(\"height\");\n"
                   "    return style({ fill: colors.roof, extrusion: height ? height * %d : 8 });\n"
                   "}\n" % (m, j, j + 1))
    return "\n".join(out)


def frame_document(n, rng):
    maps = []
    for m in range(n):
        entry = {"name": "m%d" % m}
        if m % 7 == 3:
            entry["local"] = True
        if m % 11 == 5:
            entry["enabled"] = False
        if m % 13 == 7:
            entry["visible"] = False
        maps.append(entry)
    return {
        "viewpoints": [
            {"name": "View %d" % v, "long": round(rng.uniform(-180, 180), 4),
             "lat": round(rng.uniform(-80, 80), 4), "height": 0, "heading": 0,
             "pitch": -45, "range": 100000}
            for v in range(8)
        ],
        "frame": {
            "options": "atlas",
            "effects": [{"sky": {"hour": 10, "ambient": 0.05}}, {"fog": {"density": 0.0002}}],
            "modules": [{"panorama": {"path": "pano/index.html", "extension": "html"}}],
            "maps": maps,
        },
    }


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    n = int(sys.argv[1])
    root = os.path.abspath(sys.argv[2])
    rng = random.Random(14 + n)
    atlas = os.path.join(root, "atlas")
    floor = os.path.join(root, "floor")
    manifest = []

    def document(rel, value):
        write(os.path.join(atlas, rel), COMMENT + dialect(value) + "\n")
        write(os.path.join(floor, rel), COMMENT + strict(value) + "\n")
        manifest.append("json " + os.path.join(floor, rel))

    def text(rel, body):
        write(os.path.join(atlas, rel), body)
        manifest.append("text " + os.path.join(atlas, rel))

    document("main.zop", frame_document(n, rng))
    document("options/atlas.opt", {
        "name": "Synthetic atlas", "type": "geocentric", "elevation_interpolation": "bilinear",
        "lighting": True, "terrain": {"first_lod": 1, "min_lod": 0, "max_lod": 18},
        "cache_policy": {"usage": "no_cache"},
    })
    document("effects/sky.fx", {"hour": 12, "exposure": 3.3})
    document("effects/fog.fx", {"density": 0.0003, "color": "#c8d2dc"})
    text("lib/colors.js", "var colors = { roof: \"#b5651d\", green: \"#4c9f50\", water: \"#2a7fff\" };\n")
    text("lib/shapes.js", "function square(x) { return x * x; }\nfunction half(x) { return x / 2; }\n")
    for m in range(n):
        styled = m % 3 == 0
        doc = map_document(rng, m, m % 7 == 3, styled)
        document("m%d.map" % m, doc)
        if styled:
            text("m%d.style" % m, style_document(m, len(doc["layers"])))
    write(os.path.join(root, "manifest.txt"), "\n".join(manifest) + "\n")
    print(os.path.join(atlas, "main.zop"))


if __name__ == "__main__":
    main()
