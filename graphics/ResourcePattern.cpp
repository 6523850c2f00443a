// The steps the image-owning resource kinds share.
#include "graphics/ResourcePattern.h"

#include "Archive.h"
#include "Image.h"
#include "Log.h"
#include "Tool.h"
#include "TvzSaturate.h"
#include "graphics/GraphicsInternal.h"
#include "graphics/ImageBlock.h"
#include "graphics/ImagePrivate.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Tolvanex {

namespace {

// The only block layout version written and accepted: saves refuse objects of another version, and
// loads and removes refuse blocks of another.
constexpr uint32_t kResourceVersion = 10;
// Bytes of every name field in a kind's block; the image name field starts at the kind's
// imageNameOffset.
constexpr size_t kNameField = 64;

// A name field read from outside data: it ends at its first zero or at the field's end.
string nameField(const uint8_t* at)
{
    // The search covers only the field's 64 bytes, so a field without a zero never makes the read
    // run past it. Without a zero the name keeps 63 bytes: a field of 64 letters reads back as its
    // first 63.
    const void* end = std::memchr(at, 0, kNameField);
    const size_t length = end ? size_t(static_cast<const uint8_t*>(end) - at) : kNameField - 1;
    return string(reinterpret_cast<const char*>(at), length);
}

// Null when there is no archive manager or it knows no such id.
Archive* findArchive(int archiveId)
{
    ArchiveMgr* archives = Internal::archiveManager();
    return archives ? archives->get(archiveId) : nullptr;
}

// Null for an unknown id; otherwise the kind turns the table's object into its private part.
ResourcePIMPL* findResource(const PIMPL_M& table, uint32_t id, const ResourceKind& kind)
{
    ObjectBase* object = table.find(id);
    return object ? kind.resourceOf(object) : nullptr;
}

// Deletes one object that may go: a child first gives its share back to its parent.
void closeOne(PIMPL_M& table, ResourcePIMPL& resource, const ResourceKind& kind)
{
    // A child's parent loses one share, so a parent at 2 becomes stand-alone (1) and may then be
    // closed itself; the table counts the closed share.
    if (resource.shareCount == 0) {
        if (ResourcePIMPL* parent = findResource(table, resource.parentId, kind))
            parent->shareCount -= 1;
        table.sharedCloses += 1;
    }
    table.erase(resource.id);
}

} // namespace

int32_t storedPosition(float value) { return saturateCast<int32_t>(value); }

int resourceAssignImage(ResourcePIMPL& resource, int imageId, int own, const ResourceKind& kind)
{
    // Only a resource with no image yet (-1) or a stand-alone one (1) may change its picture,
    // since a parent's or child's pixels are drawn by the others too.
    if (resource.shareCount == 0 || resource.shareCount > 1)
        return RES_SHARED;
    ImageMgr* images = Internal::imageManager();
    Image* image = images ? images->get(imageId) : nullptr;
    if (!image)
        return RES_NOT_FOUND;
    // The image must hold pixels, and taking one over needs it to belong to the image manager;
    // both checks come before the old image is touched, so a refusal here changes nothing.
    if (!image->getSurface())
        return RES_IMAGE_NO_SURFACE;
    if (own && uint32_t(image->getOwner()) != IO_IMAGE_MGR)
        return RES_IMAGE_NOT_OWNED;
    // Giving the same image again is a no-op. Otherwise the old image is released under the kind's
    // owner code, and from here on a failure leaves the resource without any image.
    if (resource.imageId != -1) {
        if (resource.imageId == imageId)
            return RES_OK;
        images->closeEx(resource.imageId, kind.code);
        resource.imageId = -1;
    }
    if (kind.prepareImage) {
        if (const int code = kind.prepareImage(resource, *image))
            return code;
    }
    // The image is named after the resource, minus a reserved first character if there is one.
    string baseName = resource.name;
    if (!baseName.empty() && PIMPL_M::isReserved(baseName[0]))
        baseName.erase(0, 1);
    int ownedId = imageId;
    // Taking over renames the given image and marks it the kind's; otherwise a copy is made under
    // the name and only the copy is marked the kind's.
    if (own) {
        if (images->setName(imageId, baseName) < 0)
            return RES_RENAME_FAILED;
        if (image->setOwner(int(kind.code)) != 0)
            return RES_OWNER_FAILED;
    } else {
        ownedId = images->duplicate(imageId, baseName);
        if (ownedId < 1)
            return RES_COPY_FAILED;
        images->get(ownedId)->setOwner(int(kind.code));
    }
    // Only on success does the resource record its image and become stand-alone.
    resource.imageId = ownedId;
    resource.shareCount = 1;
    return RES_OK;
}

