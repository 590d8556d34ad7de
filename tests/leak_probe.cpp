// A program that leaks from its own code, with the game's leak suppressions in force: the
// leak checker must still report it (built in sanitizer builds only).
#include "app/leak_suppressions.h"

#include <cstdlib>

HOPLARK_LEAK_CHECK_HOOKS

int main() {
    void* volatile lost = std::malloc(4242);
    lost = nullptr;
    return lost == nullptr ? 0 : 1;
}
