// A map document of about 1 MB in the atlas dialect: comments, both quote
// kinds, trailing commas, nested objects and arrays.
#include "MapDocumentText.h"

#include <cstdio>

namespace {

// Builds one element of the layers array, ending in a comma, so layers can be joined as they are.
std::string layer(int index)
{
    // snprintf cuts at 511 characters without failing here, so a longer format needs a larger
    // buffer or the document breaks.
    char buffer[512];
    std::string text;
    // Values vary with the index: layer 250 is enabled, as 250 % 3 is 1, and has opacity 0.50.
    std::snprintf(buffer, sizeof buffer,
                  "    // layer %d\n"
                  "    { // a comment may follow a brace, never a comma\n"
                  "      name: 'layer_%d', title: \"Layer %d: roads & rivers\", type: 'feature',\n"
                  "      enabled: %s, opacity: %.2f, min_range: 0, max_range: 1.5e7,\n"
                  "      url: // server relative\n        \"maps/base/data/layer_%d.shp\",\n"
                  "      profile: { srs: 'epsg:4326', xmin: -180.0, ymin: -90, xmax: 180, ymax: 90 },\n"
                  "      style: { fill: '#ff8800', stroke: \"#202020\", width: 1.5, label: 'name', },\n"
                  "      features: [\n",
                  index, index, index, index % 3 ? "true" : "false", (index % 100) / 100.0, index);
    text += buffer;
    for (int f = 0; f < 12; ++f) {
        // The remainders keep lon within -179.5 to 178.5 and lat within -89.25 to 87.75. Layer 60,
        // feature 5 gets id 6005, lon -113.5 (425 % 359 = 66) and lat -82.25 (185 % 178 = 7).
        std::snprintf(buffer, sizeof buffer,
                      "        { id: %d, lon: %.6f, lat: %.6f, height: %d, label: 'Feature %d', "
                      "tags: ['city', \"capital\", ], visible: true, note: null },\n",
                      index * 100 + f, -179.5 + (index * 7 + f) % 359, -89.25 + (index * 3 + f) % 178,
                      (index * 31 + f) % 4000, f);
        text += buffer;
    }
    text += "      ],\n    },\n";
    return text;
}

} // namespace

const std::string& mapDocumentText()
{
    static const std::string text = [] {
        std::string doc = "// map document\n{\n  name: 'base',\n  title: \"Base map\",\n  layers: [\n";
        // The size is tested before each layer, so the text passes 1,048,576 bytes by less than
        // one layer, plus the closing lines.
        for (int i = 0; doc.size() < (1u << 20); ++i) doc += layer(i);
        doc += "  ],\n  legend: { position: 'bottom right', entries: 12 }\n}\n";
        return doc;
    }();
    return text;
}
