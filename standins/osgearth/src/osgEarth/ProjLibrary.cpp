/*
 * Fills a table of PROJ function pointers at run time and hands it out through projLibrary. The
 * first call loads the library and binds each name; later calls return the same table, or NULL if
 * that attempt failed.
 */
#include "ProjLibrary.h"

#include "LibraryLoader.h"

namespace osgEarth
{
    namespace detail
    {
        namespace
        {
            bool load(ProjLibrary& lib)
            {
                LibraryLoader loader(ZOP_PROJ_SONAME, "SpatialReference");
                // Each text must name the function whose type the member has in ProjLibrary.h; the
                // compiler cannot check that they agree. A new member needs its own line here, or
                // it stays null.
                loader.bind("proj_as_wkt", lib.as_wkt);
                loader.bind("proj_context_create", lib.context_create);
                loader.bind("proj_coord", lib.coord);
                loader.bind("proj_create", lib.create);
                loader.bind("proj_create_crs_to_crs_from_pj", lib.create_crs_to_crs_from_pj);
                loader.bind("proj_crs_get_geodetic_crs", lib.crs_get_geodetic_crs);
                loader.bind("proj_crs_get_sub_crs", lib.crs_get_sub_crs);
                loader.bind("proj_destroy", lib.destroy);
                loader.bind("proj_ellipsoid_get_parameters", lib.ellipsoid_get_parameters);
                loader.bind("proj_get_ellipsoid", lib.get_ellipsoid);
                loader.bind("proj_get_name", lib.get_name);
                loader.bind("proj_get_source_crs", lib.get_source_crs);
                loader.bind("proj_get_type", lib.get_type);
                loader.bind("proj_is_equivalent_to_with_ctx", lib.is_equivalent_to_with_ctx);
                loader.bind("proj_log_level", lib.log_level);
                loader.bind("proj_normalize_for_visualization", lib.normalize_for_visualization);
                loader.bind("proj_trans", lib.trans);
                return loader.ok();
            }
        }

        const ProjLibrary* projLibrary()
        {
            static ProjLibrary s_lib;
            // Must follow s_lib, which its initializer fills. The result is kept, so a failed load
            // is not tried again.
            static const bool s_loaded = load(s_lib);
            return s_loaded ? &s_lib : 0L;
        }
    }
}
