#include <osgEarth/URI>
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
    const char* const REFERRER_KEY = "osgEarth::URIContext::referrer";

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
}

namespace osgEarth
{
    URIContext::URIContext(const osgDB::Options* options)
    {
        if (!options)
            return;

        _referrer = options->getPluginStringData(REFERRER_KEY);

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
        options->getDatabasePathList().clear();
        options->getDatabasePathList().push_back(_referrer);
        options->setPluginStringData(REFERRER_KEY, _referrer);
    }

    URIContext URIContext::add(const URIContext& subContext) const
    {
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

    URI URI::append(const std::string& suffix) const
    {
        URI result;
        result._baseURI = _baseURI + suffix;
        result._fullURI = _fullURI + suffix;
        result._context = _context;
        return result;
    }

    ReadResult URI::readString(const osgDB::Options* /*dbOptions*/, ProgressCallback* progress) const
    {
        if (empty())
            return ReadResult();

        if (progress && progress->isCanceled())
            return ReadResult(ReadResult::RESULT_CANCELED);

        ReadResult result;
        if (isRemote())
        {
            const std::string scheme = toLower(_fullURI.substr(0, _fullURI.find("://")));
            if (scheme != "http" && scheme != "https")
            {
                result = ReadResult(ReadResult::RESULT_NOT_IMPLEMENTED);
                result.setErrorDetail("only http and https locations are fetched");
            }
            else
            {
                result = detail::httpGet(_fullURI, progress);
            }
        }
        else
        {
            const std::string path = localPath(_fullURI);
            struct stat st;
            if (::stat(path.c_str(), &st) != 0)
                return localFailure(errno);
            if (!S_ISREG(st.st_mode))
            {
                ReadResult r(ReadResult::RESULT_NOT_FOUND);
                r.setErrorDetail(S_ISDIR(st.st_mode) ? "is a folder, not a file" : "not a regular file");
                return r;
            }

            const Registry* registry = Registry::instance();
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
            while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0)
            {
                if (static_cast<long long>(text.size() + static_cast<std::size_t>(in.gcount())) > cap)
                    return tooLarge(path, cap);
                text.append(chunk, static_cast<std::size_t>(in.gcount()));
            }
            if (in.bad())
                return ReadResult(ReadResult::RESULT_READER_ERROR);
            result = ReadResult(ReadResult::RESULT_OK, new StringObject(text));
        }

        if (result.getObject())
            result.getObject()->setName(_baseURI);
        return result;
    }

    std::string URI::getString(const osgDB::Options* dbOptions, ProgressCallback* progress) const
    {
        ReadResult r = readString(dbOptions, progress);
        return r.succeeded() ? r.getString() : std::string();
    }

    Config URI::getConfig() const
    {
        Config conf("uri", _baseURI);
        conf.addIfSet("option_string", _optionString);
        return conf;
    }

    void URI::mergeConfig(const Config& conf)
    {
        conf.getIfSet("option_string", _optionString);
    }
}
