#pragma once

#include <stdexcept>
#include <string>

namespace hop {

// A file the game cannot use. The message names the file, the place in it and the fault.
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace hop
