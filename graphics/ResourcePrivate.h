// The state that cursors, fonts, sprites and tile sets share: each owns at most one image, may be a
// child sharing its parent's pixels, and is renamed together with its image.
#pragma once
#include "core/ManagerPrivate.h"

namespace Tolvanex {

class ResourcePIMPL : public PIMPL_O
{
public:
    ResourcePIMPL(uint32_t id, const string& name, uint32_t kind)
        : PIMPL_O(id, name)
        , kindCode(kind)
    {
    }
    // Releases the image the resource owns.
    ~ResourcePIMPL() override;

    int version = 0;
    int shareCount = -1; // -1 no image yet, 1 stand-alone, 0 a child, above 1 a parent of shareCount-1
    uint32_t parentId = 0;
    int imageId = -1;
    uint32_t kindCode; // the owner code of the kind's images
};

// The sharing text of a resource's info: "Stand-alone", "Child(parent id ...)", ...
string resourceSharingText(const ResourcePIMPL& resource);

// Renames a resource and its image: -511 bad name, -1791 unknown id, -255 for a child or a parent,
// `inUseCode` (after the warning) when another object has the name, the image manager's code when
// the image cannot take it (an object without an image gets the image manager's not-found code).
// Every kind but fonts then makes sure the image is owned by the kind.
int renameResource(PIMPL_M& mgr, ResourcePIMPL* resource, const string& name, const char* inUseText, int inUseCode);

} // namespace Tolvanex
