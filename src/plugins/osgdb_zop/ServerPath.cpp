// Document-relative locations turned into locations on the atlas server.
#include "ServerPath.h"

#include "DiagnosticReport.h"

#include <zop/Registry.h>

namespace zop {

std::string resolveServerPath(const std::string& path, const MapReadOptions& options)
{
    Registry& registry = Registry::instance();
    // Shorter paths skip both tests and are resolved even without a server. The length also
    // guarantees that path[1] exists.
    if (path.size() > 2) {
        const char* host = registry.get_server_hostname();
        if (!host || !*host) return path; // no server: local paths stay as written
        // "./x" and ".\x" name a location beside the frame, not on the server.
        if (path[0] == '.' && (path[1] == '/' || path[1] == '\\')) return path.substr(2);
    }

    // With map folder "north", "a/b.json" becomes "maps/north/a/b.json"; with none it is
    // "maps/a/b.json".
    std::string serverPath = "maps/";
    if (!options.mapFolder.empty()) {
        serverPath += options.mapFolder;
        serverPath += '/';
    }
    serverPath += path;

    std::string resolved;
    registry.resolve_url(serverPath.c_str(), resolved);
    return resolved;
}

void reportServerPath(DiagnosticReport& report, const std::string& path, const std::string& resolved,
                      const std::string& location, unsigned line, const LazySubject& subject)
{
    // The subject is passed on lazily, so nothing is worded when details are off.
    if (!report.detailed()) return;
    const char* host = Registry::instance().get_server_hostname();
    if (host && *host) return;
    // Without a server, resolveServerPath returns paths of three or more characters unchanged,
    // which gives the note; the warning is for those it did alter.
    if (resolved == path) {
        report.note("server-path", location, line, subject,
                    "server path " + quoteText(path) +
                        " is used with no atlas server set: it stays as written, relative to the frame");
    } else {
        report.warning("server-path", location, line, subject,
                       "server path " + quoteText(path) + " is used with no atlas server set and becomes " +
                           quoteText(resolved) + " \xE2\x80\x94 set the atlas server, or write the location in full");
    }
}

void resolveUrlMember(jsonxx::Object& object, const std::string& key, const MapReadOptions& options)
{
    // A missing member, or one that is not a string, is left as it is.
    if (!object.has<jsonxx::String>(key)) return;
    // Copied, not held by reference, because set replaces the member that owns the text.
    const std::string value = object.get<jsonxx::String>(key);
    object.set(key, jsonxx::Value(options.local ? value : resolveServerPath(value, options)));
}

} // namespace zop
