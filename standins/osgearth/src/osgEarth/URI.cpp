/*
 * Resolves locations against the place they were referred from and reads them as strings. A
 * context carries the referrer, either directly or packed into reader options, and a URI keeps
 * both the text as given and the resolved path. Reading splits on the resolved path: local files
 * are read straight from disk under a size cap, while remote ones go through cache policy, cache
 * bin, an optional read callback and finally HTTP. The registry supplies the default options,
 * callback, cache and cap.
 */
#include <osgEarth/URI>
#include <osgEarth/Cache>
#include <osgEarth/CachePolicy>
#include <osgEarth/FileUtils>
#include <osgEarth/Notify>
#include <osgEarth/Registry>
#include <osgEarth/StringUtils>

#include "HTTPClient.h"

#include <osgDB/FileNameUtils>
#include <osgDB/Registry>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace
{
    // The URIContext constructor and apply() must use this same key, as it is how a referrer
    // travels inside osgDB options.
    const char* const REFERRER_KEY = "osgEarth::URIContext::referrer";

    // The dot is added before comparing, so with the extension "zip" the path "a.zip" matches but
    // "azip" does not.
    bool endsWithArchiveExtension(const std::string& path)
    {
        osgDB::Registry* reg = osgDB::Registry::instance();
        if (!reg)
            return false;
        for (const std::string& ext : reg->getArchiveExtensions())
            if (osgEarth::endsWith(path, "." + ext, false))
                return true;
        return false;
    }

    // Shared by both size checks in readLocal(), so that a file found too large before or during
    // reading gives the same result.
    osgEarth::ReadResult tooLarge(const std::string& path, long long cap)
    {
        OE_WARN << "[URI] " << path << " is larger than " << cap << " bytes: not read" << std::endl;
        osgEarth::ReadResult r(osgEarth::ReadResult::RESULT_READER_ERROR);
        r.setErrorDetail(osgEarth::Stringify() << "document larger than " << cap << " bytes");
        return r;
    }

    // A local file that cannot be opened: why, in the words users know.
    osgEarth::ReadResult localFailure(int error)
    {
        // The code stays RESULT_NOT_FOUND whatever the errno; only the detail text differs. An
        // errno of 0 leaves the detail unset.
        osgEarth::ReadResult r(osgEarth::ReadResult::RESULT_NOT_FOUND);
        if (error == ENOENT || error == ENOTDIR)
            r.setErrorDetail("no such file");
        else if (error == EACCES || error == EPERM)
            r.setErrorDetail("permission denied");
        else if (error != 0)
            r.setErrorDetail(std::strerror(error));
        return r;
    }

    std::string localPath(const std::string& location)
    {
        if (osgEarth::startsWith(location, "file://", false))
            return location.substr(7);
        return location;
    }

    osgEarth::ReadResult readLocal(const std::string& location)
    {
        using osgEarth::ReadResult;
        const std::string path = localPath(location);
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return localFailure(errno);
        // Checked before opening, because a folder can be opened as a stream on some platforms and
        // would fail only at the first read, without a useful reason.
        if (!S_ISREG(st.st_mode))
        {
            ReadResult r(ReadResult::RESULT_NOT_FOUND);
            r.setErrorDetail(S_ISDIR(st.st_mode) ? "is a folder, not a file" : "not a regular file");
            return r;
        }

        const osgEarth::Registry* registry = osgEarth::Registry::instance();
        // Without a registry the cap is 64 << 20, that is 67108864 bytes. A file of exactly the
        // cap's size is still read.
        const long long cap = registry ? registry->getMaxDocumentSize() : (64LL << 20);
        if (static_cast<long long>(st.st_size) > cap)
            return tooLarge(path, cap);

        std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
        if (!in.is_open())
            return localFailure(errno);

        // The file may grow while it is read: the cap holds for what is read.
        std::string text;
        text.reserve(static_cast<std::size_t>(st.st_size));
        char chunk[65536];
        // The last, partly filled chunk makes read() fail but leaves gcount() above zero, so the
        // second test keeps the tail. A file of 100000 bytes arrives as 65536 and then 34464
        // bytes; the next read yields none and ends the loop.
        while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0)
        {
            // Tested before appending, so text never grows beyond the cap.
            if (static_cast<long long>(text.size() + static_cast<std::size_t>(in.gcount())) > cap)
                return tooLarge(path, cap);
            text.append(chunk, static_cast<std::size_t>(in.gcount()));
        }
        // Reaching the end normally sets the eof and fail bits too; only the bad bit tells of a
        // real read error.
        if (in.bad())
            return ReadResult(ReadResult::RESULT_READER_ERROR);
        ReadResult r(ReadResult::RESULT_OK, new osgEarth::StringObject(text));
        r.setLastModifiedTime(st.st_mtime);
        return r;
    }

    osgEarth::ReadResult fetchRemote(const std::string& location, const osgDB::Options* options,
                                     osgEarth::ProgressCallback* progress, osgEarth::TimeStamp ifModifiedSince)
    {
        const std::string scheme = osgEarth::toLower(location.substr(0, location.find("://")));
        if (scheme != "http" && scheme != "https")
        {
            osgEarth::ReadResult r(osgEarth::ReadResult::RESULT_NOT_IMPLEMENTED);
            r.setErrorDetail("only http and https locations are fetched");
            return r;
        }
        return osgEarth::detail::httpGet(location, options, progress, ifModifiedSince);
    }

    // The bin of the options, else the default bin of the options' cache,
    // else that of the registry's cache.
    osgEarth::CacheBin* cacheBinOf(const osgDB::Options* options)
    {
        osgEarth::CacheBin* bin = osgEarth::CacheBin::get(options);
        if (bin)
            return bin;
        osgEarth::Cache* cache = osgEarth::Cache::get(options);
        if (!cache)
            cache = osgEarth::Registry::instance()->getCache();
        // May be null when no cache is configured; readString() then simply works without a bin.
        return cache ? cache->getOrCreateDefaultBin() : 0L;
    }
}

