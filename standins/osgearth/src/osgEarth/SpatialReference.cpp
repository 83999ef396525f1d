/*
 * Turns a text definition of a coordinate system into a shared SpatialReference and uses PROJ to
 * compare systems and to move points between them. create() normalises the text, looks in a
 * process-wide cache and on a miss has the factory build the object, which the cache then owns.
 * Geographic WGS84 is built from constants and gets its PROJ object when a comparison or transform
 * first asks for it; the other systems get theirs at once. One non-recursive mutex guards the
 * cache, the PROJ context and the PJ objects, so code that holds it must not call create(),
 * isEquivalentTo() or transform().
 */
#include <osgEarth/SpatialReference>
#include <osgEarth/Notify>
#include <osgEarth/StringUtils>

#include "ProjLibrary.h"

#include <cmath>
#include <map>
#include <mutex>

namespace osgEarth
{
    // The PROJ objects of one SRS. All PROJ calls go through one context
    // under s_projMutex: contexts and PJ objects are not thread-safe.
    struct SpatialReference::Impl
    {
        // Owned, and destroyed with the SRS. NULL for a WGS84 system until
        // SpatialReferenceFactory::crs() makes it, so read it through that function unless the
        // system is known to come from the PROJ path of make().
        PJ* crs;
        // Set for a system made without PROJ: what PROJ is given when a
        // comparison or a transform first needs the PROJ object.
        std::string definition;
        // Operations from this SRS to each target, built on first use and owned here. The key is
        // the bare target pointer, with no reference held: it stays meaningful because create()
        // keeps its objects in a cache that drops none.
        std::map<const SpatialReference*, PJ*> transforms;
        Impl() : crs(0L) { }
    };

    namespace
    {
        // Only reached once an SRS exists, i.e. once PROJ is loaded.
        const detail::ProjLibrary& proj()
        {
            return *detail::projLibrary();
        }

        // Locking it twice on one thread would deadlock, so the helpers below and the factory
        // expect the caller to hold it already.
        std::mutex& projMutex()
        {
            static std::mutex s_mutex;
            return s_mutex;
        }

        // The context is made on the first call and shared by all systems. That call needs PROJ
        // loaded, since proj() dereferences the library pointer unchecked. PROJ's own log is
        // silenced; failures show up as NULL or false results instead.
        PJ_CONTEXT* projContext()
        {
            static PJ_CONTEXT* s_ctx = []()
            {
                PJ_CONTEXT* ctx = proj().context_create();
                proj().log_level(ctx, PJ_LOG_NONE);
                return ctx;
            }();
            return s_ctx;
        }

        // Both parts arrive trimmed and lower-cased from create(), so " EPSG:4326" and "epsg:4326"
        // share an entry. Aliases do not: "wgs84" gets an object of its own, which
        // isEquivalentTo() then has to match.
        struct CacheKey
        {
            std::string horiz, vert;
            bool operator<(const CacheKey& rhs) const
            {
                return horiz < rhs.horiz || (horiz == rhs.horiz && vert < rhs.vert);
            }
        };

        typedef std::map<CacheKey, osg::ref_ptr<SpatialReference>> SRSCache;

        // Never destroyed: PROJ may already be torn down when statics die.
        SRSCache& cache()
        {
            static SRSCache* s_cache = new SRSCache();
            return *s_cache;
        }

        // The empty string is refused, so a bare "epsg:" is not accepted as a code.
        bool isDigits(const std::string& s)
        {
            if (s.empty())
                return false;
            for (char c : s)
                if (c < '0' || c > '9')
                    return false;
            return true;
        }

        // The horizontal CRS inside bound (+towgs84, +nadgrids) and compound definitions.
        PJ* horizontalCRS(PJ_CONTEXT* ctx, PJ* crs)
        {
            // Takes ownership of crs and returns an object the caller owns. Each unwrapped layer
            // is destroyed only after its inner CRS has been fetched, and the recursion handles
            // nesting, such as a compound CRS whose horizontal part is bound. If the inner CRS
            // cannot be fetched, the wrapper itself comes back.
            PJ_TYPE type = proj().get_type(crs);
            if (type == PJ_TYPE_BOUND_CRS)
            {
                PJ* base = proj().get_source_crs(ctx, crs);
                if (!base)
                    return crs;
                proj().destroy(crs);
                return horizontalCRS(ctx, base);
            }
            if (type == PJ_TYPE_COMPOUND_CRS)
            {
                PJ* horiz = proj().crs_get_sub_crs(ctx, crs, 0);
                if (!horiz)
                    return crs;
                proj().destroy(crs);
                return horizontalCRS(ctx, horiz);
            }
            return crs;
        }
    }

