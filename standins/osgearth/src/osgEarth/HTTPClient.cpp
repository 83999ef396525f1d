#include "HTTPClient.h"

#include <osgEarth/HTTPClient>
#include <osgEarth/Notify>
#include <osgEarth/Registry>
#include <osgEarth/StringUtils>

#include "CurlLibrary.h"

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace
{
    // Only reached once curlLibrary() has answered.
    const osgEarth::detail::CurlLibrary& libcurl()
    {
        return *osgEarth::detail::curlLibrary();
    }
    void initCurlOnce()
    {
        static std::once_flag s_once;
        std::call_once(s_once, []() { libcurl().global_init(CURL_GLOBAL_ALL); });
    }

    // The process's connections to each host, held by libcurl handles that
    // one transfer at a time borrows: a handle keeps its connection open
    // (keep-alive) and its TLS sessions for the next transfer to the same
    // host, on any thread. Handles, rather than one connection cache shared
    // through libcurl's share interface: libcurl does not support a
    // connection cache used by concurrent threads. Never destroyed: threads
    // may still be reading when the process exits.
    class HandlePool
    {
    public:
        static HandlePool& instance()
        {
            static HandlePool* s_instance = new HandlePool();
            return *s_instance;
        }

        // A handle for one transfer to `host`, with no options set; waits
        // while `limit` handles (one connection each) are busy there. Null
        // (and nothing held) when libcurl has none to give.
        CURL* acquire(const std::string& host, long limit)
        {
            std::unique_lock<std::mutex> lock(_mutex);
            Host& h = _hosts[host];
            _free.wait(lock, [&]() { return h.busy < limit; });
            CURL* handle = 0L;
            if (!h.idle.empty())
            {
                handle = h.idle.back();
                h.idle.pop_back();
            }
            ++h.busy;
            lock.unlock();

            if (!handle)
                handle = libcurl().easy_init();
            if (!handle)
                release(host, 0L, false, limit);
            return handle;
        }

        // Gives the handle back. One whose transfer failed is closed with its
        // connection: nothing it leaves behind reaches the next transfer.
        void release(const std::string& host, CURL* handle, bool reusable, long limit)
        {
            // Forgets the finished transfer's options (and its pointers into
            // the caller's stack); the connection stays.
            if (handle && reusable)
                libcurl().easy_reset(handle);
            {
                std::lock_guard<std::mutex> lock(_mutex);
                Host& h = _hosts[host];
                --h.busy;
                if (handle && reusable && h.busy + static_cast<long>(h.idle.size()) < limit)
                {
                    h.idle.push_back(handle);
                    handle = 0L;
                }
            }
            _free.notify_all();
            if (handle)
                libcurl().easy_cleanup(handle);
        }

    private:
        HandlePool() { initCurlOnce(); }

        struct Host
        {
            long busy = 0;
            std::vector<CURL*> idle;
        };

        std::mutex _mutex;
        std::condition_variable _free;
        std::map<std::string, Host> _hosts;
    };

    // Borrows a pooled handle for the length of one transfer.
    class PooledHandle
    {
    public:
        PooledHandle(const std::string& host, long limit)
            : _host(host), _limit(limit), _handle(HandlePool::instance().acquire(host, limit))
        {
        }
        ~PooledHandle()
        {
            if (_handle)
                HandlePool::instance().release(_host, _handle, _reusable, _limit);
        }

        PooledHandle(const PooledHandle&) = delete;
        PooledHandle& operator=(const PooledHandle&) = delete;

        CURL* get() const { return _handle; }
        void keep() { _reusable = true; }

    private:
        std::string _host;
        long _limit;
        CURL* _handle;
        bool _reusable = false;
    };

    // "scheme://host:port" of a URL, the key of its connections.
    std::string originOf(const std::string& url)
    {
        const std::string::size_type scheme = url.find("://");
        if (scheme == std::string::npos)
            return url;
        const std::string::size_type end = url.find_first_of("/?#", scheme + 3);
        return osgEarth::toLower(url.substr(0, end));
    }

    struct Transfer
    {
        std::string body;
        osgEarth::Config headers;
        osgEarth::ProgressCallback* progress = 0L;
        curl_off_t cap = 0;
        bool overCap = false;
        bool outOfMemory = false;
    };

    // Callbacks run inside libcurl: nothing may be thrown through them.
    size_t onBody(char* data, size_t size, size_t nmemb, void* user) noexcept
    {
        Transfer* t = static_cast<Transfer*>(user);
        const size_t n = size * nmemb;
        // Counted after decoding: a small compressed answer can still be huge.
        if (static_cast<curl_off_t>(t->body.size() + n) > t->cap)
        {
            t->overCap = true;
            return 0;
        }
        try
        {
            t->body.append(data, n);
        }
        catch (...)
        {
            t->outOfMemory = true;
            return 0;
        }
        return n;
    }

    size_t onHeader(char* data, size_t size, size_t nmemb, void* user) noexcept
    {
        Transfer* t = static_cast<Transfer*>(user);
        const size_t n = size * nmemb;
        try
        {
            const std::string line(data, n);
            // Each response of a redirect chain starts again with its status line.
            if (osgEarth::startsWith(line, "HTTP/"))
            {
                t->headers = osgEarth::Config("metadata");
                return n;
            }
            const std::string::size_type colon = line.find(':');
            if (colon != std::string::npos)
            {
                const std::string key = osgEarth::toLower(osgEarth::trim(line.substr(0, colon)));
                const std::string value = osgEarth::trim(line.substr(colon + 1));
                if (!key.empty())
                    t->headers.add(key, value);
            }
        }
        catch (...)
        {
            t->outOfMemory = true;
            return 0;
        }
        return n;
    }

    int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) noexcept
    {
        Transfer* t = static_cast<Transfer*>(user);
        // Counted on the wire, before decoding.
        if (received > t->cap)
        {
            t->overCap = true;
            return 1;
        }
        try
        {
            return (t->progress && t->progress->isCanceled()) ? 1 : 0;
        }
        catch (...)
        {
            return 1;
        }
    }

    // The settings made in code, as osgEarth keeps them: for the process.
    struct Settings
    {
        std::mutex mutex;
        std::string userAgent = "osgearth2.7";
        osgEarth::optional<osgEarth::ProxySettings> proxy;
        long timeout = 0;
        long connectTimeout = 0;
        osg::ref_ptr<osgEarth::URLRewriter> rewriter;
        osg::ref_ptr<osgEarth::CurlConfigHandler> curlConfigHandler;
    };
    Settings& settings()
    {
        static Settings* s_settings = new Settings();
        return *s_settings;
    }

    // An environment variable's number when it is set: osgEarth lets it win
    // over the value set in code.
    bool numberFromEnvironment(const char* name, long& out)
    {
        const char* text = ::getenv(name);
        if (!text)
            return false;
        out = osgEarth::as<long>(std::string(text), 0L);
        return true;
    }

    // Seconds for one limit: the environment's, else the one set in code,
    // else the registry's bound; never unbounded.
    long effectiveLimit(const char* envName, long setInCode, long bound)
    {
        long value = 0;
        if (!numberFromEnvironment(envName, value))
            value = setInCode;
        return value >= 1 ? value : bound;
    }

    struct Proxy
    {
        std::string address; // host:port; empty: none
        std::string auth;    // user:password; empty: none
    };

    // The proxy in osgEarth's order: the settings made in code, then the
    // options' OSG_CURL_PROXY/OSG_CURL_PROXYPORT option string, the options'
    // ProxySettings, the environment's OSG_CURL_PROXY/OSG_CURL_PROXYPORT;
    // OSGEARTH_CURL_PROXYAUTH gives the credentials.
    Proxy proxyFor(const osgDB::Options* options)
    {
        std::string host, port = "8080", auth;
        {
            Settings& s = settings();
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.proxy.isSet())
            {
                host = s.proxy->hostName();
                port = osgEarth::toString(s.proxy->port());
                if (!s.proxy->userName().empty() && !s.proxy->password().empty())
                    auth = s.proxy->userName() + ":" + s.proxy->password();
            }
        }
        if (options)
        {
            std::istringstream words(options->getOptionString());
            std::string word;
            while (words >> word)
            {
                const std::string::size_type eq = word.find('=');
                if (eq == std::string::npos)
                    continue;
                if (word.substr(0, eq) == "OSG_CURL_PROXY")
                    host = word.substr(eq + 1);
                else if (word.substr(0, eq) == "OSG_CURL_PROXYPORT")
                    port = word.substr(eq + 1);
            }
        }
        osgEarth::optional<osgEarth::ProxySettings> fromOptions;
        if (osgEarth::ProxySettings::fromOptions(options, fromOptions))
        {
            host = fromOptions->hostName();
            port = osgEarth::toString(fromOptions->port());
        }
        if (const char* envHost = ::getenv("OSG_CURL_PROXY"))
        {
            host = envHost;
            if (const char* envPort = ::getenv("OSG_CURL_PROXYPORT"))
                port = envPort;
        }
        if (const char* envAuth = ::getenv("OSGEARTH_CURL_PROXYAUTH"))
            auth = envAuth;
        Proxy proxy;
        if (!host.empty())
        {
            proxy.address = host + ":" + port;
            proxy.auth = auth;
        }
        return proxy;
    }

    // Certificate and TLS failures are the user's to fix: they are worth a warning.
    bool isTlsFailure(CURLcode rc)
    {
        return rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_SSL_CERTPROBLEM ||
               rc == CURLE_SSL_CACERT_BADFILE || rc == CURLE_SSL_INVALIDCERTSTATUS ||
               rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH || rc == CURLE_SSL_ISSUER_ERROR;
    }
}

