// Parse throughput of a map document of about 1 MB in the atlas dialect.

#include "MapDocumentText.h"

#include <jsonxx.h>

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

void ParseText(benchmark::State& state)
{
    // Fetched before the loop, so building the text isn't timed.
    const std::string& text = mapDocumentText();
    for (auto _ : state) {
        // A new object each round keeps earlier members out of the parse; its destruction is timed
        // as well.
        jsonxx::Object object;
        bool ok = object.parse(text);
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("document did not parse");
    }
    // Rounds times text size gives the total from which the library reports bytes per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(ParseText)->Unit(benchmark::kMillisecond);

void ParseStream(benchmark::State& state)
{
    const std::string& text = mapDocumentText();
    for (auto _ : state) {
        // Made inside the loop, so copying the text into the stream counts towards this result.
        std::istringstream in(text);
        jsonxx::Object object;
        bool ok = object.parse(in);
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("document did not parse");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(ParseStream)->Unit(benchmark::kMillisecond);

} // namespace