    struct SpatialReferenceFactory
    {
        // The text PROJ gets for an init string (lower-cased key), or "" if not accepted.
        static std::string projDefinition(const std::string& init, const std::string& key, bool& mercator,
                                          bool& sphericalMercator, bool& plateCarre)
        {
            // The flags are reset first because most branches leave them alone. They are decided
            // from the key here, as make() does not ask PROJ about the projection method.
            mercator = sphericalMercator = plateCarre = false;

            if (key == "wgs84" || key == "epsg:4326")
                return "EPSG:4326";

            // These keys get an explicit sphere, with both radii 6378137, rather than a lookup by
            // code.
            if (key == "spherical-mercator" || key == "epsg:900913" || key == "epsg:3785" || key == "epsg:102113")
            {
                mercator = sphericalMercator = true;
                return "+proj=merc +a=6378137 +b=6378137 +lon_0=0 +k=1 +x_0=0 +y_0=0 +units=m +no_defs +type=crs";
            }

            if (key == "epsg:3857")
            {
                mercator = sphericalMercator = true;
                return "EPSG:3857";
            }

            if (key == "world-mercator" || key == "epsg:54004" || key == "epsg:9804" || key == "epsg:3832" ||
                key == "epsg:102100" || key == "esri:102100" || key == "osgeo:41001")
            {
                mercator = true;
                return "+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +ellps=WGS84 +datum=WGS84 +units=m +no_defs +type=crs";
            }

            if (key == "plate-carre")
            {
                plateCarre = true;
                return "+proj=eqc +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +ellps=WGS84 +datum=WGS84 +units=m +no_defs "
                       "+type=crs";
            }

            // The prefix is five characters long, so "epsg:32633" leaves "32633" and gives
            // "EPSG:32633". Anything but digits after the colon falls through and ends up refused.
            if (startsWith(key, "epsg:") && isDigits(key.substr(5)))
                return "EPSG:" + key.substr(5);

            // Without +type=crs PROJ reads such a string as a coordinate operation, not as a CRS.
            // The test uses the lower-cased key, while the text handed on keeps the case of init.
            if (startsWith(key, "+proj="))
                return key.find("+type=crs") == std::string::npos ? init + " +type=crs" : init;

            // Lower case, to match key. Both WKT1 and WKT2 heads are listed; the WKT2 ones matter
            // to getGeographicSRS(), which feeds exported WKT2 text back through create().
            static const char* wktHeads[] = {"projcs[",  "geogcs[",  "geoccs[",   "projcrs[",
                                             "geogcrs[", "geodcrs[", "compd_cs[", "compoundcrs["};
            for (const char* head : wktHeads)
                if (startsWith(key, head))
                    return init;

            return std::string();
        }

        // The PROJ object of srs, created on first use for a system made
        // without PROJ; NULL if PROJ cannot make it. Under projMutex().
        static PJ* crs(const SpatialReference& srs)
        {
            SpatialReference::Impl& impl = *srs._impl;
            if (!impl.crs && !impl.definition.empty())
            {
                const std::string def = impl.definition;
                // Cleared before the attempt, so a failure is final: crs stays NULL and later
                // calls return NULL without trying to load PROJ again.
                impl.definition.clear(); // tried once
                if (detail::projLibrary())
                {
                    PJ* made = proj().create(projContext(), def.c_str());
                    if (made)
                        impl.crs = horizontalCRS(projContext(), made);
                }
            }
            return impl.crs;
        }

        // Geographic WGS84, the system of every viewpoint, without PROJ: a
        // read that transforms nothing does not load PROJ and its database.
        // Name and ellipsoid are those PROJ gives for EPSG:4326.
        static SpatialReference* makeWGS84(const std::string& init, const std::string& vinit)
        {
            const double a = 6378137.0, invFlattening = 298.257223563;
            SpatialReference* srs = new SpatialReference();
            srs->_initString = init;
            srs->_vinitString = vinit;
            srs->_isGeographic = true;
            // The polar radius follows from the flattening: 6378137 * (1 - 1/298.257223563) is
            // about 6356752.314.
            srs->_ellipsoid = new osg::EllipsoidModel(a, a * (1.0 - 1.0 / invFlattening));
            srs->_impl->definition = "EPSG:4326";
            srs->_name = "WGS 84";
            return srs;
        }

