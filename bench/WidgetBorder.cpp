// A widget's border at the largest size, border width and corner radius a panel block can hold
// (32,768 each), drawn on the software renderer of an offscreen 640x360 screen: one Panel::render
// per iteration, the renderer's queue flushed inside the timing. The widget sits with its corner at
// the screen's origin or centred on the screen (so that its innermost passes cross it), with square
// or fully rounded corners. Bound: under 50 ms per draw.
#include "BenchSupport.h"
#include "ConfigMgr.h"
#include "GUIMgr.h"
#include "Main.h"
#include "Panel.h"
#include "Screen.h"
#include "Widget.h"
#include "gui/WidgetPrivate.h"

#include <SDL3/SDL_render.h>
#include <benchmark/benchmark.h>

#include <string>

using namespace Tolvanex;

namespace {

constexpr int kLargest = 1 << 15; // the largest side, border width and radius of a GUI block
constexpr eWidgetState kEveryState = eWidgetState(-1);

struct Scene {
    Screen* screen = nullptr;
    Panel* panel = nullptr;
    Widget* widget = nullptr;

    Scene()
    {
        Main& main = BenchSupport::headlessEngine();
        screen = main.IConfigMgr()->get(0);
        screen->setDriver(CRD_SOFTWARE);
        screen->setSize(640, 360);
        screen->show();
        GUIMgr* gui = main.IGUIMgr();
        panel = gui->getPanel(gui->create("bordered", kGUIKindPanel));
        panel->baseWidget()->setSize(kLargest, kLargest);
        panel->baseWidget()->setFeatures(WF_FADING, false);
        panel->baseWidget()->setFeatures(WF_BGDISABLE, true);
        panel->createWidget("frame", WT_LABEL, 1);
        widget = panel->getWidget(1);
        widget->setSize(kLargest, kLargest);
        widget->setFeatures(WF_BGDISABLE, true);
        widget->setBorderColor(255, 255, 255, 255, kEveryState);
        widget->show();
        panel->baseWidget()->show();
        // A block sets the size and border as they are stored; the setters would fit them to the
        // screen.
        Widget::PIMPL& p = widget->impl();
        p.w = p.h = kLargest;
        for (auto& skin : p.skins)
            skin.borderWidth = kLargest;
    }
};

Scene& scene()
{
    static Scene made;
    return made;
}

// arg 0: the corner radius; arg 1: 0 with the widget's corner at the origin, 1 centred.
void BM_WidgetLargestBorder(benchmark::State& state)
{
    Scene& s = scene();
    const int radius = int(state.range(0));
    const bool centred = state.range(1) != 0;
    s.widget->setBorderCorner(radius, kEveryState);
    Widget::PIMPL& p = s.widget->impl();
    p.x = centred ? 320 - kLargest / 2 : 0;
    p.y = centred ? 180 - kLargest / 2 : 0;
    p.updateRenderCoords();
    state.SetLabel(std::string(centred ? "centred" : "at origin") + ", " + std::to_string(p.w) + " wide, border "
        + std::to_string(s.widget->getBorderWidth(WS_NORMAL)));
    for (auto _ : state) {
        s.screen->clear(0, 0, 0, 255);
        benchmark::DoNotOptimize(s.panel->render());
        SDL_FlushRenderer(s.screen->getRenderer());
    }
}

} // namespace

BENCHMARK(BM_WidgetLargestBorder)
    ->Args({ 0, 0 })
    ->Args({ kLargest, 0 })
    ->Args({ 0, 1 })
    ->Args({ kLargest, 1 })
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
