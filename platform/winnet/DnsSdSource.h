#pragma once

#include "Discovery.h"

namespace winnet {

// Hosts and database servers announced over DNS-SD: one-shot multicast DNS
// queries (answered by unicast to our own port, so no daemon is needed here
// and a running one is not disturbed) for _smb._tcp.local (computers) and
// _postgresql._tcp.local (database servers) on every up, multicast-capable
// IPv4 interface; PTR, then SRV, TXT and A where an answer left them out. A
// computer is named by its host (the SRV target's first label), in the
// DNS-SD domain "local" unless another source knows its workgroup.
class DnsSdSource {
public:
    struct Timing {
        Milliseconds wait{1000}; // how long answers are collected
    };
    static constexpr std::size_t kMaxServices = 256;
    static constexpr std::size_t kMaxPerSender = 64;
    static constexpr std::uint16_t kPostgresPort = 5432;

    // Returns within about timing.wait, whatever the network does; at once
    // when no interface can carry multicast.
    static SourceResult discover(const Timing& timing);
};

} // namespace winnet
