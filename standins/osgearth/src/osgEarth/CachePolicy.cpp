/*
 * Holds the rules for using a cache: the kind of use, a maximum age and an earliest accepted time.
 * A policy is read from and written to a Config, and travels inside osgDB options as JSON text:
 * apply() stores it and fromOptions() merges it into the caller's policy. Merging takes over just
 * the settings that are set on the other side, and getMinAcceptTime() turns the two time settings
 * into the one limit that isExpired() tests.
 */
#include <osgEarth/CachePolicy>

#include "OptionTrees.h"

namespace
{
    using namespace osgEarth;

    const char* const OPTIONS_KEY = "osgEarth::CachePolicy";

    // "none" is read only.
    constexpr OptionTrees::Spellings<CachePolicy::Usage> usages = {{"read_write", CachePolicy::USAGE_READ_WRITE},
                                                                   {"read_only", CachePolicy::USAGE_READ_ONLY},
                                                                   {"cache_only", CachePolicy::USAGE_CACHE_ONLY},
                                                                   {"no_cache", CachePolicy::USAGE_NO_CACHE},
                                                                   {"none", CachePolicy::USAGE_NO_CACHE}};
}

namespace osgEarth
{
    CachePolicy CachePolicy::DEFAULT;
    CachePolicy CachePolicy::NO_CACHE(CachePolicy::USAGE_NO_CACHE);
    CachePolicy CachePolicy::CACHE_ONLY(CachePolicy::USAGE_CACHE_ONLY);

    CachePolicy::CachePolicy() : _usage(USAGE_READ_WRITE), _maxAge(INT_MAX), _minTime(0) { }

    CachePolicy::CachePolicy(const Usage& usage) : CachePolicy()
    {
        _usage = usage;
    }

    CachePolicy::CachePolicy(const Config& conf) : CachePolicy()
    {
        fromConfig(conf);
    }

    void CachePolicy::fromConfig(const Config& conf)
    {
        OptionTrees::readEnumIfSet(conf, "usage", _usage, usages);
        conf.getIfSet("max_age", _maxAge);
        conf.getIfSet("min_time", _minTime);
    }

    Config CachePolicy::getConfig() const
    {
        Config conf("cache_policy");
        OptionTrees::addEnumIfSet(conf, "usage", _usage, usages);
        conf.addIfSet("max_age", _maxAge);
        conf.addIfSet("min_time", _minTime);
        return conf;
    }

    void CachePolicy::apply(osgDB::Options* options)
    {
        // Null options are ignored.
        if (options)
            options->setPluginStringData(OPTIONS_KEY, getConfig().toJSON());
    }

    // Returns false and leaves out alone when there are no options, no stored text or text that
    // does not parse. Otherwise the stored settings go over those out already holds.
    bool CachePolicy::fromOptions(const osgDB::Options* options, optional<CachePolicy>& out)
    {
        if (!options)
            return false;
        const std::string json = options->getPluginStringData(OPTIONS_KEY);
        if (json.empty())
            return false;
        Config conf;
        if (!conf.fromJSON(json))
            return false;
        out->mergeAndOverride(CachePolicy(conf));
        return true;
    }

    // A fixed minimum time wins over a maximum age. With a maximum age of 3600 and a clock at
    // 10000 the limit is 6400: an entry from 6400 is accepted, one from 6399 is expired. With
    // neither set the limit is 0.
    TimeStamp CachePolicy::getMinAcceptTime() const
    {
        if (_minTime.isSet())
            return _minTime.get();
        if (_maxAge.isSet())
            return ::time(0L) - _maxAge.get();
        return 0;
    }

    bool CachePolicy::isExpired(TimeStamp lastModified) const
    {
        return lastModified < getMinAcceptTime();
    }

    void CachePolicy::mergeAndOverride(const CachePolicy& rhs)
    {
        if (rhs._usage.isSet())
            _usage = rhs._usage.get();
        if (rhs._maxAge.isSet())
            _maxAge = rhs._maxAge.get();
        if (rhs._minTime.isSet())
            _minTime = rhs._minTime.get();
    }

    void CachePolicy::mergeAndOverride(const optional<CachePolicy>& rhs)
    {
        if (rhs.isSet())
            mergeAndOverride(rhs.get());
    }

    // These hyphenated words are not the underscored spellings of the usages table, so they cannot
    // stand in for them in a Config.
    std::string CachePolicy::usageString() const
    {
        switch (_usage.get())
        {
        case USAGE_READ_WRITE:
            return "read-write";
        case USAGE_READ_ONLY:
            return "read-only";
        case USAGE_CACHE_ONLY:
            return "cache-only";
        case USAGE_NO_CACHE:
            return "no-cache";
        }
        // Reached when the stored number matches none of the enumerators.
        return "unknown";
    }

    bool CachePolicy::operator==(const CachePolicy& rhs) const
    {
        // Compares the values alone, not whether they were set explicitly.
        return _usage.get() == rhs._usage.get() && _maxAge.get() == rhs._maxAge.get() &&
               _minTime.get() == rhs._minTime.get();
    }
}
