// The read from a stream: the three kinds of result chosen by plug-in data.
// Documents come from the test atlas on disk, through the real source.
#include "ReadDispatch.h"
#include "ReadsTestSupport.h"
#include "zop/MapFrame.h"

#include <osgEarth/URI>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace {

const std::string atlas = ZOP_TEST_ATLAS_DIR;

// Returns the whole file as text. A file that cannot be opened gives an empty string, which the
// reader accepts as an empty frame, so a wrong name shows up as missing maps and not as a failed
// read.
std::string frameText(const std::string& file)
{
    std::ifstream in(atlas + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The options a read by name would pass: the frame's location as referrer.
osg::ref_ptr<osgDB::Options> frameOptions(const std::string& file = "main.zop")
{
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options();
    // Stores the location in the options, where osgEarth looks for the base of relative addresses.
    // Without it the documents named by the frame are not found, as the read without options shows
    // below.
    osgEarth::URIContext(atlas + "/" + file).apply(options.get());
    return options;
}

// Runs one read and keeps what it returns. `status` and `result` share the object by reference
// count, while `info` takes over the frame information, which the result itself never deletes.
struct Read {
    osgDB::ReaderWriter::ReadResult status;
    osg::ref_ptr<zop::MapFrameResult> result;
    std::unique_ptr<zop::MapFrameInfo> info;

    Read(const std::string& text, const osgDB::Options* options)
    {
        std::istringstream in(text);
        status = zop::readConfigStream(in, options);
        result = dynamic_cast<zop::MapFrameResult*>(status.getObject());
        // If the read gave no result object, `info` stays null; tests check the status or the
        // result before relying on it.
        if (result.valid()) info.reset(result->frameInfo);
    }
};

TEST(ReadDispatch, FullMapFrameByDefault)
{
    Read read(frameText("main.zop"), frameOptions().get());
    ASSERT_EQ(read.status.status(), osgDB::ReaderWriter::ReadResult::FILE_LOADED);
    ASSERT_TRUE(read.result.valid());
    ASSERT_TRUE(read.result->mapNode.valid());
    EXPECT_EQ(read.result->viewpoints.size(), 2u);
    EXPECT_EQ(read.info->maps.size(), 5u);
    // A full read also loads the maps: the record is marked as added and has layers, unlike in the
    // description-only reads below.
    EXPECT_TRUE(read.info->maps.at("alpha")->added);
    EXPECT_FALSE(read.info->maps.at("alpha")->layers.empty());
}

TEST(ReadDispatch, LoadConfigNeedsThePointerValueOne)
{
    for (uintptr_t value : {1u, 2u}) {
        osg::ref_ptr<osgDB::Options> options = frameOptions();
        // The number itself is stored in place of an address and is never followed as a pointer.
        // With 1 the reader returns just the description; 2 is treated like no request and gives
        // the full frame.
        options->setPluginData("load_config", reinterpret_cast<void*>(value));
        Read read(frameText("main.zop"), options.get());
        ASSERT_EQ(read.status.status(), osgDB::ReaderWriter::ReadResult::FILE_LOADED);
        ASSERT_TRUE(read.result.valid());
        if (value == 1) {
            EXPECT_FALSE(read.result->mapNode.valid());
            EXPECT_TRUE(read.result->viewpoints.empty());
            // The later listing of a map wins, so "zeta" ends up behind "lake", which has 4.
            EXPECT_EQ(read.info->maps.at("zeta")->order, 5); // listed first and last
            EXPECT_EQ(read.info->maps.at("lake")->order, 4);
            EXPECT_TRUE(read.info->maps.at("alpha")->layers.empty());
            EXPECT_EQ(read.info->modules.at("panorama")->path, "pano/index.html");
        } else {
            EXPECT_TRUE(read.result->mapNode.valid());
        }
    }
}

TEST(ReadDispatch, LoadMapAddsOneMapToTheViewersFrame)
{
    const struct {
        const char* visible; // nullptr: not set
        // Only the exact text "false" hides the map. Other case, "0", an empty string and no
        // setting at all leave it visible.
        bool expected;
    } cases[] = {{"false", false}, {"False", true}, {"0", true}, {"", true}, {nullptr, true}};
    for (const auto& c : cases) {
        osg::ref_ptr<osgEarth::MapNode> node = new osgEarth::MapNode();
        // Passed to the reader as a plain pointer, so it has to outlive the read; it stands for
        // the information a running viewer already holds.
        zop::MapFrameInfo viewerInfo;
        osg::ref_ptr<osgDB::Options> options = frameOptions();
        options->setPluginStringData("load_map", "off");
        options->setPluginData("osgEarth::MapNode", node.get());
        options->setPluginData("zop::MapFrameInfo", &viewerInfo);
        // Null leaves the option out altogether, which is a different case from setting it to an
        // empty string.
        if (c.visible) options->setPluginStringData("zop::visible", c.visible);

        Read read(frameText("main.zop"), options.get());
        ASSERT_EQ(read.status.status(), osgDB::ReaderWriter::ReadResult::FILE_LOADED);
        EXPECT_FALSE(read.result->mapNode.valid());
        EXPECT_EQ(read.info->maps.size(), 5u); // the description of the whole frame
        // The returned description is separate from the viewer's information: the layers go to the
        // viewer's record, and the returned one stays without any.
        EXPECT_TRUE(read.info->maps.at("off")->layers.empty());

        ASSERT_EQ(viewerInfo.maps.count("off"), 1u);
        const zop::MapInfo& record = *viewerInfo.maps.at("off");
        EXPECT_TRUE(record.enabled); // its document says disabled
        EXPECT_EQ(record.visible, c.expected);
        EXPECT_TRUE(record.added);
        ASSERT_EQ(node->getMap()->getNumImageLayers(), 1);
        // The visibility has to reach the layer itself as well as the record.
        EXPECT_EQ(node->getMap()->getImageLayerAt(0)->getVisible(), c.expected) << (c.visible ? c.visible : "unset");
    }
}

TEST(ReadDispatch, LoadMapLeavesAKnownMapAlone)
{
    osg::ref_ptr<osgEarth::MapNode> node = new osgEarth::MapNode();
    zop::MapFrameInfo viewerInfo;
    zop::MapInfo* existing = new zop::MapInfo("alpha");
    // Put straight into the table, which owns it from here on, so the test does not delete it.
    viewerInfo.maps["alpha"] = existing;
    osg::ref_ptr<osgDB::Options> options = frameOptions();
    options->setPluginStringData("load_map", "alpha");
    options->setPluginData("osgEarth::MapNode", node.get());
    options->setPluginData("zop::MapFrameInfo", &viewerInfo);

    Read read(frameText("main.zop"), options.get());
    // A name the viewer already has is not loaded again: same record, no layers, nothing added to
    // the node. The description still comes back with its 5 maps.
    EXPECT_EQ(viewerInfo.maps.size(), 1u);
    EXPECT_EQ(viewerInfo.maps.at("alpha"), existing);
    EXPECT_TRUE(existing->layers.empty());
    EXPECT_EQ(node->getMap()->getNumImageLayers(), 0);
    EXPECT_EQ(read.info->maps.size(), 5u);

    // "load_config" wins over "load_map".
    options->setPluginData("load_config", reinterpret_cast<void*>(1));
    // "hidden" is not yet in the viewer's table, so it would be added if "load_map" were obeyed;
    // "alpha" could not show the difference.
    options->setPluginStringData("load_map", "hidden");
    Read both(frameText("main.zop"), options.get());
    EXPECT_EQ(viewerInfo.maps.count("hidden"), 0u);
    EXPECT_EQ(both.info->maps.size(), 5u);
}

TEST(ReadDispatch, IncompleteRequestsStillAnswer)
{
    {
        // "load_map" without the viewer's node or frame information: nothing
        // is loaded, the description is returned.
        zop::MapFrameInfo viewerInfo;
        osg::ref_ptr<osgDB::Options> options = frameOptions();
        options->setPluginStringData("load_map", "alpha");
        // The map node is left out on purpose, so half of what "load_map" needs is missing.
        options->setPluginData("zop::MapFrameInfo", &viewerInfo);
        Read read(frameText("main.zop"), options.get());
        ASSERT_EQ(read.status.status(), osgDB::ReaderWriter::ReadResult::FILE_LOADED);
        EXPECT_TRUE(viewerInfo.maps.empty());
        EXPECT_EQ(read.info->maps.size(), 5u);
    }
    {
        // No options: a full map frame without a referrer (relative
        // documents are looked for beside the working folder, and missing).
        Read read(frameText("main.zop"), nullptr);
        ASSERT_EQ(read.status.status(), osgDB::ReaderWriter::ReadResult::FILE_LOADED);
        ASSERT_TRUE(read.result->mapNode.valid());
        EXPECT_EQ(read.result->viewpoints.size(), 2u);
        EXPECT_EQ(read.info->maps.size(), 5u);
        // The frame text was passed in and gives its 5 maps, but alpha's own document was not
        // found, so its record stays without layers.
        EXPECT_TRUE(read.info->maps.at("alpha")->layers.empty());
    }
    {
        // Empty text is not an error: it gives a map node with no layers, no maps and no
        // viewpoints.
        Read read("", frameOptions().get());
        ASSERT_EQ(read.status.status(), osgDB::ReaderWriter::ReadResult::FILE_LOADED);
        EXPECT_EQ(read.result->mapNode->getMap()->getNumImageLayers(), 0);
        EXPECT_TRUE(read.info->maps.empty());
        EXPECT_TRUE(read.result->viewpoints.empty());
    }
    {
        // A map document read as a frame: it has no "frame", so an empty one.
        Read read(frameText("single.map"), frameOptions("single.map").get());
        ASSERT_EQ(read.status.status(), osgDB::ReaderWriter::ReadResult::FILE_LOADED);
        // The map's own content is not taken for a frame, so no record is made from it and no
        // layer reaches the node.
        EXPECT_TRUE(read.info->maps.empty());
        EXPECT_EQ(read.result->mapNode->getMap()->getNumImageLayers(), 0);
    }
}

} // namespace
