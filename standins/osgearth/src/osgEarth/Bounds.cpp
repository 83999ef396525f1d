/*
 * Writes bounds as text, minimum corner first: (0,1 => 2,3).
 */
#include <osgEarth/Bounds>
#include <osgEarth/StringUtils>

namespace osgEarth
{
    std::string Bounds::toString() const
    {
        return Stringify() << "(" << xMin() << "," << yMin() << " => " << xMax() << "," << yMax() << ")";
    }
}
