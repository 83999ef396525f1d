// Locations named by server paths: resolved against the atlas server unless
// the map is local.
#ifndef ZOP_SERVERPATH_H
#define ZOP_SERVERPATH_H 1

#include <jsonxx.h>

#include <string>

namespace zop {

// Passed down while module and map entries of a frame are read.
struct MapReadOptions {
    bool local = false;    // the map's locations are used as written
    std::string mapFolder; // second path component of the frame location (paths of 4+ components)
};

std::string resolveServerPath(const std::string& path, const MapReadOptions& options);
void resolveUrlMember(jsonxx::Object& object, const std::string& key, const MapReadOptions& options);

class DiagnosticReport;
class LazySubject;
// With diagnostics on and no atlas server set: says how `path` was resolved
// (to `resolved`).
void reportServerPath(DiagnosticReport& report, const std::string& path, const std::string& resolved,
                      const std::string& location, unsigned line, const LazySubject& subject);

} // namespace zop

#endif
