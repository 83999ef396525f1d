#include "HTTPClient.h"

#include <osgEarth/Notify>
#include <osgEarth/Registry>
#include <osgEarth/StringUtils>

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace
{
    void globalInit()
    {
        static std::once_flag s_once;
        std::call_once(s_once, []() { curl_global_init(CURL_GLOBAL_ALL); });
    }

    // One easy handle per thread: curl keeps its connection (keep-alive) and
    // TLS session cache, so consecutive reads reuse them.
    struct ThreadHandle
    {
        CURL* handle;
        ThreadHandle() : handle(0L) { }
        ~ThreadHandle() { if (handle) curl_easy_cleanup(handle); }
        CURL* get()
        {
            if (!handle)
            {
                globalInit();
                handle = curl_easy_init();
            }
            return handle;
        }
    };

    struct Transfer
    {
        std::string body;
        osgEarth::Config headers;
        osgEarth::ProgressCallback* progress;
    };

    size_t onBody(char* data, size_t size, size_t nmemb, void* user)
    {
        Transfer* t = static_cast<Transfer*>(user);
        const size_t n = size * nmemb;
        t->body.append(data, n);
        return n;
    }

    size_t onHeader(char* data, size_t size, size_t nmemb, void* user)
    {
        Transfer* t = static_cast<Transfer*>(user);
        const size_t n = size * nmemb;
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
        return n;
    }

    int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        Transfer* t = static_cast<Transfer*>(user);
        return (t->progress && t->progress->isCanceled()) ? 1 : 0;
    }
}

namespace osgEarth { namespace detail
{
    ReadResult httpGet(const std::string& url, ProgressCallback* progress)
    {
        thread_local ThreadHandle t_handle;
        CURL* curl = t_handle.get();
        if (!curl)
        {
            ReadResult r(ReadResult::RESULT_UNKNOWN_ERROR);
            r.setErrorDetail("HTTP client unavailable");
            return r;
        }

        const Registry* registry = Registry::instance();
        const long connectTimeout = registry ? registry->getHTTPConnectTimeout() : 10L;
        const long stallTimeout = registry ? registry->getHTTPTimeout() : 30L;

        Transfer transfer;
        transfer.headers = Config("metadata");
        transfer.progress = progress;

        char errorBuffer[CURL_ERROR_SIZE];
        errorBuffer[0] = '\0';

        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeout);
        // A transfer that moves less than a byte a second for the stall time is dropped.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallTimeout);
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

        const CURLcode rc = curl_easy_perform(curl);

        // The buffer lives on this stack frame: detach it and the callbacks' data.
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(0L));
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(0L));
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, static_cast<void*>(0L));
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<void*>(0L));

        if (rc != CURLE_OK)
        {
            ReadResult::Code code = ReadResult::RESULT_UNKNOWN_ERROR;
            if (rc == CURLE_OPERATION_TIMEDOUT)
                code = ReadResult::RESULT_TIMEOUT;
            else if (rc == CURLE_ABORTED_BY_CALLBACK)
                code = ReadResult::RESULT_CANCELED;

            const std::string detail = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc));
            OE_DEBUG << "[HTTPClient] GET " << url << " failed: " << detail << std::endl;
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
