/*
 * Answers osgDB's request for a script engine by file extension. The constructor announces two
 * extensions, and readObject turns down other names, then builds a new DuktapeEngine from the
 * caller's options on each request. Exceptions become error results.
 */
#include "JavascriptDriver.h"

#include "DuktapeEngine.h"

#include <osgDB/FileNameUtils>
#include <osgDB/Registry>

#include <exception>
#include <new>

zop::JavascriptDriver::JavascriptDriver()
{
    supportsExtension(kJavascriptDriverExtension, "zop JavaScript engine with the styling library");
    supportsExtension(kFactoryJavascriptExtension, "zop JavaScript engine with the styling library");
}

const char* zop::JavascriptDriver::className() const { return "zop JavaScript Engine"; }

osgDB::ReaderWriter::ReadResult zop::JavascriptDriver::readObject(const std::string& fileName,
                                                                  const osgDB::Options* options) const
{
    // FILE_NOT_HANDLED, unlike an error, lets osgDB go on to ask other plug-ins.
    if (!acceptsExtension(osgDB::getLowerCaseFileExtension(fileName))) return ReadResult::FILE_NOT_HANDLED;

    // osgDB calls in from its own code: nothing may escape the plug-in.
    try {
        return ReadResult(new DuktapeEngine(getScriptEngineOptions(options)));
    } catch (const std::bad_alloc&) {
        return ReadResult("zop JavaScript engine: out of memory");
    } catch (const std::exception& e) {
        return ReadResult(std::string("zop JavaScript engine: ") + e.what());
    } catch (...) {
        return ReadResult(ReadResult::ERROR_IN_READING_FILE);
    }
}

// Registered when osgDB loads the module, removed when it unloads it.
using zop::JavascriptDriver;
// The macro pastes the class name into an identifier, so it needs the unqualified name that the
// using declaration provides.
REGISTER_OSGPLUGIN(zop_scriptengine_javascript, JavascriptDriver)
