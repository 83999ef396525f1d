/* -*-c++-*- */
// libcurl, loaded with the first HTTP transfer rather than with the library:
// libcurl and its TLS, Kerberos and LDAP libraries are a good part of what a
// process linking the library would otherwise load at start, and reads of
// local files never need them. Internal to the library.
#ifndef OSGEARTH_CURL_LIBRARY_H
#define OSGEARTH_CURL_LIBRARY_H 1

#include <curl/curl.h>

namespace osgEarth
{
    namespace detail
    {
        /** The libcurl functions the library calls. */
        struct CurlLibrary
        {
            decltype(&::curl_global_init) global_init;
            decltype(&::curl_easy_init) easy_init;
            decltype(&::curl_easy_cleanup) easy_cleanup;
            decltype(&::curl_easy_reset) easy_reset;
            decltype(&::curl_easy_setopt) easy_setopt;
            decltype(&::curl_easy_perform) easy_perform;
            decltype(&::curl_easy_strerror) easy_strerror;
            decltype(&::curl_easy_getinfo) easy_getinfo;
        };

        /**
         * libcurl, loaded on the first call (thread-safe); NULL when it
         * cannot be loaded, which is reported once.
         */
        const CurlLibrary* curlLibrary();
    }
}

#endif
