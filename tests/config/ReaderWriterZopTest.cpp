// The read by name, observed from a reader whose read from a stream records
// what it is handed.
#include "ReaderWriterZop.h"

#include <osgEarth/URI>

#include <TestHttpServer.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Stands in for the parsing step. The reads by name inherited from ReaderWriterZop end in the
// stream overload below, so a test sees what would have been parsed without any scene being built.
class RecordingReader : public ReaderWriterZop {
public:
    using ReaderWriterZop::readNode;

    // Declaring this overload hides the inherited readNode overloads, which is why the
    // using-declaration above is needed for the tests to call the read by name on this class. It
    // is const, so the fields it fills are mutable.
    ReadResult readNode(std::istream& in, const osgDB::Options* options) const override
    {
        ++calls;
        // Stream buffer iterators copy the bytes unformatted, so whitespace is kept and an empty
        // stream gives an empty string.
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The reference keeps the options alive after the read returns, when the caller may hold
        // none, so that tests can still inspect them.
        handed = options;
        referrer = osgEarth::URIContext(options).referrer();
        pluginText = options ? options->getPluginStringData("test::marker") : std::string();
        // Loaded status with no node: the tests check the status, not a scene.
        return ReadResult(ReadResult::FILE_LOADED);
    }

    mutable int calls = 0;
    mutable std::string text;
    mutable osg::ref_ptr<const osgDB::Options> handed;
    mutable std::string referrer;
    mutable std::string pluginText;
};

// Gives each test its own reader, with its count at zero, and an empty folder. The process id in
// the folder name keeps test processes running at the same time apart.
class ReadByName : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("zop_readbyname_" + std::to_string(::getpid()));
        fs::remove_all(folder); // left by a killed run of a process with the same id
        fs::create_directories(folder);
        reader = new RecordingReader;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string write(const std::string& name, const std::string& text)
    {
        const fs::path path = folder / name;
        // The temporary stream is closed at the end of this statement, so the whole text is on
        // disk before the path is returned. Binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path folder;
    osg::ref_ptr<RecordingReader> reader;
};

TEST_F(ReadByName, WithoutOptionsHandsNewOptionsWithReferrer)
{
    const std::string file = write("main.zop", "{frame: {}}");

    osgDB::ReaderWriter::ReadResult result = reader->readNode(file, nullptr);
    EXPECT_EQ(osgDB::ReaderWriter::ReadResult::FILE_LOADED, result.status());
    EXPECT_EQ(1, reader->calls);
    EXPECT_EQ("{frame: {}}", reader->text);
    // The caller passed no options, yet the referrer needs some to travel in, so the read has to
    // create them.
    ASSERT_TRUE(reader->handed.valid());
    EXPECT_EQ(file, reader->referrer);
}

TEST_F(ReadByName, RelativePathIsReadFromTheWorkingDirectory)
{
    write("main.zop", "relative");
    const fs::path previous = fs::current_path();
    // The working directory is the parent, so the relative path still contains the folder's name.
    // With /tmp and process id 42 it is zop_readbyname_42/main.zop, and the expected referrer is
    // /tmp/zop_readbyname_42/main.zop.
    fs::current_path(folder.parent_path());
    const std::string relative = (folder.filename() / "main.zop").string();

    osgDB::ReaderWriter::ReadResult result = reader->readNode(relative, nullptr);
    // The working directory belongs to the whole process, so it is restored before any check.
    fs::current_path(previous);

    EXPECT_EQ(osgDB::ReaderWriter::ReadResult::FILE_LOADED, result.status());
    EXPECT_EQ("relative", reader->text);
    // documents it names are found beside it, not under a doubled folder
    EXPECT_EQ((folder / "main.zop").string(), reader->referrer);
}

// Only plain relative paths are taken from the working directory: a file
// URL is already a complete location.
TEST_F(ReadByName, FileUrlIsUsedAsGiven)
{
    const std::string file = write("main.zop", "by url");
    const std::string url = "file://" + file;

    osgDB::ReaderWriter::ReadResult result = reader->readNode(url, nullptr);
    EXPECT_EQ(osgDB::ReaderWriter::ReadResult::FILE_LOADED, result.status());
    EXPECT_EQ("by url", reader->text);
    EXPECT_EQ(url, reader->referrer);
}

