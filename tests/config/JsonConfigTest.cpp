// Conversion of JSON documents into osgEarth Config trees.
#include "JsonConfig.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>

namespace {

// "key=value{children}" for each child, joined by ";".
std::string dump(const osgEarth::Config& conf)
{
    // Recurses into children, so {o: {i: {j: 1}}} reads "o={i={j=1}}". A value held by conf itself
    // is not shown, and a child with neither value nor children leaves just "key=".
    std::string out;
    for (const osgEarth::Config& child : conf.children()) {
        if (!out.empty()) out += ';';
        out += child.key() + "=" + child.value();
        if (!child.children().empty()) out += "{" + dump(child) + "}";
    }
    return out;
}

jsonxx::Object parsed(const std::string& text)
{
    jsonxx::Object object;
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value. After a failed parse the test goes on with whatever the object holds.
    EXPECT_TRUE(object.parse(text)) << text;
    return object;
}

struct Case {
    const char* document;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// A failing case is then shown by its document.
void PrintTo(const Case& c, std::ostream* out) { *out << c.document; }

class JsonToConfigCases : public ::testing::TestWithParam<Case> {};

TEST_P(JsonToConfigCases, ConvertsObject)
{
    osgEarth::Config target;
    zop::jsonToConfig(parsed(GetParam().document), target);
    EXPECT_EQ(GetParam().expected, dump(target)) << GetParam().document;
}

INSTANTIATE_TEST_SUITE_P(
    JsonConfig, JsonToConfigCases,
    ::testing::Values(
        // key order, not document order
        Case{"{b: 1, a: 'x'}", "a=x;b=1"}, Case{"{t: true, f: false, n: null}", "f=false;t=true"},
        Case{"{a: 256, b: 0.5, c: 2.25, d: -3, e: 3.14159265, f: 1500000, g: 1000000, h: 0.1, i: 12.5}",
             "a=256;b=0.5;c=2.25;d=-3;e=3.14159;f=1.5e+06;g=1e+06;h=0.1;i=12.5"},
        Case{"{a: 0.0001, b: 0.00001, c: 123456789, d: -0.5e-10, e: 999999.5, f: -0, g: 1e300}",
             "a=0.0001;b=1e-05;c=1.23457e+08;d=-5e-11;e=1e+06;f=-0;g=1e+300"},
        Case{"{s: \"two words\", q: '\\u0041/b'}", "q=A/b;s=two words"},
        Case{"{o: {k: 'v', i: {j: 1}}, e: {}}", "e=;o={i={j=1};k=v}"},
        // plain arrays: one child, object elements merged, scalars lost
        Case{"{list: ['a', 'b']}", "list="}, Case{"{list: [{x: 1}, {y: 2}]}", "list={x=1;y=2}"},
        Case{"{list: [{x: 1}, 7, [{y: 2}], null]}", "list={x=1;y=2}"},
        // sets: one child per element under the key without the suffix
        Case{"{item_$set: [{x: 1}, {x: 2}]}", "item={x=1};item={x=2}"}, Case{"{item_$set: []}", ""},
        Case{"{item_$set: ['a', 'b']}", "item=;item="}, Case{"{item_$set: [[{a: 1}, {b: 2}]]}", "item={a=1;b=2}"},
        Case{"{item_$SET: [{x: 1}]}", "item_$SET={x=1}"}, Case{"{_$set: [{a: 1}]}", "={a=1}"},
        Case{"{item_$set: 'x'}", "item_$set=x"}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

// The parser helper reads objects, so the array is wrapped in one and its value passed on alone.
// With no key of its own, its objects' members land directly in the target, and the 5 is dropped.
TEST(JsonConfig, TopLevelArrayMergesItsObjects)
{
    jsonxx::Object doc = parsed("{v: [{a: 1}, 5, {b: 2}]}");
    osgEarth::Config target;
    zop::jsonToConfig(*doc.members().at("v"), target);
    EXPECT_EQ("a=1;b=2", dump(target));
}

// A scalar passed by itself has no key to be stored under, so the target must stay empty.
TEST(JsonConfig, TopLevelScalarsAddNothing)
{
    jsonxx::Object doc = parsed("{s: 'x', n: 5, b: true, z: null}");
    for (const auto& [key, value] : doc.members()) {
        osgEarth::Config target;
        zop::jsonToConfig(*value, target);
        EXPECT_TRUE(target.empty()) << key;
    }
}

TEST(JsonConfig, AppendsAfterExistingChildrenWithTheirReferrer)
{
    osgEarth::Config target;
    target.setReferrer("/data/frames/main.zop");
    target.add(osgEarth::Config("z", "first"));
    zop::jsonToConfig(parsed("{a: {b: 'c'}, d: 1}"), target);

    EXPECT_EQ("z=first;a={b=c};d=1", dump(target));
    // b sits one level down, under a, so this checks that the referrer reaches nested children and
    // not just those added directly to the target.
    const osgEarth::Config* nested = target.find("b", false);
    ASSERT_NE(nullptr, nested);
    EXPECT_EQ("/data/frames/main.zop", nested->referrer());
    EXPECT_EQ("/data/frames/main.zop", target.child("d").referrer());
}

TEST(JsonConfig, ScalarsOnlyWithExclusions)
{
    jsonxx::Object doc = parsed("{style: 's', name: 'n', features: {a: 1}, tags: [1], z: null, k: 2, b: false}");

    osgEarth::Config target;
    zop::jsonScalarsToConfig(doc, target, {"style"});
    EXPECT_EQ("b=false;k=2;name=n", dump(target));

    osgEarth::Config all;
    zop::jsonScalarsToConfig(doc, all);
    EXPECT_EQ("b=false;k=2;name=n;style=s", dump(all));

    osgEarth::Config none;
    // Names all four scalars of the document. 'Style' matches no member, and an exclusion that
    // matches nothing has no effect.
    zop::jsonScalarsToConfig(doc, none, {"b", "k", "name", "style", "Style"});
    EXPECT_EQ("", dump(none));
}

// A viewer that makes a locale with a decimal comma global must still hand
// osgEarth "0.5": option values are parsed back in the classic locale.
struct DecimalComma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(JsonConfig, NumberTextIgnoresGlobalLocale)
{
    // The locale owns the facet and deletes it. Streams created from here on use it, so a
    // conversion that followed the global locale would write 0.5 as "0,5" and 123456 as "123.456".
    // Parsing also runs under this locale.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
    osgEarth::Config deep, flat;
    jsonxx::Object doc = parsed("{v: 0.5, m: 1500000, k: 123456}");
    zop::jsonToConfig(doc, deep);
    zop::jsonScalarsToConfig(doc, flat);
    // Restored before the checks, so neither GoogleTest's output nor later tests run under the
    // comma locale.
    std::locale::global(previous);

    EXPECT_EQ("k=123456;m=1.5e+06;v=0.5", dump(deep));
    EXPECT_EQ("k=123456;m=1.5e+06;v=0.5", dump(flat));
}

} // namespace
