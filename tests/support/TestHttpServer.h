// A small HTTP/1.1 server for tests: listens on 127.0.0.1 at an ephemeral
// port, serves files from a folder and scripted routes (well-behaved and
// misbehaving ones), keeps connections alive, and records the requests it
// received with their headers. Files answer conditional requests
// (If-Modified-Since) with 304 when unchanged; a request in absolute form
// ("GET http://host/path", as to a proxy) is served by its path.
#ifndef ZOP_TESTS_TESTHTTPSERVER_H
#define ZOP_TESTS_TESTHTTPSERVER_H 1

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zoptest {
class TestHttpServer {
public:
    /** rootDir: folder served for paths without a route ("" = none). */
    explicit TestHttpServer(const std::string& rootDir = std::string());
    ~TestHttpServer();

    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    /** Binds and starts serving; false if the socket can't be set up. */
    bool start();
    /** Closes every connection (also the held ones) and joins all threads. */
    void stop();

    unsigned short port() const { return _port; }
    /** "http://127.0.0.1:<port>" */
    std::string baseUrl() const;
    /** baseUrl() + path (path starts with '/'). */
    std::string url(const std::string& path) const;

    void setRoot(const std::string& dir);

    /** Answers path (without query) with the given status and body. */
    void addRoute(const std::string& path, int status, const std::string& body,
                  const std::string& contentType = "text/plain");
    /** Answers path with a redirect to location (a path or a full URL). */
    void addRedirect(const std::string& path, const std::string& location, int status = 302);
    /** Reads the request on path and never answers (until stop()). */
    void addHang(const std::string& path);
    /** Answers path with extra header lines ("Name: value\r\n" each), e.g. Content-Encoding. */
    void addRawRoute(const std::string& path, int status, const std::string& body, const std::string& extraHeaders);

    /** Ways of answering badly; each holds the connection until the client gives up or stop(). */
    enum class Misbehaviour {
        DRIP,                // a 1 MB Content-Length, then one byte a second
        STALL_AFTER_HEADERS, // the head of a 200 answer, then nothing
        CLOSE_MIDWAY,        // half of the announced body, then the connection is closed
        ENDLESS_CHUNKED,     // a chunked body that never ends
        HUGE_LENGTH,         // a 10 GB Content-Length, then data for as long as it is read
    };
    void addMisbehaviour(const std::string& path, Misbehaviour how);

    /** Request targets (path and query) in arrival order. */
    std::vector<std::string> requests() const;
    /** A request as received: its target and its headers (lower-case names). */
    struct Request {
        std::string target;
        std::map<std::string, std::string> headers;
        std::string header(const std::string& name) const
        {
            auto i = headers.find(name);
            return i == headers.end() ? std::string() : i->second;
        }
    };
    /** Every request in arrival order. */
    std::vector<Request> requestLog() const;
    /** How many requests named path (query ignored). */
    std::size_t requestCount(const std::string& path) const;
    /** Forgets the requests so far, and the peak in flight. */
    void clearRequests();
    /** Connections accepted so far (keep-alive reuses one). */
    std::size_t connectionCount() const;
    /** Connections open now. */
    std::size_t openConnections() const;
    /** Every answer waits this long first (a slow link). */
    void setAnswerDelay(int milliseconds);
    /** The most requests that were being answered at once. */
    std::size_t peakInFlight() const;

private:
    struct Route {
        enum Kind { FIXED, REDIRECT, HANG, RAW, MISBEHAVE } kind;
        int status;
        std::string body;
        std::string contentType; // RAW: the extra header lines
        Misbehaviour how = Misbehaviour::DRIP;
    };

    void acceptLoop();
    void serveConnection(int fd);
    bool handleRequest(int fd, const std::string& method, const std::string& target, bool keepAlive,
                       const std::map<std::string, std::string>& headers);
    bool misbehave(int fd, Misbehaviour how);
    /** Waits up to `ms` for stop(); true when stopping. */
    bool waitForStop(int ms);
    bool sendResponse(int fd, int status, const std::string& body, const std::string& contentType,
                      const std::string& extraHeaders, bool keepAlive, bool headOnly);

    std::string _root;
    int _listenFd;
    unsigned short _port;
    bool _running;

    mutable std::mutex _mutex;
    std::condition_variable _stopCv;
    bool _stopping;
    std::map<std::string, Route> _routes;
    std::vector<std::string> _requests;
    std::vector<Request> _log;
    std::size_t _connections;
    int _delayMs = 0;
    std::size_t _inFlight = 0;
    std::size_t _peakInFlight = 0;
    std::vector<int> _clientFds;
    std::thread _acceptThread;
    std::vector<std::thread> _clientThreads;
};
} // namespace zoptest

#endif
