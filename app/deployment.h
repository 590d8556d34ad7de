#pragma once
// The deployment settings file: ads game identifier, leaderboard identifier, scene names,
// store page. Checked whole at start.

#include "platform/services.h"

#include <functional>
#include <string>

namespace hop {

// A board's address as the settings' boardUrl takes it: http://HOST[:PORT] or
// https://HOST[:PORT], nothing after (the board's API adds its paths).
bool isBoardAddress(const std::string& text);

// Throws LoadError naming the file, the key and the fault.
DeploymentSettings loadDeploymentSettings(const std::string& path);

// The scene settings name scene files that are there, so that a wrong name stops the program
// at start and not after the first run. `sceneFile` turns a scene name into its file.
// Throws LoadError naming the settings file, the key and the missing file.
void checkSceneSettings(const DeploymentSettings& settings, const std::string& path,
                        const std::function<std::string(const std::string&)>& sceneFile);

} // namespace hop
