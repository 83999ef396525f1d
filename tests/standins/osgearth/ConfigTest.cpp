/*
 * Checks the Config tree, the conversions between text and values, and optional, on values in
 * memory without reading any file. The Config tests build small trees, change them and compare
 * their direct children, in order, as lists of "key=value" texts. Several keep a copy, or the tree
 * that was merged in, and check it afterwards, because children may be shared until one side
 * changes. The rest pin down what callers rely on: how referrers are handed down, what a
 * conversion gives for text that does not fit, and when an optional counts as set.
 */
#include <osgEarth/Config>
#include <osgEarth/StringUtils>
#include <osgEarth/optional>

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

#include <string>
#include <vector>

using namespace osgEarth;

namespace {
// Lists the direct children as raw, untrimmed text in their order, so one comparison covers keys,
// values and order. A child that has just children of its own shows as "features=", with nothing
// after the sign.
std::vector<std::string> keysOf(const Config& conf)
{
    std::vector<std::string> keys;
    for (const Config& c : conf.children()) keys.push_back(c.key() + "=" + c.value());
    return keys;
}
} // namespace

TEST(Config, ChildrenKeepOrderAndLookupsUseTheFirstMatch)
{
    Config conf("layer");
    conf.add("b", "1");
    conf.add("a", " two ");
    conf.add("b", "3");
    Config nested("features");
    nested.add("url", "x.shp");
    conf.add(nested);

    EXPECT_EQ((std::vector<std::string>{"b=1", "a= two ", "b=3", "features="}), keysOf(conf));
    EXPECT_EQ("1", conf.value("b"));
    EXPECT_EQ("two", conf.value("a"));                    // trimmed
    EXPECT_EQ(" two ", conf.value<std::string>("a", "")); // raw
    // The lookup by key gives every match, while value() above stops at the first.
    EXPECT_EQ(2u, conf.children("b").size());
    EXPECT_TRUE(conf.hasChild("features"));
    EXPECT_FALSE(conf.hasValue("features")); // children only, no text
    EXPECT_EQ("x.shp", conf.child("features").value("url"));
    EXPECT_EQ("own", Config("layer", "own").value("layer")); // own key falls back to own value

    // Takes out both children named b, not just the first.
    conf.remove("b");
    EXPECT_EQ((std::vector<std::string>{"a= two ", "features="}), keysOf(conf));

    conf.set("a", "new");
    // With c added behind it, a is not the last child before the update, so its place at the end
    // shows that update() moves it.
    conf.add("c", "1");
    conf.update("a", "newer"); // replaces, appends at the end
    EXPECT_EQ((std::vector<std::string>{"features=", "c=1", "a=newer"}), keysOf(conf));
}

TEST(Config, MissingChildIsEmptyAndCarriesTheReferrer)
{
    Config conf("map");
    conf.setReferrer("/data/world.earth");
    // child() returns a Config even when nothing matches, so calls can be chained without a check;
    // the two pointer forms below return null instead and must be tested.
    Config missing = conf.child("nothing");
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ("/data/world.earth", missing.referrer());
    EXPECT_EQ(0L, conf.child_ptr("nothing"));
    EXPECT_EQ(0L, conf.mutable_child("nothing"));
}

TEST(Config, FindSearchesThisThenChildrenThenDescendants)
{
    Config root("root");
    // The deep target hangs under a, which stands before the shallow one. A search that went down
    // first would return "deep"; finding "shallow" shows that direct children are tried before
    // their descendants.
    Config a("a");
    Config deep("target", "deep");
    a.add(deep);
    root.add(a);
    root.add("target", "shallow");

    ASSERT_NE(nullptr, root.find("target"));
    EXPECT_EQ("shallow", root.find("target")->value());
    // The result is the address of the node itself, not of a copy, and the search starts with the
    // tree it is called on. Passing false leaves that node out, so "root" is no longer found.
    EXPECT_EQ(&root, root.find("root"));
    EXPECT_EQ(nullptr, root.find("root", false));
    EXPECT_EQ(nullptr, root.find("none"));
}

