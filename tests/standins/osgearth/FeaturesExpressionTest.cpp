/*
 * Checks how numeric and string expressions are parsed, filled with values and evaluated, first
 * alone and then through a feature. An expression splits its text into a list of variables; a
 * caller sets each one and then calls eval(), while Feature::eval() does the setting itself from
 * attributes. Names that are not attributes go to a script engine when the filter context leads to
 * a session that has one. For that path the tests register a small in-process driver with the
 * osgDB registry, and the session obtains its engine through it. The driver must therefore be
 * registered before the session is asked for its engine, and it is taken out again at the end.
 */
#include <osgEarthFeatures/Feature>
#include <osgEarthFeatures/FilterContext>
#include <osgEarthFeatures/ScriptEngine>
#include <osgEarthFeatures/Session>
#include <osgEarthSymbology/Expression>
#include <osgEarthSymbology/StyleSheet>

#include <osgDB/FileNameUtils>
#include <osgDB/Registry>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace osgEarth;
using namespace osgEarth::Features;
using namespace osgEarth::Symbology;

TEST(NumericExpression, EvaluatesArithmetic)
{
    struct Case {
        const char* text;
        double expected;
    };
    // Covers precedence, left-to-right grouping and fallbacks. For example "8 - 2 - 1" must be (8
    // - 2) - 1 = 5, not 8 - (2 - 1) = 7, and "8 / 4 / 2" must be 1, not 4. Empty and unparsable
    // text both evaluate to 0 instead of failing.
    const Case cases[] = {
        {"42", 42.0},          {" 1.5 * 4 ", 6.0}, {"2 + 3 * 4", 14.0},
        {"(2 + 3) * 4", 20.0}, {"8 - 2 - 1", 5.0}, {"8 / 4 / 2", 1.0},
        {"7 % 3", 1.0},        {"7.5 % 2", 1.5},   {"min(4, 2) + 3", 5.0},
        {"max(1, 9, 3)", 9.0}, {"0 - 5", -5.0},    {"-5 + 1", -4.0},
        {"1e-3 * 1000", 1.0},  {"", 0.0},          {"0 / 0", 0.0}, // NaN is reported as 0
        {"2 +", 0.0},                                              // does not parse
    };
    for (const Case& c : cases) {
        NumericExpression expr(std::string(c.text));
        EXPECT_DOUBLE_EQ(expr.eval(), c.expected) << "'" << c.text << "'";
        // The source text is kept exactly as given, so the blanks in " 1.5 * 4 " survive even
        // though evaluation ignores them.
        EXPECT_EQ(expr.expr(), c.text);
    }

    NumericExpression inf(std::string("1 / 0"));
    // Only NaN is turned into 0; an infinite result reaches the caller, who has to be ready for
    // it.
    EXPECT_TRUE(std::isinf(inf.eval()));
}

