/*
 * Holds the process-wide settings: the cache, the cache policies, the HTTP and document limits and
 * the default read options. The constructor takes starting values from the environment, and the
 * setters can change them later. instance creates the one shared object on demand under a mutex of
 * its own, while _settingsMutex guards the cache and the URI read callback. Changes to the cache
 * or to a policy are also applied to the default options.
 */
#include <osgEarth/Registry>
#include <osgEarth/Cache>
#include <osgEarth/Notify>
#include <osgEarth/StringUtils>

#include <climits>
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
        // The number must reach the end of the text and be at least 1: "30" gives 30, while "30s",
        // "0", "-5" and empty text give the fallback.
        return (end != env && *end == '\0' && value >= 1) ? value : fallback;
    }

    std::mutex& instanceMutex()
    {
        // Local to the function, so it exists even if instance is called while other static
        // objects are being initialized.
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
        // Made before the cache settings are read, since setCache below applies the cache to these
        // options.
        _defaultOptions = new osgDB::Options();
        _defaultOptions->setObjectCacheHint(osgDB::Options::CACHE_NONE);
        _cacheDriver = "filesystem";

        // The environment's cache settings, as osgEarth reads them: they
        // become the override policy, which wins over every other.
        if (::getenv(OSGEARTH_ENV_NO_CACHE))
        {
            _overrideCachePolicy = CachePolicy::NO_CACHE;
            OE_INFO << "[Registry] no-cache mode set from the environment" << std::endl;
            // No-cache mode ends the setup: the cache-only, driver, age and path variables are not
            // looked at.
            return;
        }
        if (::getenv(OSGEARTH_ENV_CACHE_ONLY))
        {
            _overrideCachePolicy->usage() = CachePolicy::USAGE_CACHE_ONLY;
            OE_INFO << "[Registry] cache-only mode set from the environment" << std::endl;
        }
        if (const char* driver = ::getenv(OSGEARTH_ENV_CACHE_DRIVER))
            _cacheDriver = driver;
        // Text that cannot be read as a number gives INT_MAX as the maximum age.
        if (const char* maxAge = ::getenv(OSGEARTH_ENV_CACHE_MAX_AGE))
            _overrideCachePolicy->maxAge() = as<long>(std::string(maxAge), INT_MAX);
        if (::getenv(OSGEARTH_ENV_CACHE_PATH))
        {
            // The driver takes the folder from the environment itself.
            CacheOptions options;
            options.setDriver(_cacheDriver);
            osg::ref_ptr<Cache> cache = CacheFactory::create(options);
            // A cache that was created but reports a problem is not installed either; the registry
            // then carries on without one.
            if (cache.valid() && cache->isOK())
                setCache(cache.get());
            else
                OE_WARN << "[Registry] cannot make the cache named by the environment" << std::endl;
        }
    }

    Registry::~Registry() { }

    Registry* Registry::instance(bool erase)
    {
        static osg::ref_ptr<Registry> s_registry;
        std::lock_guard<std::mutex> lock(instanceMutex());
        if (erase)
        {
            // Drops only this reference. The next plain call builds a new registry, which reads
            // the environment again.
            s_registry = 0L;
            return 0L;
        }
        // The constructor runs with the mutex held, so nothing it calls may come back to instance:
        // the mutex is not recursive.
        if (!s_registry.valid())
            s_registry = new Registry();
        return s_registry.get();
    }

    UID Registry::createUID()
    {
        // Returns the value before the increment, so the first UID is 0.
        return _uidGen++;
    }

    osgDB::Options* Registry::cloneOrCreateOptions(const osgDB::Options* options)
    {
        // The clone keeps the hint change below away from the caller's options. The result has no
        // owner yet, so the caller must put it in a ref_ptr.
        osgDB::Options* newOptions =
            options ? static_cast<osgDB::Options*>(options->clone(osg::CopyOp::SHALLOW_COPY)) : new osgDB::Options();

        // Archives must not be cached by reads made through these options.
        newOptions->setObjectCacheHint(static_cast<osgDB::Options::CacheHintOptions>(newOptions->getObjectCacheHint() &
                                                                                     ~osgDB::Options::CACHE_ARCHIVES));
        return newOptions;
    }

    Cache* Registry::getCache() const
    {
        // The lock covers reading the pointer, not the use of the cache afterwards.
        std::lock_guard<std::mutex> lock(_settingsMutex);
        return _cache.get();
    }

    void Registry::setCache(Cache* cache)
    {
        {
            std::lock_guard<std::mutex> lock(_settingsMutex);
            _cache = cache;
        }
        // Applied after the lock is released, so the cache may call getCache from apply. Passing
        // NULL clears the cache but leaves the default options as they were.
        if (cache)
            cache->apply(_defaultOptions.get());
    }

    void Registry::setDefaultCachePolicy(const CachePolicy& value)
    {
        _defaultCachePolicy = value;
        // A set override keeps its hold on the default options; the new default is stored but not
        // applied to them.
        if (!_overrideCachePolicy.isSet())
            _defaultCachePolicy->apply(_defaultOptions.get());
        else
            _overrideCachePolicy->apply(_defaultOptions.get());
    }

    void Registry::setOverrideCachePolicy(const CachePolicy& value)
    {
        _overrideCachePolicy = value;
        _overrideCachePolicy->apply(_defaultOptions.get());
    }

    bool Registry::resolveCachePolicy(optional<CachePolicy>& cp) const
    {
        // Built from weakest to strongest: the default, then the caller's policy, then the
        // override, each merged over the one before.
        optional<CachePolicy> resolved;
        if (_defaultCachePolicy.isSet())
            resolved = _defaultCachePolicy.get();
        if (cp.isSet())
            resolved->mergeAndOverride(cp);
        if (_overrideCachePolicy.isSet())
            resolved->mergeAndOverride(_overrideCachePolicy);
        // cp is both input and result: an unset cp receives the default or the override, and stays
        // unset, with false returned, if there is neither.
        cp = resolved;
        return cp.isSet();
    }

    void Registry::setURIReadCallback(URIReadCallback* callback)
    {
        std::lock_guard<std::mutex> lock(_settingsMutex);
        _uriReadCallback = callback;
    }

    URIReadCallback* Registry::getURIReadCallback() const
    {
        std::lock_guard<std::mutex> lock(_settingsMutex);
        return _uriReadCallback.get();
    }

    void Registry::setHTTPConnectTimeout(long seconds)
    {
        // Zero and negative values become 1, whereas the environment reader answers them with its
        // fallback.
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
        // The lower bound is one byte, so no value passed here can switch the limit off.
        _maxDocumentSize = bytes >= 1 ? bytes : 1;
    }
}
