/*
 * Exercises the jsonxx value types through parsed text, and compares most results as the text that
 * describe() gives back. The Access tests read members and elements by type, then make checks fail
 * and look at both the AccessError and the stderr report that goes with it. The Values tests cover
 * construction, deep copies, assignment from a part of the same value, merging by name, and member
 * order. Objects come from parsed(), and failing accesses in the table-driven test go through
 * failedCheckMessage(), which pairs the start and end of stderr capture.
 */
#include "Describe.h"

#include <jsonxx.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using jsonxx::Array;
using jsonxx::Boolean;
using jsonxx::Number;
using jsonxx::Object;
using jsonxx::String;
using jsonxx::Value;

// A parse failure is recorded with the offending text but does not stop the test, so the caller
// still gets an object and its later checks run too.
Object parsed(const std::string& text)
{
    Object object;
    EXPECT_TRUE(object.parse(text)) << text;
    return object;
}

// Runs `access`, which must fail its check, and returns what went to stderr.
template <class F> std::string failedCheckMessage(F access, const std::string& check)
{
    ::testing::internal::CaptureStderr();
    // Both outcomes fall through to the return below, which ends the capture. gtest allows one
    // stderr capture at a time, so an early exit from here would break the next test that starts
    // one.
    try {
        access();
        ADD_FAILURE() << "no AccessError for " << check;
    } catch (const jsonxx::AccessError& error) {
        EXPECT_EQ(std::string(error.what()), check);
    }
    return ::testing::internal::GetCapturedStderr();
}

TEST(Access, TypedMembersElementsAndValues)
{
    // The text uses bare names and single-quoted strings, so this also relies on the parser
    // accepting more than strict JSON.
    const Object object = parsed("{n:2.5, s:'x', b:true, a:[1,'y'], o:{k:null}}");
    EXPECT_TRUE(object.has<Number>("n"));
    EXPECT_FALSE(object.has<String>("n"));
    EXPECT_FALSE(object.has<Number>("missing"));
    EXPECT_EQ(object.get<Number>("n"), 2.5);
    EXPECT_EQ(object.get<String>("s"), "x");
    EXPECT_TRUE(object.get<Boolean>("b"));
    const Array& array = object.get<Array>("a");
    // The array has two elements, so index 1 is the last valid one and index 2 must answer false
    // instead of failing a check.
    EXPECT_TRUE(array.has<String>(1));
    EXPECT_FALSE(array.has<String>(2));
    EXPECT_EQ(array.get<Number>(0), 1);
    EXPECT_EQ(array.get<String>(1), "y");
    EXPECT_TRUE(object.get<Object>("o").members().at("k")->isNull());
    for (const auto& [name, value] : object.members()) EXPECT_EQ(value->is<Object>(), name == "o");
}

TEST(Access, ModifiableThroughNonConstObject)
{
    Object object = parsed("{n:1, a:[1]}");
    object.get<Number>("n") = 7;
    // Both get() calls must yield references into the object. A copy at either step would leave
    // a:[1] in the description below.
    object.get<Array>("a").get<Number>(0) = 8;
    EXPECT_EQ(describe(object), "{a:[8],n:7}");
}

