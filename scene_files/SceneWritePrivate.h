// What the map writers share: the property element, the names written files get, references seen
// from the map being written, and the warning that marks a save "with errors".
#pragma once
#include "scene_files/SceneFilesPrivate.h"

#include <initializer_list>

namespace Tolvanex {

class XML;

namespace SceneWrite {

// Appends <property name=".." value=".."/> under the cursor element and returns the cursor to it;
// 0, or -1 when the element cannot be made.
int writeTMXProperty(XML* xml, const string& name, const string& value);
int writeTMXProperty(XML* xml, const string& name, const char* value);
int writeTMXProperty(XML* xml, const string& name, int value);
int writeTMXProperty(XML* xml, const string& name, float value);

// A name taken from scene data (a tile-set, tile or image name) made into one safe file name:
// separators, colons and control characters become '_'; an empty result, "." or ".." gives
// `fallback`. A name used as a file name can then never leave the folder the save writes into.
string cleanFileName(const string& name, const string& fallback);

// True for a relative path whose components are all real names: no leading separator, no drive,
// no empty, "." or ".." component. Only such template names are written where they say.
bool isSafeRelativePath(const string& path);

// Takes `name` for this save when no asset written by it has that name yet (compared without
// case, as some file systems do); false when it is taken.
bool reserveName(Scene::PIMPL::SaveContext& ctx, const string& name);
// Takes every one of `names`, or none of them when one is taken.
bool reserveNames(Scene::PIMPL::SaveContext& ctx, std::initializer_list<string> names);

// How the map refers to an asset this save writes under `name`: a cdc:// reference into the target
// archive, or the name alone beside the map.
string writtenReference(const Scene::PIMPL::SaveContext& ctx, const string& name);

// How the map refers to an existing file `directory`/`fileName` (as the scene recorded it): the
// path relative to the folder of the map being written; `fileName` alone without a folder.
string referenceFromMap(const Scene::PIMPL::SaveContext& ctx, const string& directory, const string& fileName);

// The opacity text for an alpha of 0..255 that reads back as that alpha whether the reader rounds or
// cuts alpha x 255 (a plain alpha / 255 reads back one lower for many values).
float opacityFor(int alpha);

// The map's reference of an image layer's picture when the save refers to it where it is (true);
// false when the save writes the picture again.
bool imageLayerReference(const Scene::PIMPL::SaveContext& ctx, SceneLayerImage* layer, string& reference);

// Takes the names of the files (or members of the target archive) that the map refers to where they
// are, before anything is written, so that no asset written by the save replaces one of them.
void reserveReferencedFiles(Scene::PIMPL& scene, Scene::PIMPL::SaveContext& ctx);

// `value` in decimal.
string decimal(long long value);

// "rrggbb" (lower case, no "#") of the image's colour key, the form `trans` takes; empty without one.
string colourKeyText(const Image& image);

// A warning on the default log that also marks the save as having failed in part.
void warn(Scene::PIMPL::SaveContext& ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace SceneWrite
} // namespace Tolvanex
