// The include directives of style documents: lines `// @include "NAME"`.
// "util/style" names the styling preamble; every other name is a script.
#ifndef ZOP_STYLEINCLUDES_H
#define ZOP_STYLEINCLUDES_H 1

#include <string>
#include <vector>

namespace zop {

extern const char* const kStylingPreambleInclude; // "util/style"

enum class IncludeLine {
    None,    // not a directive: the line is script
    Unnamed, // a directive without a quoted name: dropped
    Named,   // a directive; `name` holds what is between the first and last quote
};

IncludeLine parseIncludeLine(const std::string& line, std::string& name);

// The scripts a style document includes (the preamble aside), in order of
// first appearance, each once.
std::vector<std::string> styleIncludes(const std::string& text);

} // namespace zop

#endif
