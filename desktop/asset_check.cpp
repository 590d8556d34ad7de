/*
 * Tries to load the images, fonts and sounds that the world's objects name and turns the failures
 * into report lines. checkAssets walks the object store once and hands each failed load to a local
 * function, which groups failures by file. The lines are built from those groups after the walk,
 * with objectPath naming the first object that wanted the file.
 */
#include "desktop/asset_check.h"

#include "desktop/audio_openal.h"
#include "desktop/text_cache.h"
#include "desktop/textures.h"
#include "engine/world.h"

#include <map>

namespace hop::desktop {

namespace {

struct Fault {
    std::string error;
    std::string firstWanter;
    int others = 0;
};

// Runs `visit` on every object in the store, scene and template alike.
template <class Visit> void forEveryObject(const World& world, Visit&& visit) {
    // Slots can be empty, so the walk ends on the number of live objects found: with two of them
    // in slots 0 and 3 it tries 0 to 3 and stops. A visit must not create or destroy objects,
    // since the count is read again on each pass.
    std::size_t seen = 0;
    for (std::uint32_t i = 0; seen < world.liveObjectCount(); ++i) {
        Object o = world.handle(i);
        if (!o) continue;
        ++seen;
        visit(i, *world.data(o));
    }
}

} // namespace

std::string objectPath(const World& world, std::uint32_t index) {
    std::string path;
    // Climbs from the object to its root, putting each parent's name in front: "C", then "B/C",
    // then "A/B/C".
    for (const ObjectData* d = world.data(world.handle(index)); d;) {
        path = path.empty() ? d->name : d->name + "/" + path;
        d = d->parent == ObjectData::kNone ? nullptr : world.data(world.handle(d->parent));
    }
    return path;
}

std::vector<std::string> checkAssets(const World& world, TextureLibrary& textures,
                                     FontLibrary& fonts, OpenAlAudio& audio) {
    std::map<std::string, Fault> faults; // by file, so each is told once
    auto note = [&](const std::string& file, const std::string& error, std::uint32_t index,
                    const ObjectData& d, const char* component) {
        // An existing entry is left alone, so the first error and wanter stay and later ones only
        // raise the count.
        auto [it, fresh] = faults.try_emplace(file);
        if (!fresh) {
            ++it->second.others;
            return;
        }
        it->second.error = error;
        it->second.firstWanter = std::string("the ") + component + " of " +
                                 (d.isTemplate ? "template object \"" : "object \"") +
                                 objectPath(world, index) + "\"";
    };
    forEveryObject(world, [&](std::uint32_t index, const ObjectData& d) {
        std::string error;
        if (d.sprite && !textures.load(d.sprite->image, error))
            note("assets/" + d.sprite->image, error, index, d, "sprite");
        if (d.slider)
            for (const std::string* image : {&d.slider->backgroundImage, &d.slider->fillImage})
                if (!image->empty() && !textures.load(*image, error))
                    note("assets/" + *image, error, index, d, "slider");
        if (d.text && !fonts.load(d.text->font, error))
            note(d.text->font.empty() ? fonts.pathFor("") : "assets/" + d.text->font, error, index,
                 d, "text");
        if (d.audio && !audio.load(d.audio->clip, error))
            note("assets/" + d.audio->clip, error, index, d, "audio source");
    });
    std::vector<std::string> lines;
    for (const auto& [file, fault] : faults) {
        std::string line = file + ": " + fault.error + "; wanted by " + fault.firstWanter;
        if (fault.others > 0) line += " and " + std::to_string(fault.others) + " more";
        lines.push_back(line);
    }
    return lines;
}

} // namespace hop::desktop
