// Unloading the module removes its reader from osgDB. (Not run under the
// leak checker: unloading also unloads system libraries the module pulls in,
// and some of those keep start-up allocations that are then reported.)
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(PluginUnload, UnloadRemovesTheReader)
{
    zoptest::setUpLikeTheViewer();
    osgDB::Registry* registry = osgDB::Registry::instance();
    const std::string library = registry->createLibraryNameForExtension("zop");

    ASSERT_NE(osgDB::Registry::NOT_LOADED, registry->loadLibrary(library));
    ASSERT_EQ(1, zoptest::countZopReaders());
    EXPECT_TRUE(registry->closeLibrary(library));
    EXPECT_EQ(0, zoptest::countZopReaders());

    // loading it again registers a new reader
    ASSERT_NE(osgDB::Registry::NOT_LOADED, registry->loadLibrary(library));
    EXPECT_EQ(1, zoptest::countZopReaders());
}

} // namespace
