#pragma once
// Every image, font and sound the live scene and its templates name, checked when the
// scene goes live, so a missing or damaged file is reported at once, with who wants it.

#include <cstdint>
#include <string>
#include <vector>

namespace hop {
class World;
}

namespace hop::desktop {

class TextureLibrary;
class FontLibrary;
class OpenAlAudio;

// One line per faulty file: the file, what is wrong, and the first object that wants it.
// Loading also fills the caches, so the first frames do not stall on files.
std::vector<std::string> checkAssets(const World& world, TextureLibrary& textures,
                                     FontLibrary& fonts, OpenAlAudio& audio);

// "Root/Child/Object", the way the object sits in its scene or template.
std::string objectPath(const World& world, std::uint32_t index);

} // namespace hop::desktop
