// The module as osgDB sees it: found by extension and protocol, its
// declarations, reads by name.
#include "PluginTestSupport.h"

#include <zop/MapFrame.h>

#include <osgDB/FileNameUtils>
#include <osgDB/ReadFile>

#include <TestHttpServer.h>

#include <gtest/gtest.h>

namespace {

using Status = osgDB::ReaderWriter::ReadResult::ReadStatus;

// Loads the module once for the suite and gives each test its own scratch files. The tests reach
// the reader through the osgDB registry, so they see what a program that never links the module
// would see.
class Plugin : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        zoptest::setUpLikeTheViewer();
        osgDB::Registry* registry = osgDB::Registry::instance();
        // Any answer but NOT_LOADED will do, so a library that was loaded earlier also passes.
        ASSERT_NE(osgDB::Registry::NOT_LOADED, registry->loadLibrary(registry->createLibraryNameForExtension("zop")));
    }
    void SetUp() override { folder = zoptest::scratchFolder("plugin"); }
    // The folder name is made of the tag and the process id, so the tests of this suite share one
    // path. Removing it each time keeps files from one test out of the next.
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The registry owns the reader; the pointer is good only while the reader stays registered.
    osgDB::ReaderWriter* reader() { return osgDB::Registry::instance()->getReaderWriterForExtension("zop"); }

    std::filesystem::path folder;
};

TEST_F(Plugin, RegistersOneReaderWithItsDeclarations)
{
    // Stops the test here if there is no reader, since the lines below dereference it.
    ASSERT_NE(nullptr, reader());
    EXPECT_EQ(1, zoptest::countZopReaders());
    EXPECT_STREQ(zoptest::readerClassName(), reader()->className());
    // The same pointer for "map", "zop" and "ZOP" means one reader serves both extensions and
    // letter case does not matter.
    EXPECT_EQ(reader(), osgDB::Registry::instance()->getReaderWriterForExtension("map"));
    EXPECT_EQ(reader(), osgDB::Registry::instance()->getReaderWriterForExtension("ZOP"));

    // Whole tables are compared, so an extra declaration fails the test just as a missing one
    // does.
    const osgDB::ReaderWriter::FormatDescriptionMap expectedExtensions = {{"zop", "zop config file"},
                                                                          {"map", "zop map config file"}};
    const osgDB::ReaderWriter::FormatDescriptionMap expectedProtocols = {
        {"http", "Read from http port using libcurl."}, {"https", "Read from https port using libcurl."}};
    EXPECT_EQ(expectedExtensions, reader()->supportedExtensions());
    EXPECT_EQ(expectedProtocols, reader()->supportedProtocols());
    EXPECT_TRUE(reader()->acceptsProtocol("https"));
    EXPECT_FALSE(reader()->acceptsExtension("txt"));
}

TEST_F(Plugin, ReadsByNameThroughOsgDB)
{
    const std::string lower = zoptest::writeFile(folder / "frame.zop", "{frame: {}}");
    const std::string upper = zoptest::writeFile(folder / "FRAME.ZOP", "{frame: {}}");

    // The two files differ in name only by letter case, and both must reach the reader.
    for (const std::string& file : {lower, upper}) {
        osgDB::ReaderWriter::ReadResult result = osgDB::Registry::instance()->readObject(file, nullptr);
        ASSERT_EQ(Status::FILE_LOADED, result.status()) << file;
        // `result` keeps the object alive, so the plain pointer is good until the end of this
        // pass.
        auto* frame = dynamic_cast<zop::MapFrameResult*>(result.getObject());
        ASSERT_NE(nullptr, frame) << file;
        EXPECT_STREQ("MapFrameResult", frame->className());
        delete frame->frameInfo; // the receiver owns the frame information
    }
}

TEST_F(Plugin, ReadsUrlByNameThroughOsgDB)
{
    // The server hands out files below the scratch folder, so this subfolder gives the URL path
    // /x/frame.zop.
    std::filesystem::create_directories(folder / "x");
    zoptest::writeFile(folder / "x" / "frame.zop", "{frame: {}}");
    zoptest::TestHttpServer server(folder.string());
    ASSERT_TRUE(server.start());

    osgDB::ReaderWriter::ReadResult result =
        osgDB::Registry::instance()->readObject(server.url("/x/frame.zop"), nullptr);
    ASSERT_EQ(Status::FILE_LOADED, result.status());
    auto* frame = dynamic_cast<zop::MapFrameResult*>(result.getObject());
    ASSERT_NE(nullptr, frame);
    delete frame->frameInfo;
    // One read by name must cost one request, with no separate probe or second download.
    EXPECT_EQ(1u, server.requestCount("/x/frame.zop"));
    server.stop();
}

TEST_F(Plugin, ReadResultsOfTheReader)
{
    const std::string file = zoptest::writeFile(folder / "frame.zop", "{frame: {}}");
    const std::string text = zoptest::writeFile(folder / "frame.txt", "{frame: {}}");
    const osgDB::Options* none = nullptr;

    // The text is a valid frame, so it is the extension alone that turns the file away.
    // FILE_NOT_HANDLED lets osgDB go on to other readers, while a missing ".zop" is this reader's
    // own and counts as a read error.
    EXPECT_EQ(Status::FILE_NOT_HANDLED, reader()->readObject(text, none).status());
    EXPECT_EQ(Status::FILE_NOT_HANDLED, reader()->readNode(text, none).status());
    EXPECT_EQ(Status::ERROR_IN_READING_FILE, reader()->readNode((folder / "absent.zop").string(), none).status());
    EXPECT_EQ(Status::ERROR_IN_READING_FILE, reader()->readObject((folder / "absent.zop").string(), none).status());

    // readObject answers exactly as readNode, by name and from a stream
    osgDB::ReaderWriter::ReadResult byNode = reader()->readNode(file, none);
    osgDB::ReaderWriter::ReadResult byObject = reader()->readObject(file, none);
    // Reading uses up a stream, so each call needs its own.
    std::istringstream nodeStream("{frame: {}}"), objectStream("{frame: {}}");
    osgDB::ReaderWriter::ReadResult streamNode = reader()->readNode(nodeStream, none);
    osgDB::ReaderWriter::ReadResult streamObject = reader()->readObject(objectStream, none);
    for (osgDB::ReaderWriter::ReadResult* result : {&byNode, &byObject, &streamNode, &streamObject}) {
        EXPECT_EQ(Status::FILE_LOADED, result->status());
        auto* frame = dynamic_cast<zop::MapFrameResult*>(result->getObject());
        ASSERT_NE(nullptr, frame);
        EXPECT_NE(nullptr, frame->frameInfo);
        EXPECT_EQ(nullptr, result->getNode()); // a result object, not a scene node
        // Each of the four reads made its own frame information, so each is deleted once.
        delete frame->frameInfo;
    }
}

TEST_F(Plugin, TextFilesAreLeftToOtherReaders)
{
    const std::string text = zoptest::writeFile(folder / "frame.txt", "{frame: {}}");
    osgDB::ReaderWriter::ReadResult result = osgDB::Registry::instance()->readObject(text, nullptr);
    // The cast also gives null when no object came back, so the test passes whether another reader
    // takes the file or none does.
    EXPECT_EQ(nullptr, dynamic_cast<zop::MapFrameResult*>(result.getObject()));
}

} // namespace
