/*
 * Serves scripted routes and files over loopback TCP, with one thread that accepts and a thread
 * per connection. acceptLoop() passes a new descriptor to serveConnection(), which reads a
 * request, records it, waits out the set delay and lets handleRequest() choose between a route, a
 * file and an error. The bool from handleRequest() travels back up and decides whether the
 * connection stays open. Routes, records, counters and descriptors are shared under _mutex, which
 * is released before an answer is sent, so a slow client can't hold up the others. stop() sets
 * _stopping, wakes the waiting threads and joins them.
 */
#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Other codes get a placeholder phrase, among them the 304 that handleRequest() sends; clients
    // go by the number.
    default: return "Status";
    }
}

// Changes only A-Z, whatever the locale, which is enough for header names and file extensions.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Cuts at the first '?' or '#': "/a/b.json?x=1" gives "/a/b.json".
std::string stripQuery(const std::string& target)
{
    const std::string::size_type q = target.find_first_of("?#");
    return q == std::string::npos ? target : target.substr(0, q);
}

// Goes by the text after the last dot, in either case: "/x/LAYER.JSON" is JSON. Without a dot, or
// with an extension not listed, the answer is plain text.
std::string contentTypeFor(const std::string& path)
{
    const std::string::size_type dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : lower(path.substr(dot + 1));
    if (ext == "json" || ext == "zop" || ext == "map") return "application/json";
    if (ext == "js") return "application/javascript";
    if (ext == "xml" || ext == "earth") return "application/xml";
    if (ext == "png") return "image/png";
    return "text/plain";
}

// True once the client has closed its side (or the socket failed).
bool peerClosed(int fd)
{
    // A zero timeout makes this a check that doesn't wait, so misbehave() can call it between its
    // own waits.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR)) return true;
    char c;
    // End of stream reads as 0 bytes. MSG_PEEK leaves pending data in place, and such data means
    // the client still counts as connected.
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool sendAll(int fd, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send() may take only part of the data, so the loop goes on from `sent`. MSG_NOSIGNAL
        // turns a write to a closed connection into an error return; otherwise SIGPIPE could end
        // the whole test process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

namespace zoptest {
TestHttpServer::TestHttpServer(const std::string& rootDir)
    : _root(rootDir), _listenFd(-1), _port(0), _running(false), _stopping(false), _connections(0)
{}

// The threads use this object, and destroying a joinable std::thread terminates the process, so
// they are joined here first.
TestHttpServer::~TestHttpServer() { stop(); }

// Calling it while running changes nothing and returns true. After stop() it can be called again:
// routes and records are kept, but the port is newly chosen, so earlier URLs no longer apply.
bool TestHttpServer::start()
{
    if (_running) return true;

    _listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listenFd < 0) return false;

    int yes = 1;
    ::setsockopt(_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));

    sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname() below reads back which it was, so that
    // parallel test runs don't collide.
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(_listenFd, 64) != 0 ||
        ::getsockname(_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(_listenFd);
        _listenFd = -1;
        return false;
    }
    _port = ntohs(addr.sin_port);

    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Cleared before the accept thread starts; left over from an earlier stop(), it would make
        // acceptLoop() turn away its first connection and end.
        _stopping = false;
    }
    _running = true;
    _acceptThread = std::thread(&TestHttpServer::acceptLoop, this);
    return true;
}

// The order matters: flag, wake-up, accept thread, connection threads, and the listening
// descriptor last. _running is read and written without the lock, so start() and stop() belong on
// the same thread.
void TestHttpServer::stop()
{
    if (!_running) return;

    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
        // Only shut down here, which ends a blocked recv() or send(). The close is left to the
        // connection's own thread, so a descriptor number can't be reused while that thread still
        // works with it.
        for (int fd : _clientFds) ::shutdown(fd, SHUT_RDWR);
    }
    _stopCv.notify_all();
    ::shutdown(_listenFd, SHUT_RDWR);

    // Once this thread is gone, nothing adds to _clientThreads, so the swap below catches all of
    // them.
    if (_acceptThread.joinable()) _acceptThread.join();

    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Joined outside the lock, because each connection thread needs _mutex to finish; joining
        // with it held would deadlock.
        threads.swap(_clientThreads);
    }
    for (std::thread& t : threads)
        if (t.joinable()) t.join();

    ::close(_listenFd);
    _listenFd = -1;
    _running = false;
}

