#include "JsonConfig.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>

namespace zop {

namespace {

const char kSetSuffix[] = "_$set";
const std::size_t kSetSuffixLength = sizeof(kSetSuffix) - 1;

bool isSetKey(const std::string& key)
{
    return key.size() >= kSetSuffixLength &&
           key.compare(key.size() - kSetSuffixLength, kSetSuffixLength, kSetSuffix) == 0;
}

// A stream's default form of the number (six significant digits, as %g), in
// the classic locale whatever locale the viewer has made global: osgEarth
// reads option values back in it. to_chars writes exactly that form without
// a stream and its locale.
std::string numberText(jsonxx::Number number)
{
    if (!std::isfinite(number)) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << number;
        return out.str();
    }
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof(buf), number, std::chars_format::general, 6).ptr);
}

// The text of a string, number or boolean; false for everything else.
bool scalarText(const jsonxx::Value& value, std::string& text)
{
    if (value.is<jsonxx::String>()) {
        text = value.get<jsonxx::String>();
    } else if (value.is<jsonxx::Number>()) {
        text = numberText(value.get<jsonxx::Number>());
    } else if (value.is<jsonxx::Boolean>()) {
        text = value.get<jsonxx::Boolean>() ? "true" : "false";
    } else {
        return false;
    }
    return true;
}

void addScalar(osgEarth::Config& target, const std::string& key, std::string&& text)
{
    // Config::add gives the child the parent's referrer.
    osgEarth::Config child(key);
    child.value() = std::move(text);
    target.add(std::move(child));
}

} // namespace

void jsonToConfig(const jsonxx::Value& value, osgEarth::Config& target)
{
    if (value.is<jsonxx::Object>()) {
        jsonToConfig(value.get<jsonxx::Object>(), target);
    } else if (value.is<jsonxx::Array>()) {
        jsonToConfig(value.get<jsonxx::Array>(), target);
    }
    // Scalars and null have no form at this level.
}

void jsonToConfig(const jsonxx::Array& array, osgEarth::Config& target)
{
    for (const jsonxx::Value* element : array.elements()) {
        if (element) jsonToConfig(*element, target);
    }
}

void jsonToConfig(const jsonxx::Object& object, osgEarth::Config& target)
{
    for (const auto& [key, value] : object.members()) {
        if (!value) continue;
        if (value->is<jsonxx::Object>()) {
            osgEarth::Config child(key);
            jsonToConfig(value->get<jsonxx::Object>(), child);
            target.add(std::move(child));
        } else if (value->is<jsonxx::Array>()) {
            const jsonxx::Array& array = value->get<jsonxx::Array>();
            if (isSetKey(key)) {
                // One child per element, all under the key without the suffix.
                const std::string elementKey = key.substr(0, key.size() - kSetSuffixLength);
                for (const jsonxx::Value* element : array.elements()) {
                    osgEarth::Config child(elementKey);
                    if (element) jsonToConfig(*element, child);
                    target.add(std::move(child));
                }
            } else {
                osgEarth::Config child(key);
                jsonToConfig(array, child);
                target.add(std::move(child));
            }
        } else {
            std::string text;
            if (scalarText(*value, text)) addScalar(target, key, std::move(text));
        }
    }
}

void jsonScalarsToConfig(const jsonxx::Object& object, osgEarth::Config& target,
                         const std::vector<std::string>& excludedKeys)
{
    for (const auto& [key, value] : object.members()) {
        if (!value) continue;
        if (std::find(excludedKeys.begin(), excludedKeys.end(), key) != excludedKeys.end()) continue;
        std::string text;
        if (scalarText(*value, text)) addScalar(target, key, std::move(text));
    }
}

} // namespace zop