TEST_F(ReadByName, CopiesCallerOptionsAndLeavesThemUntouched)
{
    const std::string file = write("main.map", "{layers: []}");
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("caller");
    options->setPluginStringData("test::marker", "kept");

    reader->readNode(file, options.get());
    // Stops here if nothing was handed over, because the checks below dereference the recorded
    // options.
    ASSERT_EQ(1, reader->calls);
    EXPECT_NE(options.get(), reader->handed.get());
    EXPECT_EQ("kept", reader->pluginText);
    EXPECT_EQ("caller", reader->handed->getOptionString());
    EXPECT_EQ(file, reader->referrer);
    // the referrer is written into the copy only
    EXPECT_EQ("", osgEarth::URIContext(options.get()).referrer());
}

// The extension is matched without regard to case and is judged before the file is looked for:
// absent.txt is not handled rather than an error. The folder exists but has no extension, so it is
// refused too.
TEST_F(ReadByName, ExtensionDecidesWhatIsHandled)
{
    const std::string upper = write("MAIN.ZOP", "upper");
    const std::string text = write("notes.txt", "{}");

    EXPECT_EQ(osgDB::ReaderWriter::ReadResult::FILE_LOADED, reader->readNode(upper, nullptr).status());
    EXPECT_EQ("upper", reader->text);

    EXPECT_EQ(osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED, reader->readNode(text, nullptr).status());
    EXPECT_EQ(osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED,
              reader->readNode((folder / "absent.txt").string(), nullptr).status());
    EXPECT_EQ(osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED, reader->readNode(folder.string(), nullptr).status());
    // Only the upper-case document got as far as the stream read.
    EXPECT_EQ(1, reader->calls);
}

// With a handled extension, a missing file is an error instead of a refusal, and no stream is
// handed on.
TEST_F(ReadByName, MissingDocumentIsAnError)
{
    EXPECT_EQ(osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE,
              reader->readNode((folder / "absent.zop").string(), nullptr).status());
    EXPECT_EQ(osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE,
              reader->readObject((folder / "absent.map").string(), nullptr).status());
    EXPECT_EQ(0, reader->calls);
}

TEST_F(ReadByName, ReadObjectIsReadNode)
{
    const std::string file = write("main.zop", "same");
    EXPECT_EQ(osgDB::ReaderWriter::ReadResult::FILE_LOADED, reader->readObject(file, nullptr).status());
    EXPECT_EQ(file, reader->referrer);

    // The stream form of readObject must reach the same override, making the second call after the
    // one by name.
    std::istringstream in("streamed");
    EXPECT_EQ(osgDB::ReaderWriter::ReadResult::FILE_LOADED, reader->readObject(in, nullptr).status());
    EXPECT_EQ("streamed", reader->text);
    EXPECT_EQ(2, reader->calls);
}

TEST_F(ReadByName, OverHttpTheUrlIsTheReferrer)
{
    write("main.zop", "{frame: {maps: []}}");
    zoptest::TestHttpServer server(folder.string());
    ASSERT_TRUE(server.start());

    const std::string url = server.url("/main.zop");
    EXPECT_EQ(osgDB::ReaderWriter::ReadResult::FILE_LOADED, reader->readNode(url, nullptr).status());
    EXPECT_EQ("{frame: {maps: []}}", reader->text);
    EXPECT_EQ(url, reader->referrer);

    EXPECT_EQ(osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE,
              reader->readNode(server.url("/absent.zop"), nullptr).status());
    // The body would be a readable document, so the count staying at one shows that the text of a
    // failed answer is not passed on.
    server.addRoute("/failing.map", 500, "{frame: {}}");
    EXPECT_EQ(osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE,
              reader->readNode(server.url("/failing.map"), nullptr).status());
    EXPECT_EQ(1, reader->calls);
    server.stop();
}

} // namespace
