// The board over the browser's fetch: each request is handed to the page's script, which
// keeps the answer by the request's number until the next poll collects it. No thread and
// no waiting: the game's frames go on while the browser talks to the board.

#include "app/board_transport.h"

#include <emscripten.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// A board that has not answered by then is taken as unreachable, as the desktop's libcurl
// gives up: long enough for a long run's verification on a busy board.
constexpr int kRequestMilliseconds = 120'000;
// fetch has no connect timeout of its own, so a board whose host is down would hold the
// rankings screen for the whole request time; a read answers at once when the board is up.
constexpr int kReadMilliseconds = 8'000;

// Starts the request; the answer lands in Module.hoplarkBoardAnswers[id]. Status 0 means no
// answer: the board is down, the address wrong, or the board refused this page's origin.
EM_JS(void, boardFetchStart,
      (int id, const char* method, const char* url, const char* body, const char* authorization,
       int timeoutMs),
      {
          var answers = Module.hoplarkBoardAnswers || (Module.hoplarkBoardAnswers = {});
          var headers = {};
          var verb = UTF8ToString(method);
          var auth = UTF8ToString(authorization);
          if (auth) headers["Authorization"] = auth;
          var init = {"method" : verb, "headers" : headers, "mode" : "cors", "cache" : "no-store"};
          if (verb != "GET") {
              headers["Content-Type"] = "application/json";
              init["body"] = UTF8ToString(body);
          }
          var controller = typeof AbortController == "function" ? new AbortController() : null;
          var timer = 0;
          if (controller) {
              init["signal"] = controller["signal"];
              timer = setTimeout(
                  function() { controller["abort"](); }, timeoutMs);
          }
          fetch(UTF8ToString(url), init)
              .then(function(response) {
                  return response.text().then(function(text) {
                      answers[id] = {
                          status : response.status,
                          body : text,
                          retry : parseInt(response.headers.get("Retry-After") || "0", 10) || 0
                      };
                  });
              })
              .catch(function() { answers[id] = {status : 0, body : "", retry : 0}; })
              .then(function() { clearTimeout(timer); });
      });

// -1 while the request is under way, else the answer's status (0: none).
EM_JS(int, boardFetchStatus, (int id), {
    var answers = Module.hoplarkBoardAnswers || {};
    return answers.hasOwnProperty(id) ? answers[id].status : -1;
});

EM_JS(int, boardFetchBodyBytes, (int id),
      { return lengthBytesUTF8(Module.hoplarkBoardAnswers[id].body); });

// Copies the body (with its ending zero) into `buffer`, forgets the answer and returns its
// Retry-After in seconds.
EM_JS(int, boardFetchTake, (int id, char* buffer, int size), {
    var answer = Module.hoplarkBoardAnswers[id];
    delete Module.hoplarkBoardAnswers[id];
    stringToUTF8(answer.body, buffer, size);
    return answer.retry;
});

// The browser's "online" event, counted for the next poll: a phone back in coverage sends
// its waiting runs then, not at the next retry.
EM_JS(void, boardWatchOnline, (), {
    Module.hoplarkOnlineAgain = 0;
    if (typeof window != "undefined")
        window.addEventListener(
            "online", function() { Module.hoplarkOnlineAgain = 1; });
});

EM_JS(int, boardTakeOnline, (), {
    var again = Module.hoplarkOnlineAgain || 0;
    Module.hoplarkOnlineAgain = 0;
    return again;
});

class FetchTransport final : public hop::BoardTransport {
public:
    explicit FetchTransport(std::string url) : url_(std::move(url)) { boardWatchOnline(); }

    void send(const std::string& method, const std::string& path, const std::string& body,
              const std::string& authorization,
              std::function<void(hop::BoardAnswer)> done) override {
        const int id = next_++;
        waiting_.emplace(id, std::move(done));
        boardFetchStart(id, method.c_str(), (url_ + path).c_str(), body.c_str(),
                        authorization.c_str(),
                        method == "GET" ? kReadMilliseconds : kRequestMilliseconds);
    }

    void poll() override {
        std::vector<std::pair<std::function<void(hop::BoardAnswer)>, hop::BoardAnswer>> answered;
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            const int status = boardFetchStatus(it->first);
            if (status < 0) {
                ++it;
                continue;
            }
            hop::BoardAnswer answer;
            answer.status = status;
            std::string body(static_cast<std::size_t>(boardFetchBodyBytes(it->first)) + 1, '\0');
            answer.retryAfterSeconds =
                boardFetchTake(it->first, body.data(), static_cast<int>(body.size()));
            body.pop_back();
            answer.body = std::move(body);
            answered.emplace_back(std::move(it->second), std::move(answer));
            it = waiting_.erase(it);
        }
        // Called last: an answer may send the next request.
        for (auto& [done, answer] : answered)
            if (done) done(std::move(answer));
    }

    bool busy() const override { return !waiting_.empty(); }

    bool networkCameBack() override { return boardTakeOnline() != 0; }

private:
    std::string url_;
    int next_ = 1;
    std::map<int, std::function<void(hop::BoardAnswer)>> waiting_;
};

} // namespace

namespace hop {

std::unique_ptr<BoardTransport> makeFetchTransport(const std::string& boardUrl) {
    return std::make_unique<FetchTransport>(boardUrl);
}

} // namespace hop
