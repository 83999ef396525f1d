/*
 * Turns what a read met into findings for the caller's collector, and holds the text helpers that
 * word them. The parse, trailing-text and member checks build a message and pass it on towards
 * report(), which filters by severity, drops exact repeats and calls the collector. Without a
 * collector these checks return before building anything. Texts taken from documents are escaped
 * on their way into messages, so a finding stays on one line. The parse checks use the parser's
 * own record of a parse, so they belong right after the parse they describe.
 */
#include "DiagnosticReport.h"

#include "LocationChecks.h"

#include <osgDB/FileNameUtils>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <exception>
#include <string_view>

namespace zop {

// The subject's text is asked for only after the severity filter, so a finding nobody hears costs
// no string building. The strings in the Diagnostic are borrowed from this call: a collector that
// keeps them must copy them before it returns.
void DiagnosticReport::report(DiagnosticSeverity severity, const char* code, const std::string& location, unsigned line,
                              unsigned column, const LazySubject& subject, const std::string& message)
{
    if (!collector_ || (errorsOnly_ && severity != DiagnosticSeverity::Error)) return;
    const std::string& about = subject.text();
    // What tells one finding from another: all of it.
    char numbers[40];
    // Three unsigned numbers of at most 10 digits, each with its colon, need 33 bytes, so to_chars
    // cannot run out of room. No terminator is written; `end` marks the length.
    char* end = numbers;
    for (unsigned number : {static_cast<unsigned>(severity), line, column}) {
        end = std::to_chars(end, numbers + sizeof numbers, number).ptr;
        *end++ = ':';
    }
    // The key reads severity:line:column:code, then location, subject and message, each after a
    // line feed. Two findings that differ in any of these are both delivered; an identical one
    // stops at the insert below.
    std::string key;
    key.reserve(location.size() + about.size() + message.size() + std::strlen(code) + (end - numbers) + 3);
    key.append(numbers, end).append(code);
    for (const std::string* part : {&location, &about, &message}) key.append(1, '\n').append(*part);
    if (!reported_.insert(std::move(key)).second) return;

    const Diagnostic diagnostic{severity, code, location.c_str(), line, column, about.c_str(), message.c_str()};
    // The collector is the caller's code: whatever it does, the read goes on.
    try {
        collector_->report(diagnostic);
    } catch (...) {}
}

// The insert comes last in the condition, so locations are remembered only when a collector is to
// be told of them, and each is told once.
void DiagnosticReport::documentRead(const std::string& location)
{
    // A collector of errors alone is not told the documents.
    if (!collector_ || errorsOnly_ || !documents_.insert(location).second) return;
    try {
        collector_->documentRead(location.c_str());
    } catch (...) {}
}

namespace {

// The text from `offset` (a parse failure's) to the end of its line.
std::string restOfLine(const std::string& text, uint64_t offset)
{
    // Compared before the narrowing cast, so a 64-bit offset beyond the text gives an empty string
    // and not a wrapped position.
    if (offset >= text.size()) return std::string();
    const size_t start = static_cast<size_t>(offset);
    const size_t end = text.find_first_of("\r\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Appends `text` to `out` with control characters escaped, cut after
// `limit` bytes (never inside a UTF-8 sequence) with an ellipsis.
void appendPrintable(std::string& out, std::string_view text, size_t limit = std::string::npos)
{
    static const char digits[] = "0123456789ABCDEF";
    bool cut = false;
    if (text.size() > limit) {
        // text[end] is the first byte dropped. While it is a continuation byte the cut moves back
        // to the start of its character: with a limit of 60 and a three-byte character at bytes 59
        // to 61, end goes from 60 to 59 and the whole character is left out. The limit counts
        // bytes before escaping, so the output can be longer.
        size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
        cut = true;
    }
    // The cast matters where char is signed: bytes of UTF-8 sequences would be negative there and
    // be escaped as control characters.
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    // Most texts have nothing to escape.
    for (auto at = text.begin(); at != text.end();) {
        const auto next = std::find_if(at, text.end(), control);
        out.append(at, next);
        if (next == text.end()) break;
        const unsigned char byte = static_cast<unsigned char>(*next);
        if (byte == '\n')
            out += "\\n";
        else if (byte == '\t')
            out += "\\t";
        else if (byte == '\r')
            out += "\\r";
        else
            out.append("\\x").append(1, digits[byte >> 4]).append(1, digits[byte & 15]);
        at = next + 1;
    }
    if (cut) out += "\xE2\x80\xA6";
}

// Escapes without a length limit, for texts such as locations that must be shown whole.
std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    appendPrintable(out, text);
    return out;
}

// The fix for a quoted member name: the rest of its line with the name bare.
bool quotedNameFix(const std::string& line, unsigned column, std::string& name, std::string& fix)
{
    // `column` counts from 1. For the line "name": "x", with column 1, open is 0 and close is 5;
    // name keeps its quotes, the trailing comma is dropped from the rest, and the fix reads name:
    // "x". The outputs are left alone when false is returned.
    if (column == 0 || column > line.size()) return false;
    const size_t open = column - 1;
    const char quote = line[open];
    if (quote != '"' && quote != '\'') return false;
    const size_t close = line.find(quote, open + 1);
    if (close == std::string::npos) return false;
    name = line.substr(open, close - open + 1);
    std::string rest = line.substr(close + 1);
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
    if (!rest.empty() && rest.back() == ',') rest.pop_back();
    fix = line.substr(open + 1, close - open - 1) + rest;
    return true;
}

// Levenshtein distance in bytes, keeping one row of the table. Before row[j] is overwritten it
// holds the value from the row above; `diagonal` carries that value on to the next column, where
// it is the cost before a substitution.
size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string lower(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
    // char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

void DiagnosticReport::parseFailed(const std::string& location, const std::string* text, const LazySubject& subject,
                                   const std::string& consequence)
{
    if (!collector_) return;
    // The failure is the parser's own record and names no document: call this before anything else
    // is parsed, or the finding describes another text.
    const jsonxx::ParseFailure& failure = jsonxx::parseFailure();
    if (failure.kind == jsonxx::SyntaxError::QuotedName) {
        std::string name, fix;
        std::string message = "quoted member name";
        // restOfLine() starts at the failure's offset, so the quote is expected in column 1 of
        // what it returns. With no text, or no closing quote on that line, the general wording is
        // used.
        if (text && quotedNameFix(restOfLine(*text, failure.offset), 1, name, fix))
            message +=
                " " + printable(name, 60) + " \xE2\x80\x94 member names are bare identifiers: " + printable(fix, 80);
        else
            message += " \xE2\x80\x94 member names are bare identifiers, written without quotes";
        // The fix says it all; what the read did instead is the same as
        // for any other syntax error of the document.
        error("quoted-name", location, failure.line, subject, message, failure.column);
        return;
    }
    const std::string reason = failure.reason.empty() ? "the document is not valid" : failure.reason;
    error("syntax", location, failure.line, subject, reason + "; " + consequence, failure.column);
}

namespace {

// Line and column (in characters) of `offset` in `text`; a line feed, a
// carriage return or the two together end a line.
void placeOf(const std::string& text, size_t offset, unsigned& line, unsigned& column)
{
    line = 1;
    column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column;
        }
    }
}

} // namespace

void DiagnosticReport::parsedDocument(const std::string& location, const std::string& text,
                                      const jsonxx::RepeatedMembers* repeats, const LazySubject& subject)
{
    if (!collector_) return;
    // Blanks and // comment lines may follow the document; nothing else is read.
    size_t at = static_cast<size_t>(std::min<uint64_t>(jsonxx::parsedLength(), text.size()));
    // Stops at the first byte that is neither blank nor part of a // comment. A comment is skipped
    // up to its line end, which the next pass takes as a blank; a comment without one runs to the
    // end of the text.
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++at;
        } else if (text.compare(at, 2, "//") == 0) {
            at = text.find_first_of("\r\n", at);
            if (at == std::string::npos) at = text.size();
        } else {
            break;
        }
    }
    if (at < text.size()) {
        unsigned line, column;
        placeOf(text, at, line, column);
        const size_t end = text.find_first_of("\r\n", at);
        error("trailing-text", location, line, subject,
              "text after the document's closing brace is not read: " +
                  quoteText(text.substr(at, end == std::string::npos ? std::string::npos : end - at)) + kDash +
                  "put it inside the document's { }, or remove it",
              column);
    }
    // `repeats` may be null when the caller did not gather repeated members; the trailing-text
    // check above has then still been made.
    if (!repeats) return;
    for (const jsonxx::RepeatedMembers::Repeat& repeat : repeats->repeats())
        error("duplicate-member", location, repeat.line, subject,
              "member " + quoteText(repeat.name) + " is written again in the same object (first on line " +
                  std::to_string(repeat.firstLine) + "); only this last one is used" + kDash + "keep one of them",
              repeat.column);
}