TEST(Config, MergeReplacesKeysPresentInTheOther)
{
    Config base;
    base.add("a", "1");
    base.add("b", "2");
    base.add("a", "3");
    Config other;
    other.add("a", "9");
    other.add("c", "4");
    // A single a in the other tree removes both a=1 and a=3 here. What it brings is appended after
    // the children that stay, in its own order.
    base.merge(other);
    EXPECT_EQ((std::vector<std::string>{"b=2", "a=9", "c=4"}), keysOf(base));
}

// Removing and merging change the tree they are called on only, whether its
// list of children is its own or shared with a copy (or with the very tree
// merged in), and keep its in-memory objects.
TEST(Config, RemoveAndMergeLeaveCopiesAlone)
{
    struct Case {
        const char* name;
        void (*change)(Config&);
        std::vector<std::string> expected;
    };
    // The lambdas capture nothing, as a plain function pointer requires. Merging a tree into
    // itself is the delicate case: dropping the matching keys before the other's children are
    // secured would leave nothing. In the last case "x" and "y" are the other's own key and value,
    // which a merge does not bring over.
    const Case cases[] = {
        {"remove repeated", [](Config& c) { c.remove("a"); }, {"b=2", "c=4"}},
        {"remove absent", [](Config& c) { c.remove("z"); }, {"a=1", "b=2", "a=3", "c=4"}},
        {"merge some",
         [](Config& c) {
             Config other;
             other.add("a", "9");
             other.add("d", "5");
             c.merge(other);
         },
         {"b=2", "c=4", "a=9", "d=5"}},
        {"merge itself", [](Config& c) { c.merge(c); }, {"a=1", "b=2", "a=3", "c=4"}},
        {"merge empty", [](Config& c) { c.merge(Config("x", "y")); }, {"a=1", "b=2", "a=3", "c=4"}},
    };
    // Builds everything anew at each call, so two results share nothing. The object added last is
    // no child and does not appear in keysOf().
    const auto tree = [] {
        Config conf("conf");
        conf.add("a", "1");
        conf.add("b", "2");
        conf.add("a", "3");
        conf.add("c", "4");
        conf.addNonSerializable("object", new osg::Referenced());
        return conf;
    };
    for (const Case& c : cases) {
        for (bool shared : {false, true}) {
            Config conf = tree();
            // When shared, the copy is made from conf itself and may use the same list of
            // children; otherwise it is an equal tree built separately. Either way it has to look
            // the same after the change.
            const Config copy = shared ? conf : tree();
            c.change(conf);
            EXPECT_EQ(c.expected, keysOf(conf)) << c.name << (shared ? " (shared)" : "");
            EXPECT_NE(nullptr, conf.getNonSerializable<osg::Referenced>("object")) << c.name;
            EXPECT_EQ((std::vector<std::string>{"a=1", "b=2", "a=3", "c=4"}), keysOf(copy)) << c.name;
        }
    }
}

