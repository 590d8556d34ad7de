#pragma once
// Scene and template files: JSON under scenes/. A file is built whole into the world as
// template objects (no calls, not drawn); only when all of it has been read does the
// engine let it go live, so a bad file never leaves a half-loaded scene.

#include "engine/load_error.h"
#include "engine/project_settings.h"
#include "platform/object.h"
#include "platform/services.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hop {

class World;

// How deep templates may name templates of other files, each built as it is named: deeper
// than any of the game's (3), shallow enough for any stack.
constexpr std::size_t kMaxTemplateChain = 32;

struct PreparedScene {
    std::string name;
    std::vector<Object> sceneRoots;    // to go live
    std::vector<Object> templateRoots; // stay templates
    std::vector<Object> all() const;
};

class SceneLoader {
public:
    // A behaviour's text field may name a deployment setting instead of a value.
    SceneLoader(World& world, const ProjectSettings& settings, std::string contentDir,
                const DeploymentSettings* deployment = nullptr);
    ~SceneLoader();

    // Throws LoadError naming the file, the JSON path and the fault; on a throw nothing of
    // the file stays in the world.
    PreparedScene prepare(const std::string& nameOrPath);

    // scenes/NAME.json for a name, or the path itself when it names a file.
    std::string scenePath(const std::string& nameOrPath) const;

    // An asset (its name under assets/) whose file comes after the game has started, or
    // never: a scene naming it loads while it is away, and what uses it does without.
    void expectLater(const std::string& assetName);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace hop
