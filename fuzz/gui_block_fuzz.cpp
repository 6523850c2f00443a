// Fuzzes the GUI block readers through the GUI manager: each input is stored as the "TVZ_GUIWIDGET"
// block of a panel's only child, or as the panel's "TVZ_GUIPANEL" block (the first byte chooses, and
// whether the widget's first skin is pointed at an image kept in the archive), and the panel is
// loaded, routed, drawn, saved and closed. A loaded widget must stay in a state its skins and lines
// can serve, and closing it must leave the archive's other images alone.
#include "Archive.h"
#include "FuzzTempDir.h"
#include "ConfigMgr.h"
#include "GUIMgr.h"
#include "Image.h"
#include "Main.h"
#include "Panel.h"
#include "Screen.h"
#include "Widget.h"
#include "gui/PanelPrivate.h"
#include "gui/WidgetPrivate.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_surface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace Tolvanex;

namespace {

constexpr char kPanelName[] = "P";
constexpr char kChildName[] = "w";
constexpr char kImageName[] = "skin";
constexpr size_t kSkinImageIdAt = 160 + 16;
constexpr size_t kSkinNameAt = 160 + 64;
constexpr size_t kHeaderBytes = 1536;

struct Setup {
    Main* main = nullptr;
    int archiveId = 0;
    std::string file;
    int keeper = 0; // an image of this run that no block may close
    std::vector<uint8_t> panelBlock;
    std::vector<uint8_t> windowBlock;
    std::vector<uint8_t> childBlock;
};

std::vector<uint8_t> readBlock(Archive& archive, const char* name, const char* tag)
{
    Archive::Block block;
    std::strcpy(block.name, name);
    std::strcpy(block.tag, tag);
    if (archive.blockLoad(block) != 0)
        return {};
    const auto* data = static_cast<const uint8_t*>(block.data);
    std::vector<uint8_t> bytes(data, data + block.length);
    archive.blockLoadReleaseData(block);
    return bytes;
}

int putBlock(Archive& archive, const char* name, const char* tag, std::vector<uint8_t>& bytes)
{
    Archive::Block block;
    block.data = bytes.data();
    block.length = uint32_t(bytes.size());
    std::strcpy(block.name, name);
    std::strcpy(block.tag, tag);
    return archive.blockAdd(block);
}

// A fresh archive holding the image the blocks may name: replaced blocks fill the index, so the
// archive is made again whenever it refuses one.
void freshArchive(Setup& s)
{
    if (s.archiveId > 0)
        s.main->IArchiveMgr()->close(s.archiveId);
    std::filesystem::remove(s.file);
    s.archiveId = s.main->IArchiveMgr()->create(s.file.c_str(), 4096);
    SDL_Surface* surface = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillSurfaceRect(surface, nullptr, SDL_MapSurfaceRGBA(surface, 200, 10, 10, 255));
    const int image = s.main->IImageMgr()->loadFromSurface(surface, kImageName);
    SDL_DestroySurface(surface);
    s.main->IImageMgr()->get(image)->save(s.archiveId, kImageName);
    s.main->IImageMgr()->close(image);
}

Setup start()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Setup s;
    s.main = Main::Instance();
    Screen* screen = s.main->IConfigMgr()->get(0);
    screen->setDriver(CRD_SOFTWARE);
    screen->setSize(160, 120);
    screen->show();
    s.file = TvzFuzz::tempFile("gui.cdc");
    freshArchive(s);
    SDL_Surface* surface = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_ARGB8888);
    s.keeper = s.main->IImageMgr()->loadFromSurface(surface, "keeper");
    SDL_DestroySurface(surface);

    // The panel whose blocks the inputs replace: one multi-line text box.
    GUIMgr& gui = *s.main->IGUIMgr();
    const int id = gui.create(kPanelName, kGUIKindPanel);
    Panel& panel = *gui.getPanel(id);
    panel.baseWidget()->setSize(150, 100);
    panel.baseWidget()->show();
    panel.createWidget(kChildName, WT_TEXTBOX, 1);
    panel.save(s.archiveId);
    gui.close(id);
    Archive& archive = *s.main->IArchiveMgr()->get(s.archiveId);
    s.panelBlock = readBlock(archive, kPanelName, "TVZ_GUIPANEL");
    s.windowBlock = readBlock(archive, kPanelName, "TVZ_GUIWIDGET");
    s.childBlock = readBlock(archive, kChildName, "TVZ_GUIWIDGET");
    return s;
}

SDL_Event mouseEvent(Uint32 type, float x, float y)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.x = x;
    e.button.y = y;
    return e;
}

void checkWidget(Widget& widget)
{
    const Widget::PIMPL& p = widget.impl();
    if (p.state < 0 || p.state >= kWidgetStateCount)
        __builtin_trap();
    if (p.type == WT_TEXTBOX) {
        int line = 0, column = 0;
        static_cast<WidgetTextBox&>(widget).getCaret(&line, &column);
        const int count = widget.getLineCount();
        if (count < 1 || line < 1 || line > count || column < 1 || column > int(widget.getLine(line).size()) + 1)
            __builtin_trap();
    }
    if (p.type == WT_LISTBOX && (p.value < 0 || p.value > widget.getRange()))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup s = start();
    if (size < 1 || size > (1u << 16))
        return 0;
    const bool panelInput = (data[0] & 1) != 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (!panelInput && (data[0] & 2) && bytes.size() >= kHeaderBytes) {
        const int32_t oldId = 5;
        std::memcpy(&bytes[kSkinImageIdAt], &oldId, 4);
        std::memset(&bytes[kSkinNameAt], 0, 64);
        std::memcpy(&bytes[kSkinNameAt], kImageName, sizeof(kImageName));
    }
    for (int attempt = 0;; ++attempt) {
        Archive& archive = *s.main->IArchiveMgr()->get(s.archiveId);
        if (putBlock(archive, kPanelName, "TVZ_GUIPANEL", panelInput ? bytes : s.panelBlock) == 0
            && putBlock(archive, kPanelName, "TVZ_GUIWIDGET", s.windowBlock) == 0
            && putBlock(archive, kChildName, "TVZ_GUIWIDGET", panelInput ? s.childBlock : bytes) == 0)
            break;
        if (attempt > 0)
            return 0;
        freshArchive(s);
    }

    GUIMgr& gui = *s.main->IGUIMgr();
    const int id = gui.load(s.archiveId, kPanelName);
    if (id > 0) {
        Panel& panel = *gui.getPanel(id);
        const Uint32 types[] = { SDL_EVENT_MOUSE_MOTION, SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_EVENT_MOUSE_BUTTON_UP };
        for (Uint32 type : types) {
            SDL_Event e = mouseEvent(type, 20.0f, 20.0f);
            gui.update(&e);
        }
        gui.render();
        checkWidget(*panel.baseWidget());
        for (auto& [childId, child] : panel.impl().children)
            checkWidget(*child);
        panel.save(s.archiveId);
        gui.close(0);
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) { }
    if (!s.main->IImageMgr()->get(s.keeper))
        __builtin_trap();
    return 0;
}