TEST(Access, FailedChecksReportAndThrowWithoutTouchingAnything)
{
    const Object object = parsed("{n:1, a:[1]}");
    const Array& array = object.get<Array>("a");
    const Value value(true);
    struct Case {
        std::string check;
        std::function<void()> access;
    };
    // A missing key and a key of the wrong type report the same check. For arrays the two differ:
    // index 1 of a one-element array fails the bounds check, while index 0 passes it and then
    // fails the type check.
    const std::vector<Case> cases = {
        {"has<T>(key)", [&] { object.get<Number>("missing"); }}, {"has<T>(key)", [&] { object.get<String>("n"); }},
        {"i < size()", [&] { array.get<Number>(1); }},           {"i < size()", [&] { Array().get<Number>(0); }},
        {"is<String>()", [&] { array.get<String>(0); }},         {"is<Number>()", [&] { value.get<Number>(); }},
        {"is<Object>()", [&] { Value().get<Object>(); }},        {"is<Array>()", [&] { Value::null().get<Array>(); }},
        {"is<Boolean>()", [&] { Value("s").get<Boolean>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.check);
        std::string message = failedCheckMessage(c.access, c.check);
        const std::string prefix = "[JSONXX] expression '" + c.check + "' failed at ";
        // rfind with position 0 matches just at the start of the message. This is an ASSERT
        // because substr below would throw if the message were shorter than the prefix.
        ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
        // The directory and line number are left open, since they change with the checkout and
        // with edits to the header. The text must end in the arrow and a space, without a line
        // break.
        EXPECT_TRUE(std::regex_match(message.substr(prefix.size()), std::regex(".*jsonxx\\.h:[0-9]+ -> "))) << message;
    }
}

TEST(Access, ReportFailedCheckWritesOnlyOnFailure)
{
    ::testing::internal::CaptureStderr();
    // The passing call comes first, so anything it wrote would stand in front of the expected text
    // and fail the comparison.
    jsonxx::reportFailedCheck("reader.cpp", 42, "has<T>(key)", true);
    jsonxx::reportFailedCheck("reader.cpp", 42, "has<T>(key)", false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[JSONXX] expression 'has<T>(key)' failed at reader.cpp:42 -> ");
}

TEST(Access, ReaderSkipsTheBadEntryAndReadsOn)
{
    // How document readers use the accessors: one bad entry costs that entry.
    const Object object = parsed("{maps:[{name:'a'}, 3, {title:'no name'}, {name:'b'}]}");
    std::vector<std::string> names;
    ::testing::internal::CaptureStderr();
    for (const Value* entry : object.get<Array>("maps").elements()) {
        try {
            // The entry 3 fails at get<Object>() and the entry without a name fails at
            // get<String>(). Both throw before push_back runs, so no partial result reaches names.
            names.push_back(entry->get<Object>().get<String>("name"));
        } catch (const jsonxx::AccessError&) {}
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

TEST(Values, KindsAndConstruction)
{
    // A default-constructed value is Invalid, which is distinct from an explicit null.
    EXPECT_EQ(Value().kind(), Value::Kind::Invalid);
    EXPECT_EQ(Value::null().kind(), Value::Kind::Null);
    // A string literal also converts to bool by a built-in conversion, so this pins down that text
    // gives a String and not a Boolean.
    EXPECT_TRUE(Value("text").is<String>());
    EXPECT_TRUE(Value(String("text")).is<String>());
    EXPECT_TRUE(Value(1.5).is<Number>());
    EXPECT_TRUE(Value(3).is<Number>());
    EXPECT_TRUE(Value(false).is<Boolean>());
    EXPECT_TRUE(Value(Array()).is<Array>());
    EXPECT_TRUE(Value(Object()).is<Object>());
    Value value("x");
    value.reset();
    EXPECT_EQ(value.kind(), Value::Kind::Invalid);
}

TEST(Values, CopiesAreDeep)
{
    Object original = parsed("{a:{b:[1,{c:'x'}]}, s:'y'}");
    const std::string before = describe(original);

    Object copied(original);
    Object assigned;
    assigned = original;
    Value value(original);
    Value valueCopy = value;
    // Each pointer leads to a separate copy, made by copy construction, by assignment, or through
    // a Value. Changing all three must leave both original and value as they were.
    for (Object* object : {&copied, &assigned, &valueCopy.get<Object>()}) {
        // The path ends four levels down, in the object at index 1 of b. A copy that shared any
        // nested part would show the change in the original.
        object->get<Object>("a").get<Array>("b").get<Object>(1).get<String>("c") = "changed";
        object->set("s", Value(0));
    }
    EXPECT_EQ(describe(original), before);
    EXPECT_EQ(describe(value), before);
    EXPECT_EQ(describe(copied), "{a:{b:[1,{c:\"changed\"}]},s:0}");
}

TEST(Values, AssignmentFromItselfOrFromInsideItself)
{
    Object object = parsed("{a:{b:{c:1}}, d:2}");
    Object& self = object;
    object = self;
    EXPECT_EQ(describe(object), "{a:{b:{c:1}},d:2}");

    // The source lives inside the value being replaced.
    object = object.get<Object>("a");
    EXPECT_EQ(describe(object), "{b:{c:1}}");
    // The new value is the 1 inside the very b that is being replaced, so it has to be taken
    // before the old b is destroyed.
    object.set("b", *object.members().at("b")->get<Object>().members().at("c"));
    EXPECT_EQ(describe(object), "{b:1}");

    Value value(parsed("{x:[1,[2]]}"));
    // Element 1 of x is [2], so the value must turn from an object into an array whose source sits
    // inside the old object.
    value = *value.get<Object>().get<Array>("x").elements()[1];
    EXPECT_EQ(describe(value), "[2]");
    value = value;
    EXPECT_EQ(describe(value), "[2]");
}

TEST(Values, MergeAndSetReplaceByName)
{
    Object object = parsed("{a:1, b:{x:1}, c:3}");
    object.merge(parsed("{b:{y:2}, d:[4]}"));
    EXPECT_EQ(describe(object), "{a:1,b:{y:2},c:3,d:[4]}") << "merge replaces whole values, it does not recurse";
    // Merging an object into itself must change nothing, even though source and target are the
    // same members.
    object.merge(object);
    EXPECT_EQ(describe(object), "{a:1,b:{y:2},c:3,d:[4]}");
    // The source is a member of the target. Its y:2 is added at the top level, while b itself
    // stays in place.
    object.merge(object.get<Object>("b"));
    EXPECT_EQ(describe(object), "{a:1,b:{y:2},c:3,d:[4],y:2}");
    object.set("a", Value("s"));
    EXPECT_EQ(describe(object), "{a:\"s\",b:{y:2},c:3,d:[4],y:2}");
    object.reset();
    EXPECT_TRUE(object.empty());
    EXPECT_EQ(object.size(), 0u);
}

TEST(Values, MembersInUnsignedByteOrder)
{
    Object object;
    // The byte 0xe9 is 233 when unsigned and sorts after z. Compared as a signed char it would be
    // -23 and come before Z.
    for (const char* name : {"\xe9t\xe9", "z", "Z", "", "ab", "abc", "a"}) object.set(name, Value(1));
    std::vector<std::string> names;
    for (const auto& [name, value] : object.members()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"", "Z", "a", "ab", "abc", "z", "\xe9t\xe9"}));
    // Found by the same order, whatever text names them.
    for (const std::string& name : names) EXPECT_TRUE(object.has<Number>(std::string_view(name))) << name;
    // These are near misses: a prefix of a present name, a name that falls between two others, an
    // extension of abc, and a different letter case.
    for (const char* absent : {"\xe9", "b", "abcd", "A"}) EXPECT_FALSE(object.has<Number>(absent)) << absent;
}

TEST(Values, ArraysKeepOrderAndCopies)
{
    Array array;
    Value element(parsed("{k:1}"));
    array.append(element);
    array.append(Value("x"));
    array.append(Value::null());
    // The array must hold its own copy of element, so this change to 2 may not show in the
    // description, which still has k:1.
    element.get<Object>().set("k", Value(2));
    EXPECT_EQ(describe(array), "[{k:1},\"x\",null]");
    Array copy = array;
    array.reset();
    EXPECT_TRUE(array.empty());
    EXPECT_EQ(describe(copy), "[{k:1},\"x\",null]");
}

} // namespace
