/*
 * Binds libcurl at run time: load() opens the shared library and fills a table of function
 * pointers, and curlLibrary() hands that table out. The table is published only when every entry
 * resolved, so a caller that gets a non-null pointer may call any member without checking it.
 */
#include "CurlLibrary.h"

#include <dlfcn.h>

namespace zop {

namespace {

template <typename F> bool bind(void* handle, const char* name, F& out)
{
    // F is deduced from the table's member, whose type comes from curl's header, so the cast gives
    // the declared signature.
    out = reinterpret_cast<F>(dlsym(handle, name));
    return out != nullptr;
}

bool load(CurlLibrary& lib)
{
    // Never closed: connections and TLS state live in it until the process ends.
    void* handle = dlopen(ZOP_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes unresolved symbols fail here, not at a later call.
    if (!handle) return false;
    return bind(handle, "curl_global_init", lib.global_init) && bind(handle, "curl_easy_init", lib.easy_init) &&
           bind(handle, "curl_easy_cleanup", lib.easy_cleanup) && bind(handle, "curl_easy_setopt", lib.easy_setopt) &&
           bind(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
           bind(handle, "curl_easy_strerror", lib.easy_strerror) && bind(handle, "curl_multi_init", lib.multi_init) &&
           bind(handle, "curl_multi_cleanup", lib.multi_cleanup) &&
           bind(handle, "curl_multi_setopt", lib.multi_setopt) &&
           bind(handle, "curl_multi_add_handle", lib.multi_add_handle) &&
           bind(handle, "curl_multi_remove_handle", lib.multi_remove_handle) &&
           bind(handle, "curl_multi_perform", lib.multi_perform) && bind(handle, "curl_multi_poll", lib.multi_poll) &&
           bind(handle, "curl_multi_wakeup", lib.multi_wakeup) &&
           bind(handle, "curl_multi_info_read", lib.multi_info_read);
}

} // namespace

const CurlLibrary* curlLibrary()
{
    static CurlLibrary s_lib;
    // Runs once, after s_lib exists; a failed load is remembered and not retried.
    static const bool s_loaded = load(s_lib);
    return s_loaded ? &s_lib : nullptr;
}

} // namespace zop
