#include <osgEarth/Registry>
#include <osgEarth/StringUtils>

#include <cstdlib>

namespace
{
    long long limitFromEnvironment(const char* name, long long fallback)
    {
        const char* env = ::getenv(name);
        if (!env)
            return fallback;
        char* end = 0L;
        const long long value = ::strtoll(env, &end, 10);
        return (end != env && *end == '\0' && value >= 1) ? value : fallback;
    }

    std::mutex& instanceMutex()
    {
        static std::mutex s_mutex;
        return s_mutex;
    }
}

namespace osgEarth
{
    Registry::Registry()
        : _uidGen(0), _httpConnectTimeout(static_cast<long>(limitFromEnvironment("OSGEARTH_HTTP_CONNECTTIMEOUT", 10L))),
          _httpTimeout(static_cast<long>(limitFromEnvironment("OSGEARTH_HTTP_TIMEOUT", 60L))),
          _httpMaxConnectionsPerHost(
              static_cast<long>(limitFromEnvironment("OSGEARTH_HTTP_MAX_CONNECTIONS_PER_HOST", 8L))),
          _maxDocumentSize(limitFromEnvironment("OSGEARTH_MAX_DOCUMENT_SIZE", 64LL << 20))
    {
        _defaultOptions = new osgDB::Options();
        _defaultOptions->setObjectCacheHint(osgDB::Options::CACHE_NONE);
    }

    Registry::~Registry() { }

    Registry* Registry::instance(bool erase)
    {
        static osg::ref_ptr<Registry> s_registry;
        std::lock_guard<std::mutex> lock(instanceMutex());
        if (erase)
        {
            s_registry = 0L;
            return 0L;
        }
        if (!s_registry.valid())
            s_registry = new Registry();
        return s_registry.get();
    }

    UID Registry::createUID()
    {
        return _uidGen++;
    }

    osgDB::Options* Registry::cloneOrCreateOptions(const osgDB::Options* options)
    {
        osgDB::Options* newOptions =
            options ? static_cast<osgDB::Options*>(options->clone(osg::CopyOp::SHALLOW_COPY)) : new osgDB::Options();

        // Archives must not be cached by reads made through these options.
        newOptions->setObjectCacheHint(static_cast<osgDB::Options::CacheHintOptions>(newOptions->getObjectCacheHint() &
                                                                                     ~osgDB::Options::CACHE_ARCHIVES));
        return newOptions;
    }

    void Registry::setHTTPConnectTimeout(long seconds)
    {
        _httpConnectTimeout = seconds >= 1 ? seconds : 1;
    }

    void Registry::setHTTPTimeout(long seconds)
    {
        _httpTimeout = seconds >= 1 ? seconds : 1;
    }

    void Registry::setHTTPMaxConnectionsPerHost(long connections)
    {
        _httpMaxConnectionsPerHost = connections >= 1 ? connections : 1;
    }

    void Registry::setMaxDocumentSize(long long bytes)
    {
        _maxDocumentSize = bytes >= 1 ? bytes : 1;
    }
}
