// What the resource generator's pictures share: an RGBA canvas and its PNG writer.
#pragma once
#include <cstddef>
#include <vector>

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
    Picture(int width, int height)
        : w(width)
        , h(height)
        , rgba(size_t(width) * size_t(height) * 4, 0)
    {
    }
    unsigned char* at(int x, int y) { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
};

bool writePng(const Picture& picture, const char* path);

// The setup dialog's pictures (SetupPictures.cpp); 0 on success, like main's result.
int makeSetupPicture(const char* what, const char* fontPath, const char* out);
