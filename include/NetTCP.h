// The TCP client and server. The engine object owns the one NetTCP interface (Main::INetTCP()); it
// opens no socket and starts no thread until the game asks for it.
#pragma once
#include "Base.h"

namespace Tolvanex {

class TVZ_API NetTCP final : public Base
{
public:
    class PIMPL;

    NetTCP();
    // Closes the network first when the game left it running.
    ~NetTCP();
    NetTCP(const NetTCP&) = delete;
    NetTCP& operator=(const NetTCP&) = delete;

    // True between a successful initialisation and close.
    bool isInitialized() const;
    bool info(int mode) override;

    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

} // namespace Tolvanex
