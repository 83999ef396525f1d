// The test atlas read through osgDB as the viewer reads it, served over
// http or https from a folder on 127.0.0.1: what the whole-read suites share.
#ifndef ZOP_TESTS_ATLASTESTSUPPORT_H
#define ZOP_TESTS_ATLASTESTSUPPORT_H 1

#include "ReadsTestSupport.h"
#include "zop/MapFrame.h"

#include <TestHttpServer.h>
#include <TlsFrontend.h>
#include <osgDB/Options>
#include <osgDB/Registry>
#include <zop/Registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zoptest::describe;

const std::string atlas = ZOP_TEST_ATLAS_DIR;

struct AtlasRead {
    osgDB::ReaderWriter::ReadResult::ReadStatus status = osgDB::ReaderWriter::ReadResult::NOT_IMPLEMENTED;
    osg::ref_ptr<zop::MapFrameResult> result;
    std::unique_ptr<zop::MapFrameInfo> info; // the receiver owns it

    explicit AtlasRead(const std::string& location, const osgDB::Options* options = nullptr)
    {
        osgDB::ReaderWriter::ReadResult read = osgDB::Registry::instance()->readObject(location, options);
        status = read.status();
        result = dynamic_cast<zop::MapFrameResult*>(read.getObject());
        if (result.valid()) info.reset(result->frameInfo);
    }
};

// The map's three layer lists, in their order, as the viewer reads them.
struct MapLayers {
    osgEarth::ImageLayerVector images;
    osgEarth::ElevationLayerVector elevations;
    osgEarth::ModelLayerVector models;

    explicit MapLayers(const osgEarth::Map* map)
    {
        map->getImageLayers(images);
        map->getElevationLayers(elevations);
        map->getModelLayers(models);
    }
};

template <class Vector> inline std::vector<std::string> layerList(const Vector& layers)
{
    std::vector<std::string> names;
    for (const auto& layer : layers) names.push_back(layer->getName() + (layer->getVisible() ? "" : " (hidden)"));
    return names;
}

// Everything the viewer takes from a full read, as text.
inline std::string describeFrame(const AtlasRead& read)
{
    std::ostringstream out;
    if (read.result->mapNode.valid()) {
        osgEarth::Map* map = read.result->mapNode->getMap();
        const MapLayers layers(map);
        for (const auto& l : layers.images)
            out << "image " << l->getVisible() << describe(l->getImageLayerOptions().getConfig()) << "\n";
        for (const auto& l : layers.elevations)
            out << "elevation " << l->getVisible() << describe(l->getElevationLayerOptions().getConfig()) << "\n";
        for (const auto& l : layers.models)
            out << "model " << l->getVisible() << describe(l->getModelLayerOptions().getConfig()) << "\n";
        out << "external " << describe(read.result->mapNode->externalConfig()) << "\n";
    }
    for (const auto& map : read.info->maps) {
        const zop::MapInfo& m = *map.second;
        out << "map " << m.name << " " << m.enabled << m.visible << m.added << " " << m.opacity << " " << m.order;
        for (const auto& layer : m.layers) out << " " << layer.first << "@" << layer.second->order;
        out << "\n";
    }
    for (const auto& effect : read.info->effects) out << "effect " << effect.first << "\n";
    for (const auto& module : read.info->modules)
        out << "module " << module.first << " " << module.second->path << " " << module.second->extension << "\n";
    for (const auto& viewpoint : read.result->viewpoints)
        out << "viewpoint " << describe(viewpoint.getConfig()) << "\n";
    return out.str();
}

inline osgEarth::Config layerConfig(const AtlasRead& read, const std::string& name)
{
    osgEarth::Map* map = read.result->mapNode->getMap();
    if (auto* l = map->getImageLayerByName(name)) return l->getImageLayerOptions().getConfig();
    if (auto* l = map->getElevationLayerByName(name)) return l->getElevationLayerOptions().getConfig();
    if (auto* l = map->getModelLayerByName(name)) return l->getModelLayerOptions().getConfig();
    return osgEarth::Config();
}

// Sets an environment variable for the length of a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        const char* old = ::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_;
    std::string old_;
};

enum class Transport { Http1, Https };

// The atlas served from a folder whose path gives the map folder "base";
// over https, through a TLS front (HTTP/2 when the client offers it) with
// its authority trusted the way a curl user trusts one.
struct AtlasServer {
    fs::path root;
    std::unique_ptr<zoptest::TestHttpServer> server;
    std::unique_ptr<zoptest::TlsFrontend> tls;
    std::unique_ptr<ScopedEnv> trust;
    std::string frameUrl;

    explicit AtlasServer(Transport transport = Transport::Http1)
    {
        root = fs::temp_directory_path() / ("zop-atlas-" + std::to_string(::getpid()));
        // A run that was killed leaves its folder behind, and process ids come round again.
        fs::remove_all(root);
        fs::create_directories(root / "x" / "base");
        fs::create_directory_symlink(atlas, root / "x" / "base" / "y");
        server.reset(new zoptest::TestHttpServer(root.string()));
        EXPECT_TRUE(server->start());
        if (transport == Transport::Https) {
            tls.reset(new zoptest::TlsFrontend(server->port()));
            EXPECT_TRUE(tls->start());
            trust.reset(new ScopedEnv("CURL_CA_BUNDLE", tls->caFile()));
        }
        zop::Registry::instance().set_server_url(host().c_str());
        frameUrl = host() + "/x/base/y/main.zop";
    }
    ~AtlasServer()
    {
        trust.reset();
        tls.reset();
        server.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string host() const { return tls ? tls->baseUrl() : server->baseUrl(); }
    std::string path(const std::string& file) const { return "/x/base/y/" + file; }
};

// Every document a full read of the test atlas uses, each once.
const std::vector<std::string> fullReadRequests = {
    "/x/base/y/alpha.map",           "/x/base/y/city.style", "/x/base/y/effects/fog.fx",
    "/x/base/y/effects/sky.fx",      "/x/base/y/hidden.map", "/x/base/y/lake.map",
    "/x/base/y/lib/colors.js",       "/x/base/y/main.zop",   "/x/base/y/off.map",
    "/x/base/y/options/default.opt", "/x/base/y/zeta.map"};

inline std::vector<std::string> sortedRequests(const zoptest::TestHttpServer& server)
{
    std::vector<std::string> requests = server.requests();
    std::sort(requests.begin(), requests.end());
    return requests;
}

} // namespace

#endif