namespace osgEarth
{
    namespace detail
    {
        ReadResult httpGet(const std::string& requested, const osgDB::Options* options, ProgressCallback* progress,
                           TimeStamp ifModifiedSince)
        {
            if (!curlLibrary())
            {
                ReadResult r(ReadResult::RESULT_UNKNOWN_ERROR);
                r.setErrorDetail("HTTP client unavailable");
                return r;
            }
            // The rewriter sees every URL before it is fetched.
            std::string url = requested;
            if (osg::ref_ptr<URLRewriter> rewriter = HTTPClient::getURLRewriter())
            {
                url = rewriter->rewrite(requested);
                OE_DEBUG << "[HTTPClient] rewrote " << requested << " to " << url << std::endl;
            }

            const Registry* registry = Registry::instance();
            const long connectTimeout = effectiveLimit("OSGEARTH_HTTP_CONNECTTIMEOUT", HTTPClient::getConnectTimeout(),
                                                       registry ? registry->getHTTPConnectTimeout() : 10L);
            const long timeout = effectiveLimit("OSGEARTH_HTTP_TIMEOUT", HTTPClient::getTimeout(),
                                                registry ? registry->getHTTPTimeout() : 60L);
            const long perHost = registry ? registry->getHTTPMaxConnectionsPerHost() : 8L;
            const long long cap = registry ? registry->getMaxDocumentSize() : (64LL << 20);

            // Waits while the host's connections are all busy.
            PooledHandle easy(originOf(url), perHost);
            CURL* curl = easy.get();
            if (!curl)
            {
                ReadResult r(ReadResult::RESULT_UNKNOWN_ERROR);
                r.setErrorDetail("HTTP client unavailable");
                return r;
            }

            Transfer transfer;
            transfer.headers = Config("metadata");
            transfer.progress = progress;
            transfer.cap = static_cast<curl_off_t>(cap);

            char errorBuffer[CURL_ERROR_SIZE];
            errorBuffer[0] = '\0';

            // A document fetched over https never continues in the clear.
            const bool secure = startsWith(url, "https:", false);

            libcurl().easy_setopt(curl, CURLOPT_URL, url.c_str());
            libcurl().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            libcurl().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            libcurl().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
            libcurl().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
            libcurl().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
            libcurl().easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
            libcurl().easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
            libcurl().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
            libcurl().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
            // The certificate authorities a curl user names in the environment.
            const char* caBundle = ::getenv("CURL_CA_BUNDLE");
            if (!caBundle || !*caBundle)
                caBundle = ::getenv("SSL_CERT_FILE");
            if (caBundle && *caBundle)
                libcurl().easy_setopt(curl, CURLOPT_CAINFO, caBundle);
            libcurl().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeout);
            libcurl().easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
            // A transfer that moves less than a byte a second is dropped sooner.
            libcurl().easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
            libcurl().easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout < 30L ? timeout : 30L);
            libcurl().easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
            libcurl().easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
            const char* userAgentEnv = ::getenv("OSGEARTH_USERAGENT");
            const std::string userAgent = userAgentEnv ? std::string(userAgentEnv) : HTTPClient::getUserAgent();
            libcurl().easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
            const Proxy proxy = proxyFor(options);
            if (!proxy.address.empty())
            {
                libcurl().easy_setopt(curl, CURLOPT_PROXY, proxy.address.c_str());
                if (!proxy.auth.empty())
                    libcurl().easy_setopt(curl, CURLOPT_PROXYUSERPWD, proxy.auth.c_str());
            }
            if (ifModifiedSince > 0)
            {
                libcurl().easy_setopt(curl, CURLOPT_TIMECONDITION, static_cast<long>(CURL_TIMECOND_IFMODSINCE));
                libcurl().easy_setopt(curl, CURLOPT_TIMEVALUE_LARGE, static_cast<curl_off_t>(ifModifiedSince));
            }
            libcurl().easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
            libcurl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
            libcurl().easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
            libcurl().easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
            libcurl().easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
            libcurl().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            libcurl().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
            libcurl().easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

