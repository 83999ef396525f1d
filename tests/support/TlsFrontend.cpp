/*
 * Puts a TLS server in front of a plain HTTP port by running the openssl and nghttpx programs. The
 * constructor makes a scratch folder; start() fills it with keys and certificates, then launches
 * nghttpx as a child process and waits until its port accepts connections. protocols() and
 * connectionCount() learn what clients did from the access log that nghttpx writes there. stop()
 * ends the child but leaves the folder, so the log can still be read until the destructor deletes
 * it.
 */
#include "TlsFrontend.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// Goes through the shell with all output discarded, so the exit status is the only result: true
// means 0.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Binds to port 0, reads which port the kernel chose and releases it again. Another process may
// take it before nghttpx does, which is why start() makes several attempts. Returns 0 on failure.
unsigned short freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    unsigned short port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool accepting(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}
} // namespace

namespace zoptest {
TlsFrontend::TlsFrontend(unsigned short backendPort) : _backendPort(backendPort), _port(0), _pid(-1)
{
    // mkdtemp() replaces the X's in place, so this must be a writable array. If it fails, _dir
    // stays empty and start() returns false.
    char tmpl[] = "/tmp/zop-tls-XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    _dir = dir ? dir : "";
}

TlsFrontend::~TlsFrontend()
{
    stop();
    if (!_dir.empty()) run("rm -rf '" + _dir + "'");
}

bool TlsFrontend::available() { return run("command -v openssl") && run("command -v nghttpx"); }

bool TlsFrontend::start()
{
    if (_dir.empty() || !available()) return false;
    // Quoted for the shell commands below. The nghttpx arguments use _dir unquoted, since execlp()
    // passes them on without a shell.
    const std::string d = "'" + _dir + "'";
    {
        std::ofstream ext((_dir + "/server.ext").c_str());
        ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    }
    // Makes the signing authority, a second authority that signs nothing, the server's key and
    // request, and last the signed certificate, which needs the first and third. && stops at the
    // first failure.
    const bool made = run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=zop test CA' -keyout " + d +
                          "/ca.key -out " + d + "/ca.crt") &&
                      run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=zop other CA' -keyout " + d +
                          "/other.key -out " + d + "/other.crt") &&
                      run("openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout " + d +
                          "/server.key -out " + d + "/server.csr") &&
                      run("openssl x509 -req -days 2 -in " + d + "/server.csr -CA " + d + "/ca.crt -CAkey " + d +
                          "/ca.key -CAcreateserial -extfile " + d + "/server.ext -out " + d + "/server.crt");
    if (!made) return false;

    for (int attempt = 0; attempt < 3 && _pid < 0; ++attempt) {
        _port = freePort();
        const std::string front = "-f127.0.0.1," + std::to_string(_port);
        const std::string back = "-b127.0.0.1," + std::to_string(_backendPort);
        const std::string log = "--accesslog-file=" + _dir + "/access.log";
        const std::string key = _dir + "/server.key";
        const std::string crt = _dir + "/server.crt";
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        // The child becomes nghttpx. If that can't be run, it leaves through _exit(), which skips
        // the exit handlers copied from the test process; the parent sees it end and tries again.
        if (pid == 0) {
            ::execlp("nghttpx", "nghttpx", "--conf=/dev/null", front.c_str(), back.c_str(), "--workers=1", "--no-ocsp",
                     "--no-location-rewrite", "--backend-connections-per-host=64",
                     "--frontend-http2-max-concurrent-streams=1000", log.c_str(),
                     "--accesslog-format=$alpn $remote_port $path", "--errorlog-file=/dev/null", key.c_str(),
                     crt.c_str(), static_cast<char*>(0));
            ::_exit(127);
        }
        // Up to 100 checks with pauses of 50 ms, so about 5 seconds for each attempt.
        for (int i = 0; i < 100; ++i) {
            if (accepting(_port)) {
                // Set only once the port answers, so a positive _pid means a server that was
                // reached; it also ends the outer loop.
                _pid = pid;
                break;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) break; // exited: port taken?
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (_pid < 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, 0L, 0);
        }
    }
    return _pid > 0;
}

void TlsFrontend::stop()
{
    if (_pid <= 0) return;
    ::kill(_pid, SIGTERM);
    ::waitpid(_pid, 0L, 0);
    // Makes a second stop(), such as the destructor's, do nothing, and lets start() launch again.
    _pid = -1;
}

std::string TlsFrontend::baseUrl() const { return "https://127.0.0.1:" + std::to_string(_port); }

std::string TlsFrontend::url(const std::string& path) const { return baseUrl() + path; }

// Reads lines of the form "h2 40112 /a", as set by --accesslog-format, and gives one entry per
// request, in log order. Without a log the result is empty.
std::vector<std::string> TlsFrontend::protocols() const
{
    std::vector<std::string> seen;
    std::ifstream in((_dir + "/access.log").c_str());
    std::string protocol, port, path;
    while (in >> protocol >> port >> path) seen.push_back(protocol);
    return seen;
}

std::size_t TlsFrontend::connectionCount() const
{
    // The client's port stands for its connection: "h2 40112 /a" and "h2 40112 /b" count as one,
    // and a line with another port adds a second.
    std::set<std::string> ports;
    std::ifstream in((_dir + "/access.log").c_str());
    std::string protocol, port, path;
    while (in >> protocol >> port >> path) ports.insert(port);
    return ports.size();
}
} // namespace zoptest
