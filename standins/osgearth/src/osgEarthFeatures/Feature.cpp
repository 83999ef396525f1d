/*
 * Holds a feature's geometry, spatial reference, style and typed attributes, and turns them into
 * expression results and GeoJSON text. Attribute setters store a type tag, a value in the matching
 * field and a set flag; the typed getters then convert from whichever type the tag names.
 * Evaluation first binds the variables of an expression, from the attribute table or else from the
 * session's script engine, and then asks the expression for its result. The GeoJSON writers build
 * on one another, from the collection down to the single number.
 */
#include <osgEarthFeatures/Feature>
#include <osgEarthFeatures/FilterContext>
#include <osgEarthFeatures/ScriptEngine>
#include <osgEarthFeatures/Session>
#include <osgEarth/Notify>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <type_traits>

using namespace osgEarth;
using namespace osgEarth::Features;
using namespace osgEarth::Symbology;

#define LC "[Feature] "

// Picks the field by the type tag and yields an empty string for a type outside the four cases.
std::string AttributeValue::getString() const
{
    switch (first)
    {
    case ATTRTYPE_STRING:
        return second.stringValue;
    case ATTRTYPE_DOUBLE:
        return toString(second.doubleValue);
    case ATTRTYPE_INT:
        return std::to_string(second.intValue);
    case ATTRTYPE_BOOL:
        return second.boolValue ? "true" : "false";
    default:
        return std::string();
    }
}

// Converts from the stored type: true gives 1.0, an int widens exactly, and text goes through
// as<double> with defaultValue handed along as the fallback.
double AttributeValue::getDouble(double defaultValue) const
{
    switch (first)
    {
    case ATTRTYPE_STRING:
        return as<double>(second.stringValue, defaultValue);
    case ATTRTYPE_DOUBLE:
        return second.doubleValue;
    case ATTRTYPE_INT:
        return (double)second.intValue;
    case ATTRTYPE_BOOL:
        return second.boolValue ? 1.0 : 0.0;
    default:
        return defaultValue;
    }
}

int AttributeValue::getInt(int defaultValue) const
{
    switch (first)
    {
    case ATTRTYPE_STRING:
        return as<int>(second.stringValue, defaultValue);
    case ATTRTYPE_DOUBLE:
        // out-of-range truncation is undefined; clamp instead
        if (std::isnan(second.doubleValue))
            return defaultValue;
        // 3e9 gives 2147483647 here. NaN needs its own test beforehand, because it compares false
        // with everything and would pass both range tests.
        if (second.doubleValue >= 2147483647.0)
            return 2147483647;
        // The result is spelled as a subtraction because 2147483648 does not fit an int, so
        // negating that literal would not give an int expression.
        if (second.doubleValue <= -2147483648.0)
            return -2147483647 - 1;
        // Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
        return (int)second.doubleValue;
    case ATTRTYPE_INT:
        return second.intValue;
    case ATTRTYPE_BOOL:
        return second.boolValue ? 1 : 0;
    default:
        return defaultValue;
    }
}

// Numbers count as true when they differ from zero, so 0.5 is true here although getInt gives 0
// for it.
bool AttributeValue::getBool(bool defaultValue) const
{
    switch (first)
    {
    case ATTRTYPE_STRING:
        return as<bool>(second.stringValue, defaultValue);
    case ATTRTYPE_DOUBLE:
        return second.doubleValue != 0.0;
    case ATTRTYPE_INT:
        return second.intValue != 0;
    case ATTRTYPE_BOOL:
        return second.boolValue;
    default:
        return defaultValue;
    }
}

//------------------------------------------------------------------------

Feature::Feature(FeatureID fid) : _fid(fid) { }

// Keeps a reference to the caller's geometry rather than a copy, so transform() later moves the
// points the caller sees too.
Feature::Feature(Geometry* geom, const SpatialReference* srs, const Style& style, FeatureID fid)
    : _fid(fid), _geom(geom), _srs(srs)
{
    // An empty style is not assigned, so _style keeps its default state.
    if (!style.empty())
        _style = style;
}

// Clones the geometry so that moving points in the copy leaves the source alone, while the spatial
// reference is shared. The name that the osg::Object base copies is cleared again.
Feature::Feature(const Feature& rhs, const osg::CopyOp& copyop)
    : osg::Object(rhs, copyop), _fid(rhs._fid), _srs(rhs._srs), _attrs(rhs._attrs), _style(rhs._style)
{
    setName(std::string());
    if (rhs._geom.valid())
        _geom = rhs._geom->clone();
}

