// The frame document: viewpoints, options, effects, modules and the maps it
// names, read into the catalogue of one read.
#include "ConfigCatalog.h"
#include "ConfigMessages.h"
#include "JsonConfig.h"

#include <zop/ServerUrl.h>

namespace zop {

namespace {

// Components of a location's path; empty ones (leading, trailing or doubled
// slashes) do not count.
std::vector<std::string> pathComponents(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

void ConfigCatalog::readFrame(std::istream& in, const osgEarth::URIContext& context)
{
    // Only the path of the frame location matters: its second component
    // names the map folder on the server. Local names (a leading "/", a
    // drive letter) read as a host alone and give no folder.
    ServerUrl location;
    std::string path;
    if (parseServerUrl(context.referrer().c_str(), location)) path = location.path;

    MapReadOptions options;
    const std::vector<std::string> parts = pathComponents(path);
    if (parts.size() >= 4) options.mapFolder = parts[1];

    readFrameDocument(in, options);
}

void ConfigCatalog::readFrameDocument(std::istream& in, MapReadOptions& readOptions)
{
    mapOrder.clear();

    // A frame that fails to parse is used as far as it was read.
    jsonxx::Object frame;
    frame.parse(in);

    // Elements the document must give in a certain form are taken with the
    // guarded accessors; one that is wrong is skipped alone (AccessError),
    // the rest of the frame is read.
    if (frame.has<jsonxx::Array>("viewpoints")) {
        const jsonxx::Array& list = frame.get<jsonxx::Array>("viewpoints");
        for (size_t i = 0; i < list.size(); ++i) {
            try {
                osgEarth::Config conf;
                jsonToConfig(list.get<jsonxx::Object>(i), conf);
                viewpoints.push_back(osgEarth::Viewpoint(conf));
            } catch (const jsonxx::AccessError&) {
            }
        }
    }

    if (!frame.has<jsonxx::Object>("frame")) return;
    const jsonxx::Object& body = frame.get<jsonxx::Object>("frame");
    prefetchFrameDocuments(body);

    if (body.has<jsonxx::String>("options")) {
        const std::string& name = body.get<jsonxx::String>("options");
        if (options.find(name) == options.end()) readOptionsDocument(name);
    }

    if (body.has<jsonxx::Array>("effects")) {
        const jsonxx::Array& list = body.get<jsonxx::Array>("effects");
        for (size_t i = 0; i < list.size(); ++i) {
            try {
                const jsonxx::Object& element = list.get<jsonxx::Object>(i);
                for (const auto& member : element.members()) {
                    if (effects.find(member.first) != effects.end()) continue;
                    try {
                        readEffectDocument(element, member.first);
                    } catch (const jsonxx::AccessError&) {
                    }
                }
            } catch (const jsonxx::AccessError&) {
            }
        }
    }

    if (body.has<jsonxx::Array>("modules")) {
        const jsonxx::Array& list = body.get<jsonxx::Array>("modules");
        for (size_t i = 0; i < list.size(); ++i) {
            try {
                const jsonxx::Object& element = list.get<jsonxx::Object>(i);
                if (!element.empty()) readModuleEntry(element, readOptions, element.members().begin()->first);
            } catch (const jsonxx::AccessError&) {
            }
        }
    }

    if (body.has<jsonxx::Array>("maps")) {
        const jsonxx::Array& list = body.get<jsonxx::Array>("maps");
        for (size_t i = 0; i < list.size(); ++i) {
            try {
                const jsonxx::Object& entry = list.get<jsonxx::Object>(i);
                const std::string name = entry.get<jsonxx::String>("name");
                mapOrder.push_back(name);
                readOptions.local = entry.has<jsonxx::Boolean>("local") && entry.get<jsonxx::Boolean>("local");
                // A map listed again keeps the document (and "local") of its first entry.
                if (maps.find(name) == maps.end()) readMapDocument(name, entry, readOptions);
            } catch (const jsonxx::AccessError&) {
            }
        }
    }
}

void ConfigCatalog::prefetchFrameDocuments(const jsonxx::Object& body)
{
    // The same entries, in the same forms, as the steps below read.
    std::vector<DocumentRequest> requests;
    if (body.has<jsonxx::String>("options")) {
        const std::string& name = body.get<jsonxx::String>("options");
        if (options.find(name) == options.end()) requests.push_back({DocumentKind::Options, name});
    }
    if (body.has<jsonxx::Array>("effects")) {
        const jsonxx::Array& list = body.get<jsonxx::Array>("effects");
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list.has<jsonxx::Object>(i)) continue;
            const jsonxx::Object& element = list.get<jsonxx::Object>(i);
            for (const auto& member : element.members()) {
                if (effects.find(member.first) == effects.end() && element.has<jsonxx::Object>(member.first))
                    requests.push_back({DocumentKind::Effect, member.first});
            }
        }
    }
    if (body.has<jsonxx::Array>("maps")) {
        const jsonxx::Array& list = body.get<jsonxx::Array>("maps");
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list.has<jsonxx::Object>(i)) continue;
            const jsonxx::Object& entry = list.get<jsonxx::Object>(i);
            if (!entry.has<jsonxx::String>("name")) continue;
            const std::string& name = entry.get<jsonxx::String>("name");
            if (maps.find(name) == maps.end()) requests.push_back({DocumentKind::Map, name});
        }
    }
    if (!requests.empty()) reader->prefetch(requests);
}

void ConfigCatalog::readOptionsDocument(const std::string& name)
{
    jsonxx::Object& entry = options[name];
    optionsName = name;

    std::string text;
    reader->readOptions(name.c_str(), text);

    // What was read before a parse failure is kept.
    jsonxx::Object parsed;
    if (!parsed.parse(text)) reportConfigError("can't parse options file " + name);
    entry.merge(parsed);
}

void ConfigCatalog::readEffectDocument(const jsonxx::Object& element, const std::string& name)
{
    // Taken before the entry is made, so a bad element leaves no trace.
    const jsonxx::Object& settings = element.get<jsonxx::Object>(name);
    jsonxx::Object& entry = effects[name];
    entry.merge(settings);

    std::string text;
    reader->readEffect(name.c_str(), text);

    // The effect document overrides the frame's settings, but only whole:
    // a document that does not parse leaves the settings alone, silently.
    jsonxx::Object parsed;
    if (parsed.parse(text)) entry.merge(parsed);
}

void ConfigCatalog::readModuleEntry(const jsonxx::Object& element, MapReadOptions& readOptions,
                                    const std::string& name)
{
    const jsonxx::Object& settings = element.get<jsonxx::Object>(name);
    jsonxx::Object& entry = modules[name];
    entry.merge(settings);

    // Only the panorama viewer lives on the atlas server next to the maps.
    if (name == "panorama" && settings.has<jsonxx::String>("path")) {
        entry.set("path", jsonxx::Value(resolveServerPath(settings.get<jsonxx::String>("path"), readOptions)));
    }
}

} // namespace zop
