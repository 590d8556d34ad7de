/*
 * Writes each part by its length, so zero bytes pass through.
 */
#include "engine/console.h"

namespace hop {

void print(std::FILE* to, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), to);
}

} // namespace hop
