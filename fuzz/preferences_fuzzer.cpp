// The preferences file reader, and the round trip: what it keeps from a file, written and
// read back, is the same.

#include "engine/load_error.h"
#include "engine/preference_file.h"
#include "fuzz_support.h"

#include <cstdlib>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    static const std::string dir = hop::fuzz::scratchDirectory() + "/preferences";
    std::error_code ignored;
    fs::remove_all(dir, ignored); // and any damaged copy moved aside last time
    fs::create_directories(dir);
    const std::string read = dir + "/preferences.json", written = dir + "/written.json";
    hop::fuzz::writeFile(read, data, size);
    auto quiet = [](const std::string&) {};
    std::map<std::string, int> values;
    try {
        hop::FilePreferences prefs(read, quiet, false);
        values = prefs.values();
    } catch (const hop::LoadError&) {
        return 0; // refused with its file and fault
    }
    {
        hop::FilePreferences out(written, quiet, false);
        for (const auto& [key, value] : values) out.setInt(key, value);
        out.flush();
    }
    hop::FilePreferences back(written, quiet, false);
    if (back.values() != values) std::abort();
    return 0;
}
