// What cursors, fonts, sprites and tile sets share.
#include "graphics/ResourcePrivate.h"

#include "Image.h"
#include "Log.h"
#include "Main.h"

#include <cstdio>

namespace Tolvanex {

namespace {
constexpr int kBadName = -511;
constexpr int kSharedResource = -255;

// Null while Main is not initialised, so a resource destroyed then releases nothing.
ImageMgr* imageManager() { return Main::isInit() ? Main::Instance()->IImageMgr() : nullptr; }
} // namespace

// Closes under the kind's owner code, the code the pattern's loaders and assigners give the kind's
// images.
ResourcePIMPL::~ResourcePIMPL()
{
    if (imageId != -1) {
        if (ImageMgr* images = imageManager())
            images->closeEx(imageId, kindCode);
    }
    imageId = -1;
}

string resourceSharingText(const ResourcePIMPL& resource)
{
    char text[64];
    // Tests run 1, negative, 0, then the rest, e.g. a count of 3 reads "Parent(2 children)" and a
    // child of 0x12 reads "Child(parent id   0x12)".
    if (resource.shareCount == 1)
        return "Stand-alone";
    if (resource.shareCount < 0)
        return "Uninitialized";
    if (resource.shareCount == 0)
        std::snprintf(text, sizeof text, "Child(parent id %#6x)", unsigned(resource.parentId));
    else
        std::snprintf(text, sizeof text, "Parent(%d children)", resource.shareCount - 1);
    return text;
}

int renameResource(PIMPL_M& mgr, ResourcePIMPL* resource, const string& name, const char* inUseText, int inUseCode)
{
    string clean = name;
    if (PIMPL_M::checkString(clean, kNameMaxLen, false) < 0)
        return kBadName;
    if (!resource)
        return RC_NO_SUCH_OBJECT;
    if (resource->shareCount == 0 || resource->shareCount > 1)
        return kSharedResource;
    // The same name succeeds before the in-use test, which would otherwise find the resource
    // itself.
    if (resource->name == clean)
        return 0;
    if (mgr.checkName(clean) != 0) {
        Internal::logMsg(LL_WARNING, inUseText, clean.c_str());
        return inUseCode;
    }
    ImageMgr* images = imageManager();
    if (!images)
        return IMG_NOT_FOUND;
    // The image is renamed first; when it refuses, the resource keeps its old name.
    if (const int code = images->setName(resource->imageId, clean))
        return code;
    // Fonts leave the owner as it is; the other kinds make sure their image is theirs.
    if (resource->kindCode != kFontClassCode) {
        if (Image* image = images->get(resource->imageId))
            image->setOwner(int(resource->kindCode));
    }
    mgr.renameObject(*resource, clean);
    return 0;
}

} // namespace Tolvanex
