// Collision tests between scene objects, sprites and tile layers. The engine object owns the one
// Physics interface (Main::IPhysics()).
#pragma once
#include "Base.h"

namespace Tolvanex {

class TVZ_API Physics final : public Base
{
public:
    class PIMPL;

    Physics();
    ~Physics();
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    bool info(int mode) override;

private:
    PIMPL* m_priv;
};

} // namespace Tolvanex
