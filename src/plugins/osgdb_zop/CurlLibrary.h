// libcurl, loaded with the first read over HTTP(S) rather than with the
// plug-in: libcurl and its TLS, Kerberos and LDAP libraries are megabytes of
// memory and a good part of the plug-in's start-up, and reads of local files
// never need them.
#ifndef ZOP_CURLLIBRARY_H
#define ZOP_CURLLIBRARY_H 1

#include <curl/curl.h>

namespace zop {

// The libcurl functions the fetcher calls.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_wakeup) multi_wakeup;
    decltype(&::curl_multi_info_read) multi_info_read;
};

// libcurl, loaded on the first call (thread-safe) and kept for the life of
// the process; NULL when it or one of its functions cannot be had.
const CurlLibrary* curlLibrary();

} // namespace zop

#endif
