// The JavaScript engine that style documents need: the system's driver
// plug-in osgdb_zop_scriptengine_javascript (src/plugins/osgdb_zop_scriptengine_javascript/), the only
// "javascript" engine with the module "style". osgEarth's factory reads the
// pseudo-file ".osgearth_scriptengine_javascript" through osgDB; this makes
// our driver the one that answers it in the whole process.
#ifndef ZOP_CONFIG_STYLESCRIPTENGINE_H
#define ZOP_CONFIG_STYLESCRIPTENGINE_H 1

namespace zop {

// Maps the factory's extension to our plug-in (an osgDB extension alias, so
// osgDB never loads osgEarth's own driver for it), loads our plug-in, and
// puts it ahead of any "javascript" driver that was loaded before it.
// Engines made earlier keep running as they are. Idempotent; false (with a
// warning) when our plug-in cannot be loaded.
bool selectStyleScriptEngine();

} // namespace zop

#endif
