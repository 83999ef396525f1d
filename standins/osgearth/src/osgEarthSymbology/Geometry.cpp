/*
 * Implements point lists with a shape type on top: sets, lines, rings, polygons with holes, and
 * collections of other geometries. The base class holds the vertices and the plain measurements.
 * Ring adds the closing edge, Polygon extends the ring methods to its holes, and MultiGeometry
 * answers by looping over its parts. Rings built from a point list are stored open, without
 * repeating the first point at the end, so code that needs the closing edge supplies it itself.
 * The two iterators at the end flatten nested collections into single geometries through one
 * shared stack walk.
 */
#include <osgEarthSymbology/Geometry>

#include <algorithm>
#include <type_traits>

using namespace osgEarth::Symbology;

Geometry::Geometry(int capacity)
{
    if (capacity > 0)
        reserve(capacity);
}

Geometry::Geometry(const Geometry& rhs) : osgEarth::MixinVector<osg::Vec3d, osg::Referenced>(rhs) { }

Geometry::Geometry(const Vec3dVector* toCopy)
{
    if (toCopy)
        asVector() = *toCopy;
}

Geometry::~Geometry() { }

std::string Geometry::toString(Type t)
{
    switch (t)
    {
    case TYPE_POINTSET:
        return "pointset";
    case TYPE_LINESTRING:
        return "linestring";
    case TYPE_RING:
        return "ring";
    case TYPE_POLYGON:
        return "polygon";
    case TYPE_MULTI:
        return "multi";
    default:
        return "unknown";
    }
}

// TYPE_MULTI and unknown types fall to the default and give null, so cloneAs() can return null as
// well. A polygon made here has an outer boundary only, since a point list carries no holes.
Geometry* Geometry::create(Type type, const Vec3dVector* toCopy)
{
    switch (type)
    {
    case TYPE_POINTSET:
        return new PointSet(toCopy);
    case TYPE_LINESTRING:
        return new LineString(toCopy);
    case TYPE_RING:
        return new Ring(toCopy);
    case TYPE_POLYGON:
        return new Polygon(toCopy);
    default:
        return 0L;
    }
}

int Geometry::getTotalPointCount() const
{
    return (int)size();
}

Geometry* Geometry::cloneAs(const Geometry::Type& newType) const
{
    return create(newType, &asVector());
}

// Narrows each coordinate from double to float, so large values lose precision; toVec3dArray()
// keeps it. The new array starts with a reference count of zero, so the caller should put it in a
// ref_ptr.
osg::Vec3Array* Geometry::toVec3Array() const
{
    osg::Vec3Array* out = new osg::Vec3Array();
    out->reserve(size());
    for (const osg::Vec3d& p : asVector())
        out->push_back(osg::Vec3f(p));
    return out;
}

osg::Vec3dArray* Geometry::toVec3dArray() const
{
    return new osg::Vec3dArray(begin(), end());
}

double Geometry::getLength() const
{
    double length = 0.0;
    for (size_t i = 1; i < size(); ++i)
        length += ((*this)[i] - (*this)[i - 1]).length();
    return length;
}

bool Geometry::isLinear() const
{
    Type t = getComponentType();
    return t == TYPE_LINESTRING || t == TYPE_RING;
}

namespace
{
    // Shoelace sum: positive for counter-clockwise, negative for clockwise. The modulo joins the
    // last point to the first, and a repeated closing point adds zero, so open and closed rings
    // give the same area. The square (0,0), (1,0), (1,1), (0,1) sums 0 + 1 + 1 + 0 = 2 and returns
    // 1.
    double signedArea2D(const Vec3dVector& pts)
    {
        double sum = 0.0;
        for (size_t i = 0, n = pts.size(); i < n; ++i)
        {
            const osg::Vec3d& a = pts[i];
            const osg::Vec3d& b = pts[(i + 1) % n];
            sum += a.x() * b.y() - b.x() * a.y();
        }
        return 0.5 * sum;
    }

    bool ringContains2D(const Vec3dVector& pts, double x, double y)
    {
        // even-odd crossing test
        bool inside = false;
        // j trails i by one and starts at the last point, so the closing edge is tested too. With
        // no points n - 1 wraps around, but the loop body never runs.
        for (size_t i = 0, n = pts.size(), j = n - 1; i < n; j = i++)
        {
            const osg::Vec3d& a = pts[i];
            const osg::Vec3d& b = pts[j];
            // The first condition must stay first: it holds only when the edge's ends lie on
            // different sides of y, which rules out horizontal edges and so a division by zero in
            // the second.
            if (((a.y() > y) != (b.y() > y)) && (x < (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()) + a.x()))
            {
                inside = !inside;
            }
        }
        return inside;
    }
}

