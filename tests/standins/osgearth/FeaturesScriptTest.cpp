#include <osgEarthFeatures/Feature>
#include <osgEarthFeatures/ScriptEngine>

#include <gtest/gtest.h>

#include <string>

using namespace osgEarth;
using namespace osgEarth::Features;
using namespace osgEarth::Symbology;

namespace
{
    // The styling preamble that style documents start with.
    const std::string kPreamble =
        "var zopStylingLibrary = require(\"style\").zop_styling;"
        "var style = zopStylingLibrary.style;"
        "var attribute = zopStylingLibrary.attribute;"
        "var attributes = zopStylingLibrary.attributes;\n";

    class ScriptEngineTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            engine = ScriptEngineFactory::create( "javascript", "", false );
            ASSERT_TRUE( engine.valid() );
        }

        std::string value( const std::string& code, const Feature* f =0L )
        {
            ScriptResult r = engine->run( code, f );
            EXPECT_TRUE( r.success() ) << code << " -> " << r.message();
            return r.asString();
        }

        osg::ref_ptr<ScriptEngine> engine;
    };
}

TEST_F( ScriptEngineTest, RunsCodeAndKeepsDefinitions )
{
    EXPECT_EQ( value( "1 + 2" ), "3" );
    EXPECT_EQ( value( "var greeting = 'hi'; greeting + '!'" ), "hi!" );
    EXPECT_EQ( value( "greeting" ), "hi" ) << "globals persist between runs";
    EXPECT_EQ( value( "function f() {}" ), "undefined" );
    EXPECT_EQ( value( "({})" ), "[object Object]" );

    ScriptResult empty = engine->run( "" );
    EXPECT_FALSE( empty.success() );
    EXPECT_EQ( empty.message(), "Script is empty." );

    EXPECT_TRUE( engine->supported( "JavaScript" ) );
    EXPECT_FALSE( engine->supported( "lua" ) );
    EXPECT_FALSE( engine->call( "f" ).success() );
}

TEST_F( ScriptEngineTest, ErrorsFailWithTheEngineMessage )
{
    ScriptResult syntax = engine->run( "function broken( {" );
    EXPECT_FALSE( syntax.success() );
    EXPECT_EQ( syntax.message().rfind( "SyntaxError", 0 ), 0u ) << syntax.message();
    EXPECT_EQ( syntax.asString(), "" );

    ScriptResult thrown = engine->run( "throw new Error('custom failure')" );
    EXPECT_FALSE( thrown.success() );
    EXPECT_EQ( thrown.message(), "Error: custom failure" );

    ScriptResult reference = engine->run( "undefinedFunction()" );
    EXPECT_FALSE( reference.success() );
    EXPECT_NE( reference.message().find( "ReferenceError" ), std::string::npos );

    EXPECT_EQ( value( "2 * 21" ), "42" ) << "the engine stays usable after errors";
}

TEST_F( ScriptEngineTest, RequireGivesTheStyleModuleOnly )
{
    // a style document that only defines functions after the preamble compiles
    ScriptResult compiled = engine->run( kPreamble +
        "function tree_style() { return style({ fill: '#00ff00', height: attribute('height') }); }\n" );
    EXPECT_TRUE( compiled.success() ) << compiled.message();

    EXPECT_EQ( value( "typeof zopStylingLibrary.style + typeof attribute + typeof attributes" ),
               "functionfunctionfunction" );
    EXPECT_EQ( value( "require('style') === require('style')" ), "true" );
    EXPECT_EQ( value( "style('named')" ), "named" );
    EXPECT_EQ( value( "style({})" ), "{ }" );
    EXPECT_EQ( value( "style({ a: 1, b: null, c: 'x y' })" ), "{ a: 1; c: x y; }" );
    EXPECT_FALSE( engine->run( "style(5)" ).success() );

    ScriptResult unknown = engine->run( "require('fs')" );
    EXPECT_FALSE( unknown.success() );
    EXPECT_EQ( unknown.message(), "Error: cannot find module 'fs'" );

    ScriptResult modified = engine->run( "'use strict'; require('style').zop_styling.style = null;" );
    EXPECT_FALSE( modified.success() ) << "the shared module is frozen";
}

