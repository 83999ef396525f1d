/* -*-c++-*- */
// Binds the functions of a shared library loaded at run time, reporting
// (once, as a warning) a library or function that cannot be had. Internal to
// the library.
#ifndef OSGEARTH_LIBRARY_LOADER_H
#define OSGEARTH_LIBRARY_LOADER_H 1

#include <string>

namespace osgEarth
{
    namespace detail
    {
        class LibraryLoader
        {
        public:
            /** Loads soname for the life of the process; `who` prefixes the warnings. */
            LibraryLoader(const char* soname, const char* who);

            /** Sets out to the function `name`; after a failure, does nothing. */
            template <typename F> void bind(const char* name, F& out) { out = reinterpret_cast<F>(symbol(name)); }

            /** True when the library and every function asked for were found. */
            bool ok() const { return _ok; }

        private:
            void* symbol(const char* name);

            void* _handle;
            std::string _soname, _who;
            bool _ok;
        };
    }
}

#endif
