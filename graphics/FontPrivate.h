// What fonts and the font manager keep from games.
#pragma once
#include "Font.h"
#include "graphics/ResourcePrivate.h"

namespace Tolvanex {

class Font::PIMPL final : public ResourcePIMPL
{
public:
    PIMPL(uint32_t id, const string& name) : ResourcePIMPL(id, name, kFontClassCode) {}

    int kerning = 0;
};

class FontMgr::PIMPL final : public PIMPL_M
{
public:
    PIMPL() : PIMPL_M(kFontClassCode) {}
};

} // namespace Tolvanex