TEST_F( ScriptEngineTest, ScriptsSeeTheFeature )
{
    ASSERT_TRUE( engine->run( kPreamble ).success() );

    Vec3dVector pts = { { 10.0, 20.0, 0.0 } };
    osg::ref_ptr<Feature> f = new Feature( new PointSet( &pts ), 0L, Style(), 7 );
    f->set( "Height", 12.5 );
    f->set( "name", std::string( "Oak \"tree\"\n" ) );
    f->set( "count", 3 );
    f->set( "alive", true );
    f->setNull( "gone" );

    EXPECT_EQ( value( "attribute('height')", f.get() ), "12.5" ) << "case-insensitive names";
    EXPECT_EQ( value( "attribute('name')", f.get() ), "Oak \"tree\"\n" );
    EXPECT_EQ( value( "typeof attribute('count') + typeof attribute('alive') + attribute('gone')", f.get() ),
               "numberbooleannull" );
    EXPECT_EQ( value( "attribute('missing') === undefined", f.get() ), "true" );
    EXPECT_EQ( value( "Object.keys(attributes()).sort().join(',')", f.get() ), "Height,alive,count,gone,name" );
    EXPECT_EQ( value( "feature.id + ':' + feature.geometry.type + ':' + feature.geometry.coordinates[0]", f.get() ),
               "7:Point:10" );
    EXPECT_EQ( value( "feature.attributes === feature.properties", f.get() ), "true" );
    EXPECT_EQ( value( "style({ height: attribute('height') * 2 })", f.get() ), "{ height: 25; }" );

    // without a feature nothing stale is visible
    EXPECT_EQ( value( "typeof feature + ':' + attribute('height') + ':' + Object.keys(attributes()).length" ),
               "undefined:undefined:0" );
}

TEST_F( ScriptEngineTest, RunawayScriptIsStoppedWithAClearMessage )
{
    engine->setTimeLimit( 0.2 );
    ScriptResult r = engine->run( "while (true) { try { for (;;) {} } catch (e) {} }" );
    EXPECT_FALSE( r.success() );
    EXPECT_NE( r.message().find( "ran too long" ), std::string::npos ) << r.message();
    EXPECT_EQ( value( "'still ' + 'alive'" ), "still alive" );
}

TEST_F( ScriptEngineTest, NoHostAccess )
{
    EXPECT_EQ( value( "typeof print + typeof alert + typeof readFile + typeof process + typeof XMLHttpRequest" ),
               "undefinedundefinedundefinedundefinedundefined" );
}

TEST( ScriptEngineFactory, SelectsByDriverName )
{
    EXPECT_EQ( ScriptEngineFactory::create( "", "", true ), nullptr );
    EXPECT_EQ( ScriptEngineFactory::create( "lua", "", true ), nullptr );
    EXPECT_EQ( ScriptEngineFactory::create( "javascript", "v8", true ), nullptr );

    // a script given to the factory becomes the engine's preamble
    osg::ref_ptr<ScriptEngine> withPreamble = ScriptEngineFactory::create( Script( "var answer = 42;" ) );
    ASSERT_TRUE( withPreamble.valid() );
    ScriptResult r = withPreamble->run( "answer" );
    EXPECT_TRUE( r.success() );
    EXPECT_DOUBLE_EQ( r.asDouble(), 42.0 );

    ScriptResult notNumeric( "abc" );
    EXPECT_EQ( notNumeric.asDouble( 5.0 ), 0.0 );
    ScriptResult blank( "" );
    EXPECT_EQ( blank.asDouble( 5.0 ), 5.0 );
    EXPECT_EQ( ScriptResult().message(), "Script result not set" );
}