            // The handle is reset between transfers: each transfer sets it up
            // anew, so the handler configures it as a new one, then for the get.
            if (osg::ref_ptr<CurlConfigHandler> handler = HTTPClient::getCurlConfigHandler())
            {
                handler->onInitialize(curl);
                handler->onGet(curl);
            }

            const CURLcode rc = libcurl().easy_perform(curl);

            if (rc == CURLE_FILESIZE_EXCEEDED)
                transfer.overCap = true;

            if (rc != CURLE_OK || transfer.overCap || transfer.outOfMemory)
            {
                ReadResult::Code code = ReadResult::RESULT_UNKNOWN_ERROR;
                std::string detail =
                    errorBuffer[0] ? std::string(errorBuffer) : std::string(libcurl().easy_strerror(rc));
                if (transfer.overCap)
                    detail = Stringify() << "document larger than " << cap << " bytes";
                else if (transfer.outOfMemory)
                    detail = "out of memory";
                else if (rc == CURLE_OPERATION_TIMEDOUT)
                    code = ReadResult::RESULT_TIMEOUT;
                else if (rc == CURLE_ABORTED_BY_CALLBACK)
                    code = ReadResult::RESULT_CANCELED;

                // Said the way users know these failures; curl's words follow.
                if (rc == CURLE_OPERATION_TIMEDOUT)
                    detail = "timed out (" + detail + ")";
                else if (rc == CURLE_PEER_FAILED_VERIFICATION)
                    detail = "certificate not verified (" + detail + ")";
                else if (rc == CURLE_COULDNT_CONNECT)
                    detail = "could not connect (" + detail + ")";
                if (transfer.overCap || isTlsFailure(rc))
                {
                    OE_WARN << "[HTTPClient] GET " << url << " failed: " << detail << std::endl;
                }
                else
                {
                    OE_DEBUG << "[HTTPClient] GET " << url << " failed: " << detail << std::endl;
                }
                ReadResult r(code);
                r.setErrorDetail(detail);
                return r;
            }

