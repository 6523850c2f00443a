// How GUI code reaches the engine's other managers. Each answers null while the engine object is
// not published (start-up, shut-down), so GUI constructors and destructors may run at any time.
#pragma once
#include "Base.h"

namespace Tolvanex {

class ConfigMgr;
class CursorMgr;
class Font;
class FontMgr;
class GFX;
class GUIMgr;
class ImageMgr;
class Screen;
class SpriteMgr;
class Widget;

namespace GUIInternal {

GUIMgr* gui();
FontMgr* fonts();
ImageMgr* images();
SpriteMgr* sprites();
CursorMgr* cursors();
GFX* gfx();
ConfigMgr* screens();
// The screen of an id (0: the default screen); null when there is none.
Screen* findScreen(int id);
// The timer's milliseconds; 0 without an engine.
uint64_t ticksMs();
// The GUI's default font; -1 when it cannot be had.
int defaultFont();
// The font a window draws its lines with: its own normal-state font, else the default one; null
// when neither exists.
Font* windowFont(const Widget& window);

} // namespace GUIInternal
} // namespace Tolvanex
