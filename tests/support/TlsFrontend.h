// An HTTPS front for tests: makes a private certificate authority and a
// server certificate for 127.0.0.1/localhost with openssl (at test time, in a
// scratch folder), and runs nghttpx on 127.0.0.1 in front of a plain HTTP
// test server: TLS with ALPN, HTTP/2 or HTTP/1.1 as the client offers.
#ifndef ZOP_TESTS_TLSFRONTEND_H
#define ZOP_TESTS_TLSFRONTEND_H 1

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zoptest {
class TlsFrontend {
public:
    explicit TlsFrontend(unsigned short backendPort);
    ~TlsFrontend();

    TlsFrontend(const TlsFrontend&) = delete;
    TlsFrontend& operator=(const TlsFrontend&) = delete;

    /** True when openssl and nghttpx are installed. */
    static bool available();

    /** Makes the certificates and starts nghttpx; false on any failure. */
    bool start();
    /** Stops nghttpx (its own process only). */
    void stop();

    /** "https://127.0.0.1:<port>" */
    std::string baseUrl() const;
    std::string url(const std::string& path) const;

    /** The authority that signed the server's certificate. */
    std::string caFile() const { return _dir + "/ca.crt"; }
    /** An authority that signed nothing the server shows. */
    std::string otherCaFile() const { return _dir + "/other.crt"; }

    /** The protocol (ALPN: "h2", "http/1.1") of every request answered so far. */
    std::vector<std::string> protocols() const;
    /** Client connections that carried the requests answered so far. */
    std::size_t connectionCount() const;

private:
    unsigned short _backendPort;
    unsigned short _port;
    std::string _dir;
    pid_t _pid;
};
} // namespace zoptest

#endif
