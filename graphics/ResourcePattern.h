// The steps every image-owning resource kind (cursors, fonts, sprites, tile sets) shares: taking
// an image over or copying it, children that share their parent's pixels, closing in two walks,
// and the archive block of the kind written and read together with its image's "TVZ_IMAGE" block.
// A kind gives its codes and texts in a ResourceKind and its own data through the hooks.
#pragma once
#include "graphics/ResourcePrivate.h"

#include <cstdint>

namespace Tolvanex {

class Image;

struct ResourceKind {
    uint32_t code; // class code of the manager and owner code of its images
    const char* prefix; // image name prefix, "#T_"
    const char* tag; // block tag, "TVZ_TILE"
    const char* loadWarning; // "\n[TileMgr] Warning: couldn't load '%s|%s' tile.\n"
    const char* forkName; // name a child is created under before it takes its parent's
    const char* tempImageName; // snprintf format of loadFromBuffer's temporary image, "tmp_tile_image_%06u"
    uint32_t blockBytes; // size of the kind's block: shorter blocks are refused
    uint32_t imageNameOffset; // where the block's 64-byte image name field starts
    int childNoImage; // child: the pixel owner has no image
    int childCreateFailed; // child: the new object could not be created

    // The private part of one of the kind's objects.
    ResourcePIMPL* (*resourceOf)(ObjectBase* object);
    // Copies the kind's own data from a pixel owner into a new child.
    void (*copyKindData)(ResourcePIMPL& to, const ResourcePIMPL& from);
    // Fills the kind's fields of a block (blockBytes long, zero-filled, version and image name
    // already written); 0 or a negative code.
    int (*writeKindData)(const ResourcePIMPL& resource, uint8_t* block);
    // Reads the kind's fields of a block whose length and version were checked; 0 or a negative
    // code for a damaged block. Nothing past `length` may be read: the block comes from outside.
    int (*readKindData)(ResourcePIMPL& resource, const uint8_t* block, uint32_t length);
    // Optional: looks at a new image before the resource takes it over or copies it (the old image
    // is already released); a negative code refuses it and leaves the resource without an image.
    int (*prepareImage)(ResourcePIMPL& resource, Image& image) = nullptr;
    // Optional. The length of the object's block when it varies (null: blockBytes, which is then
    // also the shortest block a load accepts).
    uint32_t (*blockBytesOf)(const ResourcePIMPL& resource) = nullptr;
    // Optional. Sets a loaded object up once its image is in place; a negative code closes the
    // object again and is the load's result.
    int (*finishLoad)(ResourcePIMPL& resource) = nullptr;
};

// Results the pattern gives the same way for every kind.
enum eResourceResult : int {
    RES_OK = 0,
    RES_COPY_FAILED = -250,
    RES_OWNER_FAILED = -251,
    RES_RENAME_FAILED = -252,
    RES_IMAGE_NOT_OWNED = -253,
    RES_IMAGE_NO_SURFACE = -254,
    RES_SHARED = -255,
    RES_PARENT_MISSING = -254,
    RES_NO_IMAGE = -255,
    RES_BAD_VERSION = -240,
    RES_BAD_NAME = -511,
    RES_BAD_BUFFER_NAME = -502,
    RES_OUT_OF_MEMORY = -1535,
    RES_BAD_BLOCK = -1279,
    RES_NOT_FOUND = -1791,
};

// A position as the kinds' blocks store it: truncated toward zero, held to the 32-bit range (a
// position that is no number stores 0), so that no position makes the conversion undefined.
int32_t storedPosition(float value);

// Gives a resource its image: taken over (own != 0, the image must be the image manager's) or a
// copy. A child or a parent refuses. The kind sets itself up afterwards.
int resourceAssignImage(ResourcePIMPL& resource, int imageId, int own, const ResourceKind& kind);

// A new object sharing the pixels of id's pixel owner; its id or a negative code.
int resourceChild(ManagerBase& manager, PIMPL_M& table, int id, const ResourceKind& kind);

// Closes one object (an unknown id or a parent with children: false, nothing changes), or with 0
// every object, children first, then the kind's images that nothing holds any more (true, also
// for an empty table).
bool resourceClose(PIMPL_M& table, int id, const ResourceKind& kind);

// Writes the kind's block and then its image's block; a child writes its parent's.
int resourceSave(PIMPL_M& table, ResourcePIMPL& resource, int archiveId, const string& name, const ResourceKind& kind);
// The same into an archive file, created when missing.
int resourceSave(
    PIMPL_M& table, ResourcePIMPL& resource, const string& file, const string& name, const ResourceKind& kind);

// A new object from the kind's block and the image block it names; a name already open gives a
// child. The kind sets itself up afterwards (the object has its image).
int resourceLoad(ManagerBase& manager, PIMPL_M& table, int archiveId, const string& name, const ResourceKind& kind);
int resourceLoad(
    ManagerBase& manager, PIMPL_M& table, const string& file, const string& name, const ResourceKind& kind);

// A new object owning an image decoded from PNG or BMP data; the kind sets itself up afterwards.
int resourceLoadFromBuffer(
    ManagerBase& manager, PIMPL_M& table, const void* data, int size, const string& name, const ResourceKind& kind);

// Deletes the kind's block and the image block it names.
int resourceRemove(PIMPL_M& table, int archiveId, const string& name, const ResourceKind& kind);

} // namespace Tolvanex
