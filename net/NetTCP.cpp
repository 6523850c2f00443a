// The network interface: construction and shut-down.
#include "net/NetTCPPrivate.h"

#include "Log.h"

namespace Tolvanex {

namespace {
constexpr const char* kTextLeftOpen = "\n  [NetTCP] Warning: NetTCP was initialized but was not closed, doing it now.\n";
} // namespace

void NetTCP::PIMPL::close()
{
    initialised = false;
}

NetTCP::NetTCP() : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for NetTCP allocation.");
}

NetTCP::~NetTCP()
{
    if (m_priv->initialised) {
        Internal::logMsg(LL_WARNING, "%s", kTextLeftOpen);
        m_priv->close();
    }
    delete m_priv;
}

bool NetTCP::isInitialized() const
{
    return m_priv->initialised;
}

bool NetTCP::info(int)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    log->msg(LL_INFO, "\n[NetTCP Interface] Info:\n");
    log->setPrefix("|");
    log->pushIndent(2);
    log->msg(LL_INFO, "- Network %s\n", m_priv->initialised ? "initialized" : "not initialized");
    log->popIndent();
    log->clearPrefix();
    log->msg(LL_INFO, "\n");
    return true;
}

} // namespace Tolvanex
