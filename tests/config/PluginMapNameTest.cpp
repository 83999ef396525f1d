// A ".map" read by name in a process that has not loaded the reader yet:
// osgDB asks for osgdb_map.so, the second name of the same module.
#include "PluginTestSupport.h"

#include <zop/MapFrame.h>

#include <osgDB/ReadFile>

#include <gtest/gtest.h>

namespace {

TEST(PluginMapName, FreshProcessReadsMapByName)
{
    zoptest::setUpLikeTheViewer();
    ASSERT_EQ(0, zoptest::countZopReaders()) << "must run in a process that has not loaded the reader";
    const std::filesystem::path folder = zoptest::scratchFolder("mapname");
    const std::string map = zoptest::writeFile(folder / "world.map", "{layers: []}");
    const std::string frame = zoptest::writeFile(folder / "main.zop", "{frame: {}}");

    osg::ref_ptr<osg::Object> object = osgDB::readRefObjectFile(map);
    auto* first = dynamic_cast<zop::MapFrameResult*>(object.get());
    ASSERT_NE(nullptr, first);
    delete first->frameInfo;

    // Both names lead to one loaded module and one registered reader.
    osg::ref_ptr<osg::Object> second = osgDB::readRefObjectFile(frame);
    auto* other = dynamic_cast<zop::MapFrameResult*>(second.get());
    ASSERT_NE(nullptr, other);
    delete other->frameInfo;
    EXPECT_EQ(1, zoptest::countZopReaders());

    // Loading the first name explicitly finds the module already mapped.
    osgDB::Registry* registry = osgDB::Registry::instance();
    EXPECT_NE(osgDB::Registry::NOT_LOADED, registry->loadLibrary(registry->createLibraryNameForExtension("zop")));
    EXPECT_EQ(1, zoptest::countZopReaders());

    std::filesystem::remove_all(folder);
}

} // namespace
