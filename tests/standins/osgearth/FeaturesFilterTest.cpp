/*
 * Checks how feature filters are created from a Config by a shared registry of factories. The
 * registry asks its factories in turn with the Config, and the first one that returns a filter
 * decides the result; a factory declines by returning null. Two factories are registered by macros
 * before the tests start, and others are added while a test runs. As the registry is a single
 * instance for the process, added factories remain for later tests, so their keys must not clash
 * by accident.
 */
#include <osgEarthFeatures/Filter>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace osgEarth;
using namespace osgEarth::Features;

namespace {
// Records its Config; tags every feature it sees.
class TagFilter : public FeatureFilter {
public:
    TagFilter(const Config& conf) : _conf(conf) {}

    // Changes the features in place and hands the context back as it came. The tag value is read
    // from the Config given at creation, so finding it on a feature shows that the Config reached
    // the filter.
    FilterContext push(FeatureList& input, FilterContext& context) override
    {
        for (osg::ref_ptr<Feature>& f : input) f->set("tag", _conf.value("tag"));
        return context;
    }

    Config getConfig() const override { return _conf; }

private:
    Config _conf;
};

// Behaves like its base and differs only in type, so a dynamic_cast can tell which factory made a
// filter.
class OtherFilter : public TagFilter {
public:
    OtherFilter(const Config& conf) : TagFilter(conf) {}
};

// A factory that always fails: the registry must not let it escape.
struct ThrowingFactory : public FeatureFilterFactory {
    // Throws for its one key and declines the others with null, so it can stay registered without
    // disturbing other lookups.
    FeatureFilter* create(const Config& conf) override
    {
        if (conf.key() == "explode") throw std::runtime_error("boom");
        return 0L;
    }
};

// A factory class registered by the plain macro.
struct FirstWinsFactory : public FeatureFilterFactory {
    FeatureFilter* create(const Config& conf) override
    {
        // The filter gets a new Config with the key "first" instead of the one passed in, which
        // lets a test recognise that this factory made it.
        return conf.key() == "tag_first" ? new TagFilter(Config("first")) : 0L;
    }
};
} // namespace

// Both macros register during static initialisation, so the factories are in place before a test
// asks for them. The first ties a key to a filter type; the second takes a whole factory class,
// which tests the key itself.
OSGEARTH_REGISTER_SIMPLE_FEATUREFILTER(tag_filter, TagFilter)
OSGEARTH_REGISTER_FEATUREFILTER(FirstWinsFactory)

TEST(FeatureFilterRegistry, CreatesRegisteredFiltersByExactKey)
{
    FeatureFilterRegistry* registry = FeatureFilterRegistry::instance();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry, FeatureFilterRegistry::instance());

    Config conf("tag_filter");
    conf.add("tag", std::string("seen"));
    // Held in a ref_ptr so that the new filter is released when the test ends.
    osg::ref_ptr<FeatureFilter> filter = registry->create(conf);
    ASSERT_TRUE(filter.valid()) << "registered at static initialisation by the macro";
    ASSERT_NE(dynamic_cast<TagFilter*>(filter.get()), nullptr);
    EXPECT_EQ(filter->getConfig().value("tag"), "seen");

    FeatureList features;
    features.push_back(new Feature(new PointSet(), 0L));
    FilterContext context;
    filter->push(features, context);
    EXPECT_EQ(features.front()->getString("tag"), "seen");

    EXPECT_EQ(registry->create(Config("Tag_Filter")), nullptr) << "keys compare exactly";
    EXPECT_EQ(registry->create(Config("no_such_filter")), nullptr);
    // A Config without a key matches no factory and gives null like an unknown key.
    EXPECT_EQ(registry->create(Config()), nullptr);
}

TEST(FeatureFilterRegistry, AsksFactoriesInOrderAndContainsFailures)
{
    FeatureFilterRegistry* registry = FeatureFilterRegistry::instance();

    // Added before the "other_filter" factory, so looking up that key also shows that a factory
    // which declines does not end the search.
    registry->add(new ThrowingFactory());
    registry->add(new SimpleFeatureFilterFactory<OtherFilter>("other_filter"));
    // a second factory for an existing key never wins
    registry->add(new SimpleFeatureFilterFactory<OtherFilter>("tag_filter"));
    // A null factory must be tolerated: the lookups below still have to work after it.
    registry->add(0L);

    osg::ref_ptr<FeatureFilter> first = registry->create(Config("tag_filter"));
    ASSERT_TRUE(first.valid());
    // The filter must not be an OtherFilter, since the macro's factory for "tag_filter" was
    // registered earlier than the one added here.
    EXPECT_EQ(dynamic_cast<OtherFilter*>(first.get()), nullptr);

    osg::ref_ptr<FeatureFilter> other = registry->create(Config("other_filter"));
    EXPECT_NE(dynamic_cast<OtherFilter*>(other.get()), nullptr);

    osg::ref_ptr<FeatureFilter> viaPlainMacro = registry->create(Config("tag_first"));
    ASSERT_TRUE(viaPlainMacro.valid());
    EXPECT_EQ(viaPlainMacro->getConfig().key(), "first");

    // The exception thrown by the factory has to come out of create() as a plain null result.
    EXPECT_EQ(registry->create(Config("explode")), nullptr);
}

TEST(SimpleFeatureFilterFactory, MakesOnlyItsKey)
{
    osg::ref_ptr<SimpleFeatureFilterFactory<TagFilter>> factory = new SimpleFeatureFilterFactory<TagFilter>("k");
    // The factory is called directly here, so the key test is shown to be its own and not the
    // registry's.
    osg::ref_ptr<FeatureFilter> made = factory->create(Config("k"));
    EXPECT_TRUE(made.valid());
    EXPECT_EQ(factory->create(Config("k2")), nullptr);
}
