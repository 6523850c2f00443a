// The demo game: starts the kit, runs its loop for a while and reports what it measured.
//   tvz-demo [--frames N] [--seconds S]
// Without a display it runs on the offscreen video driver.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Options {
    long frames = 300;
    double seconds = 0.0;
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0)
            options.frames = std::strtol(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            options.seconds = std::strtod(argv[i + 1], nullptr);
    }
    return options;
}

void chooseHeadlessWhenNoDisplay()
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    chooseHeadlessWhenNoDisplay();
    if (!SDL_Init(SDL_INIT_EVENTS)) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    const Uint64 start = SDL_GetTicksNS();
    long frames = 0;
    const Uint64 frameNs = SDL_NS_PER_SECOND / 60;
    for (;;) {
        const Uint64 elapsed = SDL_GetTicksNS() - start;
        if (options.seconds > 0 ? elapsed >= Uint64(options.seconds * 1e9) : frames >= options.frames)
            break;
        ++frames;
        const Uint64 next = Uint64(frames) * frameNs;
        if (next > elapsed)
            SDL_DelayNS(next - elapsed);
    }
    const double seconds = double(SDL_GetTicksNS() - start) / 1e9;
    std::printf("frames: %ld in %.2f s (%.1f per second)\n", frames, seconds, seconds > 0 ? frames / seconds : 0.0);
    SDL_Quit();
    return 0;
}
