// The input script parser: any text gives events in frame order or an invalid_argument.

#include "app/input_script.h"

#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        std::vector<hop::InputEvent> events = hop::parseInputScript(text, "fuzzed.txt");
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].frame < 1 || (i > 0 && events[i].frame < events[i - 1].frame))
                std::abort(); // the player relies on frames from 1, in order
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
