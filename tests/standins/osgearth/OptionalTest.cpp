/*
 * Pins down how an optional value keeps its value, its default and its set flag in step. The first
 * test runs short sequences of operations from the same starting state and compares a text of all
 * three parts, for the object and for a copy of it. The others cover references that outlive an
 * unset, and how comparisons treat the flag.
 */
#include <osgEarth/Config>
#include <osgEarth/URI>
#include <osgEarth/optional>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace osgEarth;

namespace {
// Joins flag, value and default in one string, so a single comparison catches a mistake in any of
// them. Empty strings leave two spaces after "unset".
std::string shown(const optional<std::string>& o)
{
    return std::string(o.isSet() ? "set " : "unset ") + o.get() + " default " + o.defaultValue();
}
} // namespace

// Large values live out of line from the first set on; every sequence of
// sets, unsets, copies and assignments shows what an inline value shows.
TEST(Optional, LargeValuesSetUnsetCopyAndAssign)
{
    typedef optional<std::string> Opt;
    const std::vector<std::pair<std::function<void(Opt&)>, std::string>> cases = {
        {[](Opt&) {}, "unset d default d"},
        {[](Opt& o) { o = "a"; }, "set a default d"},
        {[](Opt& o) {
             o = "a";
             o.unset();
         },
         "unset d default d"},
        {[](Opt& o) {
             o = "a";
             o.unset();
             o = "b";
         },
         "set b default d"},
        {[](Opt& o) { o.mutable_value() += "x"; }, "set dx default d"},
        {[](Opt& o) { o->append("y"); }, "set dy default d"},
        {[](Opt& o) {
             o = "a";
             // init() replaces the default and the value and clears the flag, so the earlier "a"
             // is gone.
             o.init("e");
         },
         "unset e default e"},
        {[](Opt& o) {
             o.init("e");
             o = "a";
             // Unsetting returns to the current default "e", not to the "d" the object was built
             // with.
             o.unset();
         },
         "unset e default e"},
        {[](Opt& o) { o = o.defaultValue(); }, "set d default d"},
        {[](Opt& o) {
             o = "a";
             o = o;
         },
         "set a default d"},
        {[](Opt& o) {
             o = "a";
             // Assigning an optional takes over its flag and default as well as its value, so a
             // set target becomes unset here.
             o = Opt("z");
         },
         "unset z default z"},
        {[](Opt& o) { o = Opt("z", "w"); }, "set w default z"},
        {[](Opt& o) {
             o = Opt("z", "w");
             o = Opt();
         },
         "unset  default "},
        {[](Opt& o) {
             Opt source("s", "v");
             source.unset();
             o = "a";
             o = source;
         },
         "unset s default s"},
        {[](Opt& o) {
             Opt source("s", "v");
             o = Opt(source);
             // Later changes to the source must not show in the target, which keeps "v" and "s".
             source.mutable_value() = "changed";
             source.init("t");
         },
         "set v default s"},
        {[](Opt& o) {
             o = "a";
             Opt copy(o);
             o = "b";
             o = copy;
         },
         "set a default d"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Each case starts unset with default "d", so no case depends on another.
        Opt o("d");
        cases[i].first(o);
        EXPECT_EQ(cases[i].second, shown(o)) << "case " << i;
        EXPECT_EQ(cases[i].second, shown(Opt(o))) << "copy, case " << i;
    }
}

// A reference taken by mutable access follows later unsets and sets.
TEST(Optional, MutableReferenceFollowsUnsetAndSet)
{
    optional<std::string> o("d");
    std::string& ref = o.mutable_value();
    ref = "a";
    EXPECT_EQ("a", o.get());
    o.unset();
    // Unsetting writes the default back into the same string, so the reference stays valid and
    // reads "d".
    EXPECT_EQ("d", ref);
    o = "b";
    EXPECT_EQ("b", ref);
    EXPECT_EQ(&ref, static_cast<const std::string*>(o));

    optional<Config> tree;
    // Member access on a non-const optional counts as mutable access: it marks the value set even
    // though nothing was assigned, and leaves the default tree empty.
    tree->add("k", "v");
    EXPECT_TRUE(tree.isSet());
    EXPECT_EQ("v", tree->value("k"));
    EXPECT_TRUE(tree.defaultValue().empty());
}

TEST(Optional, ComparisonsNeedBothSet)
{
    const optional<URI> unset1, unset2;
    const optional<URI> set1(URI(), URI("a.png")), set2(URI("x"), URI("a.png"));
    // Both hold equal values, yet two unset optionals do not compare equal.
    EXPECT_FALSE(unset1 == unset2);
    // The defaults differ, an empty URI against "x", but only the set values are compared.
    EXPECT_TRUE(set1 == set2);
    EXPECT_TRUE(set1 != unset1);
    EXPECT_TRUE(set1 == URI("a.png"));
    // Against a plain value the flag is ignored and an unset optional compares by its default;
    // isSetTo() below also requires the flag.
    EXPECT_TRUE(unset1 == URI());
    EXPECT_TRUE(set1.isSetTo(URI("a.png")));
    EXPECT_FALSE(unset1.isSetTo(URI()));
    EXPECT_EQ("a.png", set1.getOrUse(URI("b")).base());
    EXPECT_EQ("b", unset1.getOrUse(URI("b")).base());
}
