// Where each line of an assembled style script comes from: the engine counts
// lines of the script it was given (a style with its includes expanded), an
// author counts lines of the document he wrote.
#ifndef ZOP_STYLESOURCE_H
#define ZOP_STYLESOURCE_H 1

#include <string>
#include <vector>

namespace zop {

class StyleSource {
public:
    StyleSource(std::string name, std::string location) : name_(std::move(name)), location_(std::move(location)) {}

    // The next script line is line `line` of the style document.
    void addStyleLine(unsigned line);
    // The next `count` script lines are lines 1.. of include `include`.
    void addIncludeLines(const std::string& include, const std::string& location, unsigned count);

    struct Place {
        std::string location; // the style document or the include
        std::string include;  // the include's name; empty for the style document
        unsigned line = 0;    // 0: not a line of the script
    };
    // The document line of script line `line` (1-based).
    Place place(unsigned line) const;

    // `message` with each "(line N)" (or "(line N, ...") the engine wrote, N a script line,
    // rewritten to the document's own line, naming the include when the
    // line is in one.
    std::string relocate(const std::string& message) const;

    const std::string& name() const { return name_; }
    const std::string& location() const { return location_; }

private:
    // Consecutive script lines from consecutive lines of one document.
    struct Run {
        unsigned first = 0;   // first script line
        unsigned count = 0;   // lines
        unsigned docLine = 0; // the document line of the first
        size_t document = 0;  // 0: the style; k: includes_[k - 1]
    };
    std::string name_;
    std::string location_;
    std::vector<std::pair<std::string, std::string>> includes_; // name, location
    std::vector<Run> runs_;
    unsigned lines_ = 0;
};

// The engine's script line in a message such as "SyntaxError: ... (line 7)"
// (0 when it names none).
unsigned engineLine(const std::string& message);

} // namespace zop

#endif