namespace osgEarth
{
    URIContext::URIContext(const osgDB::Options* options)
    {
        if (!options)
            return;

        _referrer = options->getPluginStringData(REFERRER_KEY);

        // A stored referrer takes precedence. Only without one is the first database path used,
        // and only if it is an archive: "/data/world.zip" gives the referrer "/data/world.zip/",
        // so that targets resolve inside the archive.
        if (_referrer.empty() && !options->getDatabasePathList().empty())
        {
            const std::string& front = options->getDatabasePathList().front();
            if (endsWithArchiveExtension(front))
                _referrer = front + "/";
        }
    }

    void URIContext::apply(osgDB::Options* options)
    {
        if (!options || _referrer.empty())
            return;
        // The path list is replaced, not extended. An empty context returned above, so it leaves
        // the caller's paths alone.
        options->getDatabasePathList().clear();
        options->getDatabasePathList().push_back(_referrer);
        options->setPluginStringData(REFERRER_KEY, _referrer);
    }

    URIContext URIContext::add(const URIContext& subContext) const
    {
        // The other context's referrer is itself resolved against this one, and the result becomes
        // the new referrer.
        return URIContext(getOSGPath(subContext.referrer()));
    }

    URIContext URIContext::add(const std::string& subPath) const
    {
        return URIContext(osgDB::concatPaths(_referrer, subPath));
    }

    std::string URIContext::getOSGPath(const std::string& target) const
    {
        return getFullPath(_referrer, target);
    }

    //------------------------------------------------------------------------

    URI::URI() { }

    URI::URI(const std::string& location) : _baseURI(location), _fullURI(location) { }

    // The location is kept as written in _baseURI, while the resolved form goes to _fullURI, which
    // is what the read methods use.
    URI::URI(const std::string& location, const URIContext& context) : _baseURI(location), _context(context)
    {
        _fullURI = context.getOSGPath(location);
    }

    URI::URI(const char* location) : _baseURI(location ? location : ""), _fullURI(_baseURI) { }

    URI::URI(const URI& rhs)
        : _baseURI(rhs._baseURI), _fullURI(rhs._fullURI), _cacheKey(rhs._cacheKey), _context(rhs._context),
          _optionString(rhs._optionString)
    {
    }

    URI::~URI() { }

    bool URI::isRemote() const
    {
        return containsServerAddress(_fullURI);
    }

    // The suffix goes onto both forms, so they stay in step. _cacheKey and _optionString are not
    // carried over, so the new URI does not take over a key set for the old location.
    URI URI::append(const std::string& suffix) const
    {
        URI result;
        result._baseURI = _baseURI + suffix;
        result._fullURI = _fullURI + suffix;
        result._context = _context;
        return result;
    }

