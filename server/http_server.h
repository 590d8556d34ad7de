#pragma once
// The board's HTTP server: cpp-httplib's, with a listen queue deep enough for a crowd and a
// cap on the bytes of every request however its body is framed.

#include <httplib.h>

#include <cstddef>

namespace hop {

// Connections the kernel completes and holds until the board accepts them. Debian builds
// cpp-httplib with a queue of 5, so when 64 clients connect at once most handshakes are
// dropped and wait a second or more to be sent again. The kernel caps it at
// net.core.somaxconn (4096 by default).
constexpr int kListenBacklog = 1024;

// What one request may take as it arrives: its line and headers, then its body as sent
// (chunk framing included); and the time from its first byte to the end of its headers and
// to its last byte.
struct RequestLimits {
    std::size_t headBytes = 64 * 1024;
    std::size_t bodyBytes = 8 * 1024 * 1024;
    double headSeconds = 10;
    double seconds = 60;
};

// How a request went past its limits.
enum class OverLimit { None, Head, Body, Slow };

class BoardHttpServer : public httplib::Server {
public:
    // After bind_to_port or bind_to_any_port: listens again on the bound socket with a queue
    // of `connections` (Linux takes a second listen() as a new queue length). False when
    // nothing is bound or the kernel refuses.
    bool deepenListenQueue(int connections = kListenBacklog);

    // cpp-httplib 0.11 caps only a body with a Content-Length and reads a chunked one, or one
    // running to the end of the connection, whole into memory, and gives a client as long as
    // it likes while each pause stays under the read timeout. Here reading stops at the
    // limits, the request is answered and the connection closed.
    void setRequestLimits(const RequestLimits& limits);

    // On the thread serving a request: whether, and where, its bytes went past the caps.
    static OverLimit overLimit();

private:
    bool process_and_close_socket(socket_t sock) override;

    RequestLimits limits_;
};

} // namespace hop
