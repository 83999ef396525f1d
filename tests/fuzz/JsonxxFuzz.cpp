// The JSON dialect's parser on arbitrary text: a parse from text, from a
// stream and from a line-counting stream must all agree (on the failure's
// report too), and a parsed object must survive a deep copy.
#include <jsonxx.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    jsonxx::Object object;
    const bool parsed = object.parse(text);

    std::istringstream plain(text);
    jsonxx::Object streamed;
    if (streamed.parse(plain) != parsed) std::abort();

    // A failure's report: the parse error text names the failure's line
    // (they count lines alike where no carriage return stands alone).
    const jsonxx::ParseFailure failure = jsonxx::parseFailure();
    if (!parsed) {
        if (failure.kind == jsonxx::SyntaxError::None || failure.line == 0 || failure.column == 0) std::abort();
        if (failure.offset > text.size()) std::abort();
        if (text.find('\r') == std::string::npos &&
            jsonxx::parseErrorText() != "error on line: " + std::to_string(failure.line) + "\n")
            std::abort();
    }

    std::istringstream source(text);
    jsonxx::linenobuf counting(source.rdbuf());
    std::istream lines(&counting);
    jsonxx::Object counted;
    jsonxx::clearParseFailure();
    if (counted.parse(lines) != parsed) std::abort();
    if (!parsed) {
        // The same report from the stream.
        const jsonxx::ParseFailure& streamed = jsonxx::parseFailure();
        if (streamed.line != failure.line || streamed.column != failure.column || streamed.offset != failure.offset ||
            streamed.kind != failure.kind || streamed.reason != failure.reason)
            std::abort();
    }

    if (parsed) {
        const jsonxx::Object copy(object);
        if (copy.size() != object.size()) std::abort();
    }
    return 0;
}