Feature::~Feature() { }

namespace
{
    // Gives the attribute its type and a value in that type's field.
    template <typename T>
    void setAttr(AttributeValue& a, AttributeType type, T AttributeValueUnion::*field, const T& value)
    {
        // T is deduced from both the field pointer and the value, so a mismatched pair does not
        // compile. Raising the flag ends an earlier null state.
        a.first = type;
        a.second.*field = value;
        a.second.set = true;
    }
}

void Feature::setGeometry(Geometry* geom)
{
    _geom = geom;
}

void Feature::set(const std::string& name, const std::string& value)
{
    setAttr(_attrs[name], ATTRTYPE_STRING, &AttributeValueUnion::stringValue, value);
}

void Feature::set(const std::string& name, double value)
{
    setAttr(_attrs[name], ATTRTYPE_DOUBLE, &AttributeValueUnion::doubleValue, value);
}

void Feature::set(const std::string& name, int value)
{
    setAttr(_attrs[name], ATTRTYPE_INT, &AttributeValueUnion::intValue, value);
}

void Feature::set(const std::string& name, bool value)
{
    setAttr(_attrs[name], ATTRTYPE_BOOL, &AttributeValueUnion::boolValue, value);
}

void Feature::setNull(const std::string& name)
{
    // operator[] adds the attribute if it is missing; an existing one keeps its type.
    _attrs[name].second.set = false;
}

// Records a type although there is no value, so the attribute's type is known even while it is
// null.
void Feature::setNull(const std::string& name, AttributeType type)
{
    AttributeValue& a = _attrs[name];
    a.first = type;
    a.second.set = false;
}

// True for null attributes as well; isSet tells those apart.
bool Feature::hasAttr(const std::string& name) const
{
    return _attrs.find(name) != _attrs.end();
}

bool Feature::isSet(const std::string& name) const
{
    AttributeTable::const_iterator i = _attrs.find(name);
    return i != _attrs.end() && i->second.second.set;
}

// A missing name gives an empty string, just as an attribute with empty text does; hasAttr
// distinguishes the two.
std::string Feature::getString(const std::string& name) const
{
    AttributeTable::const_iterator i = _attrs.find(name);
    return i != _attrs.end() ? i->second.getString() : std::string();
}

double Feature::getDouble(const std::string& name, double defaultValue) const
{
    AttributeTable::const_iterator i = _attrs.find(name);
    return i != _attrs.end() ? i->second.getDouble(defaultValue) : defaultValue;
}

int Feature::getInt(const std::string& name, int defaultValue) const
{
    AttributeTable::const_iterator i = _attrs.find(name);
    return i != _attrs.end() ? i->second.getInt(defaultValue) : defaultValue;
}

bool Feature::getBool(const std::string& name, bool defaultValue) const
{
    AttributeTable::const_iterator i = _attrs.find(name);
    return i != _attrs.end() ? i->second.getBool(defaultValue) : defaultValue;
}

namespace
{
    // The context's script engine, or NULL; a context without a session has none.
    ScriptEngine* engineOf(FilterContext const* context)
    {
        if (!context || !context->getSession())
            return 0L;
        return context->getSession()->getScriptEngine();
    }

    // Gives each variable of the expression its value: the feature's attribute
    // of that name, else what the context's script engine makes of the name.
    template <typename Expr, typename FromAttr, typename FromResult>
    void bindVariables(Expr& expr, const AttributeTable& attrs, const Feature* feature, FilterContext const* context,
                       FromAttr fromAttr, FromResult fromResult)
    {
        const typename Expr::Variables& vars = expr.variables();
        for (typename Expr::Variables::const_iterator i = vars.begin(); i != vars.end(); ++i)
        {
            // Starts as 0.0 or an empty string, depending on what fromAttr returns, and stays so
            // when there is neither attribute nor engine, or when the script fails.
            std::invoke_result_t<FromAttr, const AttributeValue&> val{};
            AttributeTable::const_iterator a = attrs.find(i->first);
            // An attribute wins over the engine, so no script runs for a name found in the table.
            if (a != attrs.end())
            {
                val = fromAttr(a->second);
            }
            else if (ScriptEngine* engine = engineOf(context))
            {
                // The variable's text itself is the script: for a call that the expression kept
                // whole, such as getHeight(2), the engine receives exactly that text.
                ScriptResult result = engine->run(i->first, feature, context);
                if (result.success())
                    val = fromResult(result);
                else
                    OE_WARN << LC << "Feature Script error on '" << expr.expr() << "': " << result.message()
                            << std::endl;
            }
            // Assigned on each pass, even after a failure, so a value bound for an earlier feature
            // cannot linger when the expression is reused.
            expr.set(*i, val);
        }
    }
}

