#include "ReaderWriterZop.h"

#include "DiagnosticReport.h"
#include "DocumentSourceTally.h"
#include "DocumentStore.h"
#include "ReadDispatch.h"
#include "RemoteReads.h"

#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>
#include <osgEarth/FileUtils>
#include <osgEarth/IOTypes>
#include <osgEarth/Notify>
#include <osgEarth/Registry>
#include <osgEarth/StringUtils>
#include <osgEarth/URI>

#include <chrono>
#include <exception>
#include <sstream>

namespace {

// osgDB offers a URL to every loaded reader and then once more to the reader
// of its protocol: the same reader, asked again at once. A frame whose fetch
// has just failed on this thread, for the same caller options, is not
// fetched a second time.
struct FailedFetch {
    std::string location;
    const osgDB::Options* options = nullptr;
    std::chrono::steady_clock::time_point when;
    std::string why;

    bool repeats(const std::string& l, const osgDB::Options* o) const
    {
        return l == location && o == options && std::chrono::steady_clock::now() - when < std::chrono::seconds(1);
    }
};

thread_local FailedFetch lastFailedFetch;

// The frame's text, or empty and why not. A frame on a server comes as its
// documents do (with the caller's options), over the connections they will
// use: they then find an HTTP/2 connection whose stream limit the server has
// already stated, rather than opening more connections while the first one
// settles.
bool readFrame(const osgEarth::URI& uri, const osgDB::Options* options, std::string& text, std::string& why)
{
    if (!zop::isRemoteLocation(uri.full())) {
        const osgEarth::ReadResult fetched = uri.readString(options, nullptr);
        if (fetched.code() != osgEarth::ReadResult::RESULT_OK) {
            why = zop::fetchFailureText(fetched);
            return false;
        }
        text = fetched.getString();
        return true;
    }
    zop::RemoteDocument fetched = zop::readRemoteDocuments({uri}, options).front();
    if (!fetched.ok) {
        why = fetched.failure;
        // Said where a user sees it: the read's result alone may go unshown.
        if (fetched.userFixable) OE_WARN << "[zop] cannot read " << uri.full() << ": " << why << std::endl;
        return false;
    }
    text.swap(fetched.text);
    return true;
}

} // namespace

ReaderWriterZop::ReaderWriterZop()
{
    supportsProtocol("http", "Read from http port using libcurl.");
    supportsProtocol("https", "Read from https port using libcurl.");
    supportsExtension("zop", "zop config file");
    supportsExtension("map", "zop map config file");
}

ReaderWriterZop::~ReaderWriterZop() {}

const char* ReaderWriterZop::className() const { return "Corvenna Configuration Reader/Writer"; }

osgDB::ReaderWriter::ReadResult ReaderWriterZop::readObject(std::istream& in, const osgDB::Options* options) const
{
    return readNode(in, options);
}

osgDB::ReaderWriter::ReadResult ReaderWriterZop::readObject(const std::string& fileName,
                                                            const osgDB::Options* options) const
{
    return readNode(fileName, options);
}

osgDB::ReaderWriter::ReadResult ReaderWriterZop::readNode(std::istream& in, const osgDB::Options* options) const
{
    // osgDB calls in from its own code: nothing may escape the plug-in.
    try {
        return zop::readConfigStream(in, options);
    } catch (const std::exception& e) {
        return ReadResult(std::string("zop: ") + e.what());
    } catch (...) {
        return ReadResult(ReadResult::ERROR_IN_READING_FILE);
    }
}

osgDB::ReaderWriter::ReadResult ReaderWriterZop::readNode(const std::string& fileName,
                                                          const osgDB::Options* options) const
{
    if (!acceptsExtension(osgDB::getFileExtension(fileName))) return ReadResult(ReadResult::FILE_NOT_HANDLED);

    try {
        // A location is resolved against the folder of its referrer, and here
        // the file is its own referrer: a relative path with a folder in it
        // would name that folder twice. Paths that the URI would resolve
        // (relative ones) are therefore made absolute first; URLs of any
        // scheme, file URLs included, and absolute paths are used as given.
        std::string location = fileName;
        if (osgEarth::isRelativePath(location))
            location = osgDB::concatPaths(osgDB::getCurrentWorkingDirectory(), location);

        // The caller learns where the read's remote documents came from.
        zop::DocumentSourceTally tally(options);

        osgEarth::URIContext context(location);
        osgEarth::URI uri(location, context);
        if (uri.isRemote() && lastFailedFetch.repeats(location, options)) return ReadResult(lastFailedFetch.why);
        std::string text, why;
        if (!readFrame(uri, options, text, why)) {
            // The caller learns why from the result's message; a collector
            // gets it as the check's first (and only) finding.
            lastFailedFetch = FailedFetch{location, options, std::chrono::steady_clock::now(), why};
            if (zop::DiagnosticCollector* collector = zop::diagnosticCollector(options)) {
                zop::DiagnosticReport report;
                report.attach(collector);
                report.documentRead(location);
                report.error("unreadable", location, 0, "frame", "cannot read the frame document: " + why);
            }
            return ReadResult(why);
        }
        lastFailedFetch = FailedFetch();

        // The caller's options stay untouched; the copy carries the file as
        // referrer so documents it names are found beside it.
        osg::ref_ptr<osgDB::Options> readOptions = osgEarth::Registry::cloneOrCreateOptions(options);
        context.apply(readOptions.get());

        std::istringstream in(text);
        return readNode(in, readOptions.get());
    } catch (const std::exception& e) {
        return ReadResult(std::string("zop: ") + e.what());
    } catch (...) {
        return ReadResult(ReadResult::ERROR_IN_READING_FILE);
    }
}