// A merge that replaces every child of this tree takes the other's children
// (shared until either tree changes) with this tree's referrer handed down as
// any add does, and keeps this tree's in-memory objects.
TEST(Config, MergeReplacingEveryChild)
{
    struct Case {
        const char* name;
        const char* parentReferrer;
        const char* childReferrer;
        const char* expected; // referrer of each merged child
    };
    // An absolute parent replaces what the child had. A relative one is put behind the child's
    // own: "x/inc.xml" and "maps/m.earth" give "x/inc.xml/maps/m.earth". If either side is empty,
    // the other one is used.
    const Case cases[] = {
        {"no referrers", "", "", ""},
        {"same absolute", "/d/m.earth", "/d/m.earth", "/d/m.earth"},
        {"absolute parent", "/d/m.earth", "/o/inc.xml", "/d/m.earth"},
        {"relative parent", "maps/m.earth", "x/inc.xml", "x/inc.xml/maps/m.earth"},
        {"child without", "/d/m.earth", "", "/d/m.earth"},
        {"parent without", "", "/o/inc.xml", "/o/inc.xml"},
    };
    for (const Case& c : cases) {
        Config base("base");
        base.setReferrer(c.parentReferrer);
        base.add("a", "1");
        base.addNonSerializable("object", new osg::Referenced());
        Config other("other");
        other.add("a", "9");
        other.add("c", "4");
        // Set after the children were added, so it is handed down to them and they enter the merge
        // with a referrer of their own.
        other.setReferrer(c.childReferrer);

        // The base has one child, a, and the other tree has that key too, so no child of the base
        // survives.
        base.merge(other);
        std::vector<std::string> merged;
        for (const Config& child : base.children())
            merged.push_back(child.key() + "=" + child.value() + " @" + child.referrer());
        const std::string at = std::string(" @") + c.expected;
        EXPECT_EQ((std::vector<std::string>{"a=9" + at, "c=4" + at}), merged) << c.name;
        EXPECT_NE(nullptr, base.getNonSerializable<osg::Referenced>("object")) << c.name;
        EXPECT_EQ(nullptr, other.getNonSerializable<osg::Referenced>("object")) << c.name;

        // Changes the merged tree in two ways, by adding a child and by writing into an existing
        // one. If either reached the shared children, the other tree's list below would differ.
        base.add("z", "1");
        base.mutable_child("a")->value() = "changed";
        EXPECT_EQ((std::vector<std::string>{"a=9", "c=4"}), keysOf(other)) << c.name;
    }
}

TEST(Config, AddFormatsValues)
{
    Config conf;
    conf.add("bool", true);
    conf.add("int", 42);
    // Both 0.1 and 0.1f are stored in a short form. A float merely widened to double would show
    // digits such as 0.10000000149.
    conf.add("double", 0.1);
    conf.add("float", 0.1f);
    // A string literal converts to bool more readily than to std::string in overload resolution,
    // so this checks that it is not stored as "true".
    conf.add("literal", "text");
    conf.add("string", std::string(" spaced "));
    EXPECT_EQ(
        (std::vector<std::string>{"bool=true", "int=42", "double=0.1", "float=0.1", "literal=text", "string= spaced "}),
        keysOf(conf));
    EXPECT_TRUE(conf.value<bool>("bool", false));
    EXPECT_DOUBLE_EQ(0.1, conf.value<double>("double", 0.0));
}

// The referrer cases: absolute parents overwrite, relative ones concatenate,
// and setReferrer re-bases each descendant's own referrer.
TEST(Config, ReferrerPropagatesOnAdd)
{
    {
        Config parent("map");
        parent.setReferrer("/data/maps/world.earth");
        Config child("layer");
        Config g("g");
        child.add(g);
        // Called after g was added, so g receives this referrer as well. Adding the child to the
        // parent then overwrites the child's own referrer, while g keeps its absolute one.
        child.setReferrer("/other/inc.xml");
        parent.add(child);
        const Config& added = parent.children().front();
        EXPECT_EQ("/data/maps/world.earth", added.referrer());
        EXPECT_EQ("/other/inc.xml", added.children().front().referrer());
    }
    {
        Config parent("map");
        parent.setReferrer("maps/world.earth");
        parent.add(Config("plain"));
        Config carrying("carrying");
        carrying.setReferrer("x/inc.xml");
        parent.add(carrying);
        EXPECT_EQ("maps/world.earth", parent.child("plain").referrer());
        EXPECT_EQ("x/inc.xml/maps/world.earth", parent.child("carrying").referrer());
    }
    {
        Config parent("map");
        Config none("none");
        Config absolute("absolute");
        absolute.setReferrer("/abs/inc.xml");
        Config relative("relative");
        relative.setReferrer("sub/inc.xml");
        parent.add(none);
        parent.add(absolute);
        parent.add(relative);
        EXPECT_EQ("", parent.child("none").referrer());
        EXPECT_EQ("sub/inc.xml", parent.child("relative").referrer());

        // The parent had no referrer when the children were added, so they kept theirs. Setting
        // one now fills the empty one, leaves the absolute one alone and resolves the relative one
        // against the folder: "/q/" and "sub/inc.xml" give "/q/sub/inc.xml".
        parent.setReferrer("/q/r.earth");
        EXPECT_EQ("/q/r.earth", parent.child("none").referrer());
        EXPECT_EQ("/abs/inc.xml", parent.child("absolute").referrer());
        EXPECT_EQ("/q/sub/inc.xml", parent.child("relative").referrer());
    }
    {
        Config parent("map");
        parent.setReferrer("http://srv/a/map.earth");
        Config child("layer");
        Config grandchild("tile");
        grandchild.setReferrer("../t/x.xml");
        child.add(grandchild);
        parent.add(child);
        EXPECT_EQ("http://srv/a/map.earth", parent.child("layer").referrer());
        EXPECT_EQ("http://srv/t/x.xml", parent.child("layer").child("tile").referrer());
    }
}

