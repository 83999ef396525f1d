/*
 * Finds the include directives in a style document's text. styleIncludes cuts the text into lines
 * and passes each to parseIncludeLine, which alone decides what counts as a directive.
 */
#include "StyleIncludes.h"

#include <set>

namespace zop {

const char* const kStylingPreambleInclude = "util/style";

IncludeLine parseIncludeLine(const std::string& line, std::string& name)
{
    // The match starts at the first column, so an indented directive counts as script.
    if (line.compare(0, 12, "// @include ") != 0) return IncludeLine::None;
    const size_t first = line.find('"');
    const size_t last = line.rfind('"');
    if (first == std::string::npos || first == last) return IncludeLine::Unnamed;
    // For `"a" "b"` the name is `a" "b`; for `""` it is empty, yet still Named.
    name = line.substr(first + 1, last - first - 1);
    return IncludeLine::Named;
}

std::vector<std::string> styleIncludes(const std::string& text)
{
    std::vector<std::string> names;
    std::set<std::string> seen;
    // A byte-order mark is not part of the first line (it is dropped when
    // the document is read).
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string name;
        if (parseIncludeLine(text.substr(start, end - start), name) == IncludeLine::Named &&
            name != kStylingPreambleInclude && seen.insert(name).second)
            names.push_back(name);
        // After an unterminated last line this is size + 1, which ends the loop.
        start = end + 1;
    }
    return names;
}

} // namespace zop
