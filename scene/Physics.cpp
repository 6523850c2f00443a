// The collision-test interface.
#include "Physics.h"

#include "Log.h"
#include "core/ManagerPrivate.h"

namespace Tolvanex {

// The tests are stateless: the private part holds nothing.
class Physics::PIMPL final : public PIMPL_B
{
};

Physics::Physics() : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for Physics allocation.");
}

Physics::~Physics()
{
    delete m_priv;
}

bool Physics::info(int)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    log->msg(LL_INFO, "\n[Physics Interface] Info:\n");
    log->setPrefix("|");
    log->pushIndent(2);
    log->msg(LL_INFO, "Mode: stateless helpers (fixed-step friendly)\n");
    log->popIndent();
    log->clearPrefix();
    log->msg(LL_INFO, "\n");
    return true;
}

} // namespace Tolvanex
