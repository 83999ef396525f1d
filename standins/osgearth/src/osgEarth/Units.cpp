/*
 * Defines the known units of measure, finds them by name or abbreviation, splits texts such as
 * "10km" into value and unit, and converts values. Every unit carries a factor to the base of its
 * kind, and conversion multiplies by one factor and divides by the other. Speed units are built
 * from a distance and a time unit and keep pointers to both, so the constants' order of definition
 * matters. Text lookup walks one fixed list in which the first match wins.
 */
#include <osgEarth/Units>
#include <osgEarth/StringUtils>

#include <cctype>
#include <cmath>
#include <vector>

namespace osgEarth
{
    // linear
    const Units Units::CENTIMETERS("centimeters", "cm", Units::TYPE_LINEAR, 0.01);
    const Units Units::FEET("feet", "ft", Units::TYPE_LINEAR, 0.3048);
    // Linear factors are in meters. This one is 12 / 39.37, about 0.3048006, so 1000 of these feet
    // are about 304.8006 m against 304.8 m for FEET. Both share the abbreviation "ft".
    const Units Units::FEET_US_SURVEY("feet(us)", "ft", Units::TYPE_LINEAR, 12.0 / 39.37);
    const Units Units::KILOMETERS("kilometers", "km", Units::TYPE_LINEAR, 1000.0);
    const Units Units::METERS("meters", "m", Units::TYPE_LINEAR, 1.0);
    const Units Units::MILES("miles", "mi", Units::TYPE_LINEAR, 1609.334);
    const Units Units::MILLIMETERS("millimeters", "mm", Units::TYPE_LINEAR, 0.001);
    const Units Units::YARDS("yards", "yd", Units::TYPE_LINEAR, 0.9144);
    const Units Units::NAUTICAL_MILES("nautical miles", "nm", Units::TYPE_LINEAR, 1852.0);
    const Units Units::DATA_MILES("data miles", "dm", Units::TYPE_LINEAR, 1828.8);
    const Units Units::INCHES("inches", "in", Units::TYPE_LINEAR, 0.0254);
    const Units Units::FATHOMS("fathoms", "fm", Units::TYPE_LINEAR, 1.8288);
    const Units Units::KILOFEET("kilofeet", "kf", Units::TYPE_LINEAR, 304.8);
    const Units Units::KILOYARDS("kiloyards", "kyd", Units::TYPE_LINEAR, 914.4);

    // angular
    const Units Units::DEGREES("degrees", "\xb0", Units::TYPE_ANGULAR, 0.017453292519943295);
    // Angular factors are in radians, hence 1.0 here.
    const Units Units::RADIANS("radians", "rad", Units::TYPE_ANGULAR, 1.0);
    // One BAM is a full circle, 2 * pi radians, so 0.5 BAM converts to 180 degrees.
    const Units Units::BAM("BAM", "bam", Units::TYPE_ANGULAR, 6.283185307179586476925286766559);
    // This is 2 * pi / 6400: 6400 mils make a full circle.
    const Units Units::NATO_MILS("mils", "mil", Units::TYPE_ANGULAR, 9.8174770424681038701957605727484e-4);

    // temporal
    const Units Units::DAYS("days", "d", Units::TYPE_TEMPORAL, 86400.0);
    const Units Units::HOURS("hours", "hr", Units::TYPE_TEMPORAL, 3600.0);
    const Units Units::MICROSECONDS("microseconds", "us", Units::TYPE_TEMPORAL, 0.000001);
    const Units Units::MILLISECONDS("milliseconds", "ms", Units::TYPE_TEMPORAL, 0.001);
    const Units Units::MINUTES("minutes", "min", Units::TYPE_TEMPORAL, 60.0);
    // Temporal factors are in seconds, hence 1.0 here.
    const Units Units::SECONDS("seconds", "s", Units::TYPE_TEMPORAL, 1.0);
    const Units Units::WEEKS("weeks", "wk", Units::TYPE_TEMPORAL, 604800.0);

    // speed
    const Units Units::FEET_PER_SECOND("feet per second", "ft/s", Units::FEET, Units::SECONDS);
    // Speed constants read the factors of their parts while being constructed. Constants in one
    // source file are initialized in the order they are written, so the distance and time units
    // must stay above this block.
    const Units Units::YARDS_PER_SECOND("yards per second", "yd/s", Units::YARDS, Units::SECONDS);
    const Units Units::METERS_PER_SECOND("meters per second", "m/s", Units::METERS, Units::SECONDS);
    const Units Units::KILOMETERS_PER_SECOND("kilometers per second", "km/s", Units::KILOMETERS, Units::SECONDS);
    // The factor works out as 1000 / 3600, about 0.2778 m/s.
    const Units Units::KILOMETERS_PER_HOUR("kilometers per hour", "kmh", Units::KILOMETERS, Units::HOURS);
    const Units Units::MILES_PER_HOUR("miles per hour", "mph", Units::MILES, Units::HOURS);
    const Units Units::DATA_MILES_PER_HOUR("data miles per hour", "dm/h", Units::DATA_MILES, Units::HOURS);
    // The factor works out as 1852 / 3600, about 0.5144 m/s.
    const Units Units::KNOTS("nautical miles per hour", "kts", Units::NAUTICAL_MILES, Units::HOURS);

    // screen
    const Units Units::PIXELS("pixels", "px", Units::TYPE_SCREEN_SIZE, 1.0);