int resourceChild(ManagerBase& manager, PIMPL_M& table, int id, const ResourceKind& kind)
{
    // Walks up parent links to the first resource that is not a child, so asking for a child of
    // child 7 whose parent is 3 gives a second child of 3.
    ResourcePIMPL* owner = findResource(table, uint32_t(id), kind);
    while (owner && owner->shareCount == 0)
        owner = findResource(table, owner->parentId, kind);
    if (!owner)
        return RES_NOT_FOUND;
    if (owner->imageId == -1)
        return kind.childNoImage;
    ImageMgr* images = Internal::imageManager();
    if (!images)
        return RES_NOT_FOUND;
    const int imageChild = images->child(owner->imageId);
    // The image manager's own result (zero or negative) is passed on unchanged.
    if (imageChild <= 0)
        return imageChild;
    // The new object starts under the kind's fork name with the owner's version; shareName below
    // gives it the owner's name.
    const int newId = manager.create(kind.forkName, unsigned(owner->version));
    ResourcePIMPL* created = newId > 0 ? findResource(table, uint32_t(newId), kind) : nullptr;
    if (!created) {
        // Nothing half-made stays behind: the image's share goes back too.
        images->closeEx(imageChild, kind.code);
        if (newId > 0)
            table.erase(uint32_t(newId));
        return kind.childCreateFailed;
    }
    // Counts change only once both the image child and the object exist: the owner gains one share
    // per child, e.g. a stand-alone owner at 1 becomes 2, a parent of one child.
    table.sharedOpens += 1;
    owner->shareCount += 1;
    table.shareName(*created, *owner);
    kind.copyKindData(*created, *owner);
    // Set last, so these sharing fields hold whatever copyKindData did.
    created->shareCount = 0;
    created->parentId = owner->id;
    created->imageId = imageChild;
    return newId;
}

bool resourceClose(PIMPL_M& table, int id, const ResourceKind& kind)
{
    if (id != 0) {
        // A negative id is never found; a parent is refused while its children still share its
        // image.
        ResourcePIMPL* resource = id > 0 ? findResource(table, uint32_t(id), kind) : nullptr;
        if (!resource || resource->shareCount > 1)
            return false;
        closeOne(table, *resource, kind);
        return true;
    }
    // Children go in the first walk, the parents they held in the second.
    for (int walk = 0; walk < 2; ++walk) {
        // Closing a child lowers its parent's count, so a parent listed before its children is
        // skipped in the first walk and closed in the second, once back at 1. Ids already erased
        // are not found and skipped; objects without an image yet (-1) close as well.
        for (uint32_t each : table.snapshotIds()) {
            ResourcePIMPL* resource = findResource(table, each, kind);
            if (resource && resource->shareCount <= 1)
                closeOne(table, *resource, kind);
        }
    }
    // closeEx with 0 and the kind's code then covers the kind's images still open after the
    // objects went.
    if (ImageMgr* images = Internal::imageManager())
        images->closeEx(0, kind.code);
    return true;
}

