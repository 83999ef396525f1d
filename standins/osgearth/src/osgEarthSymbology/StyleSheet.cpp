/*
 * Holds styles by name plus at most one script, read from a Config and written back to one.
 * Children other than "style" and "script" are ignored.
 */
#include <osgEarthSymbology/StyleSheet>

using namespace osgEarth;
using namespace osgEarth::Symbology;

StyleSheet::StyleSheet() { }

StyleSheet::StyleSheet(const Config& conf)
{
    for (const Config& child : conf.children())
    {
        if (child.key() == "style")
        {
            addStyle(Style(child));
        }
        else if (child.key() == "script")
        {
            std::string language = child.value("language");
            // Text directly in the element wins over a "code" child. getConfig() writes it back as
            // direct text in either case. A later script element replaces an earlier one.
            std::string code = child.value().empty() ? child.value("code") : child.value();
            _script = new ScriptDef(code, language.empty() ? "javascript" : language, child.value("name"));
        }
    }
}

StyleSheet::~StyleSheet() { }

void StyleSheet::addStyle(const Style& style)
{
    // A style with the same name is overwritten.
    _styles[style.getName()] = style;
}

// The pointer refers to the style inside the sheet, not to a copy.
const Style* StyleSheet::getStyle(const std::string& name) const
{
    auto i = _styles.find(name);
    return i != _styles.end() ? &i->second : 0L;
}

Config StyleSheet::getConfig() const
{
    Config conf("styles");
    for (const auto& entry : _styles)
        conf.add(entry.second.getConfig());
    if (_script.valid())
    {
        Config script("script", _script->code);
        script.add("language", _script->language);
        if (!_script->name.empty())
            script.add("name", _script->name);
        conf.add(script);
    }
    return conf;
}
