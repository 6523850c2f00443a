// How graphics code reaches the engine's other managers. Each answers null while the engine object
// is not published (during start-up and after shut-down) or once that manager is gone, so that
// constructors and destructors can run in any order the engine object chooses.
#pragma once
#include "Base.h"

namespace Tolvanex {

class ArchiveMgr;
class ConfigMgr;
class ImageMgr;
class Screen;
class Tool;

namespace Internal {

ImageMgr* imageManager();
ConfigMgr* configManager();
ArchiveMgr* archiveManager();
Tool* toolBox();
// The screen of a draw target or screen id (0: the default screen); null when there is none.
Screen* findScreen(int id);
// Milliseconds of the engine's clock for blocking loops: the timer's while it runs, else SDL's, so
// a loop never waits on a clock that stands still.
uint64_t graphicsTicksMs();
// A position in a screen's window pixels turned into its logical coordinates, with a plain ratio
// (letterbox borders are not taken off); unchanged without logical presentation.
void windowToLogical(const Screen& screen, float* x, float* y);

// Called with the default screen's logical size whenever it reaches its renderer; the GUI manager
// sets it to resize the default console. Null: nothing to resize.
extern void (*defaultScreenResized)(int w, int h);

} // namespace Internal
} // namespace Tolvanex
