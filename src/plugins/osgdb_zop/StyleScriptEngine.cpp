#include "StyleScriptEngine.h"

#include <JavascriptExtensions.h>

#include <osgEarth/Notify>

#include <osgDB/Registry>

#include <atomic>
#include <thread>

namespace {

// Made once per process (per copy of this library): by the module's
// loading, or by the first read of a program that links the reader; after a
// failure, by the next read. It runs without any lock of ours: the module's
// loading holds osgDB's plug-in lock, which the selecting calls take too.
enum Selection : int { Unselected, Selecting, Selected };
std::atomic<int> selection{Unselected};

bool selectOurDriver()
{
    osgDB::Registry* registry = osgDB::Registry::instance();
    registry->addFileExtensionAlias(zop::kFactoryJavascriptExtension, zop::kJavascriptDriverExtension);

    // Loads osgdb_zop_scriptengine_javascript from osgDB's plug-in folders
    // unless it is loaded already.
    osg::ref_ptr<osgDB::ReaderWriter> ours = registry->getReaderWriterForExtension(zop::kJavascriptDriverExtension);
    if (!ours.valid()) {
        // One selection runs at a time, so the flag needs no lock.
        static bool warned = false;
        if (warned) return false;
        warned = true;
        OE_WARN << "[zop] Cannot load the JavaScript engine plug-in "
                << registry->createLibraryNameForExtension(zop::kJavascriptDriverExtension)
                << "; styles will not compile" << std::endl;
        return false;
    }

    // osgDB offers a read to the loaded readers in the order they were
    // added: a driver of the same extension loaded before ours (osgEarth's
    // own) moves behind it. It stays loaded for the engines it has made.
    const osgDB::Registry::ReaderWriterList readers = registry->getReaderWriterList();
    for (const osg::ref_ptr<osgDB::ReaderWriter>& rw : readers) {
        if (rw == ours) break;
        if (rw.valid() && rw->acceptsExtension(zop::kFactoryJavascriptExtension)) {
            OE_INFO << "[zop] JavaScript engines now come from " << ours->className() << ", not " << rw->className()
                    << std::endl;
            registry->removeReaderWriter(rw.get());
            registry->addReaderWriter(rw.get());
        }
    }
    return true;
}

// Ends a selection: Selected, or Unselected when it failed (the next read
// tries again) or ended by an exception (no read waits for ever).
struct SelectionEnd {
    int outcome = Unselected;
    ~SelectionEnd() { selection.store(outcome, std::memory_order_release); }
};

} // namespace

bool zop::selectStyleScriptEngine()
{
    int state = selection.load(std::memory_order_acquire);
    if (state == Unselected && selection.compare_exchange_strong(state, Selecting, std::memory_order_acq_rel)) {
        SelectionEnd end;
        if (selectOurDriver()) end.outcome = Selected;
        return end.outcome == Selected;
    }
    // Another read is selecting, and this read's engines must be ours too.
    // The waiting closes no cycle: the selecting thread holds nothing of
    // ours, and the module's loading, the first use of its copy, never
    // finds a selection under way.
    while (state == Selecting) {
        std::this_thread::yield();
        state = selection.load(std::memory_order_acquire);
    }
    return state == Selected;
}