int resourceSave(PIMPL_M& table, ResourcePIMPL& resource, int archiveId, const string& name, const ResourceKind& kind)
{
    if (resource.imageId == -1)
        return RES_NO_IMAGE;
    // A child writes its parent's blocks under the given name, so what is saved always holds the
    // pixel owner's data.
    if (resource.shareCount == 0) {
        ResourcePIMPL* parent = findResource(table, resource.parentId, kind);
        if (!parent)
            return RES_PARENT_MISSING;
        return resourceSave(table, *parent, archiveId, name, kind);
    }
    Archive* archive = findArchive(archiveId);
    if (!archive)
        return RES_NOT_FOUND;
    ImageMgr* images = Internal::imageManager();
    Image* image = images ? images->get(resource.imageId) : nullptr;
    if (!image)
        return RES_NO_IMAGE;
    // Without a name, both blocks keep the current names of resource and image; with one, the kind
    // block takes it and the image block takes it behind the kind's prefix, e.g. "grass" for tiles
    // gives "#T_grass".
    const string blockName = name.empty() ? resource.name : name;
    const string imageBlockName = name.empty() ? image->getName() : string(kind.prefix) + name;
    // Checked only after archive and image are found, so a missing archive reports not found
    // before a version mismatch.
    if (resource.version != int(kResourceVersion))
        return RES_BAD_VERSION;

    // A kind with a variable length sizes the block per object; calloc leaves every byte the
    // writer does not fill at zero.
    const uint32_t blockBytes = kind.blockBytesOf ? kind.blockBytesOf(resource) : kind.blockBytes;
    auto* buffer = static_cast<uint8_t*>(CMem::calloc(1, blockBytes, MM_TVZ));
    if (!buffer)
        return RES_OUT_OF_MEMORY;
    // Layout: the version at offset 0, the image name field at imageNameOffset, the kind's own
    // fields wherever writeKindData puts them.
    putU32(buffer, kResourceVersion);
    copyField(reinterpret_cast<char*>(buffer + kind.imageNameOffset), kNameField, imageBlockName);
    int result = kind.writeKindData(resource, buffer);
    if (result == 0) {
        Archive::Block block;
        block.data = buffer;
        block.length = blockBytes;
        copyField(block.name, sizeof(block.name), blockName);
        copyField(block.tag, sizeof(block.tag), kind.tag);
        result = archive->blockAdd(block);
    }
    // The buffer is freed whether or not the block went in.
    CMem::free(buffer);
    if (result != 0)
        return result;
    // The image block follows the kind block, under the name the kind block recorded, so a load
    // finds it by that name.
    return image->save(archiveId, imageBlockName);
}

int resourceSave(
    PIMPL_M& table, ResourcePIMPL& resource, const string& file, const string& name, const ResourceKind& kind)
{
    // An empty file name is refused before any archive is opened.
    if (file.empty())
        return RES_BAD_NAME;
    return withArchiveFile(
        file, true, RES_NOT_FOUND, [&](int archiveId) { return resourceSave(table, resource, archiveId, name, kind); });
}

int resourceLoad(ManagerBase& manager, PIMPL_M& table, int archiveId, const string& name, const ResourceKind& kind)
{
    string clean = name;
    if (PIMPL_M::checkString(clean, kNameMaxLen, true) < 0)
        return RES_BAD_NAME;
    // A name already open makes no second copy: the result is a child of that object, sharing its
    // pixels, and the archive is not read.
    if (const uint32_t open = table.checkName(clean))
        return resourceChild(manager, table, int(open), kind);
    Archive* archive = findArchive(archiveId);
    if (!archive)
        return RES_NOT_FOUND;
    Archive::Block block;
    copyField(block.name, sizeof(block.name), clean);
    copyField(block.tag, sizeof(block.tag), kind.tag);
    const int loaded = archive->blockLoad(block);
    if (loaded < 0) {
        Internal::logMsg(LL_WARNING, kind.loadWarning, archive->getName().c_str(), clean.c_str());
        return loaded;
    }
    const auto* data = static_cast<const uint8_t*>(block.data);
    // Both the fixed size and the name field must lie inside the block before any byte is read.
    if (block.length < kind.blockBytes || kind.imageNameOffset + kNameField > block.length) {
        archive->blockLoadReleaseData(block);
        return RES_BAD_BLOCK;
    }
    const int version = int(getU32(data));
    // The reserved first character is taken off for create and put back on the new object
    // afterwards.
    const char reserved = PIMPL_M::cleanReservedPrefix(clean);
    const int id = manager.create(clean, unsigned(version));
    if (id < 1) {
        archive->blockLoadReleaseData(block);
        return id;
    }
    ResourcePIMPL& resource = *findResource(table, uint32_t(id), kind);
    resource.version = version;
    table.restoreObjectPrefix(resource, reserved);
    // Undoes the load on every later failure: the block data goes back and the object is erased.
    // The object has no image id yet at these points, so its destructor releases no image.
    auto fail = [&](int code) {
        archive->blockLoadReleaseData(block);
        table.erase(uint32_t(id));
        return code;
    };
    // The version is stored on the object first, yet an unknown version still erases it.
    if (version != int(kResourceVersion))
        return fail(RES_BAD_VERSION);
    if (const int code = kind.readKindData(resource, data, block.length))
        return fail(code);
    const string imageName = nameField(data + kind.imageNameOffset);
    ImageMgr* images = Internal::imageManager();
    const int imageId = images ? images->load(archiveId, imageName) : RES_NOT_FOUND;
    // Any image failure, whatever the image manager's code, is reported as a missing image.
    if (imageId < 1)
        return fail(RES_NO_IMAGE);
    archive->blockLoadReleaseData(block);
    // The object closes what its load opened, whoever the image block names as owner (a plain
    // image saved under this kind's prefix names the image manager) and whether the load gave a
    // new image or a child of one already open; the image manager's close then leaves it alone.
    images->get(imageId)->impl().owner = kind.code;
    // The object becomes stand-alone only now, after the block data is given back.
    resource.imageId = imageId;
    resource.shareCount = 1;
    if (kind.finishLoad) {
        if (const int code = kind.finishLoad(resource); code < 0) {
            table.erase(uint32_t(id)); // its image goes with it
            return code;
        }
    }
    return id;
}

