// Immediate drawing: primitives on screens and into images, raw surface pixels and colour
// conversions. The engine object owns the one GFX interface (Main::IGFX()).
#pragma once
#include "Base.h"

namespace Tolvanex {

class TVZ_API GFX final : public Base
{
public:
    class PIMPL;

    GFX();
    ~GFX();
    GFX(const GFX&) = delete;
    GFX& operator=(const GFX&) = delete;

    bool info(int mode) override;

private:
    PIMPL* m_priv;
};

} // namespace Tolvanex
