// The first selections of the JavaScript engine in a process, made by reads
// on several threads at once, against a driver loaded before ours.
#include "StyleScriptEngine.h"

#include <osgEarthFeatures/ScriptEngine>

#include <osgDB/FileNameUtils>
#include <osgDB/Registry>

#include "OtherScriptDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace osgEarth::Features;

using zoptest::OtherDriver;
using zoptest::OtherEngine;

// Where each registered reader of the class stands, in osgDB's order.
std::vector<int> positions(const std::string& className)
{
    // The size of the result tells how often a driver is registered, and the values tell which one
    // osgDB meets first.
    std::vector<int> found;
    const auto& readers = osgDB::Registry::instance()->getReaderWriterList();
    for (std::size_t i = 0; i < readers.size(); ++i)
        if (className == readers[i]->className()) found.push_back(static_cast<int>(i));
    return found;
}

TEST(StyleScriptEngine, ConcurrentFirstSelectionsPutOurDriverFirstOnce)
{
    osgDB::Registry* registry = osgDB::Registry::instance();
    osg::ref_ptr<OtherDriver> other = new OtherDriver;
    // Registered before any selection, so the other driver already has a place in the list that
    // ours must get ahead of.
    registry->addReaderWriter(other.get());

    // All threads start selecting together.
    const int threads = 8;
    // A starting gate: each thread lowers the count from 8 and yields until it reaches 0, so no
    // selection begins before all the threads are running.
    std::atomic<int> waiting{threads};
    std::atomic<int> selected{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < threads; ++i)
        readers.emplace_back([&] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            if (zop::selectStyleScriptEngine()) selected.fetch_add(1);
        });
    // Joining first means that no selection is still changing the reader list when the positions
    // are read.
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(selected.load(), threads) << "each read waits for the selection another read makes";

    const std::vector<int> ours = positions("zop JavaScript Engine");
    const std::vector<int> theirs = positions("Other JavaScript Engine");
    // Exactly one entry each, which also makes the index 0 used below valid.
    ASSERT_EQ(ours.size(), 1u);
    ASSERT_EQ(theirs.size(), 1u) << "moved behind ours once, not dropped or doubled";
    EXPECT_LT(ours[0], theirs[0]);

    // The factory is asked for a language, not a driver. The script needs the style module and its
    // zop_styling, so its success shows that the engine obtained this way can run style scripts.
    osg::ref_ptr<ScriptEngine> engine = ScriptEngineFactory::create("javascript", "", false);
    ASSERT_TRUE(engine.valid());
    const ScriptResult styled = engine->run("require('style').zop_styling.style({ fill: 'red' })");
    EXPECT_TRUE(styled.success()) << styled.message();
    // The registry is shared by the whole process, so the other driver is taken out again for
    // whatever runs next.
    registry->removeReaderWriter(other.get());
}

} // namespace