int resourceLoad(ManagerBase& manager, PIMPL_M& table, const string& file, const string& name, const ResourceKind& kind)
{
    if (file.empty())
        return RES_BAD_NAME;
    return withArchiveFile(
        file, false, RES_NOT_FOUND, [&](int archiveId) { return resourceLoad(manager, table, archiveId, name, kind); });
}

int resourceLoadFromBuffer(
    ManagerBase& manager, PIMPL_M& table, const void* data, int size, const string& name, const ResourceKind& kind)
{
    string clean = name;
    if (PIMPL_M::checkString(clean, kNameMaxLen, true) < 0)
        return RES_BAD_BUFFER_NAME;
    ImageMgr* images = Internal::imageManager();
    if (!images)
        return RES_NOT_FOUND;
    Tool* tool = Internal::toolBox();
    char tempName[32];
    // A random number below 1000000 keeps temporary names apart, 0 without the tool box; e.g. the
    // format "tmp_tile_image_%06u" with 42 gives "tmp_tile_image_000042".
    std::snprintf(tempName, sizeof(tempName), kind.tempImageName, tool ? tool->randMWC() % 1000000u : 0u);
    const int imageId = images->loadFromBuffer(data, size, tempName);
    if (imageId <= 0)
        return imageId;
    const char reserved = PIMPL_M::cleanReservedPrefix(clean);
    // Objects made from a buffer always get the current block version.
    const int id = manager.create(clean, kResourceVersion);
    if (id < 1) {
        images->close(imageId);
        return id;
    }
    ResourcePIMPL& resource = *findResource(table, uint32_t(id), kind);
    table.restoreObjectPrefix(resource, reserved);
    // Taking the image over renames it from its temporary name to the object's and makes it the
    // kind's.
    if (const int code = resourceAssignImage(resource, imageId, 1, kind)) {
        // Neither the object without its picture nor the temporary image stays behind.
        table.erase(uint32_t(id));
        // When the plain close fails, closeEx tries again under the kind's owner code.
        if (!images->close(imageId))
            images->closeEx(imageId, kind.code);
        return code;
    }
    return id;
}

int resourceRemove(PIMPL_M& table, int archiveId, const string& name, const ResourceKind& kind)
{
    string clean = name;
    // An open name is refused: its blocks stay while an object uses them.
    if (PIMPL_M::checkString(clean, kNameMaxLen, false) < 0)
        return RES_BAD_NAME;
    if (table.checkName(clean) != 0)
        return RES_SHARED;
    Archive* archive = findArchive(archiveId);
    if (!archive)
        return RES_NOT_FOUND;
    Archive::Block block;
    copyField(block.name, sizeof(block.name), clean);
    copyField(block.tag, sizeof(block.tag), kind.tag);
    const int loaded = archive->blockLoad(block);
    if (loaded < 0)
        return loaded;
    const auto* data = static_cast<const uint8_t*>(block.data);
    // The image name is read only from a block long enough to hold it; the data is released before
    // either refusal is returned.
    const bool sound = block.length >= kind.blockBytes && kind.imageNameOffset + kNameField <= block.length;
    const bool current = sound && getU32(data) == kResourceVersion;
    const string imageName = sound ? nameField(data + kind.imageNameOffset) : string();
    archive->blockLoadReleaseData(block);
    if (!sound)
        return RES_BAD_BLOCK;
    if (!current)
        return RES_BAD_VERSION;
    Archive::Block kindBlock;
    copyField(kindBlock.name, sizeof(kindBlock.name), clean);
    copyField(kindBlock.tag, sizeof(kindBlock.tag), kind.tag);
    // The kind block's deletion result is not checked; the image block's is the result.
    archive->blockDelete(kindBlock);
    Archive::Block imageBlock;
    copyField(imageBlock.name, sizeof(imageBlock.name), imageName);
    copyField(imageBlock.tag, sizeof(imageBlock.tag), kImageBlockTag);
    return archive->blockDelete(imageBlock);
}

} // namespace Tolvanex
