// Cost of an object layer's logic step and of its broad phase, without drawing:
// - Update/<objects>: one Scene::update per iteration: every object moves itself and is refiled in
//   the spatial grid, and one object in 50 (200 of 10,000) carries a 64x64 trigger over its own
//   layer; for 1,000, 10,000 and 100,000 objects spread at the same density, so that each object
//   and each trigger meets the same neighbourhood at every size. The time per object must stay
//   flat (at most 1.3x from 1,000 to 100,000 objects);
// - Moves/<objects>: the same objects without triggers, and Visits/<objects>: objects that neither
//   move nor carry triggers, so that the step's cost splits into visiting an object (what its
//   memory costs), moving and refiling it, and evaluating the triggers;
// - Grid/10000 and Scan/10000: the same 128x128 rectangle queries answered by the layer's
//   queryRegion and by a plain scan of every object's box (the grid at least 20x faster).
#include "Main.h"
#include "Physics.h"
#include "Scene.h"
#include "Timer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Tolvanex;

namespace {

constexpr int kObjectsPerTrigger = 50;
constexpr float kSpacing = 40.0f; // one object per 40x40 pixels, whatever their number
constexpr float kSide = 16.0f;
constexpr float kQuerySide = 128.0f;
constexpr int kQueries = 1024;

// A small xorshift generator: the same world on every run.
struct Random {
    uint32_t state = 2463534242u;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    float below(float limit) { return float(next() % 1000000u) / 1000000.0f * limit; }
};

// What the objects of a world do at each step.
enum class Kind { Full, Moves, Visits };

// An object that walks in a straight line and bounces off the world's edges, or stays put.
class Walker : public SceneObject
{
public:
    Walker(float x, float y, float vx, float vy, float world, bool moves)
        : m_vx(vx)
        , m_vy(vy)
        , m_world(world)
        , m_moves(moves)
    {
        setSize(kSide, kSide);
        setPosition(x, y);
    }
    void update(Scene*, SceneLayerContext&) override
    {
        if (!m_moves)
            return;
        float x = getX() + m_vx, y = getY() + m_vy;
        if (x < 0 || x > m_world - kSide) {
            m_vx = -m_vx;
            x = getX() + m_vx;
        }
        if (y < 0 || y > m_world - kSide) {
            m_vy = -m_vy;
            y = getY() + m_vy;
        }
        setPosition(x, y);
    }

private:
    float m_vx, m_vy, m_world;
    bool m_moves;
};

int g_events = 0; // keeps the trigger callback from being optimised away

void countEvent(const SceneTriggerEvent&, void*) { ++g_events; }

Main& engine()
{
    static Main* made = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        Main* main = Main::Instance();
        main->ITimer()->init(TS_INIT);
        main->ITimer()->setRate(60, 60);
        return main;
    }();
    return *made;
}

struct World {
    Scene* scene = nullptr;
    SceneLayerObject* layer = nullptr;
    std::vector<SceneObject*> objects;
    float side = 0;

    World(int count, Kind kind)
    {
        SceneMgr* scenes = engine().ISceneMgr();
        scene = scenes->get(
            scenes->create(("objects" + std::to_string(count) + "_" + std::to_string(int(kind))).c_str(), 1));
        const int id = scene->createLayer("things", SLT_OBJECT, -1, 64, 0);
        scene->setLayerFeatures(id, SLF_UPDATE, true);
        layer = scene->accessLayerObject(id);
        layer->setOnTriggerEvent(countEvent, nullptr);
        side = std::ceil(std::sqrt(float(count))) * kSpacing;
        Random random;
        for (int i = 0; i < count; ++i) {
            auto* walker = new Walker(random.below(side - kSide), random.below(side - kSide), random.below(4.0f) - 2.0f,
                random.below(4.0f) - 2.0f, side, kind != Kind::Visits);
            if (kind == Kind::Full && i % kObjectsPerTrigger == 0) {
                SceneObjectTrigger t;
                t.name = "sense";
                t.shape.calculateAABB(-24, -24, 64, 64);
                t.cooldownMs = 200;
                walker->addTrigger(t);
            }
            layer->addObject(walker);
            objects.push_back(walker);
            if (i % 512 == 511)
                layer->getObjectCount(); // joins the layer: the queue stays short
        }
        layer->getObjectCount(); // the additions join the layer
        for (int i = 0; i < 4; ++i)
            scene->update(); // triggers settle into their pairs
    }
};

World& world(int count, Kind kind = Kind::Full)
{
    static std::map<std::pair<int, Kind>, std::unique_ptr<World>> made;
    auto& slot = made[{ count, kind }];
    if (!slot)
        slot = std::make_unique<World>(count, kind);
    return *slot;
}

void runSteps(benchmark::State& state, Kind kind)
{
    World& w = world(int(state.range(0)), kind);
    for (auto _ : state)
        w.scene->update();
    const double objects = double(state.iterations()) * double(state.range(0));
    state.SetItemsProcessed(int64_t(objects));
    state.counters["per_object"]
        = benchmark::Counter(objects, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Update(benchmark::State& state) { runSteps(state, Kind::Full); }
void BM_Moves(benchmark::State& state) { runSteps(state, Kind::Moves); }
void BM_Visits(benchmark::State& state) { runSteps(state, Kind::Visits); }
BENCHMARK(BM_Update)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Moves)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Visits)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The query rectangles: spread over the world, the same for both ways of answering them.
std::vector<SDL_FRect> queries(const World& w)
{
    std::vector<SDL_FRect> out;
    Random random;
    for (int i = 0; i < kQueries; ++i)
        out.push_back({ random.below(w.side - kQuerySide), random.below(w.side - kQuerySide), kQuerySide, kQuerySide });
    return out;
}

size_t scan(const World& w, const SDL_FRect& q, std::vector<SceneObject*>& out)
{
    out.clear();
    const Physics::AABB box { q.x, q.y, q.x + q.w, q.y + q.h };
    for (SceneObject* o : w.objects)
        if (Physics::overlapsAABB(o->getShape().aabb, box, nullptr))
            out.push_back(o);
    return out.size();
}

void BM_Grid(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    const std::vector<SDL_FRect> qs = queries(w);
    vector<SceneObject*> found;
    std::vector<SceneObject*> scanned;
    for (const SDL_FRect& q : qs) {
        w.layer->queryRegion(q.x, q.y, q.w, q.h, found);
        if (found.size() != scan(w, q, scanned)) {
            state.SkipWithError("the grid and the scan found different objects");
            return;
        }
    }
    size_t i = 0, total = 0;
    for (auto _ : state) {
        const SDL_FRect& q = qs[i++ % qs.size()];
        w.layer->queryRegion(q.x, q.y, q.w, q.h, found);
        total += found.size();
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Grid)->Arg(10000);

void BM_Scan(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    const std::vector<SDL_FRect> qs = queries(w);
    std::vector<SceneObject*> found;
    size_t i = 0, total = 0;
    for (auto _ : state)
        total += scan(w, qs[i++ % qs.size()], found);
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Scan)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
