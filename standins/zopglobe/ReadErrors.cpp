/*
 * Boils the errors of a plain read down to one line for the user. ErrorCount::report receives the
 * diagnostics during the read and keeps just a count and a flag; writeReadErrors turns these into
 * text afterwards, so it belongs after the read has ended.
 */
#include "ReadErrors.h"

#include "TerminalText.h"

#include <cstring>

namespace zopglobe {

void ErrorCount::report(const zop::Diagnostic& diagnostic)
{
    if (diagnostic.severity != zop::DiagnosticSeverity::Error) return;
    ++_errors;
    // The frame's own parse failure is the one syntax finding about the frame.
    if (diagnostic.code && diagnostic.subject && std::strcmp(diagnostic.subject, "frame") == 0 &&
        (std::strcmp(diagnostic.code, "syntax") == 0 || std::strcmp(diagnostic.code, "quoted-name") == 0))
        _frameUnparsed = true;
}

std::string shellWord(const std::string& text)
{
    const char* plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+./:@%,=";
    // An empty text falls through to the quotes and becomes '', because bare it would disappear
    // from the command.
    if (!text.empty() && text.find_first_not_of(plain) == std::string::npos) return text;
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

void writeReadErrors(std::ostream& out, const std::string& program, const std::string& frame, const ErrorCount& count)
{
    if (count.errors() == 0) return;
    const std::string errors = std::to_string(count.errors()) + (count.errors() == 1 ? " error" : " errors");
    out << program << ": ";
    if (count.frameUnparsed())
        out << "the frame " << terminalText(frame) << " does not parse and is used as far as it was read (" << errors
            << " in all)";
    else
        out << errors << " in the documents of " << terminalText(frame);
    out << (count.errors() == 1 ? "; see it with: " : "; see them with: ") << program << " --check "
        << terminalText(shellWord(frame)) << std::endl;
}

} // namespace zopglobe
