/*
 * Gives each new layer a UID drawn from the shared Registry.
 */
#include <osgEarth/Layer>
#include <osgEarth/Registry>

namespace osgEarth
{
    Layer::Layer() : _uid(Registry::instance()->createUID()) { }

    Layer::~Layer() { }
}