std::string TestHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(_port); }

std::string TestHttpServer::url(const std::string& path) const { return baseUrl() + path; }

// Applies from the next request that looks up its path, as handleRequest() copies the root under
// the same lock.
void TestHttpServer::setRoot(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _root = dir;
}

void TestHttpServer::addRoute(const std::string& path, int status, const std::string& body,
                              const std::string& contentType)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Adding a path again replaces its earlier route, of whatever kind. Keys are compared with the
    // target after its query is cut, so a path given with '?' would never match.
    _routes[path] = Route{Route::FIXED, status, body, contentType};
}

void TestHttpServer::addRedirect(const std::string& path, const std::string& location, int status)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // The body field carries the location here; handleRequest() turns it into the Location header
    // and sends an empty body.
    _routes[path] = Route{Route::REDIRECT, status, location, std::string()};
}

void TestHttpServer::addHang(const std::string& path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _routes[path] = Route{Route::HANG, 0, std::string(), std::string()};
}

void TestHttpServer::addRawRoute(const std::string& path, int status, const std::string& body,
                                 const std::string& extraHeaders)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // The contentType field carries the extra header lines, and handleRequest() sends text/plain
    // as the type. Each line must bring its own "\r\n", since sendResponse() inserts them as they
    // are.
    _routes[path] = Route{Route::RAW, status, body, extraHeaders};
}

void TestHttpServer::addMisbehaviour(const std::string& path, Misbehaviour how)
{
    std::lock_guard<std::mutex> lock(_mutex);
    Route route{Route::MISBEHAVE, 200, std::string(), std::string()};
    route.how = how;
    _routes[path] = route;
}

std::size_t TestHttpServer::openConnections() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _clientFds.size();
}

void TestHttpServer::setAnswerDelay(int milliseconds)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _delayMs = milliseconds;
}

std::size_t TestHttpServer::peakInFlight() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _peakInFlight;
}

// Must be called without _mutex held. The predicate filters out spurious wake-ups and makes the
// result the value of _stopping, so 0 ms is a plain check of the flag.
bool TestHttpServer::waitForStop(int ms)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this]() { return _stopping; });
}

// Each way of answering ends in false, so serveConnection() closes the connection afterwards and
// no further request is read from it.
bool TestHttpServer::misbehave(int fd, Misbehaviour how)
{
    const std::string block(16384, 'x');
    switch (how) {
    case Misbehaviour::DRIP:
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000000\r\n\r\n"))
            return false;
        // The wait doubles as the pace: each second that passes without stop() sends one byte. A
        // client that has left shows up as a failed send.
        while (!waitForStop(1000))
            if (!sendAll(fd, "x")) return false;
        return false;
    case Misbehaviour::STALL_AFTER_HEADERS:
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\n")) return false;
        // Nothing is sent here that could fail, so the client's leaving is looked for every 100
        // ms.
        while (!waitForStop(100))
            if (peerClosed(fd)) return false;
        return false;
    case Misbehaviour::CLOSE_MIDWAY:
        // Sends 11 of the 100 announced bytes; the close that follows leaves the client with a
        // cut-off body.
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\n{ layers: [");
        return false;
    case Misbehaviour::ENDLESS_CHUNKED: {
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"))
            return false;
        std::ostringstream chunk;
        // A chunk is its size in hex, the data and a line end. 16384 bytes give "4000". The
        // closing chunk of size 0 is never sent, so the body has no end.
        chunk << std::hex << block.size() << "\r\n" << block << "\r\n";
        while (!waitForStop(0))
            if (!sendAll(fd, chunk.str())) return false;
        return false;
    }
    case Misbehaviour::HUGE_LENGTH:
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10000000000\r\n\r\n"))
            return false;
        // When the client stops reading, sendAll() blocks on the full socket buffer; the shutdown
        // in stop() releases it.
        while (!waitForStop(0))
            if (!sendAll(fd, block)) return false;
        return false;
    }
    return false;
}

std::vector<std::string> TestHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

std::size_t TestHttpServer::requestCount(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::size_t n = 0;
    for (const std::string& r : _requests)
        if (stripQuery(r) == path) ++n;
    return n;
}

std::vector<TestHttpServer::Request> TestHttpServer::requestLog() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _log;
}

void TestHttpServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _requests.clear();
    _log.clear();
    // Requests still being answered stay counted: with a peak of 6 and 2 in flight, the new peak
    // is 2. _connections is left alone.
    _peakInFlight = _inFlight;
}