void DiagnosticReport::unknownMembers(const jsonxx::Object& object, const std::vector<std::string>& known,
                                      const std::string& location, const LazySubject& subject, const std::string& where)
{
    if (!collector_) return;
    for (const auto& member : object.members()) {
        // `known` must be sorted, or the binary search reports members that are in it.
        if (std::binary_search(known.begin(), known.end(), member.first)) continue;
        const std::string closest = closestName(member.first, known);
        const std::string message = "unknown member " + quoteText(member.first) + " in " + where + " is ignored";
        // A name close to a known one is probably a misspelling and is raised to an error, so a
        // collector of errors alone hears of it too; any other name stays a warning.
        if (closest.empty())
            warning("unknown-member", location, member.second->line(), subject, message);
        else
            error("unknown-member", location, member.second->line(), subject,
                  message + " \xE2\x80\x94 did you mean " + quoteText(closest) + "?");
    }
}

const std::string* DiagnosticReport::frameFolder() const
{
    // Worked out once, even when the answer is that there is no folder, so frameLocation must be
    // set before the first call. A frame with a URL scheme or no location gives null; a bare file
    // name gives a pointer to an empty string.
    if (!folderKnown_) {
        folderKnown_ = true;
        if (!frameLocation.empty() && urlScheme(frameLocation).empty())
            frameFolder_ = osgDB::getFilePath(frameLocation);
    }
    return frameFolder_ ? &*frameFolder_ : nullptr;
}

