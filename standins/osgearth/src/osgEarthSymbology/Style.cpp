/*
 * Keeps a named list of text properties and converts it to and from Config. Properties stay in the
 * order first set, which is also the order written out.
 */
#include <osgEarthSymbology/Style>

using namespace osgEarth;
using namespace osgEarth::Symbology;

Style::Style(const std::string& name) : _name(name) { }

Style::Style(const Config& conf)
{
    _name = conf.value("name");
    // The name is held apart from the properties, and children with children of their own are
    // skipped.
    for (const Config& child : conf.children())
        if (child.key() != "name" && child.children().empty())
            set(child.key(), child.value());
}

Style::~Style() { }

void Style::set(const std::string& property, const std::string& value)
{
    for (auto& p : _props)
    {
        if (p.first == property)
        {
            p.second = value;
            return;
        }
    }
    _props.push_back(std::make_pair(property, value));
}

// A missing property and one set to empty text both return an empty string.
std::string Style::get(const std::string& property) const
{
    for (const auto& p : _props)
        if (p.first == property)
            return p.second;
    return std::string();
}

Config Style::getConfig() const
{
    Config conf("style");
    if (!_name.empty())
        conf.add("name", _name);
    for (const auto& p : _props)
        conf.add(p.first, p.second);
    return conf;
}