// For '[height] * 2' and a height attribute of 3, the variable is bound to 3 and the result is 6.
// Binding modifies the expression, so threads must not evaluate a shared one at the same time.
double Feature::eval(NumericExpression& expr, FilterContext const* context) const
{
    bindVariables(
        expr, _attrs, this, context, [](const AttributeValue& a) { return a.getDouble(0.0); },
        [](ScriptResult& r) { return r.asDouble(); });
    return expr.eval();
}

// The returned reference is to the expression's own cached string: it changes with later
// evaluations of that expression and must not outlive it.
const std::string& Feature::eval(StringExpression& expr, FilterContext const* context) const
{
    bindVariables(
        expr, _attrs, this, context, [](const AttributeValue& a) { return a.getString(); },
        [](ScriptResult& r) { return r.asString(); });
    return expr.eval();
}

// Converts the points in place. Does nothing without a geometry, a source and a target reference,
// or when the two references are equivalent.
void Feature::transform(const SpatialReference* srs)
{
    if (!_geom.valid() || !srs || !_srs.valid() || _srs->isEquivalentTo(srs))
        return;

    // The iterator walks the parts of a multi-geometry, so the point loop handles one part at a
    // time.
    GeometryIterator iter(_geom.get());
    while (iter.hasMore())
    {
        Geometry* part = iter.next();
        for (osg::Vec3d& p : part->asVector())
        {
            osg::Vec3d out;
            // The result goes to a separate vector so that a failed conversion leaves the point as
            // it was.
            if (_srs->transform(p, srs, out))
                p = out;
        }
    }
    // Set last, because the loop above needs _srs as the reference the points come from.
    setSRS(srs);
}

//------------------------------------------------------------------------
// GeoJSON output

namespace
{
    // Writes s as a quoted JSON string, escaping quotes, backslashes and control characters. Bytes
    // from 0x80 up pass unchanged, so UTF-8 text stays intact.
    void writeJSONString(std::ostream& out, const std::string& s)
    {
        out << '"';
        // Unsigned matters: as signed chars, bytes from 0x80 up would be negative and fall into
        // the branch for codes below 0x20.
        for (unsigned char c : s)
        {
            switch (c)
            {
            case '"':
                out << "\\\"";
                break;
            case '\\':
                out << "\\\\";
                break;
            case '\b':
                out << "\\b";
                break;
            case '\f':
                out << "\\f";
                break;
            case '\n':
                out << "\\n";
                break;
            case '\r':
                out << "\\r";
                break;
            case '\t':
                out << "\\t";
                break;
            default:
                if (c < 0x20)
                {
                    char buf[8];
                    std::snprintf(buf, sizeof(buf), "\\u%04x", (unsigned)c);
                    out << buf;
                }
                else
                {
                    out << (char)c;
                }
            }
        }
        out << '"';
    }

    void writeNumber(std::ostream& out, double v)
    {
        // JSON has no notation for NaN or infinity.
        if (!std::isfinite(v))
        {
            out << "null";
            return;
        }
        char buf[32];
        // Seventeen significant digits let a double be read back exactly; the price is that 0.1
        // appears as 0.10000000000000001.
        std::snprintf(buf, sizeof(buf), "%.17g", v);
        out << buf;
    }

    void writePosition(std::ostream& out, const osg::Vec3d& p)
    {
        out << '[';
        writeNumber(out, p.x());
        out << ',';
        writeNumber(out, p.y());
        out << ',';
        // Written even when it is zero, so a position has three numbers throughout.
        writeNumber(out, p.z());
        out << ']';
    }

    void writePositions(std::ostream& out, const Geometry& g, bool closeRing)
    {
        out << '[';
        for (size_t i = 0; i < g.size(); ++i)
        {
            if (i)
                out << ',';
            writePosition(out, g[i]);
        }
        // GeoJSON wants a ring's last position to repeat its first. Points A, B, C come out as A,
        // B, C, A, while a ring that is already closed gains nothing.
        if (closeRing && !g.empty() && g.front() != g.back())
        {
            out << ',';
            writePosition(out, g.front());
        }
        out << ']';
    }

