// Geometry from separate arrays: the arguments SDL3 refuses are refused before anything is drawn,
// and what is drawn is what the same triangles, or the same rectangles, draw otherwise.
#include "VideoFixture.h"

#include <SDL3/SDL_error.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace TvzTest;

// Whether two frames hold the same pixels.
bool sameFrame(SDL_Surface* a, SDL_Surface* b)
{
    for (int y = 0; y < a->h; ++y) {
        for (int x = 0; x < a->w; ++x) {
            const Rgba p = pixelAt(a, x, y), q = pixelAt(b, x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a)
                return false;
        }
    }
    return true;
}

// The corners of rectangles, four each, and the two triangles of each as indices of the given size.
struct Quads {
    std::vector<float> xy;
    std::vector<unsigned char> indices;

    Quads(const std::vector<SDL_FRect>& rects, int size)
    {
        for (const SDL_FRect& r : rects)
            xy.insert(xy.end(), {r.x, r.y, r.x + r.w, r.y, r.x, r.y + r.h, r.x + r.w, r.y + r.h});
        for (int i = 0; i < int(rects.size()); ++i) {
            for (int corner : {0, 1, 2, 2, 1, 3}) {
                const int at = 4 * i + corner;
                unsigned char bytes[4] = {};
                const Uint16 shortAt = Uint16(at);
                if (size == 1)
                    bytes[0] = Uint8(at);
                else if (size == 2)
                    std::memcpy(bytes, &shortAt, 2);
                else
                    std::memcpy(bytes, &at, 4);
                indices.insert(indices.end(), bytes, bytes + size);
            }
        }
    }
    int vertices() const { return int(xy.size() / 2); }
    int count(int size) const { return int(indices.size()) / size; }
};

class GeometryRawTest : public EveryRendererTest
{
};

} // namespace

TVZ_RENDER_ON_EVERY_RENDERER(GeometryRawTest);

