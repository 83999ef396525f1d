/* The JavaScript engine: Duktape, one heap per engine. */
#ifndef OSGEARTHFEATURES_DUKTAPEENGINE_H
#define OSGEARTHFEATURES_DUKTAPEENGINE_H 1

#include <osgEarthFeatures/ScriptEngine>

#include "DuktapeLimits.h"

#include <mutex>
#include <string>

// Declares a script engine that holds a Duktape context by pointer, next to a mutex and its heap
// limits, and forward-declares the context struct so that includers need no Duktape header.
struct duk_hthread;

namespace osgEarth
{
    namespace Features
    {
        namespace Duktape
        {
            class DuktapeEngine : public ScriptEngine
            {
            public:
                DuktapeEngine(const ScriptEngineOptions& options = ScriptEngineOptions());

                virtual bool supported(std::string lang);

                using ScriptEngine::run;
                // The base class's run(Script*) forwards the script's code to this virtual
                // overload. Declaring a run here would hide that one, so the using-declaration
                // brings it back.
                virtual ScriptResult run(const std::string& code, Feature const* feature = 0L,
                                         FilterContext const* context = 0L);

                virtual const char* className() const { return "DuktapeEngine"; }

            protected:
                // Protected, so engines are released through their reference count rather than by
                // a direct delete.
                virtual ~DuktapeEngine();

            private:
                bool createHeap(std::string& error);
                // Describes, and pops, the value a failed entry left on the stack.
                std::string failureText();

                std::mutex _mutex;
                duk_hthread* _ctx;
                HeapLimits _limits;
            };

        }
    }
} // namespace osgEarth::Features::Duktape

#endif
