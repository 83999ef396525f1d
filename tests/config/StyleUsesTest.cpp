// How long a build keeps a style: a full build, which counts each style's
// layers and lets go of a style after its last map, must read, run, report
// and style exactly as a build that keeps every style to the end.
#include "CatalogTestSupport.h"
#include "MapNodeAssembly.h"

#include <gtest/gtest.h>

#include <memory>

using zoptest::CatalogFixture;
using zoptest::MessageCapture;

namespace {

std::string modelLayer(const std::string& name, const std::string& styleClass = "")
{
    return "{ name: '" + name + "', type: 'model', driver: 'feature_geom', features: { driver: 'ogr', url: 'f' }" +
           (styleClass.empty() ? "" : ", style: '" + styleClass + "'") + " }";
}

// Styles sharing includes, one that does not compile, maps naming them.
const std::map<std::string, std::string> documents = {
    {"style:shared", "// @include \"lib/common\"\nfunction shared_style() { return common; }\n"
                     "function x_style() { return 1; }"},
    {"style:own", "// @include \"lib/common\"\n// @include \"lib/own\"\nfunction own_style() { return own; }"},
    {"style:bad", "// @include \"lib/own\"\nfunction bad_style( {"},
    {"script:lib/common", "var common = 1;"},
    {"script:lib/own", "var own = 2;"},
    {"map:a", "{ styles: 'shared', layers: [ " + modelLayer("l1", "x") + ", " + modelLayer("l2", "nope") +
                  ", { name: 'i', type: 'image' } ] }"},
    {"map:b", "{ styles: 'shared', layers: [ " + modelLayer("m") + " ] }"},
    {"map:off", "{ enabled: false, styles: 'shared', layers: [ " + modelLayer("m") + " ] }"},
    // Elements that never ask for the style, between ones that do.
    {"map:mixed",
     "{ styles: 'own', layers: [ 5, { type: 'model', driver: 'feature_geom', features: { driver: 'ogr', url: 'f' } },"
     " { name: 'nf', type: 'model' }, { name: 'nt', type: 3, features: { driver: 'ogr', url: 'f' } },"
     " { name: 'img', type: 'image' }, { name: 'v', type: 'vector', features: { driver: 'ogr', url: 'f' } }," +
         modelLayer("last") + " ] }"},
    {"map:imagesOnly", "{ styles: 'own', layers: [ { name: 'img', type: 'image' } ] }"},
    {"map:broken", "{ styles: 'bad', layers: [ " + modelLayer("p") + ", " + modelLayer("q") + " ] }"},
    {"map:lost", "{ styles: 'missing', layers: [ " + modelLayer("m") + " ] }"},
};

// Keeps what the read reports, one finding a line.
struct Findings : zop::DiagnosticCollector {
    void report(const zop::Diagnostic& d) override
    {
        lines.push_back(std::string(d.code) + " " + d.location + ":" + std::to_string(d.line) + " " + d.subject + ": " +
                        d.message);
    }
    std::vector<std::string> lines;
};

// Each model layer's key with its style script ("-": not styled).
std::vector<std::string> layerScripts(zop::MapFrameInfo& info)
{
    std::vector<std::string> scripts;
    for (const auto& map : info.maps)
        for (const auto& layer : map.second->layers)
            if (auto* record = dynamic_cast<zop::ModelLayerInfo*>(layer.second)) {
                const osgEarth::Config conf = record->layer->getModelLayerOptions().getConfig();
                scripts.push_back(layer.first + "=" +
                                  (conf.hasChild("styles") ? conf.child("styles").child("script").value() : "-"));
            }
    return scripts;
}

// One build of a frame listing `maps`: what it read, reported and built.
struct Build : CatalogFixture {
    Findings findings;
    std::vector<std::pair<int, std::string>> messages;
    std::vector<std::string> scripts;

    // `whole`: as a read builds a frame (createMapFrame); otherwise map by
    // map, with every style kept to the end. Either way the styles are read
    // and prepared first, as the read does.
    Build(const std::string& maps, bool diagnose, bool whole)
    {
        source.documents.insert(documents.begin(), documents.end());
        if (diagnose) catalog.diagnostics.attach(&findings);
        readFrame("{ frame: { maps: [ " + maps + " ] } }", "/atlas/main.zop");
        MessageCapture capture;
        prefetchStyles(catalog.mapOrder);
        if (whole) {
            osg::ref_ptr<zop::MapFrameResult> result = zop::createMapFrame(catalog, styles, "/atlas/main.zop");
            std::unique_ptr<zop::MapFrameInfo> info(result->frameInfo);
            scripts = layerScripts(*info);
        } else {
            zop::MapFrameInfo info;
            for (const std::string& name : catalog.mapOrder)
                zop::buildMapLayers(catalog, styles, info, name, "/atlas/main.zop");
            scripts = layerScripts(info);
        }
        messages = capture.messages;
    }
};

TEST(StyleUses, ABuildThatLetsStylesGoReadsReportsAndStylesAsOneThatKeepsThem)
{
    const struct {
        const char* what;
        const char* maps;
    } cases[] = {
        {"a style shared by two maps", "{ name: 'a' }, { name: 'b' }"},
        {"a map listed twice", "{ name: 'a' }, { name: 'b' }, { name: 'a' }"},
        {"a style whose last map is disabled", "{ name: 'a' }, { name: 'off' }"},
        {"layers that never ask for the style", "{ name: 'mixed' }, { name: 'imagesOnly' }, { name: 'b' }"},
        {"styles that fail, named again", "{ name: 'broken' }, { name: 'lost' }, { name: 'broken' }, { name: 'lost' }"},
        {"an include shared by styles read one after another",
         "{ name: 'mixed' }, { name: 'b' }, { name: 'broken' }, { name: 'a' }"},
        {"every map", "{ name: 'lost' }, { name: 'a' }, { name: 'mixed' }, { name: 'off' }, { name: 'broken' },"
                      " { name: 'b' }, { name: 'imagesOnly' }, { name: 'unknown' }"},
    };
    for (const auto& c : cases)
        for (bool diagnose : {false, true}) {
            const std::string what = std::string(c.what) + (diagnose ? ", diagnosed" : "");
            Build kept(c.maps, diagnose, false);
            Build released(c.maps, diagnose, true);

            EXPECT_EQ(released.scripts, kept.scripts) << what;
            EXPECT_EQ(released.messages, kept.messages) << what;
            EXPECT_EQ(released.findings.lines, kept.findings.lines) << what;
            // Each style and include read once: none was let go too soon.
            EXPECT_EQ(released.source.requests, kept.source.requests) << what;
            // ...nor kept after its last map.
            EXPECT_TRUE(released.catalog.compiledStyles.empty()) << what;
            EXPECT_TRUE(released.styles.failedStyles().empty()) << what;
            EXPECT_TRUE(released.catalog.scriptIncludes.empty()) << what;
        }
}

TEST(StyleUses, EveryModelLayerOfEveryMapNamingTheStyleIsStyled)
{
    // The last layer takes the script the others copied: it must still be whole.
    Build build("{ name: 'a' }, { name: 'b' }, { name: 'off' }", false, true);
    const std::string script = "var common = 1;\nfunction shared_style() { return common; }\n"
                               "function x_style() { return 1; }\n";
    EXPECT_EQ(build.scripts,
              (std::vector<std::string>{"al110=" + script, "al211=" + script, "bm10=" + script, "offm10=" + script}));
    EXPECT_EQ(build.source.count("style:shared"), 1u);
}

} // namespace
