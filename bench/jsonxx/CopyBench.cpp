// Deep copies of a parsed map document of about 1 MB, jsonxx against
// nlohmann::json holding the same values; and nlohmann's parse of the same
// content as strict JSON, for scale beside ParseText.

#include "MapDocumentText.h"

#include <jsonxx.h>
#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// Declared ahead because the two overloads call each other: an object's members are values, and a
// value may hold an object.
nlohmann::json toNlohmann(const jsonxx::Value& value);

nlohmann::json toNlohmann(const jsonxx::Object& object)
{
    // Started as an object, so one without members comes out as {} and not as null, which a
    // default json would be.
    nlohmann::json out = nlohmann::json::object();
    for (const auto& member : object.members()) out[member.first] = toNlohmann(*member.second);
    return out;
}

nlohmann::json toNlohmann(const jsonxx::Value& value)
{
    switch (value.kind()) {
    case jsonxx::Value::Kind::Number: return value.get<jsonxx::Number>();
    case jsonxx::Value::Kind::String: return value.get<jsonxx::String>();
    case jsonxx::Value::Kind::Boolean: return value.get<jsonxx::Boolean>();
    case jsonxx::Value::Kind::Array: {
        nlohmann::json out = nlohmann::json::array();
        for (const jsonxx::Value* element : value.get<jsonxx::Array>().elements()) out.push_back(toNlohmann(*element));
        return out;
    }
    case jsonxx::Value::Kind::Object: return toNlohmann(value.get<jsonxx::Object>());
    // A null, or a kind without a case above, becomes JSON null.
    default: return nullptr;
    }
}

// Parses on the first call and keeps the result. A document that fails to parse ends the process,
// since there would be nothing to measure.
const jsonxx::Object& parsed()
{
    static const jsonxx::Object object = [] {
        jsonxx::Object o;
        if (!o.parse(mapDocumentText())) {
            std::cerr << "the benchmark document does not parse\n";
            std::abort();
        }
        return o;
    }();
    return object;
}

const nlohmann::json& parsedNlohmann()
{
    // Converted from the jsonxx result because strict JSON has no single quotes or bare keys,
    // which the text uses.
    static const nlohmann::json json = toNlohmann(parsed());
    return json;
}

void CopyJsonxx(benchmark::State& state)
{
    // Fetched before the loop, so the first call's parse isn't timed.
    const jsonxx::Object& source = parsed();
    for (auto _ : state) {
        // The copy dies at the end of each round, so its destruction is timed too.
        jsonxx::Object copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(CopyJsonxx)->Unit(benchmark::kMillisecond);

void CopyNlohmann(benchmark::State& state)
{
    const nlohmann::json& source = parsedNlohmann();
    for (auto _ : state) {
        nlohmann::json copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(CopyNlohmann)->Unit(benchmark::kMillisecond);

void ParseNlohmann(benchmark::State& state)
{
    // The dump is strict JSON and differs in length from the dialect text, so the byte rate below
    // uses its own size.
    const std::string text = parsedNlohmann().dump(2);
    for (auto _ : state) {
        nlohmann::json json = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(ParseNlohmann)->Unit(benchmark::kMillisecond);

} // namespace