        static SpatialReference* make(const std::string& init, const std::string& vinit)
        {
            const std::string key = toLower(trim(init));
            bool mercator, sphericalMercator, plateCarre;
            const std::string def = projDefinition(trim(init), key, mercator, sphericalMercator, plateCarre);
            // This test comes before the check for the library, so WGS84 can be created even where
            // PROJ cannot be loaded.
            if (def == "EPSG:4326")
                return makeWGS84(init, vinit);
            if (def.empty() || !detail::projLibrary())
                return 0L;

            PJ_CONTEXT* ctx = projContext();
            PJ* crs = proj().create(ctx, def.c_str());
            if (!crs)
                return 0L;
            // The type is read after unwrapping, since a bound or compound CRS is none of the
            // three kinds accepted below.
            crs = horizontalCRS(ctx, crs);

            const PJ_TYPE type = proj().get_type(crs);
            const bool geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
            const bool projected = type == PJ_TYPE_PROJECTED_CRS;
            const bool ecef = type == PJ_TYPE_GEOCENTRIC_CRS;
            if (!geographic && !projected && !ecef)
            {
                // The object has no owner yet, so it has to be released on this path; further down
                // the new SRS takes it over.
                proj().destroy(crs);
                return 0L;
            }

            // WGS84 radii stand in when PROJ returns no ellipsoid for the CRS.
            double a = osg::WGS_84_RADIUS_EQUATOR, b = osg::WGS_84_RADIUS_POLAR;
            PJ* ellipsoid = proj().get_ellipsoid(ctx, crs);
            if (ellipsoid)
            {
                double invFlattening = 0.0;
                int computed = 0;
                proj().ellipsoid_get_parameters(ctx, ellipsoid, &a, &b, &computed, &invFlattening);
                proj().destroy(ellipsoid);
            }

            SpatialReference* srs = new SpatialReference();
            srs->_initString = init;
            srs->_vinitString = vinit;
            srs->_isGeographic = geographic && !plateCarre;
            // Exactly one of geographic, projected and ECEF is true after these lines. toString()
            // relies on that when it takes "neither of the first two" to mean ECEF.
            srs->_isProjected = !srs->_isGeographic && !ecef;
            srs->_isECEF = ecef;
            srs->_isMercator = mercator;
            srs->_isSphericalMercator = sphericalMercator;
            srs->_isPlateCarre = plateCarre;
            srs->_ellipsoid = new osg::EllipsoidModel(a, b);
            srs->_impl->crs = crs;

            const char* name = proj().get_name(crs);
            std::string n = name ? name : "";
            // PROJ strings often carry no name, and PROJ then reports "unknown"; a generic name by
            // kind replaces it.
            if (n.empty() || ciEquals(n, "unknown") || ciEquals(n, "unnamed"))
                n = geographic ? "Geographic CS" : mercator ? "Mercator CS" : "Projected CS";
            srs->_name = n;
            return srs;
        }
    };

    SpatialReference::SpatialReference()
        : _isGeographic(false), _isProjected(false), _isECEF(false), _isMercator(false), _isSphericalMercator(false),
          _isPlateCarre(false), _impl(new Impl())
    {
    }

    SpatialReference::~SpatialReference()
    {
        // Destroying PJ objects touches the shared context, so it needs the lock like any other
        // PROJ call. An SRS must therefore not be released by code that already holds the mutex.
        std::lock_guard<std::mutex> lock(projMutex());
        for (auto& t : _impl->transforms)
            proj().destroy(t.second);
        if (_impl->crs)
            proj().destroy(_impl->crs);
        delete _impl;
    }

    // Returns a pointer owned by the cache, or NULL with a warning. Failures are not cached, so
    // the same bad text is parsed and reported again on each call. The object keeps the spelling
    // of the first caller, which is what toString() prints.
    SpatialReference* SpatialReference::create(const std::string& init, const std::string& vinit)
    {
        const CacheKey key = {toLower(trim(init)), toLower(trim(vinit))};

        std::lock_guard<std::mutex> lock(projMutex());
        SRSCache::iterator i = cache().find(key);
        if (i != cache().end())
            return i->second.get();

        SpatialReference* srs = SpatialReferenceFactory::make(init, vinit);
        if (!srs)
        {
            OE_WARN << "[SpatialReference] unrecognised spatial reference \"" << init << "\"" << std::endl;
            return 0L;
        }
        cache()[key] = srs;
        return srs;
    }

    bool SpatialReference::isEquivalentTo(const SpatialReference* rhs) const
    {
        if (!rhs)
            return false;
        if (rhs == this)
            return true;
        // The cheap tests run first and need neither the lock nor PROJ.
        if (ciEquals(_initString, rhs->_initString) && ciEquals(_vinitString, rhs->_vinitString))
            return true;
        if (_isGeographic != rhs->_isGeographic || _isProjected != rhs->_isProjected)
            return false;
        std::lock_guard<std::mutex> lock(projMutex());
        // Reached by "wgs84" against "epsg:4326", for example: the texts differ, both are
        // geographic, and both PROJ objects are made from EPSG:4326, so PROJ finds them
        // equivalent. For geographic systems a different axis order does not count as a
        // difference.
        PJ* lhsCRS = SpatialReferenceFactory::crs(*this);
        PJ* rhsCRS = SpatialReferenceFactory::crs(*rhs);
        if (!lhsCRS || !rhsCRS)
            return false;
        return proj().is_equivalent_to_with_ctx(projContext(), lhsCRS, rhsCRS,
                                                PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS) != 0;
    }