            long status = 0;
            libcurl().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            // A whole answer, whatever its status: the connection is good for the next.
            easy.keep();

            // A conditional request whose document has not changed: a 304, or
            // a 2xx whose Last-Modified says so (libcurl then skips the body).
            long unmet = 0;
            libcurl().easy_getinfo(curl, CURLINFO_CONDITION_UNMET, &unmet);
            if (ifModifiedSince > 0 && (status == 304 || unmet))
                return ReadResult(ReadResult::RESULT_NOT_MODIFIED, 0L, transfer.headers);

            if (status >= 200 && status < 300)
                return ReadResult(ReadResult::RESULT_OK, new StringObject(transfer.body), transfer.headers);

            ReadResult::Code code = status == 404   ? ReadResult::RESULT_NOT_FOUND
                                    : status == 304 ? ReadResult::RESULT_NOT_MODIFIED
                                    : status >= 400 ? ReadResult::RESULT_SERVER_ERROR
                                                    : ReadResult::RESULT_UNKNOWN_ERROR;

            // An error page is never handed out as the document.
            ReadResult r(code, 0L, transfer.headers);
            r.setErrorDetail(Stringify() << "HTTP status " << status);
            OE_DEBUG << "[HTTPClient] GET " << url << ": HTTP status " << status << std::endl;
            return r;
        }
    }
}

