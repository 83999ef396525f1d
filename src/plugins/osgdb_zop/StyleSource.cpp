/*
 * Records an assembled script as runs of consecutive lines while it is built, then turns script
 * line numbers in engine messages back into document lines. The add calls must come in script
 * order, since each one continues the shared line count. Lookups search the runs by their first
 * script line, and the message rewriting goes through that lookup.
 */
#include "StyleSource.h"

#include "DiagnosticReport.h"

#include <algorithm>
#include <cctype>

namespace zop {

namespace {

const char kLineMark[] = "(line ";

} // namespace

void StyleSource::addStyleLine(unsigned line)
{
    ++lines_;
    if (!runs_.empty()) {
        Run& last = runs_.back();
        // Extends the last run only while the document's lines stay consecutive; a skipped line,
        // such as a dropped directive, starts a new run.
        if (last.document == 0 && last.first + last.count == lines_ && last.docLine + last.count == line) {
            ++last.count;
            return;
        }
    }
    runs_.push_back({lines_, 1, line, 0});
}

void StyleSource::addIncludeLines(const std::string& include, const std::string& location, unsigned count)
{
    includes_.emplace_back(include, location);
    // The include was just appended, so the list's size is its index plus one, which leaves 0 for
    // the style.
    runs_.push_back({lines_ + 1, count, 1, includes_.size()});
    lines_ += count;
}

StyleSource::Place StyleSource::place(unsigned line) const
{
    Place place;
    // The end of the input is the line after the last: the error is at the
    // end of the last line of the text.
    if (line == lines_ + 1) line = lines_;
    // The last run that starts at or before the line.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), line,
                                [](unsigned wanted, const Run& r) { return wanted < r.first; });
    if (line == 0 || run == runs_.begin()) return place;
    --run;
    if (line >= run->first + run->count) return place;
    place.line = run->docLine + (line - run->first);
    if (run->document == 0) {
        place.location = location_;
    } else {
        place.include = includes_[run->document - 1].first;
        place.location = includes_[run->document - 1].second;
    }
    return place;
}

std::string StyleSource::relocate(const std::string& message) const
{
    std::string out;
    size_t from = 0;
    for (size_t at; (at = message.find(kLineMark, from)) != std::string::npos;) {
        size_t end = at + sizeof kLineMark - 1;
        unsigned line = 0;
        // The bound keeps the number below 1000000010, so it cannot overflow; digits left over
        // make the mark count as not closed, and it is copied unchanged.
        while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end])) && line < 100000000u)
            line = line * 10 + static_cast<unsigned>(message[end++] - '0');
        // "(line 7)", or "(line 7, end of input)"
        const bool closed = end < message.size() && (message[end] == ')' || message[end] == ',');
        const Place where = closed ? place(line) : Place();
        out.append(message, from, at - from);
        if (where.line == 0) {
            out.append(message, at, end - at);
            from = end;
            continue;
        }
        out += kLineMark + std::to_string(where.line);
        if (!where.include.empty()) out += " of include " + quoteText(where.include);
        from = end;
    }
    out.append(message, from, std::string::npos);
    return out;
}

// Reads only the first mark, and does not check what follows the digits.
unsigned engineLine(const std::string& message)
{
    const size_t at = message.find(kLineMark);
    if (at == std::string::npos) return 0;
    unsigned line = 0;
    for (size_t i = at + sizeof kLineMark - 1;
         i < message.size() && std::isdigit(static_cast<unsigned char>(message[i])) && line < 100000000u; ++i)
        line = line * 10 + static_cast<unsigned>(message[i] - '0');
    return line;
}

} // namespace zop
