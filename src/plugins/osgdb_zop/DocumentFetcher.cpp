#include "DocumentFetcher.h"

#include "CurlLibrary.h"

#include <osgEarth/StringUtils>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace zop {

namespace {

// libcurl, once the pool has found it there (every call below comes after).
const CurlLibrary& libcurl() { return *curlLibrary(); }

struct Transfer;

// One multi handle for the process, so that its connections (keep-alive and
// HTTP/2) serve every read of every thread and the limit of connections per
// host holds for the process. libcurl allows one thread at a time on a multi
// handle: the thread that finds nobody driving it drives it, for every
// read's transfers, until its own are done, then hands over.
class TransferPool {
public:
    static TransferPool& instance()
    {
        static TransferPool pool;
        return pool;
    }

    bool valid() const { return multi_ != nullptr; }

    // Runs the transfers to their end.
    void run(const std::vector<Transfer*>& transfers, long connectionsPerHost);

    TransferPool(const TransferPool&) = delete;
    TransferPool& operator=(const TransferPool&) = delete;

private:
    TransferPool()
    {
        if (!curlLibrary()) return;
        libcurl().global_init(CURL_GLOBAL_ALL);
        multi_ = libcurl().multi_init();
        if (multi_) {
            libcurl().multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
            // As many streams on one HTTP/2 connection as the server allows
            // (libcurl keeps to the server's own limit): with libcurl's
            // default of 100, a level of 500 documents would open (and pay
            // the TLS handshake of) a connection per 100.
            libcurl().multi_setopt(multi_, CURLMOPT_MAX_CONCURRENT_STREAMS, 1000L);
        }
    }

    // Runs when the plug-in is unloaded: every transfer has ended by then
    // (run() returns only when its transfers are done), so this closes the
    // pool's idle connections.
    ~TransferPool()
    {
        if (multi_) libcurl().multi_cleanup(multi_);
    }

    void drive(std::unique_lock<std::mutex>& lock, const std::vector<Transfer*>& mine);

