// GUI frame cost on the software renderer of an offscreen 640x480 screen: 20 shown panels of 50
// widgets each, one mouse-move event routed (GUIMgr::update) and every window drawn (GUIMgr::render)
// per frame; the routing alone with 20 and with 200 hidden panels added (target: at most 1.2x); and
// the console's drawing after 100 and after 100,000 printed lines (its output is capped, so both
// should cost the same).
#include "ConfigMgr.h"
#include "Console.h"
#include "Cursor.h"
#include "GUIMgr.h"
#include "Main.h"
#include "Panel.h"
#include "Screen.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_render.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace Tolvanex;

namespace {

constexpr int kShownPanels = 20;
constexpr int kWidgetsPerPanel = 50;

struct Scene {
    Screen* screen = nullptr;
    GUIMgr* gui = nullptr;
    int hidden = 0;

    Scene()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        Main* main = Main::Instance();
        screen = main->IConfigMgr()->get(0);
        screen->setDriver(CRD_SOFTWARE);
        screen->setSize(640, 480);
        screen->show();
        gui = main->IGUIMgr();
        for (int p = 0; p < kShownPanels; ++p) {
            Panel& panel = *gui->getPanel(gui->create(("shown" + std::to_string(p)).c_str(), kGUIKindPanel));
            panel.baseWidget()->setSize(300, 200);
            panel.baseWidget()->setPosition({ float(p * 15), 0 }, { float(p * 12), 0 });
            for (int w = 0; w < kWidgetsPerPanel; ++w) {
                const eWidgetType kinds[] = { WT_BUTTON, WT_LABEL, WT_CHECKBOX, WT_HSLIDER, WT_PROGRESSBAR };
                panel.createWidget(("w" + std::to_string(w)).c_str(), kinds[w % 5], w + 1);
                panel.getWidget(w + 1)->setPosition({ float((w % 5) * 55), 0 }, { float((w / 5) * 19), 0 });
            }
            panel.baseWidget()->show();
        }
    }

    void addHidden(int total)
    {
        for (; hidden < total; ++hidden)
            gui->create(("hidden" + std::to_string(hidden)).c_str(), kGUIKindPanel);
    }

    void routeMove(int frame)
    {
        SDL_Event move;
        SDL_zero(move);
        move.type = SDL_EVENT_MOUSE_MOTION;
        move.motion.windowID = SDL_GetWindowID(screen->getWindow());
        move.motion.x = float(frame % 600);
        move.motion.y = float(frame % 400);
        gui->update(&move);
    }
};

Scene& scene()
{
    static Scene made;
    return made;
}

void BM_GUIFrame(benchmark::State& state)
{
    Scene& s = scene();
    int frame = 0;
    for (auto _ : state) {
        s.screen->clear(0, 0, 0, 255);
        s.routeMove(frame++);
        s.gui->render();
        SDL_RenderPresent(s.screen->getRenderer());
    }
}

void BM_RoutingWithHiddenPanels(benchmark::State& state)
{
    Scene& s = scene();
    s.addHidden(int(state.range(0)));
    int frame = 0;
    for (auto _ : state)
        s.routeMove(frame++);
    state.counters["hidden"] = double(s.hidden);
}

void BM_ConsoleRender(benchmark::State& state)
{
    Scene& s = scene();
    Console& console = *s.gui->getConsole(int(kConsoleClassCode));
    console.baseWidget()->setFeatures(WF_FADING, false); // drawn at once, without a fade to wait for
    console.baseWidget()->show();
    static long printed = 0;
    for (; printed < state.range(0); ++printed)
        console.print("line %ld of the console's output\n", printed);
    for (auto _ : state) {
        s.screen->clear(0, 0, 0, 255);
        console.render();
    }
    state.counters["printed"] = double(printed);
}

} // namespace

BENCHMARK(BM_GUIFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Routing with hidden panels: 20 hidden, then 200 (the same scene grows).
BENCHMARK(BM_RoutingWithHiddenPanels)->Arg(20)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_RoutingWithHiddenPanels)->Arg(200)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
// The console after 100 printed lines, then after 100,000 (the output keeps the newest 1,000).
BENCHMARK(BM_ConsoleRender)->Arg(100)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ConsoleRender)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

BENCHMARK_MAIN();
