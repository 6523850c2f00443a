// The setup dialog's state: made with its defaults when the configuration manager is built, and the
// cleanup of whatever the dialog made when that manager goes.
#include "graphics/ConfigMgrPrivate.h"

#include "Cursor.h"
#include "Font.h"
#include "GUIMgr.h"
#include "Image.h"
#include "Main.h"
#include "Sprite.h"

namespace Tolvanex {

// Software renderer, every gain 1.0, nothing made yet.
ConfigMgr::PIMPL::SetupMgr::SetupMgr() = default;

ConfigMgr::PIMPL::SetupMgr::~SetupMgr()
{
    // Each piece goes through its own manager. At shut-down the managers made after the
    // configuration manager are already gone (the accessors then answer null), and with them
    // everything they held.
    Main* engine = Main::isInit() ? Main::Instance() : nullptr;
    if (engine) {
        if (SpriteMgr* spriteMgr = engine->ISpriteMgr()) {
            for (int& sprite : this->sprites) {
                if (sprite > 0)
                    spriteMgr->close(sprite);
                sprite = 0;
            }
        }
        if (GUIMgr* gui = engine->IGUIMgr()) {
            for (int* panel : { &panelMain, &panelGeneral, &panelVideo, &panelAudio }) {
                if (*panel > 0)
                    gui->close(*panel);
                *panel = 0;
            }
        }
        if (FontMgr* fonts = engine->IFontMgr(); fonts && fontId > 0)
            fonts->close(fontId);
        if (ImageMgr* images = engine->IImageMgr(); images && iconId > 0)
            images->close(iconId);
        if (CursorMgr* cursors = engine->ICursorMgr(); cursors && cursorId > 0)
            cursors->close(cursorId);
        if (ConfigMgr* config = engine->IConfigMgr(); config && screenId > 0)
            config->close(screenId);
    }
    fontId = iconId = cursorId = screenId = 0;
    screen = nullptr;
    resolutions.clear();
}

} // namespace Tolvanex
