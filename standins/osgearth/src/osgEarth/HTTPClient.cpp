#include "HTTPClient.h"

#include <osgEarth/Notify>
#include <osgEarth/Registry>
#include <osgEarth/StringUtils>

#include <curl/curl.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>

namespace
{
    void globalInit()
    {
        static std::once_flag s_once;
        std::call_once(s_once, []() { curl_global_init(CURL_GLOBAL_ALL); });
    }

    // The process's connections: every transfer, on any thread, takes an idle
    // connection (keep-alive) and TLS session from here and leaves its own
    // here when done. Never destroyed: threads may still be reading when the
    // process exits.
    class SharedConnections
    {
    public:
        static SharedConnections& instance()
        {
            static SharedConnections* s_instance = new SharedConnections();
            return *s_instance;
        }

        CURLSH* share() const { return _share; }

        // At most `limit` transfers to one host at a time: one connection each.
        void acquire(const std::string& host, long limit)
        {
            std::unique_lock<std::mutex> lock(_hostMutex);
            _hostFree.wait(lock, [&]() { return _busy[host] < limit; });
            ++_busy[host];
        }

        void release(const std::string& host)
        {
            {
                std::lock_guard<std::mutex> lock(_hostMutex);
                if (--_busy[host] <= 0) _busy.erase(host);
            }
            _hostFree.notify_all();
        }

    private:
        SharedConnections() : _share(0L)
        {
            globalInit();
            _share = curl_share_init();
            if (!_share)
                return;
            curl_share_setopt(_share, CURLSHOPT_LOCKFUNC, &lockData);
            curl_share_setopt(_share, CURLSHOPT_UNLOCKFUNC, &unlockData);
            curl_share_setopt(_share, CURLSHOPT_USERDATA, this);
            curl_share_setopt(_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
            curl_share_setopt(_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            curl_share_setopt(_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        }

        static void lockData(CURL*, curl_lock_data data, curl_lock_access, void* user)
        {
            static_cast<SharedConnections*>(user)->_locks[data % CURL_LOCK_DATA_LAST].lock();
        }

        static void unlockData(CURL*, curl_lock_data data, void* user)
        {
            static_cast<SharedConnections*>(user)->_locks[data % CURL_LOCK_DATA_LAST].unlock();
        }

        CURLSH* _share;
        std::mutex _locks[CURL_LOCK_DATA_LAST];
        std::mutex _hostMutex;
        std::condition_variable _hostFree;
        std::map<std::string, long> _busy;
    };

    // Holds a host slot for the length of one transfer.
    struct HostSlot
    {
        std::string host;
        HostSlot(const std::string& h, long limit) : host(h) { SharedConnections::instance().acquire(host, limit); }
        ~HostSlot() { SharedConnections::instance().release(host); }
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

    // Certificate and TLS failures are the user's to fix: they are worth a warning.
    bool isTlsFailure(CURLcode rc)
    {
        return rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CONNECT_ERROR ||
               rc == CURLE_SSL_CERTPROBLEM || rc == CURLE_SSL_CACERT_BADFILE || rc == CURLE_SSL_INVALIDCERTSTATUS ||
               rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH || rc == CURLE_SSL_ISSUER_ERROR;
    }

    struct EasyHandle
    {
        CURL* handle;
        EasyHandle() : handle(curl_easy_init()) { }
        ~EasyHandle() { if (handle) curl_easy_cleanup(handle); }
    };
}

namespace osgEarth { namespace detail
{
    ReadResult httpGet(const std::string& url, ProgressCallback* progress)
    {
        SharedConnections& shared = SharedConnections::instance();

        // A fresh handle for every transfer: whatever a failed transfer left
        // behind dies with its handle; the connections live in the share.
        EasyHandle easy;
        CURL* curl = easy.handle;
        if (!curl || !shared.share())
        {
            ReadResult r(ReadResult::RESULT_UNKNOWN_ERROR);
            r.setErrorDetail("HTTP client unavailable");
            return r;
        }

        const Registry* registry = Registry::instance();
        const long connectTimeout = registry ? registry->getHTTPConnectTimeout() : 10L;
        const long timeout = registry ? registry->getHTTPTimeout() : 60L;
        const long perHost = registry ? registry->getHTTPMaxConnectionsPerHost() : 8L;
        const long long cap = registry ? registry->getMaxDocumentSize() : (64LL << 20);

        Transfer transfer;
        transfer.headers = Config("metadata");
        transfer.progress = progress;
        transfer.cap = static_cast<curl_off_t>(cap);

        char errorBuffer[CURL_ERROR_SIZE];
        errorBuffer[0] = '\0';

        // A document fetched over https never continues in the clear.
        const bool secure = startsWith(url, "https:", false);

        curl_easy_setopt(curl, CURLOPT_SHARE, shared.share());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // The certificate authorities a curl user names in the environment.
        const char* caBundle = ::getenv("CURL_CA_BUNDLE");
        if (!caBundle || !*caBundle) caBundle = ::getenv("SSL_CERT_FILE");
        if (caBundle && *caBundle)
            curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeout);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
        // A transfer that moves less than a byte a second is dropped sooner.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout < 30L ? timeout : 30L);
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "zopearth/2.7");
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

        CURLcode rc;
        {
            HostSlot slot(originOf(url), perHost);
            rc = curl_easy_perform(curl);
        }

        if (rc == CURLE_FILESIZE_EXCEEDED)
            transfer.overCap = true;

        if (rc != CURLE_OK || transfer.overCap || transfer.outOfMemory)
        {
            ReadResult::Code code = ReadResult::RESULT_UNKNOWN_ERROR;
            std::string detail = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc));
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
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

        if (status >= 200 && status < 300)
            return ReadResult(ReadResult::RESULT_OK, new StringObject(transfer.body), transfer.headers);

        ReadResult::Code code =
            status == 404 ? ReadResult::RESULT_NOT_FOUND :
            status == 304 ? ReadResult::RESULT_NOT_MODIFIED :
            status >= 400 ? ReadResult::RESULT_SERVER_ERROR :
                            ReadResult::RESULT_UNKNOWN_ERROR;

        // An error page is never handed out as the document.
        ReadResult r(code, 0L, transfer.headers);
        r.setErrorDetail(Stringify() << "HTTP status " << status);
        OE_DEBUG << "[HTTPClient] GET " << url << ": HTTP status " << status << std::endl;
        return r;
    }
} }
