#include "StyleIncludes.h"

#include <set>

namespace zop {

const char* const kStylingPreambleInclude = "util/style";

IncludeLine parseIncludeLine(const std::string& line, std::string& name)
{
    if (line.compare(0, 12, "// @include ") != 0) return IncludeLine::None;
    const size_t first = line.find('"');
    const size_t last = line.rfind('"');
    if (first == std::string::npos || first == last) return IncludeLine::Unnamed;
    name = line.substr(first + 1, last - first - 1);
    return IncludeLine::Named;
}

std::vector<std::string> styleIncludes(const std::string& text)
{
    std::vector<std::string> names;
    std::set<std::string> seen;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string name;
        if (parseIncludeLine(text.substr(start, end - start), name) == IncludeLine::Named &&
            name != kStylingPreambleInclude && seen.insert(name).second)
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

} // namespace zop