    CURLM* multi_ = nullptr;
    std::mutex mutex_;                // guards everything below and the transfers' `done`
    std::condition_variable changed_; // transfers ended, or the driver left
    bool driving_ = false;
    long connectionsPerHost_ = 0;
    std::vector<Transfer*> toAdd_;
};

struct Transfer {
    CURL* easy = nullptr;
    std::string body;
    osgEarth::Config headers{"metadata"};
    curl_off_t cap = 0;
    bool overCap = false;
    bool outOfMemory = false;
    bool done = false; // guarded by the pool's mutex
    CURLcode result = CURLE_OK;
    char error[CURL_ERROR_SIZE] = {0};

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer()
    {
        if (easy) libcurl().easy_cleanup(easy);
    }
};

// Callbacks run inside libcurl: nothing is thrown through them.
size_t onBody(char* data, size_t size, size_t count, void* user) noexcept
{
    Transfer* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Counted after decoding: a small compressed answer can still be huge.
    if (static_cast<curl_off_t>(t->body.size() + n) > t->cap) {
        t->overCap = true;
        return 0;
    }
    try {
        t->body.append(data, n);
    } catch (...) {
        t->outOfMemory = true;
        return 0;
    }
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) noexcept
{
    Transfer* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    try {
        std::string line(data, n);
        // Each answer of a redirect chain starts again with its status line.
        if (line.compare(0, 5, "HTTP/") == 0) {
            t->headers = osgEarth::Config("metadata");
            return n;
        }
        const std::string::size_type colon = line.find(':');
        if (colon == std::string::npos) return n;
        const std::string name = osgEarth::toLower(osgEarth::trim(line.substr(0, colon)));
        if (!name.empty()) t->headers.add(name, osgEarth::trim(line.substr(colon + 1)));
    } catch (...) {
        t->outOfMemory = true;
        return 0;
    }
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) noexcept
{
    Transfer* t = static_cast<Transfer*>(user);
    // Counted on the wire, before decoding.
    if (received > t->cap) {
        t->overCap = true;
        return 1;
    }
    return 0;
}

bool configure(Transfer& t, const FetchRequest& request, const HttpSettings& settings)
{
    t.easy = libcurl().easy_init();
    if (!t.easy) return false;
    CURL* curl = t.easy;
    const std::string& url = request.url;
    t.cap = static_cast<curl_off_t>(settings.maxDocumentSize);
    const bool secure = url.compare(0, 6, "https:") == 0;

    libcurl().easy_setopt(curl, CURLOPT_URL, url.c_str());
    libcurl().easy_setopt(curl, CURLOPT_PRIVATE, &t);
    libcurl().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    libcurl().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A document asked for over https never continues in the clear.
    libcurl().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    libcurl().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    libcurl().easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    libcurl().easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Over TLS, wait for the handshake of a connection that may carry several
    // requests (HTTP/2) rather than open more. Plain http is HTTP/1.1 only:
    // waiting there would queue every document behind the first answer.
    if (secure) libcurl().easy_setopt(curl, CURLOPT_PIPEWAIT, 1L);
    libcurl().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    libcurl().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The certificate authorities a curl user names in the environment.
    const char* caBundle = std::getenv("CURL_CA_BUNDLE");
    if (!caBundle || !*caBundle) caBundle = std::getenv("SSL_CERT_FILE");
    if (caBundle && *caBundle) libcurl().easy_setopt(curl, CURLOPT_CAINFO, caBundle);
    libcurl().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings.connectTimeout);
    libcurl().easy_setopt(curl, CURLOPT_TIMEOUT, settings.timeout);
    libcurl().easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    libcurl().easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.timeout < 30 ? settings.timeout : 30L);
    libcurl().easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, t.cap);
    libcurl().easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    libcurl().easy_setopt(curl, CURLOPT_USERAGENT, settings.userAgent.c_str());
    if (!settings.proxy.empty()) {
        libcurl().easy_setopt(curl, CURLOPT_PROXY, settings.proxy.c_str());
        if (!settings.proxyAuth.empty()) libcurl().easy_setopt(curl, CURLOPT_PROXYUSERPWD, settings.proxyAuth.c_str());
    }
    if (request.ifModifiedSince > 0) {
        libcurl().easy_setopt(curl, CURLOPT_TIMECONDITION, static_cast<long>(CURL_TIMECOND_IFMODSINCE));
        libcurl().easy_setopt(curl, CURLOPT_TIMEVALUE_LARGE, static_cast<curl_off_t>(request.ifModifiedSince));
    }
    libcurl().easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
    libcurl().easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    libcurl().easy_setopt(curl, CURLOPT_ERRORBUFFER, t.error);
    libcurl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    libcurl().easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    libcurl().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    libcurl().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    libcurl().easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // The application's own settings last, as the osgEarth client applies
    // them: a new handle, then the get. Called with no lock held.
    if (settings.curlConfig.valid()) {
        settings.curlConfig->onInitialize(curl);
        settings.curlConfig->onGet(curl);
    }
    return true;
}

bool allDone(const std::vector<Transfer*>& transfers)
{
    for (const Transfer* t : transfers)
        if (!t->done) return false;
    return true;
}

void TransferPool::run(const std::vector<Transfer*>& transfers, long connectionsPerHost)
{
    std::unique_lock<std::mutex> lock(mutex_);
    connectionsPerHost_ = connectionsPerHost;
    toAdd_.insert(toAdd_.end(), transfers.begin(), transfers.end());
    libcurl().multi_wakeup(multi_); // a driver waiting in poll takes them on at once
    while (!allDone(transfers)) {
        if (driving_) {
            changed_.wait(lock);
            continue;
        }
        drive(lock, transfers);
    }
}