std::size_t TestHttpServer::connectionCount() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _connections;
}

void TestHttpServer::acceptLoop()
{
    for (;;) {
        const int fd = ::accept4(_listenFd, 0L, 0L, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return; // listening socket shut down
        }

        std::lock_guard<std::mutex> lock(_mutex);
        // A connection can be accepted just as stop() runs. Checked under the lock, it is either
        // listed in time for stop() to shut it down, or closed here.
        if (_stopping) {
            ::close(fd);
            return;
        }
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        ++_connections;
        _clientFds.push_back(fd);
        // Started with the lock held, so the descriptor is listed before its thread can try to
        // remove it. Finished threads stay in the list until stop() joins them.
        _clientThreads.emplace_back(&TestHttpServer::serveConnection, this, fd);
    }
}

void TestHttpServer::serveConnection(int fd)
{
    // Lives as long as the connection: one recv() may bring the end of one request together with
    // the start of the next.
    std::string buffer;
    char chunk[4096];
    bool open = true;

    while (open) {
        // Read one request head.
        std::string::size_type end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                open = false;
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            // Gives up on a head that hasn't ended within 1 MiB and closes without an answer.
            if (buffer.size() > (1u << 20)) {
                open = false;
                break;
            }
        }
        if (!open) break;

        const std::string head = buffer.substr(0, end);
        // Skips the blank line's 4 bytes and keeps what follows, which is the body or the next
        // request.
        buffer.erase(0, end + 4);

        std::istringstream lines(head);
        std::string requestLine;
        std::getline(lines, requestLine);
        if (!requestLine.empty() && requestLine.back() == '\r') requestLine.pop_back();

        std::istringstream rl(requestLine);
        std::string method, target, version;
        rl >> method >> target >> version;

        // HTTP/1.1 keeps the connection by default and other versions don't; a Connection header
        // below can change either.
        bool keepAlive = version == "HTTP/1.1";
        std::size_t contentLength = 0;
        std::map<std::string, std::string> headers;
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string::size_type colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string name = lower(line.substr(0, colon));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value[0] == ' ') value.erase(0, 1);
            // Stored under the lower-case name, as Request::header() looks for an exact match. A
            // repeated header keeps its last value.
            headers[name] = value;
            if (name == "connection") {
                const std::string v = lower(value);
                if (v == "close")
                    keepAlive = false;
                else if (v == "keep-alive")
                    keepAlive = true;
            } else if (name == "content-length") {
                contentLength = static_cast<std::size_t>(std::strtoul(value.c_str(), 0L, 10));
            }
        }

        // Discard a request body.
        while (buffer.size() < contentLength) {
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n <= 0) {
                open = false;
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        if (!open) break;
        // Removes just the body, so that the next request's head starts at the front of the
        // buffer.
        buffer.erase(0, contentLength);

        int delay;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // Recorded before the delay and the answer, so requests that hang or are cut off by
            // stop() show up too.
            _requests.push_back(target);
            _log.push_back(Request{target, headers});
            delay = _delayMs;
            // The delay counts as being answered, so a set delay makes overlapping requests show
            // in the peak.
            if (++_inFlight > _peakInFlight) _peakInFlight = _inFlight;
        }
        if (delay > 0 && waitForStop(delay))
            open = false;
        else
            open = handleRequest(fd, method, target, keepAlive, headers) && keepAlive;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            --_inFlight;
        }
    }

    std::lock_guard<std::mutex> lock(_mutex);
    // Removed and closed under one lock, so stop() can't shut down a number that already belongs
    // to another socket.
    for (auto i = _clientFds.begin(); i != _clientFds.end(); ++i) {
        if (*i == fd) {
            _clientFds.erase(i);
            break;
        }
    }
    ::close(fd);
}

