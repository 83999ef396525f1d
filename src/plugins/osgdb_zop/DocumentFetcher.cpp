#include "DocumentFetcher.h"

#include "CurlLibrary.h"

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

long long limitFromEnvironment(const char* name, long long fallback)
{
    const char* text = std::getenv(name);
    if (!text) return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return (end != text && *end == '\0' && value >= 1) ? value : fallback;
}

bool configure(Transfer& t, const std::string& url, const FetchLimits& limits)
{
    t.easy = libcurl().easy_init();
    if (!t.easy) return false;
    CURL* curl = t.easy;
    t.cap = static_cast<curl_off_t>(limits.maxDocumentSize);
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
    libcurl().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeout);
    libcurl().easy_setopt(curl, CURLOPT_TIMEOUT, limits.timeout);
    libcurl().easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    libcurl().easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.timeout < 30 ? limits.timeout : 30L);
    libcurl().easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, t.cap);
    libcurl().easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    libcurl().easy_setopt(curl, CURLOPT_USERAGENT, "zop/1");
    libcurl().easy_setopt(curl, CURLOPT_ERRORBUFFER, t.error);
    libcurl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    libcurl().easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    libcurl().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    libcurl().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    libcurl().easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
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
std::string failureText(const Transfer& t, const FetchLimits& limits)
{
    if (!t.easy) return "HTTP client unavailable";
    if (t.overCap) return "document larger than " + std::to_string(limits.maxDocumentSize) + " bytes";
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

FetchLimits FetchLimits::fromEnvironment()
{
    FetchLimits limits;
    limits.connectTimeout =
        static_cast<long>(limitFromEnvironment("OSGEARTH_HTTP_CONNECTTIMEOUT", limits.connectTimeout));
    limits.timeout = static_cast<long>(limitFromEnvironment("OSGEARTH_HTTP_TIMEOUT", limits.timeout));
    limits.connectionsPerHost =
        static_cast<long>(limitFromEnvironment("OSGEARTH_HTTP_MAX_CONNECTIONS_PER_HOST", limits.connectionsPerHost));
    limits.maxDocumentSize = limitFromEnvironment("OSGEARTH_MAX_DOCUMENT_SIZE", limits.maxDocumentSize);
    return limits;
}

std::vector<FetchedDocument> fetchDocuments(const std::vector<std::string>& urls, const FetchLimits& limits)
{
    std::vector<FetchedDocument> documents(urls.size());
    if (urls.empty()) return documents;

    TransferPool& pool = TransferPool::instance();
    if (!pool.valid()) {
        for (FetchedDocument& document : documents) document.failure = "HTTP client unavailable";
        return documents;
    }

    std::vector<std::unique_ptr<Transfer>> transfers;
    std::vector<Transfer*> started;
    transfers.reserve(urls.size());
    for (const std::string& url : urls) {
        transfers.emplace_back(new Transfer());
        if (configure(*transfers.back(), url, limits)) started.push_back(transfers.back().get());
    }
    pool.run(started, limits.connectionsPerHost);

    for (size_t i = 0; i < transfers.size(); ++i) {
        Transfer& t = *transfers[i];
        if (!t.easy || t.result != CURLE_OK || t.overCap || t.outOfMemory) {
            documents[i].failure = failureText(t, limits);
            documents[i].userFixable =
                t.easy && (t.overCap || t.result == CURLE_FILESIZE_EXCEEDED || isTlsFailure(t.result));
            continue;
        }
        long status = 0;
        libcurl().easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status >= 300) {
            // An error page is not the document.
            documents[i].failure = "HTTP status " + std::to_string(status);
            continue;
        }
        documents[i].ok = true;
        documents[i].text.swap(t.body);
    }
    return documents;
}

} // namespace zop
