/*
 * Checks layer entries, their features and viewpoints against name lists and driver tables, and
 * puts what does not match into the caller's DiagnosticReport; the JSON is only read.
 * checkLayerOptions picks the driver table for the layer's kind, has checkDriver find the driver
 * and its plug-in, then joins the name lists that apply and passes them to checkNames. Model
 * layers also go through checkFeatures and, from there, checkShapeFilter. Plug-in look-ups are
 * kept in the report, so layers checked with one report share the answers. Errors are looked for
 * whenever the report is active, warnings only when it is detailed.
 */
#include "EarthOptionNames.h"

#include <osgDB/FileUtils>
#include <osgDB/Registry>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

namespace zop {

namespace {

// checkNames searches these lists by halving, so a list given to it directly (shape filter,
// layout, feature indexing, viewpoint) must stay in ascending byte order. Lists that pass through
// joined() are sorted there.
typedef std::vector<std::string> Names;

// The names osgEarth 2.7's option classes read from their Config, by class.
const Names terrainLayerNames = {
    "cache_enabled", "cache_format",         "cache_only", "cache_policy",   "cacheid",
    "driver",        "edge_buffer_ratio",    "enabled",    "loading_weight", "max_data_level",
    "max_level",     "max_resolution",       "min_level",  "min_resolution", "name",
    "proxy",         "reprojected_tilesize", "visible",    "vdatum",         "vsrs"};
const Names tileSourceNames = {
    "bilinear_reprojection", "blacklist_filename", "coverage",   "l2_cache_size", "max_data_level", "max_valid_value",
    "min_valid_value",       "nodata_max",         "nodata_min", "nodata_value",  "profile",        "tile_size"};
// "coverage" stands here and in tileSourceNames; joined() drops such repeats, so each list can be
// kept complete on its own.
const Names imageLayerNames = {
    "color_filters", "coverage",       "feather_pixels",      "mag_filter",       "max_range",
    "min_filter",    "min_range",      "nodata_image",        "opacity",          "shared",
    "shared_matrix", "shared_sampler", "texture_compression", "transparent_color"};
const Names elevationLayerNames = {"nodata_policy", "offset"};
const Names modelLayerNames = {"cache_policy",   "driver", "enabled", "lighting", "mask",
                               "mask_min_level", "name",   "opacity", "patch",    "visible"};
const Names modelSourceNames = {"depth_test_enabled", "max_range", "min_range", "render_order"};
const Names featureModelNames = {"alpha_blending",  "backface_culling",
                                 "cache_policy",    "cluster_culling",
                                 "fading",          "feature_indexing",
                                 "feature_name",    "features",
                                 "layout",          "lighting",
                                 "max_granularity", "merge_geometry",
                                 "paging",          "session_wide_resource_cache",
                                 "styles"};
// feature_geom reads the geometry compiler's options at the layer's level.
const Names geometryCompilerNames = {
    "clustering",         "feature_name",   "geo_interpolation", "ignore_altitude",        "instancing",
    "max_granularity",    "merge_geometry", "optimize",          "optimize_state_sharing", "shader_policy",
    "use_texture_arrays", "use_vbo",        "validate"};
const Names featureSourceNames = {"cache_policy", "driver", "geo_interpolation", "name", "open_write", "profile"};
const Names layoutNames = {"crop_features",   "level",          "max_range", "min_range",
                           "priority_offset", "priority_scale", "tile_size", "tile_size_factor"};
// Passed to checkNames as it stands, so a new name must go in at its sorted place, or the binary
// search may miss it and warn about a valid option.
const Names featureIndexingNames = {"embed_features", "enabled"};
const Names viewpointNames = {"heading", "height", "lat",      "long", "name",     "pitch", "range",   "srs",
                              "vdatum",  "x",      "x_offset", "y",    "y_offset", "z",     "z_offset"};
// The shape filter's options (src/shapefilter).
const Names shapeFilterNames = {"angle", "height", "radius", "type", "width"};
// osgEarth 2.7's feature filters, and ours.
const Names featureFilterNames = {"buffer", "build_shape", "change_attribute", "convert", "resample"};

// What the read itself takes from a layer entry besides osgEarth's names.
const Names atlasLayerNames = {"default_tile_size", "driver", "name", "type", "url"};
const Names atlasModelNames = {"feature_indexing", "features", "layout", "lighting", "style", "type"};
const Names atlasFeatureNames = {"driver", "filters", "format", "url"};

// The name is a view of a string literal in the tables below. An entry made from a temporary
// string would be left pointing at freed memory.
struct Driver {
    std::string_view name;
    Names options; // empty: not tabled here, members are not checked
};

// The drivers osgEarth 2.7 ships, by the kind of source they make; the ones
// an atlas names come with the names their options read.
const std::vector<Driver> tileDrivers = {
    {"agglite", {}},
    {"arcgis", {"format", "layers", "token", "url"}},
    {"arcgis_map_cache", {}},
    {"bing", {"imagery_metadata_api", "imagery_set", "key"}},
    {"colorramp", {}},
    {"debug", {"color", "inverty"}},
    {"feature_elevation", {}},
    {"feature_raster", {}},
    {"gdal",
     {"black_extensions", "connection", "extensions", "interp_imagery", "interpolation", "max_data_level_override",
      "subdataset", "url", "warp_profile"}},
    {"mbtiles", {"compress", "compute_levels", "filename", "format"}},
    {"osg", {"add_alpha", "luminance_to_rgba", "max_data_level", "url"}},
    {"quadkey", {}},
    {"refresh", {}},
    {"tilecache", {}},
    {"tileindex", {}},
    {"tileservice", {"dataset", "format", "url"}},
    {"tms", {"format", "tms_type", "url"}},
    {"vpb", {}},
    {"wcs", {"elevation_unit", "format", "identifier", "range_subset", "srs", "url"}},
    {"wms",
     {"capabilities_url", "crs", "elevation_unit", "format", "layers", "seconds_per_frame", "srs", "style",
      "tile_service_url", "times", "transparent", "url", "wms_format", "wms_version"}},
    {"xyz", {"format", "invert_y", "url"}},
    {"yahoo", {}},
};
// feature_geom copies geometryCompilerNames while this table is initialised. Objects at namespace
// scope in one source file are set up in order of definition, so that list must stay above this
// one.
const std::vector<Driver> modelDrivers = {
    {"feature_geom", geometryCompilerNames}, {"feature_stencil", {}}, {"simple", {}}};
// "tfsb" is the atlas's own binary feature service.
const std::vector<Driver> featureDrivers = {
    {"ogr",
     {"build_spatial_index", "connection", "force_rebuild_spatial_index", "geometry", "geometry_url", "layer",
      "ogr_driver", "url"}},
    {"tfs", {"format", "url"}},
    {"tfsb", {}},
    {"wfs", {"disable_tiling", "geometry_profile", "maxfeatures", "outputformat", "request_buffer", "typename", "url"}},
};

// Member `key` of `object` when it holds a T, else null, in one look-up:
// the checks run on every layer of every read that counts errors.
template <class T> const T* memberOf(const jsonxx::Object& object, std::string_view key)
{
    // A member of another type gives null just as a missing one does, so callers can't tell the
    // two apart. The pointer leads into the object and is good only while that object lives
    // unchanged.
    auto it = object.members().find(key);
    return it != object.members().end() && it->second->is<T>() ? &it->second->get<T>() : nullptr;
}

// The match is exact, letter case included. The pointer returned leads into one of the constant
// tables, so callers may keep it for as long as they like.
const Driver* findDriver(const std::vector<Driver>& drivers, const std::string& name)
{
    for (const Driver& driver : drivers)
        if (name == driver.name) return &driver;
    return nullptr;
}

Names driverNames(const std::vector<Driver>& drivers)
{
    Names names;
    for (const Driver& driver : drivers) names.emplace_back(driver.name);
    return names;
}

// Merges the lists into the form checkNames needs, sorted and without repeats. Sorting has to come
// first, because std::unique drops only neighbours that are equal.
Names joined(std::initializer_list<const Names*> parts)
{
    Names all;
    for (const Names* part : parts) all.insert(all.end(), part->begin(), part->end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// Whether any of osgEarth's own drivers is installed where osgDB looks: only
// then does a missing plug-in of a driver osgEarth ships say something.
// Looked for once per read.
bool earthDriversInstalled(DiagnosticReport& report)
{
    // The answer is stored under "*", which can't clash with a plug-in's key since those start
    // with a dot. A negative answer is stored too, so the search of the library paths is not
    // repeated.
    auto found = report.driverPlugins.find(std::string_view("*"));
    if (found == report.driverPlugins.end())
        found = report.driverPlugins
                    .emplace("*", earthDriverAvailable(".osgearth_tms") || earthDriverAvailable(".osgearth_gdal") ||
                                      earthDriverAvailable(".osgearth_feature_ogr"))
                    .first;
    return found->second;
}

// Gives one warning for each member of the object that is not in `known`, which must be sorted.
// Only names are compared; the type and value of a member are not looked at here.
void checkNames(DiagnosticReport& report, const jsonxx::Object& object, const Names& known, const std::string& location,
                const LazySubject& subject, const std::string& what)
{
    // Warnings only: a caller that takes errors alone spends nothing here.
    if (!report.detailed()) return;
    for (const auto& member : object.members()) {
        if (std::binary_search(known.begin(), known.end(), member.first)) continue;
        // The closest name comes back empty when there is nothing to suggest, and the message then
        // ends without the question.
        const std::string closest = closestName(member.first, known);
        report.warning(
            "earth-option", location, member.second->line(), subject,
            quoteText(member.first) + " is not an option osgEarth 2.7 reads for " + what +
                "; it is passed on, probably to no effect" +
                (closest.empty() ? std::string() : kDash + std::string("did you mean ") + quoteText(closest) + "?"));
    }
}

// A driver name of `kind` ("tile source", ...) loaded through `prefix`.
const Driver* checkDriver(DiagnosticReport& report, const jsonxx::Object& object, const std::vector<Driver>& drivers,
                          const char* prefix, const std::string& kind, const std::string& location,
                          const LazySubject& subject)
{
    // A missing driver and one that is not a string both end here with null and no report. Callers
    // that must tell "no driver" from "unknown driver" test the member again themselves.
    const std::string* given = memberOf<jsonxx::String>(object, "driver");
    if (!given) return nullptr;
    const std::string& name = *given;
    const Driver* known = findDriver(drivers, name);
    // A name osgEarth ships is taken as it is when its plug-in could only be
    // missing with a warning (errors alone are wanted), or when none of
    // osgEarth's drivers is installed (the stand-in): no plug-in is looked for.
    if (known && (!report.detailed() || !earthDriversInstalled(report))) return known;
    // For the tile driver "tms" the prefix "osgearth_" gives the extension ".osgearth_tms", and
    // the plug-in named in messages becomes "osgdb_osgearth_tms". The extension is also the key
    // under which the answer is kept.
    const std::string extension = std::string(".") + prefix + name;
    auto cached = report.driverPlugins.find(extension);
    if (cached == report.driverPlugins.end())
        cached = report.driverPlugins.emplace(extension, earthDriverAvailable(extension)).first;
    // With a plug-in found, `known` may still be null: a driver that can be loaded but is not in
    // the table. That is no error, and callers skip the option names because they have no list for
    // it.
    if (cached->second) return known;
    const std::string plugin = "osgdb_" + extension.substr(1);
    const unsigned line = memberLine(object, "driver");
    // Reached only with warnings wanted and at least one of the probed osgEarth drivers installed.
    // The entry is returned all the same, so the layer's option names are still checked.
    if (known) {
        report.warning("unknown-driver", location, line, subject,
                       "osgEarth's " + kind + " driver " + quoteText(name) + " is not installed (no plug-in " + plugin +
                           " where osgDB looks); the layer shows nothing here");
        return known;
    }
    std::string closest = closestName(name, driverNames(drivers));
    // Two letters swapped in a short name ("org") are two edits away.
    std::string letters = name;
    // Two names with the same letters are equal once sorted: "org" and "ogr" both become "gor".
    // This is used only when closestName found nothing, and the first such driver in table order
    // is suggested.
    std::sort(letters.begin(), letters.end());
    for (const Driver& driver : drivers) {
        std::string candidate(driver.name);
        std::sort(candidate.begin(), candidate.end());
        if (closest.empty() && candidate == letters) closest = std::string(driver.name);
    }
    report.error(
        "unknown-driver", location, line, subject,
        "no " + kind + " driver " + quoteText(name) + " (no plug-in " + plugin +
            " where osgDB looks); the layer shows nothing" +
            (closest.empty() ? std::string() : kDash + std::string("did you mean ") + quoteText(closest) + "?"));
    return nullptr;
}

void checkShapeFilter(DiagnosticReport& report, const jsonxx::Object& filter, const std::string& location,
                      const LazySubject& subject)
{
    checkNames(report, filter, shapeFilterNames, location, subject, "the \"build_shape\" filter");
    // A filter without a type, or with one that is not a string, is passed over without an error.
    // Only a string other than the two shapes is reported.
    if (!filter.has<jsonxx::String>("type")) return;
    const std::string& type = filter.get<jsonxx::String>("type");
    if (type == "circle" || type == "rectangle") return;
    const std::string closest = closestName(type, {"circle", "rectangle"});
    report.error(
        "shape-type", location, memberLine(filter, "type"), subject,
        "the \"build_shape\" filter's type " + quoteText(type) +
            " is neither 'circle' nor 'rectangle': every feature loses its geometry" +
            (closest.empty() ? std::string() : kDash + std::string("did you mean ") + quoteText(closest) + "?"));
}

void checkFeatures(DiagnosticReport& report, const jsonxx::Object& features, const std::string& location,
                   const LazySubject& subject)
{
    // Called before the test for detailed reports, since an unknown driver is an error and must be
    // found even when warnings are not wanted. The same goes for the filters below.
    const Driver* driver =
        checkDriver(report, features, featureDrivers, "osgearth_feature_", "feature", location, subject);
    // Filters are objects named after them, in the features or in "filters".
    for (const jsonxx::Object* holder : {&features, memberOf<jsonxx::Object>(features, "filters")}) {
        // Null when the features have no "filters" member or it is not an object.
        if (!holder) continue;
        if (const jsonxx::Object* shape = memberOf<jsonxx::Object>(*holder, "build_shape"))
            checkShapeFilter(report, *shape, location, subject);
    }
    // Without a tabled driver there is no full list to compare with, so the names are left alone.
    // This covers features that name no driver at all, unlike a model layer, which is then checked
    // against the geometry compiler's names.
    if (!report.detailed() || !driver || driver->options.empty()) return;
    const Names known = joined({&featureSourceNames, &driver->options, &atlasFeatureNames, &featureFilterNames});
    checkNames(report, features, known, location, subject,
               "features with driver " + quoteText(features.get<jsonxx::String>("driver")));
}

} // namespace

// The extension must begin with its dot: the first character is cut off unseen, and an empty
// string would make substr throw.
bool earthDriverAvailable(const std::string& extension)
{
    osgDB::Registry* registry = osgDB::Registry::instance();
    const std::string bare = extension.substr(1);
    // Readers already registered are asked first, which spares the file search and also finds a
    // driver linked into the program with no library file of its own.
    for (const auto& reader : registry->getReaderWriterList())
        if (reader->acceptsExtension(bare)) return true;
    // This only looks for the file and does not load it, so a library that is present but can't be
    // loaded still counts as available.
    return !osgDB::findLibraryFile(registry->createLibraryNameForExtension(bare)).empty();
}

void checkLayerOptions(DiagnosticReport& report, const jsonxx::Object& layer, LayerEntry::Kind kind,
                       const std::string& location, const LazySubject& subject)
{
    // With no report wanted nothing below runs, and no plug-in is searched for.
    if (!report.active()) return;
    if (kind == LayerEntry::Kind::Model) {
        const Driver* driver = checkDriver(report, layer, modelDrivers, "osgearth_model_", "model", location, subject);
        if (const jsonxx::Object* features = memberOf<jsonxx::Object>(layer, "features"))
            checkFeatures(report, *features, location, subject);
        // Warnings only from here on.
        if (!report.detailed()) return;
        if (const jsonxx::Object* layout = memberOf<jsonxx::Object>(layer, "layout"))
            checkNames(report, *layout, layoutNames, location, subject, "a 'layout'");
        if (const jsonxx::Object* indexing = memberOf<jsonxx::Object>(layer, "feature_indexing"))
            checkNames(report, *indexing, featureIndexingNames, location, subject, "'feature_indexing'");
        // A driver that is named but unknown or not tabled ends the check, as its own options
        // would all draw warnings. With no driver named the check goes on, using the geometry
        // compiler's names.
        if (layer.has<jsonxx::String>("driver") && (!driver || driver->options.empty())) return;
        const Names known = joined({&modelLayerNames, &modelSourceNames, &featureModelNames, &atlasModelNames,
                                    driver ? &driver->options : &geometryCompilerNames});
        checkNames(report, layer, known, location, subject,
                   driver ? "a model layer with driver " + quoteText(std::string(driver->name))
                          : std::string("a model layer"));
        return;
    }
    // Any kind other than Model arrives here, and whatever is not Image is treated as elevation.
    const bool image = kind == LayerEntry::Kind::Image;
    const Driver* driver = checkDriver(report, layer, tileDrivers, "osgearth_", "tile source", location, subject);
    if (!report.detailed() || (layer.has<jsonxx::String>("driver") && (!driver || driver->options.empty()))) return;
    // Stands in for a driver's options when the layer names none, so that joined() gets a valid
    // pointer in every case.
    static const Names none;
    const Names known = joined({&terrainLayerNames, &tileSourceNames, image ? &imageLayerNames : &elevationLayerNames,
                                &atlasLayerNames, driver ? &driver->options : &none});
    const std::string what = std::string(image ? "an image layer" : "an elevation layer") +
                             (driver ? " with driver " + quoteText(std::string(driver->name)) : std::string());
    checkNames(report, layer, known, location, subject, what);
}

void checkViewpoint(DiagnosticReport& report, const jsonxx::Object& viewpoint, const std::string& location,
                    unsigned line)
{
    if (!report.active()) return;
    const LazySubject subject(viewpoint.has<jsonxx::String>("name")
                                  ? "viewpoint " + quoteText(viewpoint.get<jsonxx::String>("name"))
                                  : std::string("viewpoint on line ") + std::to_string(line));
    checkNames(report, viewpoint, viewpointNames, location, subject, "a viewpoint");

    // Coordinates osgEarth takes as they are, to a place or a view that is not there.
    const struct {
        // Both ends belong to the range, so a latitude of exactly 90 passes and 90.5 is reported.
        // HUGE_VAL is infinity for a double, which leaves "range" without an upper end.
        const char* key;
        double low, high;
        const char* range;
    } limits[] = {
        {"lat", -90, 90, "from -90 to 90 degrees"},
        {"long", -180, 180, "from -180 to 180 degrees"},
        {"pitch", -90, 90, "from -90 to 90 degrees"},
        {"range", 0, HUGE_VAL, "0 or more metres"},
    };
    for (const auto& limit : limits) {
        // A coordinate that is missing or not a number is passed over here.
        if (!viewpoint.has<jsonxx::Number>(limit.key)) continue;
        const double value = viewpoint.get<jsonxx::Number>(limit.key);
        if (value >= limit.low && value <= limit.high) continue;
        // A stream prints 95 as "95", where std::to_string would print "95.000000".
        std::ostringstream text;
        text << value;
        report.error("viewpoint-range", location, memberLine(viewpoint, limit.key), subject,
                     "the viewpoint's " + quoteText(limit.key) + " is " + text.str() + ", out of its range (" +
                         limit.range + "); the view goes astray");
    }
}

} // namespace zop
