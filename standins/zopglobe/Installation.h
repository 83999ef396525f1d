// Where the viewer's companions are: its own library folder, the
// configuration plug-in (found by osgDB), the shape filter and the example
// atlas.
#ifndef ZOPGLOBE_INSTALLATION_H
#define ZOPGLOBE_INSTALLATION_H 1

#include <string>

namespace zopglobe {

// The absolute folder of libzopglobe.so itself; empty if it cannot be told.
std::string libraryFolder();

// Puts `folder` first in osgDB's library search list (once), so that
// `folder`/osgPlugins-<version>/ is searched before the system folders: in
// the build tree the plug-in lives there and no environment is needed.
void addPluginSearchFolder(const std::string& folder);

// Loads the shape filter into the process (it registers "build_shape" with
// the feature-filter registry as it loads). Tries `folder` first, then the
// system's library search. False when it could not be loaded.
bool loadShapeFilter(const std::string& folder);

// The example atlas's frame document: the source tree's when running from
// the build tree, else the copy installed with `folder` (falling back to the
// other).
std::string exampleAtlas(const std::string& folder);

} // namespace zopglobe

#endif
