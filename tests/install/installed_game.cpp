// A game outside the tree: includes the installed umbrella header, starts the engine headless,
// makes an image and an XML document, and shuts down in order. Exits 0 when all of that worked.
#include <Tolvanex/Tolvanex.h>

#include <cstdio>

using namespace Tolvanex;

int main()
{
    Main* engine = Main::Instance();
    if (!engine) {
        std::fprintf(stderr, "no engine\n");
        return 1;
    }
    SDL_Surface* surface = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_ARGB8888);
    const int image = engine->IImageMgr()->loadFromSurface(surface, "installed");
    SDL_DestroySurface(surface);
    XMLMgr& documents = *engine->IXMLMgr();
    const int document = documents.create("Installed", 0);
    XML* xml = document > 0 ? documents.get(document) : nullptr;
    const bool ok = image > 0 && xml && xml->nodeCreate("child");
    std::printf("installed game: image %d, document %d: %s\n", image, document, ok ? "ok" : "FAILED");
    engine->IImageMgr()->close(image);
    Main::Terminate();
    CMem::destroy();
    return ok ? 0 : 1;
}