const std::string& DiagnosticReport::mapMemberLocation(const std::string& name, const std::string& key) const
{
    // A map's member may come from its own document or from the frame. Only a parsed document
    // whose sorted member list has the key is credited; everything else is attributed to the
    // frame.
    auto it = maps.find(name);
    if (it != maps.end() && it->second.parsed &&
        std::binary_search(it->second.members.begin(), it->second.members.end(), key))
        return it->second.location;
    return frameLocation;
}

std::string printable(const std::string& text, size_t limit)
{
    std::string out;
    // The 3 extra bytes are for the ellipsis, which is one character of three bytes in UTF-8.
    out.reserve(std::min(text.size(), limit) + 3);
    appendPrintable(out, text, limit);
    return out;
}

void appendQuoted(std::string& out, const std::string& text)
{
    out += '\'';
    appendPrintable(out, text, 60);
    out += '\'';
}

std::string quoteText(const std::string& text)
{
    std::string out;
    out.reserve(std::min<size_t>(text.size(), 60) + 5);
    appendQuoted(out, text);
    return out;
}

std::string cannotRead(const std::string& kind, const std::string& location, const std::string& failure)
{
    return "cannot read the " + kind + " " + escaped(location) + ": " + escaped(failure);
}

bool documentAbsent(const std::string& failure)
{
    // Exact comparison with the failure texts: rewording one where it is produced makes an absent
    // document look like one that failed for some other reason.
    return failure == "no such file" || failure == "not found" || failure == "HTTP status 404";
}

