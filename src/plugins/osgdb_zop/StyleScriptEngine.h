// The JavaScript engine that style documents need: the system's driver
// plug-in osgdb_zop_scriptengine_javascript (its folder in src/plugins/), the only
// "javascript" engine with the module "style". osgEarth's factory reads the
// pseudo-file ".osgearth_scriptengine_javascript" through osgDB; this makes
// our driver the one that answers it in the whole process.
#ifndef ZOP_CONFIG_STYLESCRIPTENGINE_H
#define ZOP_CONFIG_STYLESCRIPTENGINE_H 1

namespace zop {

// Maps the factory's extension to our plug-in (an osgDB extension alias, so
// osgDB never loads osgEarth's own driver for it), loads our plug-in, and
// puts it ahead of any "javascript" driver that was loaded before it.
// Engines made earlier keep running as they are. Done once per process;
// later calls return true at the cost of an atomic load, and a call made
// while another thread selects waits for it. False (with one warning) when
// our plug-in cannot be loaded; the next call tries again. Takes no lock of
// its own, so it may run under osgDB's plug-in lock (the module calls it as
// it loads).
bool selectStyleScriptEngine();

} // namespace zop

#endif