    // Emits the outer ring first and the holes after it, the order by which GeoJSON tells them
    // apart.
    void writePolygonRings(std::ostream& out, const Geometry& g)
    {
        out << '[';
        writePositions(out, g, true);
        // A plain ring also comes through here and has no holes, so the cast to Polygon waits for
        // this type check.
        if (g.getType() == Geometry::TYPE_POLYGON)
        {
            for (const osg::ref_ptr<Ring>& hole : static_cast<const Polygon&>(g).getHoles())
            {
                if (!hole.valid())
                    continue;
                out << ',';
                writePositions(out, *hole, true);
            }
        }
        out << ']';
    }

    // Wraps the coordinates in the GeoJSON type that fits, and calls itself for the parts of a
    // multi-geometry, so nested collections keep their nesting.
    void writeGeometry(std::ostream& out, const Geometry& g)
    {
        switch (g.getType())
        {
        case Geometry::TYPE_POINTSET:
            // An empty point set takes the MultiPoint branch, since Point needs exactly one
            // position and front() needs an element.
            if (g.size() == 1)
            {
                out << "{\"type\":\"Point\",\"coordinates\":";
                writePosition(out, g.front());
            }
            else
            {
                out << "{\"type\":\"MultiPoint\",\"coordinates\":";
                writePositions(out, g, false);
            }
            out << '}';
            break;

        case Geometry::TYPE_LINESTRING:
            out << "{\"type\":\"LineString\",\"coordinates\":";
            writePositions(out, g, false);
            out << '}';
            break;

        case Geometry::TYPE_RING:
        case Geometry::TYPE_POLYGON:
            out << "{\"type\":\"Polygon\",\"coordinates\":";
            writePolygonRings(out, g);
            out << '}';
            break;

        case Geometry::TYPE_MULTI:
        {
            const GeometryCollection& parts = static_cast<const MultiGeometry&>(g).getComponents();
            out << "{\"type\":\"GeometryCollection\",\"geometries\":[";
            // A flag rather than an index decides on the comma, because null parts are skipped: if
            // the first part is null, the second must still come without one.
            bool first = true;
            for (const osg::ref_ptr<Geometry>& part : parts)
            {
                if (!part.valid())
                    continue;
                if (!first)
                    out << ',';
                first = false;
                writeGeometry(out, *part);
            }
            out << "]}";
            break;
        }

        // Other types fall back to their bare points, so the output remains well-formed.
        default:
            out << "{\"type\":\"MultiPoint\",\"coordinates\":";
            writePositions(out, g, false);
            out << '}';
        }
    }
}

std::string Feature::getGeoJSON() const
{
    std::ostringstream out;
    // The cast makes the id print as a plain number whatever integer type FeatureID is.
    out << "{\"type\":\"Feature\",\"id\":" << (unsigned int)_fid;
    if (_geom.valid())
    {
        out << ",\"geometry\":";
        writeGeometry(out, *_geom);
    }
    out << ",\"properties\":{";
    bool first = true;
    for (const auto& entry : _attrs)
    {
        if (!first)
            out << ',';
        first = false;
        writeJSONString(out, entry.first);
        out << ':';
        const AttributeValue& v = entry.second;
        // Null is tested before the type, because a nulled attribute still carries a type and
        // perhaps an old value.
        if (!v.second.set)
            out << "null";
        else if (v.first == ATTRTYPE_INT)
            out << v.second.intValue;
        else if (v.first == ATTRTYPE_DOUBLE)
            writeNumber(out, v.second.doubleValue);
        else if (v.first == ATTRTYPE_BOOL)
            out << (v.second.boolValue ? "true" : "false");
        else
            writeJSONString(out, v.getString());
    }
    out << "}}";
    return out.str();
}

// Joins the features' own GeoJSON with commas, passing over null entries. An empty list gives a
// collection with an empty features array.
std::string Feature::featuresToGeoJSON(FeatureList& features)
{
    std::string out = "{\"type\":\"FeatureCollection\",\"features\":[";
    bool first = true;
    for (const osg::ref_ptr<Feature>& f : features)
    {
        if (!f.valid())
            continue;
        if (!first)
            out += ',';
        first = false;
        out += f->getGeoJSON();
    }
    out += "]}";
    return out;
}
