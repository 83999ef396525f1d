/* The JavaScript engine: Duktape, one heap per engine. */
#ifndef OSGEARTHFEATURES_DUKTAPEENGINE_H
#define OSGEARTHFEATURES_DUKTAPEENGINE_H 1

#include <osgEarthFeatures/ScriptEngine>

#include <chrono>
#include <mutex>
#include <string>

struct duk_hthread;

namespace osgEarth { namespace Features { namespace Duktape
{
    /** Deadline read by the interpreter's execution-timeout hook. */
    struct RunDeadline
    {
        bool armed = false;
        bool fired = false;
        std::chrono::steady_clock::time_point deadline;
    };

    class DuktapeEngine : public ScriptEngine
    {
    public:
        DuktapeEngine( const ScriptEngineOptions& options =ScriptEngineOptions() );

        virtual bool supported( std::string lang );

        using ScriptEngine::run;
        virtual ScriptResult run( const std::string& code, Feature const* feature =0L, FilterContext const* context =0L );

        virtual const char* className() const { return "DuktapeEngine"; }

    protected:
        virtual ~DuktapeEngine();

    private:
        bool createHeap( std::string& error );
        void arm();
        void disarm();
        std::string failureText( const char* engineText ) const;

        std::mutex _mutex;
        duk_hthread* _ctx;
        RunDeadline _deadline;
    };

} } } // namespace osgEarth::Features::Duktape

#endif
