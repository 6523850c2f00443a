// Fuzzes the reader of a tile layer's <data> element: CSV text, Base64 text, and Base64 of raw or
// zlib-compressed cells, into grids of every small size. The first byte picks the encoding, the next
// two the grid's rows and columns; the rest is the element's text, or the bytes the text encodes.
#include "Main.h"
#include "Scene.h"
#include "XML.h"
#include "scene/ScenePrivate.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Tolvanex;

namespace {
std::string base64(const uint8_t* data, size_t size)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < size; i += 3) {
        const size_t n = size - i < 3 ? size - i : 3;
        unsigned v = 0;
        for (size_t k = 0; k < 3; ++k)
            v = v << 8 | (k < n ? data[i + k] : 0u);
        for (size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=');
    }
    return out;
}

Main* engine()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return Main::Instance();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Main* main = engine();
    if (size < 3 || size > (1u << 16))
        return 0;
    // A fresh document each run, closed at the end, so runs never pile up nodes.
    const int docId = main->IXMLMgr()->create("fuzz");
    XML* doc = main->IXMLMgr()->get(docId);
    if (!doc)
        return 0;
    const int mode = data[0] % 5;
    const int rows = 1 + data[1] % 16;
    const int cols = 1 + data[2] % 16;
    const uint8_t* body = data + 3;
    const size_t length = size - 3;

    static const char* const encodings[] = { "csv", "base64", "base64", "base64", "base64" };
    std::string text;
    if (mode <= 2)
        text.assign(reinterpret_cast<const char*>(body), length);
    else
        text = base64(body, length);

    doc->nodeCreate("data");
    doc->setAttributeString("encoding", encodings[mode]);
    if (mode == 2 || mode == 4)
        doc->setAttributeString("compression", "zlib");
    doc->setText(string(text.c_str()));

    SceneLayerTile layer("fuzz", rows, cols);
    const int result = SceneLayerTile::PIMPL_Tile::loadFromXMLNode(&layer, docId);
    main->IXMLMgr()->close(docId);
    if (result > 0)
        __builtin_trap(); // the reader answers 0 or a negative code
    return 0;
}
