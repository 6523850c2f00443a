// The collision-test interface.
#include "Physics.h"

#include "core/ManagerPrivate.h"

namespace Tolvanex {

// The tests are stateless: the private part holds nothing.
class Physics::PIMPL final : public PIMPL_B
{
};

Physics::Physics()
    : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for Physics allocation.");
}

Physics::~Physics() { delete m_priv; }

bool Physics::info(int)
{
    return Internal::writeInterfaceInfo(
        "\n[Physics Interface] Info:\n", "Mode: stateless helpers (fixed-step friendly)\n");
}

} // namespace Tolvanex
