// The drawing interface.
#include "GFX.h"

#include "core/ManagerPrivate.h"

namespace Tolvanex {

// The primitives keep no state between calls.
class GFX::PIMPL final : public PIMPL_B
{
};

GFX::GFX() : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for GFX allocation.");
}

GFX::~GFX()
{
    delete m_priv;
}

bool GFX::info(int)
{
    return Internal::writeInterfaceInfo("\n[GFX Interface] Info:\n", "- Nothing to display\n");
}

} // namespace Tolvanex
