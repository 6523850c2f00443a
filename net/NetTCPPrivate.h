// What the network interface keeps from games.
#pragma once
#include "NetTCP.h"
#include "core/ManagerPrivate.h"

#include <atomic>

namespace Tolvanex {

class NetTCP::PIMPL final : public PIMPL_B
{
public:
    // Stops the network's threads and closes its sockets; what is left of them is owned here.
    void close();

    std::atomic<bool> initialised { false };
};

} // namespace Tolvanex
