// What a plain read (no --check) says about faulty documents: the plug-in
// reports its findings to a collector that only counts the errors, and the
// viewer writes one line naming the count and the command that shows them.
#ifndef ZOPGLOBE_READERRORS_H
#define ZOPGLOBE_READERRORS_H 1

#include <zop/Diagnostics.h>

#include <cstddef>
#include <ostream>
#include <string>

namespace zopglobe {

// Counts the errors of a read; keeps nothing else.
class ErrorCount : public zop::DiagnosticCollector {
public:
    void report(const zop::Diagnostic& diagnostic) override;

    size_t errors() const { return _errors; }
    // The frame document itself did not parse.
    bool frameUnparsed() const { return _frameUnparsed; }

private:
    size_t _errors = 0;
    bool _frameUnparsed = false;
};

// The one line for a read of `frame` (as the user gave it) that met errors:
// "tav: the frame F does not parse ...; see them with: tav --check F". Writes
// nothing when there were none.
void writeReadErrors(std::ostream& out, const std::string& program, const std::string& frame, const ErrorCount& count);

// `text` as one shell word: as it is when that is safe, else in quotes.
std::string shellWord(const std::string& text);

} // namespace zopglobe

#endif