namespace osgEarth
{
    ProxySettings::ProxySettings(const Config& conf) : _port(8080)
    {
        mergeConfig(conf);
    }

    ProxySettings::ProxySettings(const std::string& host, int port) : _hostName(host), _port(port) { }

    void ProxySettings::mergeConfig(const Config& conf)
    {
        _hostName = conf.value<std::string>("host", "");
        _port = conf.value<int>("port", 8080);
        _userName = conf.value<std::string>("username", "");
        _password = conf.value<std::string>("password", "");
    }

    Config ProxySettings::getConfig() const
    {
        Config conf("proxy");
        conf.add("host", _hostName);
        conf.add("port", toString(_port));
        conf.add("username", _userName);
        conf.add("password", _password);
        return conf;
    }

    void ProxySettings::apply(osgDB::Options* dbOptions) const
    {
        if (dbOptions)
            dbOptions->setPluginStringData("osgEarth::ProxySettings", getConfig().toJSON());
    }

    bool ProxySettings::fromOptions(const osgDB::Options* dbOptions, optional<ProxySettings>& out)
    {
        if (!dbOptions)
            return false;
        const std::string json = dbOptions->getPluginStringData("osgEarth::ProxySettings");
        if (json.empty())
            return false;
        Config conf;
        conf.fromJSON(json);
        out = ProxySettings(conf);
        return true;
    }

    const std::string& HTTPClient::getUserAgent()
    {
        // A reference that stays valid while another thread sets a new one.
        static thread_local std::string s_copy;
        Settings& s = settings();
        std::lock_guard<std::mutex> lock(s.mutex);
        s_copy = s.userAgent;
        return s_copy;
    }

    void HTTPClient::setUserAgent(const std::string& userAgent)
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.userAgent = userAgent;
    }

    void HTTPClient::setProxySettings(const ProxySettings& proxySettings)
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.proxy = proxySettings;
    }

    long HTTPClient::getTimeout()
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.timeout;
    }

    void HTTPClient::setTimeout(long timeout)
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.timeout = timeout;
    }

    long HTTPClient::getConnectTimeout()
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.connectTimeout;
    }

    void HTTPClient::setConnectTimeout(long timeout)
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.connectTimeout = timeout;
    }

    URLRewriter* HTTPClient::getURLRewriter()
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.rewriter.get();
    }

    void HTTPClient::setURLRewriter(URLRewriter* rewriter)
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.rewriter = rewriter;
    }

    CurlConfigHandler* HTTPClient::getCurlConfigHandler()
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.curlConfigHandler.get();
    }

    void HTTPClient::setCurlConfighandler(CurlConfigHandler* handler)
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.curlConfigHandler = handler;
    }

    void HTTPClient::globalInit()
    {
        if (detail::curlLibrary())
            initCurlOnce();
    }
}
