/* -*-c++-*- */
// PROJ, loaded when the first coordinate system is made rather than with
// the library: PROJ and the libraries it needs (SQLite, TIFF, a second
// libcurl, ...) are about half of what a process linking the library would
// otherwise load at start, and most runs make no coordinate system.
// Internal to the library.
#ifndef OSGEARTH_PROJ_LIBRARY_H
#define OSGEARTH_PROJ_LIBRARY_H 1

#include <proj.h>

namespace osgEarth
{
    namespace detail
    {
        /** The PROJ functions the library calls. */
        struct ProjLibrary
        {
            decltype(&::proj_as_wkt) as_wkt;
            decltype(&::proj_context_create) context_create;
            decltype(&::proj_coord) coord;
            decltype(&::proj_create) create;
            decltype(&::proj_create_crs_to_crs_from_pj) create_crs_to_crs_from_pj;
            decltype(&::proj_crs_get_geodetic_crs) crs_get_geodetic_crs;
            decltype(&::proj_crs_get_sub_crs) crs_get_sub_crs;
            decltype(&::proj_destroy) destroy;
            decltype(&::proj_ellipsoid_get_parameters) ellipsoid_get_parameters;
            decltype(&::proj_get_ellipsoid) get_ellipsoid;
            decltype(&::proj_get_name) get_name;
            decltype(&::proj_get_source_crs) get_source_crs;
            decltype(&::proj_get_type) get_type;
            decltype(&::proj_is_equivalent_to_with_ctx) is_equivalent_to_with_ctx;
            decltype(&::proj_log_level) log_level;
            decltype(&::proj_normalize_for_visualization) normalize_for_visualization;
            decltype(&::proj_trans) trans;
        };

        /**
         * PROJ, loaded on the first call (thread-safe); NULL when it cannot
         * be loaded, which is reported once.
         */
        const ProjLibrary* projLibrary();
    }
}

#endif