const std::string& LazySubject::text() const
{
    // A borrowed text is returned as it is. Otherwise the text is built on the first request and
    // kept; without a kind the subject is a layer, so map_ must be set. The names are held by
    // pointer and must still exist at that moment.
    if (borrowed_) return *borrowed_;
    if (text_.empty() && name_) text_ = kind_ ? kind_ + (' ' + quoteText(*name_)) : layerSubject(*name_, *map_);
    return text_;
}

std::string layerSubject(const std::string& layer, const std::string& map)
{
    std::string subject;
    subject.reserve(layer.size() + map.size() + 16);
    subject += "layer ";
    appendQuoted(subject, layer);
    subject += " of map ";
    appendQuoted(subject, map);
    return subject;
}

unsigned memberLine(const jsonxx::Object& object, std::string_view key)
{
    // Returns 0 for an absent member, the value that stands for no line in the findings.
    auto it = object.members().find(key);
    return it == object.members().end() ? 0u : it->second->line();
}

// The phrases carry their article so that they fit straight into a sentence; a value of kind
// Invalid reads as "nothing".
std::string kindName(const jsonxx::Value& value)
{
    switch (value.kind()) {
    case jsonxx::Value::Kind::Number: return "a number";
    case jsonxx::Value::Kind::String: return "a string";
    case jsonxx::Value::Kind::Boolean: return "true or false";
    case jsonxx::Value::Kind::Null: return "null";
    case jsonxx::Value::Kind::Array: return "a list";
    case jsonxx::Value::Kind::Object: return "an object";
    case jsonxx::Value::Kind::Invalid: break;
    }
    return "nothing";
}

std::string closestName(const std::string& text, const std::vector<std::string>& candidates)
{
    const std::string wanted = lower(text);
    std::string best;
    // Starting at 3 with a strict comparison accepts at most 2 edits, and of equally close
    // candidates the first wins.
    size_t bestDistance = 3;
    for (const std::string& candidate : candidates) {
        // Case is ignored. "visble" against "visible" is 1 edit, and 2 < 7, so it is offered; "id"
        // against "ip" is also 1 edit, but 2 < 2 fails. An empty result means no candidate was
        // near enough.
        const size_t distance = editDistance(wanted, lower(candidate));
        // Short names are too easily near each other to guess from.
        if (distance < bestDistance && distance * 2 < candidate.size()) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

bool sameJson(const jsonxx::Object& a, const jsonxx::Object& b)
{
    // Equal sizes let one end test serve both iterators. Members are paired by position, so the
    // comparison relies on both objects giving their members in the same order. Source lines play
    // no part.
    if (a.size() != b.size()) return false;
    auto i = a.members().begin();
    auto j = b.members().begin();
    for (; i != a.members().end(); ++i, ++j)
        if (i->first != j->first || !sameJson(*i->second, *j->second)) return false;
    return true;
}

bool sameJson(const jsonxx::Value& a, const jsonxx::Value& b)
{
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case jsonxx::Value::Kind::Number: return a.get<jsonxx::Number>() == b.get<jsonxx::Number>();
    case jsonxx::Value::Kind::String: return a.get<jsonxx::String>() == b.get<jsonxx::String>();
    case jsonxx::Value::Kind::Boolean: return a.get<jsonxx::Boolean>() == b.get<jsonxx::Boolean>();
    case jsonxx::Value::Kind::Array: {
        const auto& x = a.get<jsonxx::Array>().elements();
        const auto& y = b.get<jsonxx::Array>().elements();
        // Lists are equal only with the same elements in the same order.
        if (x.size() != y.size()) return false;
        for (size_t k = 0; k < x.size(); ++k)
            if (!sameJson(*x[k], *y[k])) return false;
        return true;
    }
    case jsonxx::Value::Kind::Object: return sameJson(a.get<jsonxx::Object>(), b.get<jsonxx::Object>());
    // The remaining kinds, null and invalid, carry no value, so equal kinds are enough.
    default: return true;
    }
}

} // namespace zop
