#pragma once
// Shared by the fuzzers: a scratch directory for the files a reader insists on opening.

#include <cstddef>
#include <cstdint>
#include <string>

namespace hop::fuzz {

// A fresh directory under the system's temporary one, removed at exit.
const std::string& scratchDirectory();

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

} // namespace hop::fuzz