void TransferPool::drive(std::unique_lock<std::mutex>& lock, const std::vector<Transfer*>& mine)
{
    driving_ = true;
    while (!allDone(mine)) {
        libcurl().multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, connectionsPerHost_);
        for (Transfer* t : toAdd_) {
            if (libcurl().multi_add_handle(multi_, t->easy) != CURLM_OK) {
                t->result = CURLE_FAILED_INIT;
                t->done = true;
            }
        }
        toAdd_.clear();
        lock.unlock();

        int running = 0;
        libcurl().multi_perform(multi_, &running);
        std::vector<Transfer*> finished;
        int queued = 0;
        while (CURLMsg* message = libcurl().multi_info_read(multi_, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            Transfer* t = nullptr;
            libcurl().easy_getinfo(easy, CURLINFO_PRIVATE, &t);
            libcurl().multi_remove_handle(multi_, easy);
            if (!t) continue;
            t->result = result;
            finished.push_back(t);
        }
        if (finished.empty() && running > 0) libcurl().multi_poll(multi_, nullptr, 0, 1000, nullptr);

        lock.lock();
        for (Transfer* t : finished) t->done = true;
        if (!finished.empty()) changed_.notify_all();
    }
    driving_ = false;
    changed_.notify_all(); // a waiting thread with transfers left takes over
}

bool isTlsFailure(CURLcode result)
{
    return result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CONNECT_ERROR ||
           result == CURLE_SSL_CERTPROBLEM || result == CURLE_SSL_CACERT_BADFILE ||
           result == CURLE_SSL_INVALIDCERTSTATUS || result == CURLE_SSL_PINNEDPUBKEYNOTMATCH ||
           result == CURLE_SSL_ISSUER_ERROR;
}

// Why a transfer gave no document, the way users know these failures;
// curl's words follow.
std::string failureText(const Transfer& t, const HttpSettings& settings)
{
    if (!t.easy) return "HTTP client unavailable";
    if (t.overCap) return "document larger than " + std::to_string(settings.maxDocumentSize) + " bytes";
    if (t.outOfMemory) return "out of memory";
    const std::string detail = t.error[0] ? std::string(t.error) : std::string(libcurl().easy_strerror(t.result));
    switch (t.result) {
    case CURLE_OPERATION_TIMEDOUT: return "timed out (" + detail + ")";
    case CURLE_PEER_FAILED_VERIFICATION: return "certificate not verified (" + detail + ")";
    case CURLE_COULDNT_CONNECT: return "could not connect (" + detail + ")";
    case CURLE_COULDNT_RESOLVE_HOST: return "unknown host (" + detail + ")";
    default: return detail;
    }
}

} // namespace

std::vector<FetchedDocument> fetchDocuments(const std::vector<FetchRequest>& requests, const HttpSettings& settings)
{
    std::vector<FetchedDocument> documents(requests.size());
    if (requests.empty()) return documents;

    TransferPool& pool = TransferPool::instance();
    if (!pool.valid()) {
        for (FetchedDocument& document : documents) document.failure = "HTTP client unavailable";
        return documents;
    }

    std::vector<std::unique_ptr<Transfer>> transfers;
    std::vector<Transfer*> started;
    transfers.reserve(requests.size());
    for (const FetchRequest& request : requests) {
        transfers.emplace_back(new Transfer());
        if (configure(*transfers.back(), request, settings)) started.push_back(transfers.back().get());
    }
    pool.run(started, settings.connectionsPerHost);

    for (size_t i = 0; i < transfers.size(); ++i) {
        Transfer& t = *transfers[i];
        FetchedDocument& document = documents[i];
        if (!t.easy || t.result != CURLE_OK || t.overCap || t.outOfMemory) {
            document.failure = failureText(t, settings);
            document.userFixable =
                t.easy && (t.overCap || t.result == CURLE_FILESIZE_EXCEEDED || isTlsFailure(t.result));
            document.unreachable = t.easy && !document.userFixable && !t.outOfMemory;
            continue;
        }
        long status = 0;
        libcurl().easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        document.headers = t.headers;
        // Unchanged since the entry was stored: a 304, or a 2xx whose
        // Last-Modified says so (libcurl then drops the body).
        long unmet = 0;
        libcurl().easy_getinfo(t.easy, CURLINFO_CONDITION_UNMET, &unmet);
        if (requests[i].ifModifiedSince > 0 && (status == 304 || unmet)) {
            document.notModified = true;
            continue;
        }
        if (status < 200 || status >= 300) {
            // An error page is not the document.
            document.failure = "HTTP status " + std::to_string(status);
            document.unreachable = status >= 500;
            continue;
        }
        document.ok = true;
        document.text.swap(t.body);
    }
    return documents;
}

} // namespace zop
