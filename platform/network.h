// The system's network interface table, as far as the engine reads it.
#pragma once

#include <cstdint>
#include <vector>

namespace qelt::platform
{

struct cFirstInterface
{
    enum class Status
    {
        Found,       // address holds the physical address, empty when the interface has none
        Unreadable,  // the table could not be read
        NoInterface, // the table holds no interface
    };
    Status status = Status::Unreadable;
    std::vector<uint8_t> address;
};

// The physical (link-layer) address of the first interface the table names.
cFirstInterface firstNetworkInterface();

} // namespace qelt::platform
