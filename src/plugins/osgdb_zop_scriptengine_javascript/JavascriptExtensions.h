// The extensions the "javascript" driver answers, for the driver and for the
// configuration plug-in that makes it the one osgEarth's factory gets.
#ifndef ZOP_SCRIPTENGINE_JAVASCRIPTEXTENSIONS_H
#define ZOP_SCRIPTENGINE_JAVASCRIPTEXTENSIONS_H 1

namespace zop {

// The extension the plug-in is loaded by under its own name
// (osgdb_zop_scriptengine_javascript), and the one osgEarth's factory asks for.
constexpr const char* kJavascriptDriverExtension = "zop_scriptengine_javascript";
constexpr const char* kFactoryJavascriptExtension = "osgearth_scriptengine_javascript";

} // namespace zop

#endif
