// The deployment settings checker: any file is accepted whole or refused with a LoadError.

#include "app/deployment.h"
#include "engine/load_error.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = hop::fuzz::scratchDirectory() + "/deployment.json";
    hop::fuzz::writeFile(path, data, size);
    try {
        hop::loadDeploymentSettings(path);
    } catch (const hop::LoadError&) {
    }
    return 0;
}