bool TestHttpServer::handleRequest(int fd, const std::string& method, const std::string& target, bool keepAlive,
                                   const std::map<std::string, std::string>& headers)
{
    const bool headOnly = method == "HEAD";
    std::string path = stripQuery(target);
    // Absolute form, as a client sends it to a proxy: served by its path.
    const std::string::size_type scheme = path.find("://");
    if (path.compare(0, 1, "/") != 0 && scheme != std::string::npos) {
        const std::string::size_type slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }

    Route route;
    bool haveRoute = false;
    std::string root;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto i = _routes.find(path);
        if (i != _routes.end()) {
            // Copied, so the route can be replaced while this answer is still being sent.
            route = i->second;
            haveRoute = true;
        }
        root = _root;
    }

    // A route wins over a file of the same path and answers whatever the method; only files are
    // limited to GET and HEAD.
    if (haveRoute) {
        switch (route.kind) {
        case Route::FIXED:
            return sendResponse(fd, route.status, route.body, route.contentType, std::string(), keepAlive, headOnly);
        case Route::REDIRECT:
            return sendResponse(fd, route.status, std::string(), "text/plain", "Location: " + route.body + "\r\n",
                                keepAlive, headOnly);
        case Route::RAW:
            return sendResponse(fd, route.status, route.body, "text/plain", route.contentType, keepAlive, headOnly);
        case Route::MISBEHAVE: return misbehave(fd, route.how);
        case Route::HANG: {
            std::unique_lock<std::mutex> lock(_mutex);
            // Waits for stop() alone. A client that leaves earlier isn't noticed, so
            // openConnections() goes on counting it.
            _stopCv.wait(lock, [this]() { return _stopping; });
            return false;
        }
        }
    }

    if (method != "GET" && method != "HEAD")
        return sendResponse(fd, 400, "bad request", "text/plain", std::string(), keepAlive, false);

    // Files under the root only: no parent segments.
    if (!root.empty() && path.find("..") == std::string::npos && !path.empty() && path[0] == '/') {
        const std::string file = root + path;
        struct stat st;
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            // The header is read as UTC and compared in whole seconds: a file changed at exactly
            // that time counts as unchanged. A date that doesn't parse gets the full file.
            auto since = headers.find("if-modified-since");
            struct tm when = {};
            if (since != headers.end() && ::strptime(since->second.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &when) &&
                st.st_mtime <= ::timegm(&when))
                return sendResponse(fd, 304, std::string(), contentTypeFor(path), std::string(), keepAlive, true);
            std::ifstream in(file.c_str(), std::ios::binary);
            std::ostringstream body;
            body << in.rdbuf();
            return sendResponse(fd, 200, body.str(), contentTypeFor(path), std::string(), keepAlive, headOnly);
        }
    }
    return sendResponse(fd, 404, "not found: " + path, "text/plain", std::string(), keepAlive, headOnly);
}

// Content-Length is the body's size even when headOnly leaves the body out, so HEAD reports what
// GET would send.
bool TestHttpServer::sendResponse(int fd, int status, const std::string& body, const std::string& contentType,
                                  const std::string& extraHeaders, bool keepAlive, bool headOnly)
{
    std::ostringstream out;
    out << "HTTP/1.1 " << status << " " << reason(status) << "\r\n"
        << "Content-Type: " << contentType << "\r\n"
        << "Content-Length: " << body.size() << "\r\n"
        << extraHeaders << "Connection: " << (keepAlive ? "keep-alive" : "close") << "\r\n"
        << "\r\n";
    if (!headOnly) out << body;
    return sendAll(fd, out.str());
}
} // namespace zoptest
