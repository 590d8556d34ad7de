#pragma once
// How the game reaches the board: requests that answer later, driven from the frame loop.
// The game never waits on the network and never needs a thread: the desktop drives libcurl's
// multi interface once a frame, the page the browser's fetch (webhost/board_fetch.cpp).

#include <functional>
#include <memory>
#include <string>

namespace hop {

struct BoardAnswer {
    int status = 0; // 0: no answer (the board cannot be reached)
    std::string body;
    int retryAfterSeconds = 0;
};

class BoardTransport {
public:
    virtual ~BoardTransport() = default;
    // `path` goes after the board's address; `authorization` may be empty.
    virtual void send(const std::string& method, const std::string& path, const std::string& body,
                      const std::string& authorization, std::function<void(BoardAnswer)> done) = 0;
    // Moves the requests on without waiting, and calls the answers that came.
    virtual void poll() = 0;
    virtual bool busy() const = 0;
    // True once for each time the device's network has come back since the last call, so
    // that runs waiting on an unreachable board go at once; a host without such news says no.
    virtual bool networkCameBack() { return false; }
};

// libcurl; nothing when this build has no libcurl.
std::unique_ptr<BoardTransport> makeCurlTransport(const std::string& boardUrl);
// The browser's fetch; only in the WebAssembly build.
std::unique_ptr<BoardTransport> makeFetchTransport(const std::string& boardUrl);

} // namespace hop