    // Gives the callback the first say for local files. For remote ones a fresh cache entry comes
    // first, then the callback, then the HTTP fetch. An empty URI returns a default ReadResult.
    ReadResult URI::readString(const osgDB::Options* dbOptions, ProgressCallback* progress) const
    {
        if (empty())
            return ReadResult();

        // The only cancel test made here; later on, progress is merely handed to fetchRemote().
        if (progress && progress->isCanceled())
            return ReadResult(ReadResult::RESULT_CANCELED);

        Registry* registry = Registry::instance();
        const osgDB::Options* localOptions = dbOptions ? dbOptions : registry->getDefaultOptions();
        osg::ref_ptr<URIReadCallback> callback = registry->getURIReadCallback();

        ReadResult result;
        bool fromCallback = false;
        if (!isRemote())
        {
            // Local files are never cached; the callback is asked all the same.
            if (callback.valid())
            {
                result = callback->readString(_fullURI, localOptions);
                // RESULT_NOT_IMPLEMENTED is how a callback declines. Any other code, a failure
                // included, is its final answer and stops the built-in reader.
                fromCallback = result.code() != ReadResult::RESULT_NOT_IMPLEMENTED;
            }
            if (!fromCallback)
                result = readLocal(_fullURI);
        }
        else
        {
            // A callback that does not announce CACHE_STRINGS switches the bin off for both
            // reading and writing, even if it later declines the location.
            const bool callbackCaches =
                !callback.valid() || (callback->cachingSupport() & URIReadCallback::CACHE_STRINGS) != 0;

            optional<CachePolicy> policy;
            CachePolicy::fromOptions(localOptions, policy);
            registry->resolveCachePolicy(policy);
            const CachePolicy& cp = policy.get();

            CacheBin* bin = 0L;
            if (cp.usage() != CachePolicy::USAGE_NO_CACHE && callbackCaches)
                bin = cacheBinOf(localOptions);

            bool expired = false;
            if (bin && cp.isCacheReadable())
            {
                result = bin->readString(cacheKey());
                if (result.succeeded())
                {
                    // An expired entry stays in result: its time is sent with the request, and its
                    // content is still needed if the server answers that nothing changed.
                    expired = cp.isExpired(result.lastModifiedTime());
                    result.setIsFromCache(true);
                }
            }

            if (result.empty() || expired)
            {
                osg::ref_ptr<osgDB::Options> remoteOptions = Registry::cloneOrCreateOptions(localOptions);
                // The remote folder is put first on a separate options object, so the caller's
                // options and the registry's defaults keep their path list.
                remoteOptions->getDatabasePathList().push_front(osgDB::getFilePath(_fullURI));

                if (callback.valid())
                {
                    ReadResult answered = callback->readString(_fullURI, remoteOptions.get());
                    if (answered.code() != ReadResult::RESULT_NOT_IMPLEMENTED)
                    {
                        fromCallback = true;
                        result = answered;
                    }
                }

                if (!fromCallback)
                {
                    if (cp.usage() != CachePolicy::USAGE_CACHE_ONLY)
                    {
                        ReadResult remote =
                            fetchRemote(_fullURI, remoteOptions.get(), progress, result.lastModifiedTime());
                        // On this answer result still holds the cached entry, marked as from the
                        // cache, so it is returned and not written again. Any other answer
                        // replaces it.
                        if (remote.code() == ReadResult::RESULT_NOT_MODIFIED && bin)
                        {
                            // Still good: it does not expire again at once.
                            bin->touch(cacheKey());
                        }
                        else
                        {
                            result = remote;
                        }
                    }
                    else if (result.empty())
                    {
                        // Reached only when the bin gave nothing. In cache-only use an expired
                        // entry is not empty and is therefore still returned.
                        result = ReadResult(ReadResult::RESULT_NOT_FOUND);
                        result.setErrorDetail("not in the cache (cache only)");
                    }

                    // The isFromCache() test leaves only newly fetched content to be stored.
                    if (result.succeeded() && !result.isFromCache() && bin && cp.isCacheWriteable())
                        bin->write(cacheKey(), result.getObject(), result.metadata());
                }
            }
        }

        // Objects from a callback keep whatever name the callback gave them.
        if (result.getObject() && !fromCallback)
            result.getObject()->setName(_baseURI);
        return result;
    }

    std::string URI::getString(const osgDB::Options* dbOptions, ProgressCallback* progress) const
    {
        // A failed read and an empty document both come back as an empty string; callers that must
        // tell them apart need readString().
        ReadResult r = readString(dbOptions, progress);
        return r.succeeded() ? r.getString() : std::string();
    }

    Config URI::getConfig() const
    {
        // The location is written as given, not resolved, so a relative path stays relative in the
        // saved configuration.
        Config conf("uri", _baseURI);
        conf.addIfSet("option_string", _optionString);
        return conf;
    }

    void URI::mergeConfig(const Config& conf)
    {
        // Only the option string is merged; the location and context stay as constructed.
        conf.getIfSet("option_string", _optionString);
    }
}
