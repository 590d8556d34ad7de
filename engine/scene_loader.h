#pragma once
// Scene and template files: JSON under scenes/, checked whole before anything is built.

#include "engine/load_error.h"
#include "engine/project_settings.h"
#include "platform/object.h"

#include <map>
#include <memory>
#include <string>

namespace hop {

class World;

class SceneLoader {
public:
    SceneLoader(World& world, const ProjectSettings& settings, std::string contentDir);
    ~SceneLoader();

    // Builds the scene's objects and templates in the world, all or nothing. The world must
    // hold no scene when this is called. Throws LoadError. Returns the scene's name.
    std::string load(const std::string& nameOrPath);

    // Resolves a scene name to its file: scenes/NAME.json, or the path itself.
    std::string scenePath(const std::string& nameOrPath) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace hop
