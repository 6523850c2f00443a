// Configuration files: the live screens, frame delay and audio settings written as one XML document
// and read back, as a plain file or as a "TVZ_XML" archive block.
#include "config/ConfigFilePrivate.h"

#include "Archive.h"
#include "AudioTrack.h"
#include "Log.h"
#include "Main.h"
#include "Tool.h"
#include "XML.h"
#include "core/Internal.h"
#include "graphics/ConfigMgrPrivate.h"
#include "storage/ArchivePrivate.h"

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_render.h>

#include <cmath>

namespace Tolvanex {

namespace {

// The first %s is the archive, the second a "|" only when there is one, the third the block or
// file name.
const char kTextSaved[] = "[ConfigMgr] Info: configuration saved to '%s%s%s'.\n";
const char kTextLoadedFile[] = "[ConfigMgr] Info: configuration loaded from '%s'.\n";
const char kTextLoadedBlock[] = "[ConfigMgr] Info: configuration loaded from '%s|%s'.\n";
const char kTextNotConfiguration[]
    = "\n[ConfigMgr] Warning: '%s' is not a configuration (root, general, video or audio missing); nothing applied.\n";

// The tags whose gains the document holds, in the order of its attributes.
constexpr struct {
    const char* attribute;
    // Entry i pairs with audio.tagGains[i] when saving and with the i-th audioSetTagGain when
    // loading, so the order must stay aligned.
    eAudioTrackTag tag;
} kTagGains[] = {
    { "music_volume", eAudioTrackTag(1) },
    { "sfx_volume", eAudioTrackTag(2) },
    { "voice_volume", eAudioTrackTag(4) },
    { "custom_volume", eAudioTrackTag(8) },
};

// Null before Main is initialised; each entry point below then returns CFG_NO_DOCUMENT.
XMLMgr* xmlManager() { return Main::isInit() ? Main::Instance()->IXMLMgr() : nullptr; }

void writeScreen(XML& xml, const Screen& screen)
{
    // Only the mode is queried; it starts as DISABLED so a defined value is stored even if the
    // call leaves it untouched.
    SDL_RendererLogicalPresentation presentation = SDL_LOGICAL_PRESENTATION_DISABLED;
    screen.getLogicalPresentation(nullptr, nullptr, &presentation);
    xml.setAttributeString("name", screen.getName());
    xml.setAttributeString("title", screen.getTitle());
    // The status is stored raw; applyScreen treats 1 or SS_SHOWN as shown and anything else as
    // hidden.
    xml.setAttributeInt("status", screen.status());
    xml.setAttributeInt("driver", screen.getDriver());
    xml.setAttributeInt("mode", screen.getMode());
    xml.setAttributeInt("vsync", screen.getVSync() ? 1 : 0);
    xml.setAttributeInt("border", screen.getBorder() ? 1 : 0);
    xml.setAttributeInt("position_x", screen.getX());
    xml.setAttributeInt("position_y", screen.getY());
    xml.setAttributeInt("width", screen.getWidth());
    xml.setAttributeInt("height", screen.getHeight());
    xml.setAttributeInt("logical_presentation_mode", int(presentation));
}

// Applies one `screen` element (the cursor on it) to the screen of its name, made when missing.
void applyScreen(ConfigMgr& manager, XML& xml)
{
    using namespace ConfigFile;
    const string name = xml.getAttributeString("name", "");
    if (name == kSetupScreenName)
        return;
    // checkName gives 0 when no screen has the name; a new screen is then made, and a failed
    // create (id 0 or less) skips the element.
    const uint32_t existing = manager.impl().checkName(name);
    Screen* screen = nullptr;
    if (existing != 0) {
        screen = manager.impl().find(existing);
    } else {
        const int id = manager.create(name, 0);
        screen = id > 0 ? manager.get(id) : nullptr;
    }
    if (!screen)
        return;

    bool showAtEnd = false;
    if (xml.hasAttribute("status")) {
        const int status = xml.getAttributeInt("status", 0);
        // A missing status leaves visibility as it is; a status meaning hidden hides a screen that
        // already exists, while one not yet created has nothing to hide.
        showAtEnd = status == 1 || status == SS_SHOWN;
        if (!showAtEnd && screen->status() != SS_NOT_CREATED)
            screen->hide();
    }
    if (xml.hasAttribute("title"))
        screen->setTitle(xml.getAttributeString("title", ""));
    if (xml.hasAttribute("driver"))
        screen->setDriver(eConfigRendererDriver(engineDriverFromStored(xml.getAttributeInt("driver", 0))));
    if (xml.hasAttribute("mode"))
        screen->setMode(eConfigScreenMode(screenModeFromStored(xml.getAttributeInt("mode", 0))));
    if (xml.hasAttribute("vsync"))
        screen->setVSync(xml.getAttributeInt("vsync", 0) != 0);
    if (xml.hasAttribute("border"))
        screen->setBorder(xml.getAttributeInt("border", 0) != 0);
    if (xml.hasAttribute("position_x") && xml.hasAttribute("position_y")) {
        const int x = xml.getAttributeInt("position_x", 0);
        const int y = xml.getAttributeInt("position_y", 0);
        // The position is taken only as a pair and only when both values pass isPositionUsable, so
        // one bad coordinate drops both.
        if (isPositionUsable(x) && isPositionUsable(y))
            screen->setPosition(x, y);
    }
    if (xml.hasAttribute("width") && xml.hasAttribute("height")) {
        // Sizes are clamped, for example 0 to 1 and 20000 to 16384; the presentation mode is read
        // only inside this block, so it is ignored when no size is stored.
        screen->setSize(
            sizeFromStored(xml.getAttributeInt("width", 0)), sizeFromStored(xml.getAttributeInt("height", 0)));
        if (xml.hasAttribute("logical_presentation_mode")) {
            const int mode = presentationFromStored(xml.getAttributeInt("logical_presentation_mode", 0));
            screen->setLogicalPresentation(-1, -1, SDL_RendererLogicalPresentation(mode));
        }
    }
    // Showing waits until every stored attribute is applied, so the screen is shown with its
    // loaded settings.
    if (showAtEnd)
        screen->show();
}

void applyAudio(ConfigMgr& manager, XML& xml)
{
    using namespace ConfigFile;
    // A missing or zero status returns before anything is read, so audio that is open stays as it
    // is.
    if (xml.getAttributeInt("status", 0) == 0)
        return;
    const int frequency = audioFreqFromStored(xml.getAttributeInt("frequency", 0));
    const int sampling = audioSampleFromStored(xml.getAttributeInt("sampling", 0));
    const int mode = audioModeFromStored(xml.getAttributeInt("mode", 0));
    // Missing gains read as 1.0 and a non-number gives 1.0 too; all values are read and clamped
    // before the open device is closed.
    const float master = gainFromStored(xml.getAttributeFloat("master_volume", 1.0f), 1.0f);
    float tagGains[4];
    for (size_t i = 0; i < 4; ++i)
        tagGains[i] = gainFromStored(xml.getAttributeFloat(kTagGains[i].attribute, 1.0f), 1.0f);

    // An open device is closed first, so audioInit always starts from a closed one.
    if (manager.audioStatus(nullptr, nullptr, nullptr))
        manager.audioClose();
    // The stored driver is not applied: a configuration always reopens on the default driver.
    manager.audioSetDriver(CAD_DEFAULT);
    manager.audioInit(eConfigAudioFreq(frequency), eConfigAudioSample(sampling), eConfigAudioMode(mode));
    manager.audioSetMasterGain(master);
    for (size_t i = 0; i < 4; ++i)
        manager.audioSetTagGain(kTagGains[i].tag, tagGains[i]);
}

} // namespace

// --- shared checks ------------------------------------------------------------------------------

namespace ConfigFile {

// The path is looked up from the root each time, so callers can jump between sections in any
// order.
bool toSection(XML& xml, const char* section) { return xml.nodePointTo(2, kRoot, section); }

bool isConfiguration(XML& xml)
{
    // The checks run in order and stop at the first missing element.
    return xml.nodePointTo(1, kRoot) && toSection(xml, kGeneral) && toSection(xml, kVideo) && toSection(xml, kAudio);
}

bool toScreen(XML& xml, const string& name)
{
    // The cursor must be on the video element; its position is saved so a search that finds
    // nothing can put it back.
    if (!xml.nodeStore() || !xml.nodeChild())
        return false;
    do {
        string element;
        // Only elements named screen count and the name must match exactly; the first match wins
        // and the cursor stays on it.
        if (xml.nodeGetName(element) && element == kScreen && xml.getAttributeString("name", "") == name)
            return true;
    } while (xml.nodeNext());
    xml.nodeRestore();
    return false;
}

void writeHeader(XML& xml, bool withComment)
{
    if (withComment)
        xml.setComment(string(kCommentPrefix) + kCredit);
    xml.setAttributeInt("version", kVersion);
    string stamp;
    // last_update is written only when Main runs and the tool gives a date stamp; otherwise the
    // attribute is left out.
    if (Main::isInit() && Main::Instance()->ITool()->getDateStamp(stamp))
        xml.setAttributeString("last_update", stamp);
}

// For example -5 gives 0 and 300 gives 255, so the value always fits an unsigned char.
int delayFromStored(int stored) { return stored < 0 ? 0 : (stored > kMaxDelayMs ? kMaxDelayMs : stored); }

int engineDriverFromStored(int stored)
{
    // Any number outside these five drivers, such as an edited value, becomes CRD_DEFAULT.
    switch (stored) {
    case CRD_SOFTWARE:
    case CRD_OPENGL:
    case CRD_VULKAN:
    case CRD_METAL:
    case CRD_GPU:
        return stored;
    default:
        return CRD_DEFAULT;
    }
}

int dialogDriverFromStored(int stored)
{
    // The dialog offers no "let SDL choose": what it cannot show becomes the software renderer.
    const int engine = engineDriverFromStored(stored);
    return engine == CRD_DEFAULT ? CRD_SOFTWARE : engine;
}

int screenModeFromStored(int stored)
{
    // Every value that is not one of the two fullscreen modes opens a window.
    return stored == CSM_FULLSCREEN_EXCLUSIVE || stored == CSM_FULLSCREEN_DESKTOP ? stored : CSM_WINDOW;
}

// For example 3 is kept, while 7 or -1 become 0.
int presentationFromStored(int stored) { return stored >= 1 && stored <= 4 ? stored : 0; }

int audioFreqFromStored(int stored)
{
    return stored == CAF_22050 || stored == CAF_44100 || stored == CAF_48000 ? stored : CAF_DEFAULT;
}

int audioSampleFromStored(int stored)
{
    return stored == CAS_U8 || stored == CAS_S16 || stored == CAS_F32 ? stored : CAS_DEFAULT;
}

int audioModeFromStored(int stored)
{
    // 4 channels are not offered: that value opens the default stereo.
    return stored == 1 || stored == 2 || stored == 3 || stored == 5 ? stored : CAM_DEFAULT;
}

float gainFromStored(float stored, float fallback)
{
    // NaN is checked first because it fails both comparisons below and would pass through
    // unclamped; otherwise -0.5 gives 0 and 3.0 gives 2.0.
    if (std::isnan(stored))
        return fallback;
    return stored < 0.0f ? 0.0f : (stored > kMaxGain ? kMaxGain : stored);
}

int sizeFromStored(int stored) { return stored < 1 ? 1 : (stored > kMaxScreenSide ? kMaxScreenSide : stored); }

bool isPositionUsable(int stored)
{
    // The high 16 bits carry SDL's placement request: stored 0x2FFF0001 masks to 0x2FFF0000 and is
    // accepted, while -100 masks to 0xFFFF0000, matches neither request and then passes the range
    // check.
    const int request = int(unsigned(stored) & 0xFFFF0000u);
    if (request == kWindowPosCentered || request == kWindowPosUndefined)
        return true;
    return stored >= -kMaxScreenPosition && stored <= kMaxScreenPosition;
}

} // namespace ConfigFile

// --- ConfigMgr ----------------------------------------------------------------------------------

int ConfigMgr::PIMPL::loadInternal(ConfigMgr* manager, int xmlId)
{
    using namespace ConfigFile;
    XMLMgr* xmls = xmlManager();
    XML* xml = xmls ? xmls->get(xmlId) : nullptr;
    if (!xml)
        return CFG_NO_DOCUMENT;
    // Every section is looked for before anything is applied, so that a foreign or damaged
    // document leaves the game as it was.
    if (!isConfiguration(*xml)) {
        Internal::logMsg(LL_WARNING, kTextNotConfiguration, xml->getName().c_str());
        return CFG_BAD_DOCUMENT;
    }
    toSection(*xml, kGeneral);
    // delayFromStored keeps the value in 0..255, so the cast never truncates.
    manager->setFrameDelay(
        static_cast<unsigned char>(delayFromStored(xml->getAttributeInt("mtfriendly", kDefaultDelayMs))));

    toSection(*xml, kVideo);
    // A video section without children applies no screens; the audio section is still applied.
    if (xml->nodeChild()) {
        do {
            string element;
            if (xml->nodeGetName(element) && element == kScreen)
                applyScreen(*manager, *xml);
        } while (xml->nodeNext());
    }

    toSection(*xml, kAudio);
    applyAudio(*manager, *xml);
    return 0;
}

int ConfigMgr::save(const string& name, const string& archive)
{
    using namespace ConfigFile;
    XMLMgr* xmls = xmlManager();
    // A create that gives 0 or less, like a missing XML manager, ends with CFG_NO_DOCUMENT.
    const int xmlId = xmls ? xmls->create(kRoot, 0) : -1;
    XML* xml = xmlId > 0 ? xmls->get(xmlId) : nullptr;
    if (!xml)
        return CFG_NO_DOCUMENT;

    writeHeader(*xml, true);
    // Each nodeCreate is followed by a nodeParent after its attributes, so every section is made
    // under the root and every screen under video.
    xml->nodeCreate(kGeneral);
    xml->setAttributeInt("mtfriendly", getFrameDelay());
    xml->nodeParent();
    xml->nodeCreate(kVideo);
    int written = 0;
    for (uint32_t id : m_priv->snapshotIds()) {
        const Screen* screen = m_priv->find(id);
        // Ids whose screen can no longer be found are skipped, like the setup dialog's window, and
        // are not counted.
        if (!screen || screen->getName() == kSetupScreenName)
            continue;
        xml->nodeCreate(kScreen);
        writeScreen(*xml, *screen);
        xml->nodeParent();
        ++written;
    }
    // The count is of screens actually written, so it can be less than the ids listed.
    xml->setAttributeInt("number_of_screens", written);
    xml->nodeParent();

    const PIMPL::Audio& audio = m_priv->audio;
    xml->nodeCreate(kAudio);
    // Any non-zero status is stored as 1.
    xml->setAttributeInt("status", audio.status != 0 ? 1 : 0);
    xml->setAttributeInt("driver", audio.driver);
    xml->setAttributeInt("frequency", audio.frequency);
    xml->setAttributeInt("sampling", audio.format);
    xml->setAttributeInt("mode", audio.channels);
    xml->setAttributeFloat("master_volume", audio.masterGain);
    for (size_t i = 0; i < 4; ++i)
        xml->setAttributeFloat(kTagGains[i].attribute, audio.tagGains[i]);
    xml->nodeParent();

    // The block is named directly: renaming the document could fail on a name another open
    // document holds, and the configuration would then land under another block name.
    const int written_result = archive.empty() ? xml->saveToFile(name) : xml->save(archive, name);
    // The document is closed before the result is checked, so a failed write does not leave it
    // open.
    xmls->close(xmlId);
    if (written_result < 0)
        return written_result;
    // a plain file takes the XML layer's ".xml" when its name has no XML extension: the log names
    // the file really written
    Internal::logMsg(LL_INFO, kTextSaved, archive.c_str(), archive.empty() ? "" : "|",
        archive.empty() ? Storage::xmlFilePath(name).c_str() : name.c_str());
    return 0;
}

namespace {

// Applies the document `xmlId` (negative: the XML layer's failure, passed on) and closes it.
int applyAndClose(ConfigMgr& manager, int xmlId)
{
    // A negative id from the XML layer returns as it is, with nothing to close.
    if (xmlId < 0)
        return xmlId;
    const int result = ConfigMgr::PIMPL::loadInternal(&manager, xmlId);
    // The document is closed whatever loadInternal returned, including a rejected document.
    if (XMLMgr* xmls = xmlManager())
        xmls->close(xmlId);
    return result;
}

} // namespace

int ConfigMgr::loadFromFile(const string& path)
{
    XMLMgr* xmls = xmlManager();
    if (!xmls)
        return CFG_NO_DOCUMENT;
    // `save` to a name without an XML extension wrote it with ".xml" added: such a name finds
    // that file when it does not exist as given
    string file = path;
    if (!path.empty() && !Storage::fileExists(path) && Storage::fileExists(Storage::xmlFilePath(path)))
        file = Storage::xmlFilePath(path);
    // An empty path skips the ".xml" lookup and goes to the XML layer as given.
    const int result = applyAndClose(*this, xmls->loadFromFile(file, ""));
    if (result == 0)
        Internal::logMsg(LL_INFO, kTextLoadedFile, file.c_str());
    return result;
}

int ConfigMgr::load(const string& archive, const string& name)
{
    XMLMgr* xmls = xmlManager();
    if (!xmls)
        return CFG_NO_DOCUMENT;
    const int result = applyAndClose(*this, xmls->load(archive, name));
    if (result == 0)
        Internal::logMsg(LL_INFO, kTextLoadedBlock, archive.c_str(), name.c_str());
    return result;
}

int ConfigMgr::load(int archiveId, const string& name)
{
    XMLMgr* xmls = xmlManager();
    if (!xmls)
        return CFG_NO_DOCUMENT;
    const int result = applyAndClose(*this, xmls->load(archiveId, name));
    if (result == 0) {
        // The archive name is looked up only for the log; an id that no longer resolves logs as
        // "unknown".
        const Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
        Internal::logMsg(LL_INFO, kTextLoadedBlock, archive ? archive->getName().c_str() : "unknown", name.c_str());
    }
    return result;
}

} // namespace Tolvanex
