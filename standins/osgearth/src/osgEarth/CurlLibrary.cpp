/*
 * Fills a table of libcurl function pointers on first use and hands out that same table on later
 * calls. load() binds each symbol by name, and the loader's overall result decides whether callers
 * get the table or NULL.
 */
#include "CurlLibrary.h"

#include "LibraryLoader.h"

namespace osgEarth
{
    namespace detail
    {
        namespace
        {
            bool load(CurlLibrary& lib)
            {
                LibraryLoader loader(ZOP_CURL_SONAME, "HTTPClient");
                loader.bind("curl_global_init", lib.global_init);
                loader.bind("curl_easy_init", lib.easy_init);
                loader.bind("curl_easy_cleanup", lib.easy_cleanup);
                loader.bind("curl_easy_reset", lib.easy_reset);
                loader.bind("curl_easy_setopt", lib.easy_setopt);
                loader.bind("curl_easy_perform", lib.easy_perform);
                loader.bind("curl_easy_strerror", lib.easy_strerror);
                loader.bind("curl_easy_getinfo", lib.easy_getinfo);
                return loader.ok();
            }
        }

        const CurlLibrary* curlLibrary()
        {
            static CurlLibrary s_lib;
            // Must follow s_lib, which its initializer fills. It runs once, so a failed load is
            // not tried again.
            static const bool s_loaded = load(s_lib);
            return s_loaded ? &s_lib : 0L;
        }
    }
}