    namespace
    {
        // Lookup order: the first unit matching a name or abbreviation wins.
        const std::vector<const Units*>& registered()
        {
            // FEET stands before FEET_US_SURVEY, so "ft" yields FEET and the survey foot is found
            // only as "feet(us)". A new unit must be added here to be parseable, and its place
            // decides who wins a shared abbreviation.
            static const std::vector<const Units*> s_units = {&Units::CENTIMETERS,
                                                              &Units::FEET,
                                                              &Units::FEET_US_SURVEY,
                                                              &Units::KILOMETERS,
                                                              &Units::METERS,
                                                              &Units::MILES,
                                                              &Units::MILLIMETERS,
                                                              &Units::YARDS,
                                                              &Units::NAUTICAL_MILES,
                                                              &Units::DATA_MILES,
                                                              &Units::INCHES,
                                                              &Units::FATHOMS,
                                                              &Units::KILOFEET,
                                                              &Units::KILOYARDS,
                                                              &Units::DEGREES,
                                                              &Units::RADIANS,
                                                              &Units::BAM,
                                                              &Units::NATO_MILS,
                                                              &Units::DAYS,
                                                              &Units::HOURS,
                                                              &Units::MICROSECONDS,
                                                              &Units::MILLISECONDS,
                                                              &Units::MINUTES,
                                                              &Units::SECONDS,
                                                              &Units::WEEKS,
                                                              &Units::FEET_PER_SECOND,
                                                              &Units::YARDS_PER_SECOND,
                                                              &Units::METERS_PER_SECOND,
                                                              &Units::KILOMETERS_PER_SECOND,
                                                              &Units::KILOMETERS_PER_HOUR,
                                                              &Units::MILES_PER_HOUR,
                                                              &Units::DATA_MILES_PER_HOUR,
                                                              &Units::KNOTS,
                                                              &Units::PIXELS};
            return s_units;
        }

        // Splits the input at its first letter: "10 km" gives the value 10 and the unit
        // kilometers. The result is true when a number stands alone or when text is present on
        // both sides of the split; empty input returns false and leaves both outputs untouched.
        template <typename T>
        bool parseValue(const std::string& input, T& out_value, Units& out_units, const Units& defaultUnits)
        {
            if (input.empty())
                return false;

            std::string::size_type i = 0;
            // The cast matters because isalpha() is undefined for negative values, which a plain
            // char may hold for bytes above 127.
            while (i < input.size() && !::isalpha(static_cast<unsigned char>(input[i])))
                ++i;

            if (i == input.size())
            {
                // No letter at all means no unit was written, so "25" takes the caller's default
                // unit. Text that is not a number becomes 0.
                out_units = defaultUnits;
                out_value = as<T>(input, static_cast<T>(0));
                return true;
            }

            const std::string valueText = trim(input.substr(0, i));
            const std::string unitsText = trim(input.substr(i));
            // For a bare unit such as "km" the value text is empty: out_value keeps what the
            // caller had, out_units is still set, and the result is false.
            if (!valueText.empty())
                out_value = as<T>(valueText, static_cast<T>(0));

            Units units;
            // out_units changes only when the unit text is known; the return value below rests on
            // the two texts being present, not on this lookup.
            if (Units::parse(unitsText, units))
                out_units = units;

            return !valueText.empty() && !unitsText.empty();
        }
    }

    // Null distance and time pointers mark a unit that is not made of two parts; convert() tests
    // for them.
    Units::Units(const std::string& name, const std::string& abbr, const Type& type, double toBase)
        : _name(name), _abbr(abbr), _type(type), _toBase(toBase), _distance(0L), _time(0L)
    {
    }

    // The factor is the quotient of the two parts' factors. Only the addresses of the parts are
    // kept, so they must outlive this unit and its copies, as the constants above do.
    Units::Units(const std::string& name, const std::string& abbr, const Units& distance, const Units& time)
        : _name(name), _abbr(abbr), _type(TYPE_SPEED), _toBase(distance._toBase / time._toBase), _distance(&distance),
          _time(&time)
    {
    }

    // Compares without regard to case, so "KM" and "Kilometers" both find KILOMETERS. The whole
    // name must match, and output is left alone when nothing does.
    bool Units::parse(const std::string& name, Units& output)
    {
        for (const Units* u : registered())
        {
            if (ciEquals(name, u->getName()) || ciEquals(name, u->getAbbr()))
            {
                output = *u;
                return true;
            }
        }
        return false;
    }

    // The three numeric overloads differ only in the type that parseValue() converts the number
    // to.
    bool Units::parse(const std::string& input, double& out_value, Units& out_units, const Units& defaultUnits)
    {
        return parseValue(input, out_value, out_units, defaultUnits);
    }

    bool Units::parse(const std::string& input, float& out_value, Units& out_units, const Units& defaultUnits)
    {
        return parseValue(input, out_value, out_units, defaultUnits);
    }

    bool Units::parse(const std::string& input, int& out_value, Units& out_units, const Units& defaultUnits)
    {
        return parseValue(input, out_value, out_units, defaultUnits);
    }

    double Units::convert(const Units& from, const Units& to, double input)
    {
        // Units that do not fit together return the input unchanged, so callers who need to know
        // must ask canConvert() themselves.
        if (!canConvert(from, to))
            return input;

        // A speed unit built directly from a factor has no parts and falls through to the plain
        // ratio below.
        if (from._type == TYPE_SPEED && from._distance && from._time && to._distance && to._time)
        {
            // The distance is converted first. For 36 km/h to m/s this gives 36 * 1000 / 1 =
            // 36000.
            const double distance = input * from._distance->_toBase / to._distance->_toBase;
            // Time stands in the denominator, so its factors are applied the other way round:
            // 36000 * 1 / 3600 = 10 m/s.
            return distance * to._time->_toBase / from._time->_toBase;
        }
        // Goes through the base unit: 3 feet to yards is 3 * 0.3048 / 0.9144 = 1.
        return input * from._toBase / to._toBase;
    }
}
