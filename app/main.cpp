// build/hoplark: the game, its headless runner and its built-in player.
#include "app/leak_suppressions.h"
#include "app/options.h"
#include "app/runner.h"
#include "engine/console.h"

#ifdef HOPLARK_HAS_WEB
#include "webhost/web_host.h"
#endif

#include <stdexcept>

HOPLARK_LEAK_CHECK_HOOKS

namespace {

int play(int argc, char** argv) {
    hop::Options options;
    try {
        options = hop::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& e) {
        hop::print(stderr, {"hoplark: ", e.what(), "\n"});
        return 2;
    }
    if (options.help) {
        hop::print(stdout, {hop::usage()});
        return 0;
    }
    return hop::runProgram(options);
}

} // namespace

int main(int argc, char** argv) {
    const int code = play(argc, argv);
#ifdef HOPLARK_HAS_WEB
    // The page comes here only when the game could not start.
    if (code != 0) hop::reportStartFailure(code);
#endif
    return code;
}
