#include "StyleScriptEngine.h"

#include <osgEarth/Notify>

#include <osgDB/Registry>

#include <mutex>
#include <string>

namespace {

// As the plug-in declares them (src/plugins/osgdb_zop_scriptengine_javascript/JavascriptDriver.h).
const char* const kOurExtension = "zop_scriptengine_javascript";
const char* const kFactoryExtension = "osgearth_scriptengine_javascript";

} // namespace

bool zop::selectStyleScriptEngine()
{
    // One selection at a time: two reads must not move readers past each other.
    static std::mutex selecting;
    std::lock_guard<std::mutex> lock(selecting);

    osgDB::Registry* registry = osgDB::Registry::instance();
    registry->addFileExtensionAlias(kFactoryExtension, kOurExtension);

    // Loads osgdb_zop_scriptengine_javascript from osgDB's plug-in folders
    // unless it is loaded already.
    osg::ref_ptr<osgDB::ReaderWriter> ours = registry->getReaderWriterForExtension(kOurExtension);
    if (!ours.valid()) {
        static bool warned = false;
        if (warned) return false;
        warned = true;
        OE_WARN << "[zop] Cannot load the JavaScript engine plug-in "
                << registry->createLibraryNameForExtension(kOurExtension) << "; styles will not compile" << std::endl;
        return false;
    }

    // osgDB offers a read to the loaded readers in the order they were
    // added: a driver of the same extension loaded before ours (osgEarth's
    // own) moves behind it. It stays loaded for the engines it has made.
    const osgDB::Registry::ReaderWriterList readers = registry->getReaderWriterList();
    for (const osg::ref_ptr<osgDB::ReaderWriter>& rw : readers) {
        if (rw == ours) break;
        if (rw.valid() && rw->acceptsExtension(kFactoryExtension)) {
            OE_INFO << "[zop] JavaScript engines now come from " << ours->className() << ", not " << rw->className()
                    << std::endl;
            registry->removeReaderWriter(rw.get());
            registry->addReaderWriter(rw.get());
        }
    }
    return true;
}
