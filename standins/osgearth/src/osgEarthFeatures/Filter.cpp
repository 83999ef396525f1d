/*
 * Keeps a process-wide list of filter factories and asks them in turn to build a filter from a
 * configuration. The list grows through add(), and a mutex guards it. The first factory to return
 * a filter ends the search; NULL means none did.
 */
#include <osgEarthFeatures/Filter>
#include <osgEarth/Notify>

#include <exception>

using namespace osgEarth;
using namespace osgEarth::Features;

Filter::~Filter() { }

FeatureFilter::~FeatureFilter() { }

FeatureFilterRegistry::FeatureFilterRegistry() { }

FeatureFilterRegistry::~FeatureFilterRegistry() { }

FeatureFilterRegistry* FeatureFilterRegistry::instance()
{
    // Deliberately never destroyed: plug-ins may register or create filters
    // during static initialisation and destruction.
    static FeatureFilterRegistry* s_instance = []()
    {
        FeatureFilterRegistry* r = new FeatureFilterRegistry();
        // This reference is the singleton's own, so a ref_ptr taken and dropped elsewhere cannot
        // delete it.
        r->ref();
        return r;
    }();
    return s_instance;
}

void FeatureFilterRegistry::add(FeatureFilterFactory* factory)
{
    if (!factory)
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    _factories.push_back(factory);
}

FeatureFilter* FeatureFilterRegistry::create(const Config& conf)
{
    FeatureFilterFactoryList factories;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Copied so that the lock is not held while factories run; one that calls add() would
        // otherwise deadlock on the mutex.
        factories = _factories;
    }

    for (const osg::ref_ptr<FeatureFilterFactory>& factory : factories)
    {
        // A throwing factory is logged and passed over, so later ones still get their turn.
        try
        {
            FeatureFilter* filter = factory->create(conf);
            if (filter)
                return filter;
        }
        catch (const std::exception& e)
        {
            OE_WARN << "[FeatureFilterRegistry] A filter factory failed on '" << conf.key() << "': " << e.what()
                    << std::endl;
        }
        catch (...)
        {
            OE_WARN << "[FeatureFilterRegistry] A filter factory failed on '" << conf.key() << "'" << std::endl;
        }
    }
    return 0L;
}
