/*
 * Turns a parsed value tree into one line of text, so that a test can compare whole trees as
 * strings. The overload for a value picks the form by kind and hands arrays and objects to their
 * own overloads, which call it again for each element. That recursion is why it is declared before
 * them.
 */
#ifndef ZOP_TESTS_DESCRIBE_H
#define ZOP_TESTS_DESCRIBE_H 1

#include <jsonxx.h>

#include <cstdio>
#include <string>

// A compact, unambiguous text of a value tree for comparisons in tests:
// members in their stored order, strings with non-printable bytes escaped.
inline std::string describe(const jsonxx::Value& value);

inline std::string describeString(const std::string& text)
{
    std::string out = "\"";
    // Taken as unsigned, a byte such as 0xC3 compares as 195 and prints as \xc3 instead of turning
    // negative.
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

inline std::string describe(const jsonxx::Object& object)
{
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : object.members()) {
        if (!first) out += ",";
        first = false;
        out += name + ":" + describe(*value);
    }
    return out + "}";
}

inline std::string describe(const jsonxx::Array& array)
{
    std::string out = "[";
    for (size_t i = 0; i < array.size(); ++i) out += (i ? "," : "") + describe(*array.elements()[i]);
    return out + "]";
}

inline std::string describe(const jsonxx::Value& value)
{
    using Kind = jsonxx::Value::Kind;
    switch (value.kind()) {
    case Kind::Number: {
        char text[32];
        // Seventeen significant digits tell any two different doubles apart; the price is that 0.1
        // reads 0.10000000000000001.
        std::snprintf(text, sizeof text, "%.17g", value.get<jsonxx::Number>());
        return text;
    }
    case Kind::String: return describeString(value.get<jsonxx::String>());
    case Kind::Boolean: return value.get<jsonxx::Boolean>() ? "true" : "false";
    case Kind::Null: return "null";
    case Kind::Array: return describe(value.get<jsonxx::Array>());
    case Kind::Object: return describe(value.get<jsonxx::Object>());
    case Kind::Invalid: break;
    }
    return "invalid";
}

#endif
