/*
 * Opens a shared library with dlopen and looks up its functions by name. The first failure, of the
 * load or of a lookup, clears _ok, and later lookups then give null without asking dlsym or
 * warning again.
 */
#include "LibraryLoader.h"

#include <osgEarth/Notify>

#include <dlfcn.h>

namespace osgEarth
{
    namespace detail
    {
        LibraryLoader::LibraryLoader(const char* soname, const char* who)
            : _handle(dlopen(soname, RTLD_NOW | RTLD_LOCAL)), _soname(soname), _who(who), _ok(_handle != 0L)
        {
            if (!_handle)
                OE_WARN << "[" << _who << "] cannot load " << _soname << ": " << dlerror() << std::endl;
        }

        void* LibraryLoader::symbol(const char* name)
        {
            if (!_ok)
                return 0L;
            void* f = dlsym(_handle, name);
            if (!f)
            {
                OE_WARN << "[" << _who << "] " << _soname << " has no " << name << std::endl;
                _ok = false;
            }
            return f;
        }
    }
}
