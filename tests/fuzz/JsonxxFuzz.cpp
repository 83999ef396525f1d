// The JSON dialect's parser on arbitrary text: a parse from text, from a
// stream and from a line-counting stream must all agree, and a parsed object
// must survive a deep copy.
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

    std::istringstream source(text);
    jsonxx::linenobuf counting(source.rdbuf());
    std::istream lines(&counting);
    jsonxx::Object counted;
    if (counted.parse(lines) != parsed) std::abort();

    if (parsed) {
        const jsonxx::Object copy(object);
        if (copy.size() != object.size()) std::abort();
    }
    return 0;
}