TEST(NumericExpression, VariablesAndSlots)
{
    NumericExpression expr(std::string("[width] * 2 + [ the height ] - [width] + size(1, 2)"));
    const NumericExpression::Variables& vars = expr.variables();
    // Variables are listed by occurrence, not by distinct name, so [width] takes two entries and
    // both need a value.
    ASSERT_EQ(vars.size(), 4u);
    EXPECT_EQ(vars[0].first, "width");
    // Blanks just inside the brackets are trimmed while those within the name stay.
    EXPECT_EQ(vars[1].first, "the height");
    EXPECT_EQ(vars[2].first, "width");
    // Blanks inside the call are dropped here: "size(1, 2)" becomes "size(1,2)". The string
    // expression tested further down keeps them.
    EXPECT_EQ(vars[3].first, "size(1,2)") << "a bare call is one variable";

    // Values are set through the variable entry, which identifies one occurrence. The sum is 10 *
    // 2 + 3 - 10 + 0.5 = 13.5.
    expr.set(vars[0], 10);
    expr.set(vars[1], 3);
    expr.set(vars[2], 10);
    expr.set(vars[3], 0.5);
    EXPECT_DOUBLE_EQ(expr.eval(), 13.5);
    // Setting a value after eval() has to discard any earlier result: 20 + 4 - 10 + 0.5 = 14.5.
    expr.set(vars[1], 4);
    EXPECT_DOUBLE_EQ(expr.eval(), 14.5) << "a changed variable re-evaluates";

    NumericExpression copy(expr);
    EXPECT_DOUBLE_EQ(copy.eval(), 14.5);
    // Entry 1 is "the height", so the copy gives 20 + 0 - 10 + 0.5 = 10.5 while the source must
    // stay at 14.5.
    copy.set(copy.variables()[1], 0);
    EXPECT_DOUBLE_EQ(copy.eval(), 10.5);
    EXPECT_DOUBLE_EQ(expr.eval(), 14.5) << "copies do not share variables";

    // An expression built from a number also gets a text form, so it can be written to a Config
    // like a parsed one.
    NumericExpression literal(2.5);
    EXPECT_DOUBLE_EQ(literal.eval(), 2.5);
    EXPECT_EQ(literal.expr(), "2.5");
    EXPECT_TRUE(literal.variables().empty());
    EXPECT_EQ(literal.getConfig().key(), "numeric_expression");
    EXPECT_EQ(NumericExpression().eval(), 0.0);
}

TEST(FeatureEval, FillsVariablesFromAttributes)
{
    // The geometry is an empty point set and the spatial reference is null, because only the
    // attributes matter for evaluation.
    osg::ref_ptr<Feature> f = new Feature(new PointSet(), 0L);
    f->set("Width", 12.5);
    f->set("count", 4);
    f->set("flag", true);
    f->set("label", std::string("abc"));
    f->set("numeric_text", std::string("7.25"));
    f->setNull("nothing");

    struct Case {
        const char* text;
        double expected;
    };
    // Each row takes one attribute type or one missing case through the conversion to double. Text
    // holding a number is parsed, so "7.25" * 4 = 29; whatever has no numeric value adds 0 and
    // leaves the rest of the sum intact.
    const Case cases[] = {
        {"[width] * 2", 25.0},                              // names compare case-insensitively
        {"[count] + [flag]", 5.0},                          // bool counts as 1
        {"[numeric_text] * 4", 29.0}, {"[label] + 1", 1.0}, // non-numeric text gives 0
        {"[missing] + 3", 3.0},                             // missing attribute gives 0
        {"[nothing] + 3", 3.0},                             // null attribute gives 0
        {"unknown_fn(2) + 1", 1.0},                         // no context, no script: 0
    };
    for (const Case& c : cases) {
        NumericExpression expr(std::string(c.text));
        EXPECT_DOUBLE_EQ(f->eval(expr), c.expected) << c.text;
    }

    // a context without a session is safe and behaves like none
    FilterContext noSession;
    NumericExpression expr(std::string("[missing] + 1"));
    EXPECT_DOUBLE_EQ(f->eval(expr, &noSession), 1.0);
}