    const SpatialReference* SpatialReference::getGeographicSRS() const
    {
        if (_isGeographic)
            return this;

        // Runs once even with several threads asking; the result is kept for later calls.
        std::call_once(_geoSRSOnce,
                       [this]()
                       {
                           // The text is copied out under the lock and used after the inner block
                           // ends, because create() takes the same mutex. The copy must precede
                           // destroy(), as the returned characters belong to the PJ object.
                           // _impl->crs can be read directly here: systems with a deferred PROJ
                           // object are geographic and have already returned.
                           std::string wkt;
                           {
                               std::lock_guard<std::mutex> lock(projMutex());
                               PJ* geo = proj().crs_get_geodetic_crs(projContext(), _impl->crs);
                               if (geo)
                               {
                                   const char* text = proj().as_wkt(projContext(), geo, PJ_WKT2_2019, 0L);
                                   if (text)
                                       wkt = text;
                                   proj().destroy(geo);
                               }
                           }
                           if (!wkt.empty())
                               _geoSRS = create(wkt);
                           if (!_geoSRS.valid())
                               _geoSRS = create("wgs84");
                       });
        return _geoSRS.get();
    }

    bool SpatialReference::transform(const osg::Vec3d& input, const SpatialReference* outputSRS,
                                     osg::Vec3d& output) const
    {
        std::vector<osg::Vec3d> points(1, input);
        if (!transform(points, outputSRS))
            return false;
        output = points[0];
        return true;
    }

    // Converts all points or none: false leaves the vector as it was. The same SRS or an empty
    // vector succeeds without touching PROJ.
    bool SpatialReference::transform(std::vector<osg::Vec3d>& points, const SpatialReference* outputSRS) const
    {
        if (!outputSRS)
            return false;
        if (outputSRS == this || points.empty())
            return true;

        std::lock_guard<std::mutex> lock(projMutex());
        PJ* sourceCRS = SpatialReferenceFactory::crs(*this);
        PJ* targetCRS = SpatialReferenceFactory::crs(*outputSRS);
        if (!sourceCRS || !targetCRS)
            return false; // PROJ cannot be loaded
        PJ_CONTEXT* ctx = projContext();

        // A reference to the map's slot, so assigning op below also stores it for the next call.
        // The lock stays held through the loop, since the cached operation is shared too.
        PJ*& op = _impl->transforms[outputSRS];
        if (!op)
        {
            PJ* raw = proj().create_crs_to_crs_from_pj(ctx, sourceCRS, targetCRS, 0L, 0L);
            if (raw)
            {
                // Traditional GIS order: long/lat, easting/northing.
                op = proj().normalize_for_visualization(ctx, raw);
                proj().destroy(raw);
            }
            if (!op)
            {
                // Removes the empty slot, so the next call tries again and the destructor meets no
                // NULL entry. op refers to nothing after this.
                _impl->transforms.erase(outputSRS);
                return false;
            }
        }

        // The work happens on a copy, swapped in once the last point has succeeded.
        std::vector<osg::Vec3d> result(points);
        for (osg::Vec3d& p : result)
        {
            PJ_COORD c = proj().coord(p.x(), p.y(), p.z(), HUGE_VAL);
            PJ_COORD r = proj().trans(op, PJ_FWD, c);
            // PROJ reports a point it cannot convert as HUGE_VAL. In the input, HUGE_VAL as the
            // fourth coordinate means that no time is given.
            if (r.xyzt.x == HUGE_VAL || r.xyzt.y == HUGE_VAL || std::isnan(r.xyzt.x) || std::isnan(r.xyzt.y))
                return false;
            p.set(r.xyzt.x, r.xyzt.y, r.xyzt.z);
        }
        points.swap(result);
        return true;
    }

    // Transforms at height 0 and drops the resulting height. The outputs are written only on
    // success.
    bool SpatialReference::transform2D(double x, double y, const SpatialReference* outputSRS, double& out_x,
                                       double& out_y) const
    {
        osg::Vec3d out;
        if (!transform(osg::Vec3d(x, y, 0.0), outputSRS, out))
            return false;
        out_x = out.x();
        out_y = out.y();
        return true;
    }

    // Gives, for instance, "[WGS 84] epsg:4326 (geographic)".
    std::string SpatialReference::toString() const
    {
        return Stringify() << "[" << _name << "] " << _initString
                           << (_isGeographic  ? " (geographic)"
                               : _isProjected ? " (projected)"
                                              : " (ECEF)");
    }
}
