/* Rectangle construction for the shape filter. */
#ifndef ZOP_RECTANGLE_H
#define ZOP_RECTANGLE_H 1

#include <osgEarthSymbology/Geometry>
#include <osgEarth/SpatialReference>
#include <osgEarth/Units>

#include <osg/Vec3d>

namespace zop {
/**
     * A polygon of four corners (not closed) around `center`.
     * Geographic reference: the width runs along the compass bearing `angle`
     * and the height across it, corners offset along great circles of the
     * ellipsoid's equatorial sphere; at angle 0 the corners run south-west,
     * north-west, north-east, south-east.
     * Otherwise (projected or no reference): axis-aligned, width along x and
     * height along y, angle ignored; corners south-west, south-east,
     * north-east, north-west.
     */
osgEarth::Symbology::Polygon* createRectangle(const osgEarth::SpatialReference* srs, const osg::Vec3d& center,
                                              const osgEarth::Distance& width, const osgEarth::Distance& height,
                                              const osgEarth::Angle& angle);
} // namespace zop

#endif
