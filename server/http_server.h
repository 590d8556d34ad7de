#pragma once
// The board's HTTP server: cpp-httplib's, with a listen queue deep enough for a crowd.

#include <httplib.h>

namespace hop {

// Connections the kernel completes and holds until the board accepts them. Debian builds
// cpp-httplib with a queue of 5, so when 64 clients connect at once most handshakes are
// dropped and wait a second or more to be sent again. The kernel caps it at
// net.core.somaxconn (4096 by default).
constexpr int kListenBacklog = 1024;

class BoardHttpServer : public httplib::Server {
public:
    // After bind_to_port or bind_to_any_port: listens again on the bound socket with a queue
    // of `connections` (Linux takes a second listen() as a new queue length). False when
    // nothing is bound or the kernel refuses.
    bool deepenListenQueue(int connections = kListenBacklog);
};

} // namespace hop
