// The drawing interface.
#include "GFX.h"

#include "Log.h"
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
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    log->msg(LL_INFO, "\n[GFX Interface] Info:\n");
    log->setPrefix("|");
    log->pushIndent(2);
    log->msg(LL_INFO, "- Nothing to display\n");
    log->popIndent();
    log->clearPrefix();
    log->msg(LL_INFO, "\n");
    return true;
}

} // namespace Tolvanex
