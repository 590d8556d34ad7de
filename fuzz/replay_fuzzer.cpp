// The replay reader: any text is refused with an invalid_argument or read; what is read
// writes out and reads back the same. Each input is also tried signed with its right check
// digest, so that the fuzzer gets past the digest into the lines themselves.

#include "app/replay.h"

#include <cstdlib>
#include <stdexcept>

namespace {

void readAndRoundTrip(const std::string& text) {
    hop::Replay replay;
    try {
        replay = hop::parseReplay(text, "fuzzed.replay");
    } catch (const std::invalid_argument&) {
        return;
    }
    std::string written = hop::formatReplay(replay);
    if (hop::formatReplay(hop::parseReplay(written, "written.replay")) != written) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    readAndRoundTrip(text);
    std::size_t check = text.rfind("check ");
    std::string body = check == std::string::npos ? text : text.substr(0, check);
    if (!body.empty() && body.back() != '\n') body += '\n';
    readAndRoundTrip(body + "check " + hop::textDigest(body) + "\n");
    return 0;
}
