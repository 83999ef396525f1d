/*
 * Works out where the parser module lies, loads it and looks up its factory by name. The outcome
 * is kept in a function-local static, so a failed load is remembered as null and not tried again.
 */
#include "NumericParser.h"

#include "../osgEarth/LibraryLoader.h"

#include <dlfcn.h>

namespace osgEarth
{
    namespace Symbology
    {
        namespace detail
        {
            namespace
            {
                // The module is installed, and built, in the folder of this library.
                std::string modulePath()
                {
                    // Only its address matters: dladdr() maps it to the binary containing this
                    // code, not the main program. A path of /a/b/libx.so yields the folder /a/b/;
                    // with no slash in the path, the bare module name is used.
                    static const char s_here = 0;
                    Dl_info info;
                    if (dladdr(&s_here, &info) && info.dli_fname)
                    {
                        std::string self(info.dli_fname);
                        std::string::size_type slash = self.rfind('/');
                        if (slash != std::string::npos)
                            return self.substr(0, slash + 1) + ZOP_NUMERIC_PARSER_MODULE;
                    }
                    return ZOP_NUMERIC_PARSER_MODULE;
                }

                NumericParserFactory load()
                {
                    const std::string path = modulePath();
                    osgEarth::detail::LibraryLoader loader(path.c_str(), "NumericExpression");
                    NumericParserFactory factory = 0L;
                    loader.bind(ZOP_NUMERIC_PARSER_ENTRY, factory);
                    return loader.ok() ? factory : 0L;
                }
            }

            NumericParserFactory numericParserFactory()
            {
                static const NumericParserFactory s_factory = load();
                return s_factory;
            }
        }
    }
}
