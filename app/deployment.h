#pragma once
// The deployment settings file: ads game identifier, leaderboard identifier, scene names,
// store page. Checked whole at start.

#include "platform/services.h"

#include <string>

namespace hop {

// Throws LoadError naming the file, the key and the fault.
DeploymentSettings loadDeploymentSettings(const std::string& path);

} // namespace hop
