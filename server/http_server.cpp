#include "server/http_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace hop {

namespace {

thread_local OverLimit tOverLimit = OverLimit::None;

// Waits until `sock` is ready for `events`; false on a timeout or an error.
bool ready(int sock, short events, time_t sec, time_t usec) {
    pollfd p{sock, events, 0};
    const long long ms = static_cast<long long>(sec) * 1000 + (usec + 999) / 1000;
    int n = 0;
    do {
        n = ::poll(&p, 1, static_cast<int>(std::min<long long>(ms, 1 << 30)));
    } while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

void addressOf(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    const int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &length)
                        : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length);
    if (rc != 0) return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// A connection's socket as cpp-httplib reads it, counting what each request delivers: the
// head up to its blank line against one cap, then the body against the other. Past a cap,
// reads fail as a closed connection would, and cpp-httplib answers and stops.
class CappedStream final : public httplib::Stream {
public:
    CappedStream(int sock, time_t readSec, time_t readUsec, time_t writeSec, time_t writeUsec,
                 const RequestLimits& limits)
        : sock_(sock), readSec_(readSec), readUsec_(readUsec), writeSec_(writeSec),
          writeUsec_(writeUsec), limits_(limits) {}

    // A new request starts at the next byte, and its time with it.
    void nextRequest() {
        inHead_ = true;
        blankLine_ = 0;
        used_ = 0;
        tOverLimit = OverLimit::None;
        using namespace std::chrono;
        const auto now = steady_clock::now();
        headUntil_ = now + duration_cast<steady_clock::duration>(
                               duration<double>(std::min(limits_.headSeconds, limits_.seconds)));
        until_ = now + duration_cast<steady_clock::duration>(duration<double>(limits_.seconds));
    }
    bool buffered() const { return begin_ < end_; }

    bool is_readable() const override {
        return buffered() || ready(sock_, POLLIN, readSec_, readUsec_);
    }
    bool is_writable() const override { return ready(sock_, POLLOUT, writeSec_, writeUsec_); }

    ssize_t read(char* ptr, size_t size) override {
        if (tOverLimit != OverLimit::None) return -1;
        const std::size_t cap = inHead_ ? limits_.headBytes : limits_.bodyBytes;
        if (used_ >= cap) {
            tOverLimit = inHead_ ? OverLimit::Head : OverLimit::Body;
            return -1;
        }
        size = std::min(size, cap - used_);
        if (!buffered()) {
            // Waits no longer than the read timeout, nor past the request's time.
            using namespace std::chrono;
            const auto until = inHead_ ? headUntil_ : until_;
            const auto left = duration_cast<microseconds>(until - steady_clock::now()).count();
            const long long timeout = static_cast<long long>(readSec_) * 1000000 + readUsec_;
            if (left <= 0 ||
                !ready(sock_, POLLIN, 0, static_cast<time_t>(std::min<long long>(left, timeout)))) {
                if (steady_clock::now() >= until) tOverLimit = OverLimit::Slow;
                return -1;
            }
            ssize_t n = 0;
            do {
                n = ::recv(sock_, buffer_, sizeof buffer_, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        size = std::min(size, end_ - begin_);
        if (inHead_) {
            // The head ends at its blank line: none of the body counts against it.
            std::size_t n = 0;
            while (n < size && blankLine_ < 4)
                blankLine_ = blankLineAfter(blankLine_, buffer_[begin_ + n++]);
            size = n;
        }
        std::memcpy(ptr, buffer_ + begin_, size);
        begin_ += size;
        used_ += size;
        if (inHead_ && blankLine_ == 4) {
            inHead_ = false;
            used_ = 0;
        }
        return static_cast<ssize_t>(size);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n = 0;
        do {
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        addressOf(sock_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        addressOf(sock_, false, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    // How much of "\r\n\r\n" has just gone by, after `c`.
    static int blankLineAfter(int state, char c) {
        if (c == (state % 2 == 0 ? '\r' : '\n')) return state + 1;
        return c == '\r' ? 1 : 0;
    }

    int sock_;
    time_t readSec_, readUsec_, writeSec_, writeUsec_;
    RequestLimits limits_;
    std::chrono::steady_clock::time_point headUntil_, until_;
    bool inHead_ = true;
    int blankLine_ = 0; // how much of "\r\n\r\n" the head has just delivered
    std::size_t used_ = 0;
    char buffer_[4096];
    std::size_t begin_ = 0, end_ = 0;
};

} // namespace

bool BoardHttpServer::deepenListenQueue(int connections) {
    const socket_t socket = svr_sock_;
    return socket != INVALID_SOCKET && ::listen(socket, connections) == 0;
}

void BoardHttpServer::setRequestLimits(const RequestLimits& limits) {
    limits_ = limits;
    set_payload_max_length(limits.bodyBytes);
}

OverLimit BoardHttpServer::overLimit() { return tOverLimit; }

// cpp-httplib's own loop of keep-alive requests, on the capped stream.
bool BoardHttpServer::process_and_close_socket(socket_t sock) {
    // TCP_NODELAY comes with the connection from the listening socket.
    CappedStream stream(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_,
                        write_timeout_usec_, limits_);
    bool ok = true;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        // An idle connection waits for its next request, but no longer than the server runs.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        bool next = stream.buffered();
        while (!next && svr_sock_ != INVALID_SOCKET && std::chrono::steady_clock::now() < deadline)
            next = ready(sock, POLLIN, 0, 50 * 1000);
        if (!next || svr_sock_ == INVALID_SOCKET) break;
        stream.nextRequest();
        bool closed = false;
        ok = process_request(stream, left == 1, closed, nullptr);
        if (!ok || closed || tOverLimit != OverLimit::None) break;
    }
    const bool unread = tOverLimit != OverLimit::None;
    tOverLimit = OverLimit::None;
    if (unread) {
        // The client may still be sending. Closing with its bytes unread would reset the
        // connection and could take the answer with it, so the rest is read and dropped for
        // a moment, with no more than a small buffer of memory.
        ::shutdown(sock, SHUT_WR);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        char sink[16384];
        while (std::chrono::steady_clock::now() < until && ready(sock, POLLIN, 0, 100 * 1000))
            if (::recv(sock, sink, sizeof sink, 0) <= 0) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace hop
