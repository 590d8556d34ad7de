// build/hoplark: the game, its headless runner and its built-in player.
#include "app/leak_suppressions.h"
#include "app/options.h"
#include "app/runner.h"

#include <iostream>
#include <stdexcept>

HOPLARK_LEAK_CHECK_HOOKS

int main(int argc, char** argv) {
    hop::Options options;
    try {
        options = hop::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& e) {
        std::cerr << "hoplark: " << e.what() << '\n';
        return 2;
    }
    if (options.help) {
        std::cout << hop::usage();
        return 0;
    }
    return hop::runProgram(options);
}