TEST(Config, JsonRoundTripKeepsOrderAndRepeatedKeys)
{
    Config conf("layer");
    conf.add("name", "roads \"main\"");
    conf.add("item", "1");
    conf.add("item", "2");
    Config nested("style");
    nested.add("color", "#ff0000");
    conf.add(nested);

    const std::string json = conf.toJSON();
    // Children with the same key are gathered into one array, and a number is written as text. The
    // tree's own key is not part of the output, which is why the tree read back is given the name
    // "layer" beforehand.
    EXPECT_EQ("{\"name\":\"roads \\\"main\\\"\",\"item\":[\"1\",\"2\"],\"style\":{\"color\":\"#ff0000\"}}", json);

    Config back("layer");
    ASSERT_TRUE(back.fromJSON(json));
    EXPECT_EQ(keysOf(conf), keysOf(back));
    EXPECT_EQ("#ff0000", back.child("style").value("color"));

    // The text breaks off after the colon. Parsing must report that and leave the existing value
    // as it was.
    Config untouched("x", "keep");
    EXPECT_FALSE(untouched.fromJSON("{\"a\": "));
    EXPECT_EQ("keep", untouched.value());
}

TEST(StringUtils, AsConvertsLikeAStream)
{
    // The default is used for empty or blank text. Text that holds no number gives 0 instead, as a
    // failed stream extraction does, and "12abc" gives the 12 it starts with.
    EXPECT_EQ(7, as<int>("", 7));
    EXPECT_EQ(7, as<int>("   ", 7));
    EXPECT_EQ(0, as<int>("abc", 7));
    EXPECT_EQ(12, as<int>("12abc", 7));
    EXPECT_EQ(31, as<int>("0x1F", 7));
    EXPECT_EQ(31u, as<unsigned>(" 0x1f ", 7u));
    EXPECT_DOUBLE_EQ(2.5, as<double>("2.5", 0.0));
    EXPECT_DOUBLE_EQ(0.0, as<double>("x", 1.0));
    EXPECT_TRUE(as<bool>("YES", false));
    EXPECT_TRUE(as<bool>("on", false));
    EXPECT_FALSE(as<bool>("Off", true));
    // Unlike a number, a word that is no known truth value falls back to the default.
    EXPECT_TRUE(as<bool>("maybe", true));
    EXPECT_EQ(" raw ", as<std::string>(" raw ", "d"));
    EXPECT_EQ("0.10000000000000000555", toString(0.1));
    // Numbers print as a stream with 20 digits of precision does.
    const auto streamed = [](auto v) {
        std::stringstream out;
        out << std::setprecision(20) << v;
        return out.str();
    };
    // Covers signed zeros, both signs of NaN and infinity, and the smallest positive double, where
    // formatting by other means easily departs from a stream.
    for (double d : {0.0, -0.0, 0.38, 1e21, 1e-7, 123456789.125, -2.5e-300, 1.0 / 3, std::nan(""), -std::nan(""),
                     HUGE_VAL, -HUGE_VAL, 4.9406564584124654e-324})
        EXPECT_EQ(streamed(d), toString(d)) << d;
    // 16777217 is 2 to the 24th plus 1, which a float cannot hold; it becomes 16777216 before
    // either side prints it.
    for (float f : {0.38f, 1.0f, 3.4028235e38f, -1e-3f, 16777217.0f, std::nanf("")})
        EXPECT_EQ(streamed(f), toString(f)) << f;
    // The lowest int is written as a subtraction because 2147483648 does not fit an int, so a
    // minus sign in front of it would yield a wider type.
    EXPECT_EQ(streamed(-2147483647 - 1), toString(-2147483647 - 1));
    EXPECT_EQ(streamed(4294967295u), toString(4294967295u));
    EXPECT_EQ(streamed(-9223372036854775807L - 1), toString(-9223372036854775807L - 1));
    EXPECT_EQ(streamed(18446744073709551615ULL), toString(18446744073709551615ULL));
    EXPECT_EQ(streamed(short(-7)), toString(short(-7)));
    EXPECT_EQ(streamed('x'), toString('x')); // a character stays a character
    EXPECT_EQ("true", toString(true));
    EXPECT_EQ("A1", std::string(Stringify() << "A" << 1));
}