// Points on one line, or loops whose areas cancel, sum to zero and count as degenerate just like
// fewer than three points.
Geometry::Orientation Geometry::getOrientation() const
{
    if (size() < 3)
        return ORIENTATION_DEGENERATE;
    double area = signedArea2D(asVector());
    if (area > 0.0)
        return ORIENTATION_CCW;
    if (area < 0.0)
        return ORIENTATION_CW;
    return ORIENTATION_DEGENERATE;
}

// Degenerate on either side means there is no direction to change, so the points keep their order.
void Geometry::rewind(Orientation ori)
{
    Orientation current = getOrientation();
    if (current != ori && current != ORIENTATION_DEGENERATE && ori != ORIENTATION_DEGENERATE)
        std::reverse(begin(), end());
}

// std::unique compares neighbours only: A, A, B, A becomes A, B, A. A closing point equal to the
// first therefore survives.
void Geometry::removeDuplicates()
{
    Vec3dVector& v = asVector();
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

//------------------------------------------------------------------------

PointSet::~PointSet() { }

Point::~Point() { }

//------------------------------------------------------------------------

LineString::~LineString() { }

// Finds the segment in which the running length first reaches the given distance. For points at x
// = 0, 3 and 7, a distance of 5 passes 3 and stops at 7, giving the segment 3 to 7; exactly 3
// still gives the first segment. Past the end it returns false and leaves start and end untouched.
bool LineString::getSegment(double length, osg::Vec3d& start, osg::Vec3d& end)
{
    double covered = 0.0;
    for (size_t i = 1; i < size(); ++i)
    {
        covered += ((*this)[i] - (*this)[i - 1]).length();
        if (covered >= length)
        {
            start = (*this)[i - 1];
            end = (*this)[i];
            return true;
        }
    }
    return false;
}

//------------------------------------------------------------------------

Ring::Ring(const Vec3dVector* toCopy) : Geometry(toCopy)
{
    // Inside a constructor this resolves to Ring's own open(), even when a Polygon is being built,
    // so no holes are touched before they exist.
    open();
}

Ring::~Ring() { }

Geometry* Ring::cloneAs(const Geometry::Type& newType) const
{
    if (newType == TYPE_LINESTRING)
    {
        // A line has no implied closing edge, so the first point is appended: a ring of three
        // points becomes a line of four. The check avoids a second copy when the ring is already
        // closed.
        LineString* line = new LineString(&asVector());
        if (line->size() > 1 && line->front() != line->back())
            line->push_back(front());
        return line;
    }
    return Geometry::cloneAs(newType);
}

double Ring::getLength() const
{
    // The base sum leaves out the edge from last to first. An open unit square gives 3 there and 4
    // after the addition; a closed one already has all four edges.
    double length = Geometry::getLength();
    if (isOpen())
        length += (front() - back()).length();
    return length;
}

bool Ring::contains2D(double x, double y) const
{
    return ringContains2D(asVector(), x, y);
}

double Ring::getSignedArea2D() const
{
    return signedArea2D(asVector());
}

void Ring::open()
{
    // Loops because the closing point may be repeated: A, B, C, A, A shrinks to A, B, C. It stops
    // at two points, so A, A stays as it is.
    while (size() > 2 && front() == back())
        erase(end() - 1);
}

void Ring::close()
{
    if (size() > 0 && front() != back())
        push_back(front());
}

bool Ring::isOpen() const
{
    return size() > 1 && front() != back();
}

//------------------------------------------------------------------------

Polygon::Polygon(const Polygon& rhs) : Ring(rhs)
{
    // Holes are copied deeply, so editing the copy leaves the source alone. Null entries are kept
    // as null, which preserves hole indices.
    for (const osg::ref_ptr<Ring>& hole : rhs._holes)
        _holes.push_back(hole.valid() ? new Ring(*hole) : 0L);
}

Polygon::~Polygon() { }

Geometry* Polygon::cloneAs(const Geometry::Type& newType) const
{
    // Needs the copy constructor, because the route through create() passes on only the outer
    // points and would drop the holes.
    if (newType == TYPE_POLYGON)
        return new Polygon(*this);
    return Ring::cloneAs(newType);
}

int Polygon::getTotalPointCount() const
{
    int total = Ring::getTotalPointCount();
    for (const osg::ref_ptr<Ring>& hole : _holes)
        if (hole.valid())
            total += hole->getTotalPointCount();
    return total;
}

bool Polygon::contains2D(double x, double y) const
{
    if (!Ring::contains2D(x, y))
        return false;
    for (const osg::ref_ptr<Ring>& hole : _holes)
        if (hole.valid() && hole->contains2D(x, y))
            return false;
    return true;
}

void Polygon::open()
{
    Ring::open();
    for (osg::ref_ptr<Ring>& hole : _holes)
        if (hole.valid())
            hole->open();
}

void Polygon::close()
{
    Ring::close();
    for (osg::ref_ptr<Ring>& hole : _holes)
        if (hole.valid())
            hole->close();
}

//------------------------------------------------------------------------

MultiGeometry::MultiGeometry(const GeometryCollection& parts) : _parts(parts) { }

// Clones each part, whereas the constructor taking a collection shares the parts it is given. Null
// parts are dropped.
MultiGeometry::MultiGeometry(const MultiGeometry& rhs) : Geometry(rhs)
{
    for (const osg::ref_ptr<Geometry>& part : rhs._parts)
        if (part.valid())
            _parts.push_back(part->clone());
}

MultiGeometry::~MultiGeometry() { }

Geometry::Type MultiGeometry::getComponentType() const
{
    // The first part speaks for the whole collection; later parts of another type are not looked
    // at.
    return _parts.empty() || !_parts.front().valid() ? TYPE_UNKNOWN : _parts.front()->getType();
}

int MultiGeometry::getTotalPointCount() const
{
    int total = 0;
    for (const osg::ref_ptr<Geometry>& part : _parts)
        if (part.valid())
            total += part->getTotalPointCount();
    return total;
}

unsigned MultiGeometry::getNumGeometries() const
{
    unsigned total = 0;
    for (const osg::ref_ptr<Geometry>& part : _parts)
        if (part.valid())
            total += part->getNumGeometries();
    return total;
}

// The type applies to the parts, and the result is a collection in every case. Parts that cannot
// be converted are left out, so it may be empty but is not null.
Geometry* MultiGeometry::cloneAs(const Geometry::Type& newType) const
{
    MultiGeometry* multi = new MultiGeometry();
    for (const osg::ref_ptr<Geometry>& part : _parts)
    {
        if (!part.valid())
            continue;
        Geometry* cloned = part->cloneAs(newType);
        if (cloned)
            multi->add(cloned);
    }
    return multi;
}

double MultiGeometry::getLength() const
{
    double length = 0.0;
    for (const osg::ref_ptr<Geometry>& part : _parts)
        if (part.valid())
            length += part->getLength();
    return length;
}

bool MultiGeometry::isValid() const
{
    if (_parts.empty())
        return false;
    for (const osg::ref_ptr<Geometry>& part : _parts)
        if (!part.valid() || !part->isValid())
            return false;
    return true;
}

Geometry* MultiGeometry::add(Geometry* geom)
{
    if (geom)
        _parts.push_back(geom);
    return geom;
}

//------------------------------------------------------------------------

namespace
{
    // Shared walk for both iterators; G is Geometry or const Geometry.
    template <typename G, typename Stack> G* nextPart(Stack& stack, bool traverseHoles)
    {
        // Collections are replaced by their parts and never returned themselves. The stack is last
        // in, first out, so parts A, B come out as B, then A. Null entries are skipped.
        while (!stack.empty())
        {
            G* current = stack.top();
            stack.pop();
            if (!current)
                continue;

            if (current->getType() == Geometry::TYPE_MULTI)
            {
                typedef
                    typename std::conditional<std::is_const<G>::value, const MultiGeometry, MultiGeometry>::type Multi;
                for (auto& part : static_cast<Multi*>(current)->getComponents())
                    stack.push(part.get());
                continue;
            }

            if (traverseHoles && current->getType() == Geometry::TYPE_POLYGON)
            {
                // A const view serves both iterators, since get() on a const ref_ptr still yields
                // a non-const Ring. The holes are stacked before the polygon is returned and so
                // come directly after it.
                const Polygon* poly = static_cast<const Polygon*>(current);
                for (auto& hole : poly->getHoles())
                    stack.push(hole.get());
            }
            return current;
        }
        return 0L;
    }
}

GeometryIterator::GeometryIterator(Geometry* geom, bool traversePolygonHoles)
    : _next(0L), _traversePolyHoles(traversePolygonHoles)
{
    if (geom)
        _stack.push(geom);
    fetchNext();
}

// Works one step ahead: the constructor fetches the first geometry, and each call fetches the
// following one before returning. Parts added to a collection that has already been unpacked are
// not visited. Past the end it keeps returning null.
Geometry* GeometryIterator::next()
{
    Geometry* current = _next;
    fetchNext();
    return current;
}

void GeometryIterator::fetchNext()
{
    _next = nextPart<Geometry>(_stack, _traversePolyHoles);
}

ConstGeometryIterator::ConstGeometryIterator(const Geometry* geom, bool traversePolygonHoles)
    : _next(0L), _traversePolyHoles(traversePolygonHoles)
{
    if (geom)
        _stack.push(geom);
    fetchNext();
}

const Geometry* ConstGeometryIterator::next()
{
    const Geometry* current = _next;
    fetchNext();
    return current;
}

void ConstGeometryIterator::fetchNext()
{
    _next = nextPart<const Geometry>(_stack, _traversePolyHoles);
}
