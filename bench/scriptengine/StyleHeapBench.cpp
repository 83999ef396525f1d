// One style's heap: what compiling a style costs on the engine (its heap
// made ahead by the worker, or made in place), and a run on a heap that is
// already set up, for comparison.
#include <osgEarthFeatures/ScriptEngine>

#include <osgDB/Registry>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

using namespace osgEarth::Features;

namespace {
// A style document as the synthetic atlases have them: the styling
// preamble, a small library of constants, and a function per layer.
std::string styleScript(int layers)
{
    std::string s = "var zopStylingLibrary = require(\"style\").zop_styling;"
                    "var style = zopStylingLibrary.style;"
                    "var attribute = zopStylingLibrary.attribute;"
                    "var attributes = zopStylingLibrary.attributes;\n"
                    "var colors = { green: '#2e7d32', roof: '#8d6e63', water: '#1565c0' };\n"
                    "function box(w, h) { return { width: w, height: h }; }\n"
                    "function m_style() { return style({ fill: colors.green }); }\n";
    for (int i = 0; i < layers; ++i)
        s += "function m_layer" + std::to_string(i) +
             "_style() {\n"
             "    var height = attribute(\"height\");\n"
             "    return style({ fill: colors.roof, extrusion: height ? height * " +
             std::to_string(i + 1) + " : 8 });\n}\n";
    return s;
}

ScriptEngine* newEngine(const char* timeLimit = nullptr)
{
    static const bool ready = [] {
        osgDB::Registry* registry = osgDB::Registry::instance();
        // OSG_LIBRARY_PATH, when set, chooses the plug-in (to compare builds).
        if (!std::getenv("OSG_LIBRARY_PATH")) registry->getLibraryFilePathList().push_front(ZOP_LIB_DIR);
        registry->addFileExtensionAlias("osgearth_scriptengine_javascript", "zop_scriptengine_javascript");
        return true;
    }();
    (void)ready;
    if (!timeLimit) return ScriptEngineFactory::create("javascript", "", false);
    osgEarth::Config conf;
    conf.set("driver", "javascript");
    conf.set("time_limit", timeLimit);
    return ScriptEngineFactory::create(ScriptEngineOptions(osgEarth::ConfigOptions(conf)), false);
}

bool styleRuns(const std::string& script, const char* timeLimit = nullptr)
{
    osg::ref_ptr<ScriptEngine> engine = newEngine(timeLimit);
    return engine.valid() && engine->run(script).success();
}

// One style's engine per iteration; pause: untimed work between styles.
void runStyles(benchmark::State& state, const char* timeLimit, std::chrono::microseconds pause)
{
    const std::string script = styleScript(6);
    for (auto _ : state) {
        if (pause.count() > 0) {
            state.PauseTiming();
            const auto until = std::chrono::steady_clock::now() + pause;
            while (std::chrono::steady_clock::now() < until) {}
            state.ResumeTiming();
        }
        if (!styleRuns(script, timeLimit)) {
            state.SkipWithError("the engine did not run the style");
            return;
        }
    }
}

// Engines back to back: the worker cannot keep up, so this is the rate of
// heaps made on two threads.
void BM_StyleHeap(benchmark::State& state) { runStyles(state, nullptr, std::chrono::microseconds(0)); }
BENCHMARK(BM_StyleHeap)->UseRealTime();

// As in a read: the reading thread has other work (here 1 ms, untimed)
// between styles, time enough for the worker to have the next heap ready.
void BM_StyleHeapBetweenOtherWork(benchmark::State& state) { runStyles(state, nullptr, std::chrono::milliseconds(1)); }
BENCHMARK(BM_StyleHeapBetweenOtherWork)->UseRealTime();

// Limits other than the defaults: the engine makes its heap itself.
void BM_StyleHeapMadeInPlace(benchmark::State& state) { runStyles(state, "2.5", std::chrono::microseconds(0)); }
BENCHMARK(BM_StyleHeapMadeInPlace)->UseRealTime();

void BM_RunOnReadyHeap(benchmark::State& state)
{
    const std::string script = styleScript(6);
    osg::ref_ptr<ScriptEngine> engine = newEngine();
    if (!engine.valid() || !engine->run(script).success()) {
        state.SkipWithError("the engine did not run the style");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(engine->run("m_layer3_style()"));
}
BENCHMARK(BM_RunOnReadyHeap);
} // namespace
