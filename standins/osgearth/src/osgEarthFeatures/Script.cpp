/*
 * Reads a script's result as a number; only empty text gives the default.
 */
#include <osgEarthFeatures/Script>

#include <cstdlib>

using namespace osgEarth::Features;

double ScriptResult::asDouble(double defaultValue)
{
    if (_value.empty())
        return defaultValue;
    return std::atof(_value.c_str());
}