TEST_P(GeometryRawTest, RefusesWhatSDL3RefusesAndDrawsNothing)
{
    // SDL3's checks in its order: the pointers, then the count of whole triangles (indices when given,
    // else vertices; -3 % 3 is 0, so a count below 0 that is a multiple of 3 passes), then the index
    // size, then fewer than 3 vertices succeed without drawing, and only then are the indices read.
    const Quads quad({{4, 4, 10, 10}}, 4);
    const SDL_FColor white{1, 1, 1, 1};
    const int outside[6] = {0, 1, 2, 2, 1, 4};
    SDL_Texture* texture = textureOf(1, 1, std::vector<Uint32>{0xFFFFFFFFu}.data());
    struct Case {
        const char* label;
        bool accepted;
        std::function<bool()> draw;
    };
    const float* xy = quad.xy.data();
    const void* indices = quad.indices.data();
    const auto raw = [&](SDL_Texture* t, const float* positions, const SDL_FColor* colours, const float* uv,
                         int vertices, const void* order, int count, int size) {
        return SDL_RenderGeometryRaw(renderer, t, positions, 8, colours, 0, uv, 8, vertices, order, count, size);
    };
    SDL_Vertex records[4];
    for (int i = 0; i < 4; ++i)
        records[i] = SDL_Vertex{{xy[2 * i], xy[2 * i + 1]}, white, {0, 0}};
    const std::vector<Case> cases = {
        {"no positions", false, [&] { return raw(nullptr, nullptr, &white, nullptr, 4, indices, 6, 4); }},
        {"no colours", false, [&] { return raw(nullptr, xy, nullptr, nullptr, 4, indices, 6, 4); }},
        {"a texture without coordinates", false, [&] { return raw(texture, xy, &white, nullptr, 4, indices, 6, 4); }},
        {"vertices that make no whole triangles", false, [&] { return raw(nullptr, xy, &white, nullptr, 4, nullptr, 0, 0); }},
        {"-1 vertices", false, [&] { return raw(nullptr, xy, &white, nullptr, -1, nullptr, 0, 0); }},
        {"indices that make no whole triangles", false, [&] { return raw(nullptr, xy, &white, nullptr, 4, indices, 4, 4); }},
        {"-4 indices", false, [&] { return raw(nullptr, xy, &white, nullptr, 4, indices, -4, 4); }},
        {"indices of three bytes", false, [&] { return raw(nullptr, xy, &white, nullptr, 4, indices, 6, 3); }},
        // the index size is checked before the vertex count
        {"-3 vertices with indices of three bytes", false,
            [&] { return raw(nullptr, xy, &white, nullptr, -3, indices, 6, 3); }},
        {"an index past the vertices", false, [&] { return raw(nullptr, xy, &white, nullptr, 4, outside, 6, 4); }},
        // Whole triangles, too few vertices or no indices: true, nothing drawn.
        {"-3 vertices without indices", true, [&] { return raw(nullptr, xy, &white, nullptr, -3, nullptr, 0, 0); }},
        {"-6 vertices without indices", true, [&] { return raw(nullptr, xy, &white, nullptr, -6, nullptr, 0, 0); }},
        {"-3 vertices with indices", true, [&] { return raw(nullptr, xy, &white, nullptr, -3, indices, 6, 4); }},
        {"0 vertices", true, [&] { return raw(nullptr, xy, &white, nullptr, 0, nullptr, 0, 0); }},
        {"-3 indices", true, [&] { return raw(nullptr, xy, &white, nullptr, 4, indices, -3, 4); }},
        {"0 indices", true, [&] { return raw(nullptr, xy, &white, nullptr, 4, indices, 0, 4); }},
        {"-3 textured vertices", true, [&] { return raw(texture, xy, &white, xy, -3, nullptr, 0, 0); }},
        // too few vertices succeed before the indices are read
        {"2 vertices and an index past them", true, [&] { return raw(nullptr, xy, &white, nullptr, 2, outside, 6, 4); }},
        // SDL_RenderGeometry is the same call over records with int indices.
        {"records: -1 vertices", false, [&] { return SDL_RenderGeometry(renderer, nullptr, records, -1, nullptr, 0); }},
        {"records: an index past the vertices", false,
            [&] { return SDL_RenderGeometry(renderer, nullptr, records, 4, outside, 6); }},
        {"records: -3 vertices", true, [&] { return SDL_RenderGeometry(renderer, nullptr, records, -3, nullptr, 0); }},
        {"records: -3 indices", true, [&] { return SDL_RenderGeometry(renderer, texture, records, 4, outside, -3); }},
        {"records: 2 vertices and an index past them", true,
            [&] { return SDL_RenderGeometry(renderer, nullptr, records, 2, outside, 6); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SDL_ClearError();
        EXPECT_EQ(c.draw(), c.accepted) << SDL_GetError();
        if (!c.accepted) {
            EXPECT_STRNE(SDL_GetError(), "");
        }
    }
    SDL_Surface* shown = frame();
    ASSERT_NE(shown, nullptr);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(pixelAt(shown, x, y), kBlack) << x << "," << y;
    }
    SDL_DestroySurface(shown);
    SDL_DestroyTexture(texture);
}

TEST_P(GeometryRawTest, RoundsFloatColoursToTheNearestByte)
{
    // Colours between two byte levels, nearer the upper one: each channel takes the nearest level
    // (a truncated one would be a level lower), opaque and blended over grey, in one colour for
    // every vertex and in one per vertex.
    const std::vector<SDL_FRect> rects = {{2, 3, 20, 6}, {30, 10, 17, 25}};
    const Quads quads(rects, 4);
    const SDL_FColor colour{100.7f / 255, 30.6f / 255, 89.8f / 255, 150.7f / 255};
    const Rgba nearest{101, 31, 90, 151};
    for (const bool opaque : {true, false}) {
        for (const bool perVertex : {false, true}) {
            SCOPED_TRACE(std::string(opaque ? "opaque" : "blended") + (perVertex ? ", a colour per vertex" : ""));
            const SDL_BlendMode mode = opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
            const Uint8 alpha = opaque ? 255 : nearest.a;
            clear(60, 60, 60);
            SDL_SetRenderDrawBlendMode(renderer, mode);
            SDL_SetRenderDrawColor(renderer, nearest.r, nearest.g, nearest.b, alpha);
            ASSERT_TRUE(SDL_RenderFillRects(renderer, rects.data(), int(rects.size()))) << SDL_GetError();
            SDL_Surface* filled = frame();

            clear(60, 60, 60);
            SDL_SetRenderDrawBlendMode(renderer, mode);
            SDL_FColor drawn = colour;
            if (opaque)
                drawn.a = 1.0f;
            const std::vector<SDL_FColor> colours(size_t(quads.vertices()), drawn);
            ASSERT_TRUE(SDL_RenderGeometryRaw(renderer, nullptr, quads.xy.data(), int(2 * sizeof(float)),
                colours.data(), perVertex ? int(sizeof(SDL_FColor)) : 0, nullptr, 0, quads.vertices(),
                quads.indices.data(), quads.count(4), 4))
                << SDL_GetError();
            SDL_Surface* shown = frame();
            ASSERT_NE(filled, nullptr);
            ASSERT_NE(shown, nullptr);
            if (opaque) {
                EXPECT_EQ(rgbAt(shown, 35, 20), (Rgba{nearest.r, nearest.g, nearest.b, 255}));
            }
            EXPECT_EQ(rgbAt(shown, 35, 20), rgbAt(filled, 35, 20));
            EXPECT_TRUE(sameFrame(shown, filled));
            SDL_DestroySurface(filled);
            SDL_DestroySurface(shown);
        }
    }
}

TEST_F(RenderTest, GeometryRawFillsRectanglesAsTheRendererDoesInItsDrawBlendMode)
{
    // Whole-pixel rectangles in one colour (a colour stride of 0) over a grey background, opaque and
    // blended, with indices of each size; and the same with a colour and position per vertex,
    // stepped through interleaved records.
    const std::vector<SDL_FRect> rects = {{2, 3, 20, 1}, {2, 4, 1, 9}, {30, 10, 17, 25}, {40, 40, 1, 1}};
    struct Case {
        const char* label;
        SDL_BlendMode mode;
        Uint8 alpha;
        int size;
        bool interleaved;
    };
    const Case cases[] = {
        {"opaque, byte indices", SDL_BLENDMODE_NONE, 255, 1, false},
        {"blended, short indices", SDL_BLENDMODE_BLEND, 96, 2, false},
        {"blended, int indices", SDL_BLENDMODE_BLEND, 200, 4, false},
        {"blended, interleaved records", SDL_BLENDMODE_BLEND, 96, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Quads quads(rects, c.size);
        clear(60, 60, 60);
        SDL_SetRenderDrawBlendMode(renderer, c.mode);
        SDL_SetRenderDrawColor(renderer, 200, 30, 90, c.alpha);
        ASSERT_TRUE(SDL_RenderFillRects(renderer, rects.data(), int(rects.size()))) << SDL_GetError();
        SDL_Surface* filled = frame();

        clear(60, 60, 60);
        SDL_SetRenderDrawBlendMode(renderer, c.mode);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0); // the vertex colour counts, not the draw colour
        const SDL_FColor colour{200 / 255.0f, 30 / 255.0f, 90 / 255.0f, c.alpha / 255.0f};
        if (c.interleaved) {
            struct Record {
                float x, y;
                SDL_FColor colour;
            };
            std::vector<Record> records;
            for (int i = 0; i < quads.vertices(); ++i)
                records.push_back({quads.xy[size_t(2 * i)], quads.xy[size_t(2 * i + 1)], colour});
            ASSERT_TRUE(SDL_RenderGeometryRaw(renderer, nullptr, &records[0].x, int(sizeof(Record)), &records[0].colour,
                int(sizeof(Record)), nullptr, 0, quads.vertices(), quads.indices.data(), quads.count(c.size), c.size))
                << SDL_GetError();
        } else {
            ASSERT_TRUE(SDL_RenderGeometryRaw(renderer, nullptr, quads.xy.data(), int(2 * sizeof(float)), &colour, 0,
                nullptr, 0, quads.vertices(), quads.indices.data(), quads.count(c.size), c.size))
                << SDL_GetError();
        }
        SDL_Surface* drawn = frame();
        ASSERT_NE(filled, nullptr);
        ASSERT_NE(drawn, nullptr);
        EXPECT_TRUE(sameFrame(drawn, filled));
        EXPECT_NE(rgbAt(drawn, 35, 20), (Rgba{60, 60, 60, 255}));
        SDL_DestroySurface(filled);
        SDL_DestroySurface(drawn);
    }
}

TEST_F(RenderTest, GeometryRawDrawsTexturedTrianglesAsGeometryDoes)
{
    // A texture repeated twice across, through texture coordinates past 1: the same picture as from
    // the same vertices given as records, with indices of each size.
    const Uint32 texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    SDL_Texture* texture = textureOf(2, 2, texels);
    ASSERT_TRUE(SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST));
    const SDL_FColor white{1, 1, 1, 1};
    const SDL_Vertex vertices[4] = {{{8, 8}, white, {0, 0}}, {{40, 8}, white, {2, 0}}, {{8, 24}, white, {0, 1}},
        {{40, 24}, white, {2, 1}}};
    const int indices[6] = {0, 1, 2, 2, 1, 3};
    const Uint16 shortIndices[6] = {0, 1, 2, 2, 1, 3};
    const Uint8 byteIndices[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_TRUE(SDL_RenderGeometry(renderer, texture, vertices, 4, indices, 6)) << SDL_GetError();
    SDL_Surface* expected = frame();
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(rgbAt(expected, 9, 9), kRed);
    const std::pair<const void*, int> orders[] = {{indices, 4}, {shortIndices, 2}, {byteIndices, 1}};
    for (const auto& [order, size] : orders) {
        SCOPED_TRACE("indices of " + std::to_string(size) + " bytes");
        clear(0, 0, 0);
        ASSERT_TRUE(SDL_RenderGeometryRaw(renderer, texture, &vertices[0].position.x, int(sizeof(SDL_Vertex)),
            &vertices[0].color, int(sizeof(SDL_Vertex)), &vertices[0].tex_coord.x, int(sizeof(SDL_Vertex)), 4, order,
            6, size))
            << SDL_GetError();
        SDL_Surface* drawn = frame();
        ASSERT_NE(drawn, nullptr);
        EXPECT_TRUE(sameFrame(drawn, expected));
        SDL_DestroySurface(drawn);
    }
    SDL_DestroySurface(expected);
    SDL_DestroyTexture(texture);
}
