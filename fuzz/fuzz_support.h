#pragma once
// Shared by the fuzzers: a scratch directory for the files a reader insists on opening.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace hop::fuzz {

// A fresh directory under the system's temporary one, removed at exit.
const std::string& scratchDirectory();

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

// Known faults, being mended in the readers, that a short run (HOPLARK_FUZZ_SKIP_KNOWN=1,
// as the tests set it) passes over so that it can look for new ones: a number too large
// for a double escapes the JSON reader as nlohmann's out_of_range 406, not a LoadError.
bool skipKnownFault(const std::exception& e);

} // namespace hop::fuzz
