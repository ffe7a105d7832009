// The network interface table through getifaddrs.
#include "platform/network.h"

#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

namespace qelt::platform
{

cFirstInterface firstNetworkInterface()
{
    cFirstInterface result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    // The first interface is the first one the table names; its physical address is the link
    // layer entry of that name.
    const char* first = list != nullptr ? list->ifa_name : nullptr;
    result.status =
        first == nullptr ? cFirstInterface::Status::NoInterface : cFirstInterface::Status::Found;
    for (ifaddrs* entry = list; first != nullptr && entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET ||
            std::strcmp(entry->ifa_name, first) != 0)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        bool any = false;
        for (int i = 0; i < link->sll_halen && i < 8; ++i)
            any = any || link->sll_addr[i] != 0;
        for (int i = 0; any && i < link->sll_halen && i < 8; ++i)
            result.address.push_back(link->sll_addr[i]);
        break;
    }
    ::freeifaddrs(list);
    return result;
}

} // namespace qelt::platform
