/*
 * Drives HTTP requests to the board over libcurl's multi interface without blocking. send() builds
 * one easy handle with its own Request and hands it to the multi handle; nothing moves until
 * poll() runs, which advances the transfers, collects the finished ones and then calls their
 * callbacks. The body and header callbacks write straight into the Request, so it must outlive its
 * transfer. Without libcurl the factory returns null.
 */
#include "app/board_transport.h"

#ifdef HOPLARK_HAS_CURL
#include <curl/curl.h>

#include <map>
#include <vector>

namespace hop {

namespace {

constexpr long kConnectSeconds = 3;   // a board that does not answer by then is offline
constexpr long kRequestSeconds = 120; // a long run takes a while to verify on a busy board

// Appends, as a body can come in several pieces. Returning less than was given would make libcurl
// abort the transfer.
size_t keepBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// libcurl calls this once for each header line, without a closing zero, so the line is copied
// first. The name is matched in lower case: "Retry-After: 30" stores 30, since atoi skips the
// blank. A value that does not start with a number, such as a date, stores 0.
size_t keepRetryAfter(char* data, size_t size, size_t count, void* retry) {
    std::string line(data, size * count);
    const std::string name = "retry-after:";
    if (line.size() > name.size()) {
        std::string head = line.substr(0, name.size());
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (head == name) *static_cast<int*>(retry) = std::atoi(line.c_str() + name.size());
    }
    return size * count;
}

class CurlTransport final : public BoardTransport {
public:
    explicit CurlTransport(std::string url) : url_(std::move(url)) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
    }
    ~CurlTransport() override {
        // Requests still under way are dropped without calling done.
        for (auto& [handle, request] : requests_) {
            curl_multi_remove_handle(multi_, handle);
            curl_easy_cleanup(handle);
            curl_slist_free_all(request.headers);
        }
        curl_multi_cleanup(multi_);
    }

    void send(const std::string& method, const std::string& path, const std::string& body,
              const std::string& authorization, std::function<void(BoardAnswer)> done) override {
        CURL* handle = curl_easy_init();
        Request& r = requests_[handle];
        r.done = std::move(done);
        // libcurl keeps only a pointer to POST data, so the copy lives in the Request until the
        // transfer ends.
        r.requestBody = body;
        r.headers = curl_slist_append(r.headers, "Content-Type: application/json");
        if (!authorization.empty())
            r.headers = curl_slist_append(r.headers, ("Authorization: " + authorization).c_str());
        curl_easy_setopt(handle, CURLOPT_URL, (url_ + path).c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, r.headers);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, kRequestSeconds);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keepBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &r.answer.body);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, keepRetryAfter);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &r.answer.retryAfterSeconds);
        if (method == "POST") {
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, r.requestBody.c_str());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(r.requestBody.size()));
        }
        curl_multi_add_handle(multi_, handle);
    }

    void poll() override {
        if (requests_.empty()) return;
        int running = 0;
        curl_multi_perform(multi_, &running);
        std::vector<std::pair<std::function<void(BoardAnswer)>, BoardAnswer>> answered;
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
            if (m->msg != CURLMSG_DONE) continue;
            CURL* handle = m->easy_handle;
            Request& r = requests_[handle];
            // A failed or cut transfer keeps status 0, even if part of a 200 reply came, and its
            // partial body is dropped below. A 404 is a completed transfer and keeps its status
            // and body.
            long status = 0;
            if (m->data.result == CURLE_OK)
                curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            r.answer.status = static_cast<int>(status);
            if (status == 0) r.answer.body.clear();
            answered.emplace_back(std::move(r.done), std::move(r.answer));
            curl_multi_remove_handle(multi_, handle);
            curl_easy_cleanup(handle);
            curl_slist_free_all(r.headers);
            requests_.erase(handle);
        }
        // Called last: an answer may send the next request.
        for (auto& [done, answer] : answered)
            if (done) done(std::move(answer));
    }

    bool busy() const override { return !requests_.empty(); }

private:
    struct Request {
        std::function<void(BoardAnswer)> done;
        std::string requestBody;
        curl_slist* headers = nullptr;
        BoardAnswer answer;
    };
    std::string url_;
    CURLM* multi_ = nullptr;
    // A map keeps its elements in place when others are added or erased, which the pointers given
    // to libcurl in send() rely on.
    std::map<CURL*, Request> requests_;
};

} // namespace

std::unique_ptr<BoardTransport> makeCurlTransport(const std::string& boardUrl) {
    return std::make_unique<CurlTransport>(boardUrl);
}

} // namespace hop

#else

namespace hop {
std::unique_ptr<BoardTransport> makeCurlTransport(const std::string&) { return nullptr; }
} // namespace hop

#endif
