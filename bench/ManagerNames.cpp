// Object names at scale: what one object's create, rename and close cost in a manager holding 1,000
// and in one holding 100,000 objects, for several managers (target: the cost per object at 100,000
// at most 1.5x the cost at 1,000), and the same for loading a configuration file of 1,000 and of
// 100,000 screens.
#include "BenchSupport.h"
#include "ConfigMgr.h"
#include "Font.h"
#include "GUIMgr.h"
#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Scene.h"
#include "Screen.h"
#include "XML.h"

#include <SDL3/SDL_surface.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace Tolvanex;

namespace {

constexpr int kSmall = 1000;
constexpr int kLarge = 100000;

Main& engine() { return BenchSupport::headlessEngine(); }

// One manager under test: the kind of object it makes and the version its create takes.
struct Kind {
    const char* label;
    ManagerBase* (*manager)();
    unsigned version;
};

const Kind kKinds[] = {
    { "screens", [] { return static_cast<ManagerBase*>(engine().IConfigMgr()); }, 0 },
    { "images", [] { return static_cast<ManagerBase*>(engine().IImageMgr()); }, kImageVersion },
    { "fonts", [] { return static_cast<ManagerBase*>(engine().IFontMgr()); }, kFontVersion },
    { "xml", [] { return static_cast<ManagerBase*>(engine().IXMLMgr()); }, 0 },
    { "logs", [] { return static_cast<ManagerBase*>(engine().ILogMgr()); }, 0 },
    { "scenes", [] { return static_cast<ManagerBase*>(engine().ISceneMgr()); }, 0 },
    { "panels", [] { return static_cast<ManagerBase*>(engine().IGUIMgr()); }, kGUIKindPanel },
};

std::vector<string> numbered(const char* prefix, int count)
{
    std::vector<string> names;
    names.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        names.push_back((prefix + std::to_string(i)).c_str());
    return names;
}

double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Minor page faults of this thread so far: memory the system maps afresh.
long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

constexpr int kBatch = 1000; // objects made, renamed and closed per timed round
constexpr int kRounds = 10; // rounds per size and iteration

// Seconds spent in each step of the timed rounds.
struct Steps {
    double create = 0.0; // a new object (its name looked up first)
    double rename = 0.0; // the object renamed (the new name looked up first)
    double duplicate = 0.0; // a create refused because the name is in use
    double close = 0.0; // the object closed by its id
    long faults = 0; // minor page faults in all four steps
    double total() const { return create + rename + duplicate + close; }
};

// One timed round beside the objects the manager already holds: a batch of objects is made, each is
// renamed, a create under each new name is refused, and each is closed by its id. Aborts when a step
// does not do what it should, so that no figure comes from a run that went wrong.
void round(const Kind& kind, const std::vector<string>& names, const std::vector<string>& renamed, Steps& steps)
{
    ManagerBase& manager = *kind.manager();
    const int before = manager.getCount();
    std::vector<int> ids(names.size());
    const long faultsBefore = minorFaults();
    double at = cpuSeconds();
    for (size_t i = 0; i < names.size(); ++i)
        ids[i] = manager.create(names[i], kind.version);
    double now = cpuSeconds();
    steps.create += now - at;
    at = now;
    int failed = 0;
    for (size_t i = 0; i < ids.size(); ++i)
        failed += manager.setName(ids[i], renamed[i]) != 0;
    now = cpuSeconds();
    steps.rename += now - at;
    at = now;
    for (const string& name : renamed)
        failed += manager.create(name, kind.version) > 0;
    now = cpuSeconds();
    steps.duplicate += now - at;
    at = now;
    for (int id : ids)
        failed += !manager.close(id);
    steps.close += cpuSeconds() - at;
    steps.faults += minorFaults() - faultsBefore;
    if (failed != 0 || ids.front() <= 0 || ids.back() <= 0 || manager.getCount() != before)
        std::abort();
}

// Makes objects named from `held` until `count` of them are open; those the manager keeps of its
// own (a default screen or log) do not count.
void fill(const Kind& kind, const std::vector<string>& held, int kept, int count)
{
    ManagerBase& manager = *kind.manager();
    for (int i = manager.getCount() - kept; i < count; ++i)
        if (manager.create(held[size_t(i)], kind.version) <= 0)
            std::abort();
}

// The same rounds beside 1,000 and beside 100,000 open objects, in turn within each iteration so
// that both sizes meet the same load. The counters are the cost per object beside 100,000 over the
// cost beside 1,000, per step and in all (target: `all` at most 1.5); `ns` is the cost of one
// object's four steps beside 1,000, `faults1k` and `faults100k` the minor page faults per object
// beside 1,000 and beside 100,000, and `closeAll` what close(0) of 100,000 costs per object over
// close(0) of 1,000 (no target).
void BM_Names(benchmark::State& state)
{
    const Kind& kind = kKinds[state.range(0)];
    state.SetLabel(kind.label);
    const auto held = numbered("held", kLarge);
    const auto names = numbered("object", kBatch);
    const auto renamed = numbered("renamed", kBatch);
    ManagerBase& manager = *kind.manager();
    manager.close(0);
    const int kept = manager.getCount(); // a default screen or log stays
    Steps small, large;
    double closeSmall = 0.0, closeLarge = 0.0;
    for (auto _ : state) {
        fill(kind, held, kept, kSmall);
        for (int r = 0; r < kRounds; ++r)
            round(kind, names, renamed, small);
        double at = cpuSeconds();
        manager.close(0);
        closeSmall += cpuSeconds() - at;
        fill(kind, held, kept, kLarge);
        for (int r = 0; r < kRounds; ++r)
            round(kind, names, renamed, large);
        at = cpuSeconds();
        manager.close(0);
        closeLarge += cpuSeconds() - at;
    }
    state.counters["create"] = large.create / small.create;
    state.counters["rename"] = large.rename / small.rename;
    state.counters["duplicate"] = large.duplicate / small.duplicate;
    state.counters["close"] = large.close / small.close;
    state.counters["all"] = large.total() / small.total();
    const double objects = double(kRounds) * kBatch * double(state.iterations());
    state.counters["ns"] = small.total() * 1e9 / objects;
    state.counters["faults1k"] = double(small.faults) / objects;
    state.counters["faults100k"] = double(large.faults) / objects;
    state.counters["closeAll"] = (closeLarge / kLarge) / (closeSmall / kSmall);
}
// Ids are never reused, so a manager makes at most 2^24 objects in one run: a fixed count of
// iterations (about 120,000 objects each) keeps repetitions within it.
BENCHMARK(BM_Names)
    ->DenseRange(0, int(sizeof kKinds / sizeof kKinds[0]) - 1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Children bear their pixel owner's name. Rounds beside an image with 1,000 and beside one with
// 100,000 children, in turn within each iteration: 1,000 more children made and closed again, a
// create under the owner's name refused 1,000 times, and 1,000 other images made and closed.
// `ratio` is the cost of a round beside 100,000 children over one beside 1,000 (target: at most
// 1.5); `ns` the cost per object of a round beside 1,000.
void BM_Children(benchmark::State& state)
{
    ImageMgr& images = *engine().IImageMgr();
    images.close(0);
    SDL_Surface* pixels = SDL_CreateSurface(2, 2, SDL_PIXELFORMAT_ARGB8888);
    const auto names = numbered("object", kBatch);
    std::vector<int> ids(kBatch);
    auto round = [&](int owner) {
        const double at = cpuSeconds();
        int failed = 0;
        for (int& id : ids)
            failed += (id = images.child(owner)) <= 0;
        for (int id : ids)
            failed += !images.close(id);
        for (int i = 0; i < kBatch; ++i)
            failed += images.create("sheet", kImageVersion) > 0;
        for (size_t i = 0; i < ids.size(); ++i)
            failed += (ids[i] = images.create(names[i], kImageVersion)) <= 0;
        for (int id : ids)
            failed += !images.close(id);
        if (failed != 0)
            std::abort();
        return cpuSeconds() - at;
    };
    double small = 0.0, large = 0.0;
    for (auto _ : state) {
        for (int held : { kSmall, kLarge }) {
            const int owner = images.loadFromSurface(pixels, "sheet");
            for (int i = 0; i < held; ++i)
                if (images.child(owner) <= 0)
                    std::abort();
            double& spent = held == kSmall ? small : large;
            for (int r = 0; r < kRounds; ++r)
                spent += round(owner);
            images.close(0);
        }
    }
    SDL_DestroySurface(pixels);
    state.counters["ratio"] = large / small;
    state.counters["ns"] = small * 1e9 / (double(kRounds) * 4 * kBatch * double(state.iterations()));
}
// About 140,000 image ids an iteration, within the manager's 2^24.
BENCHMARK(BM_Children)->Iterations(3)->Unit(benchmark::kMillisecond);

// A configuration file naming `count` screens, written once per size.
std::string configWithScreens(int count)
{
    char folder[] = "/tmp/tvz_bench_namesXXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    const std::string path = std::string(folder) + "/screens.xml";
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        std::abort();
    std::fprintf(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tvz_config version=\"10\">\n");
    std::fprintf(file, "<general mtfriendly=\"0\"/>\n<video number_of_screens=\"%d\">\n", count);
    for (int i = 0; i < count; ++i)
        std::fprintf(file, "<screen name=\"screen%d\" title=\"Screen %d\" width=\"640\" height=\"480\"/>\n", i, i);
    std::fprintf(file, "</video>\n<audio status=\"0\"/>\n</tvz_config>\n");
    std::fclose(file);
    return path;
}

// Seconds spent loading the file; the screens it made are closed again outside the timing.
double loadScreens(const std::string& path, int count)
{
    ConfigMgr& config = *engine().IConfigMgr();
    const double at = cpuSeconds();
    const int result = config.loadFromFile(path.c_str());
    const double spent = cpuSeconds() - at;
    // The default screen stays and takes no name from the file.
    if (result < 0 || config.getCount() != count + 1)
        std::abort();
    config.close(0);
    return spent;
}

// Loading a file of 1,000 screens 100 times against a file of 100,000 once, in turn; `ratio` is the
// cost per screen of the large file over that of the small one.
void BM_ConfigLoad(benchmark::State& state)
{
    const std::string smallFile = configWithScreens(kSmall);
    const std::string largeFile = configWithScreens(kLarge);
    double small = 0.0, large = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kLarge / kSmall; ++i)
            small += loadScreens(smallFile, kSmall);
        large += loadScreens(largeFile, kLarge);
    }
    state.counters["ratio"] = large / small;
    state.counters["us"] = small * 1e6 / (double(kLarge) * double(state.iterations()));
    for (const std::string& path : { smallFile, largeFile }) {
        std::remove(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
}
BENCHMARK(BM_ConfigLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