namespace {
// Stands for a "javascript" driver: knows the functions of the session's
// script below, computed from the feature it is run with.
class SessionScriptEngine : public ScriptEngine {
public:
    explicit SessionScriptEngine(const ScriptEngineOptions& options) : ScriptEngine(options) {}
    bool supported(std::string lang) override { return lang == "javascript"; }
    // Compares the code with two exact call strings and computes the answer in C++; no script is
    // interpreted. A call succeeds only if the session's script was handed to the engine and a
    // feature was passed, so a right answer proves that both arrived.
    ScriptResult run(const std::string& code, Feature const* f, FilterContext const*) override
    {
        const bool defined = _script.isSet() && _script->getCode().find("function doubled()") != std::string::npos;
        // The number travels as text: size 21 gives "42.000000", which the expression has to
        // convert back to 42.
        if (defined && f && code == "doubled()") return ScriptResult(std::to_string(f->getDouble("size") * 2));
        if (defined && f && code == "label_style()") return ScriptResult("big_" + f->getString("kind"));
        // The false flag marks the result as failed, with an empty value and the reason in the
        // message.
        return ScriptResult("", false, "ReferenceError: " + code);
    }
};

class SessionScriptDriver : public ScriptEngineDriver {
public:
    // The extension is not a real file type; it is the name under which the registry finds the
    // driver for the language "javascript".
    SessionScriptDriver() { supportsExtension("osgearth_scriptengine_javascript", "test engine"); }
    ReadResult readObject(const std::string& fileName, const osgDB::Options* options) const override
    {
        // Declining with FILE_NOT_HANDLED lets the registry go on to its other readers.
        if (!acceptsExtension(osgDB::getLowerCaseFileExtension(fileName))) return ReadResult::FILE_NOT_HANDLED;
        return new SessionScriptEngine(getScriptEngineOptions(options));
    }
};
} // namespace

TEST(FeatureEval, RunsUnknownVariablesOnTheSessionScript)
{
    osg::ref_ptr<SessionScriptDriver> driver = new SessionScriptDriver;
    osgDB::Registry::instance()->addReaderWriter(driver.get());

    osg::ref_ptr<StyleSheet> sheet = new StyleSheet();
    // The engine searches this text for "function doubled()" and also answers label_style() on
    // that evidence, so that signature must stay spelled as it is.
    sheet->setScript(new StyleSheet::ScriptDef("function doubled() { return feature.properties.size * 2; }\n"
                                               "function label_style() { return 'big_' + feature.properties.kind; }"));
    osg::ref_ptr<Session> session = new Session(0L, sheet.get());
    ASSERT_NE(session->getScriptEngine(), nullptr);
    FilterContext context(session.get());

    osg::ref_ptr<Feature> f = new Feature(new PointSet(), 0L);
    f->set("size", 21);
    f->set("kind", std::string("tree"));

    NumericExpression num(std::string("doubled() + 0.5"));
    // doubled() yields 21 * 2 = 42, and 0.5 is added by the expression itself.
    EXPECT_DOUBLE_EQ(f->eval(num, &context), 42.5);

    NumericExpression broken(std::string("nosuchfn() + 1"));
    EXPECT_DOUBLE_EQ(f->eval(broken, &context), 1.0) << "a script error counts as 0";

    // Mixes the three sources of text: a quoted literal, a script call giving "big_tree" and the
    // attribute "tree".
    StringExpression str(std::string("\"class:\" + label_style() + [kind]"));
    EXPECT_EQ(f->eval(str, &context), "class:big_treetree");
    // The registry is shared by the whole process, so the driver would otherwise stay available to
    // tests that run later.
    osgDB::Registry::instance()->removeReaderWriter(driver.get());
}

TEST(StringExpression, ParsesLiteralsAndVariables)
{
    // Outside the quotes, "+" and blanks only separate parts. Brackets and parentheses hold a part
    // together, which is why "fn(1, 2)" and "x[1 2]" are each one variable despite the blanks.
    StringExpression expr(std::string("\"a b\" + [name] fn(1, 2) x[1 2]"));
    const StringExpression::Variables& vars = expr.variables();
    ASSERT_EQ(vars.size(), 3u);
    EXPECT_EQ(vars[0].first, "name");
    EXPECT_EQ(vars[1].first, "fn(1, 2)");
    EXPECT_EQ(vars[2].first, "x[1 2]");

    // A string variable can be set by name or through its entry; both forms are used here.
    expr.set("name", "N");
    expr.set(vars[1], "F");
    // The third variable was never set and adds nothing: "a b" + "N" + "F".
    EXPECT_EQ(expr.eval(), "a bNF");

    StringExpression empty;
    EXPECT_EQ(empty.eval(), "");
}