TEST(Optional, SetFlagFollowsTheAccessUsed)
{
    optional<int> o(5);
    EXPECT_FALSE(o.isSet());
    EXPECT_EQ(5, o.get());
    EXPECT_EQ(5, *o);

    // Reads through a const reference, so the const operator is chosen and the flag stays off.
    // Asking for mutable_value() below sets it.
    const optional<int>& c = o;
    (void)c.operator->();
    EXPECT_FALSE(o.isSet());

    o.mutable_value() = 6;
    EXPECT_TRUE(o.isSet());
    EXPECT_TRUE(o.isSetTo(6));
    o.unset();
    EXPECT_FALSE(o.isSet());
    EXPECT_EQ(5, o.get());

    // With two arguments the first is the default and the second the value, and the optional
    // counts as set; with one argument it is just a default. All three therefore read 3, but
    // unsetThree is not set.
    optional<int> a(0, 3), b(0, 3), unsetThree(3);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == unsetThree); // both must be set
    EXPECT_TRUE(unsetThree == 3);  // value comparison ignores the flag
    // The optional was unset above, so the given 4 is returned and not its own default of 5.
    EXPECT_EQ(4, o.getOrUse(4));
}

TEST(Optional, LargeValuesKeepTheirDefaultThroughCopies)
{
    // Defaults of strings and option trees are held apart from the value and
    // shared by copies: copies, init and unset must all still see them.
    optional<std::string> named(std::string("base"));
    optional<std::string> copy(named);
    // Gives the copy a value of its own, which must change neither the original nor the default
    // that both may share.
    copy = std::string("other");
    EXPECT_EQ("base", named.get());
    EXPECT_EQ("base", copy.defaultValue());
    copy.unset();
    EXPECT_EQ("base", copy.get());

    optional<std::string> later;
    EXPECT_EQ("", later.defaultValue());
    later.init("later");
    EXPECT_FALSE(later.isSet());
    EXPECT_EQ("later", later.get());
    optional<std::string> assigned(std::string("x"));
    // Assigning an unset optional brings its default along: "later" takes the place of "x".
    assigned = later;
    EXPECT_EQ("later", assigned.defaultValue());
    // A second init() must give this optional a new default instead of writing into a shared one,
    // or assigned would lose "later".
    later.init("");
    EXPECT_EQ("", later.get());
    EXPECT_EQ("later", assigned.defaultValue());

    Config profile("profile");
    profile.add("srs", std::string("wgs84"));
    // The default is the profile tree and the current value is the tree named "other", so unset()
    // has to bring back the profile with its child.
    optional<Config> tree(profile, Config("other"));
    EXPECT_TRUE(tree.isSet());
    EXPECT_EQ("other", tree.get().key());
    tree.unset();
    EXPECT_EQ("wgs84", tree.get().value("srs"));
    EXPECT_EQ("", optional<Config>().defaultValue().key());
}
