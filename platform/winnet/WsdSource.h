#pragma once

#include "Discovery.h"

namespace winnet {

// Computers found over WS-Discovery, as Windows finds them: a multicast Probe
// for wsdp:Device on every up, multicast-capable interface (IPv4 and IPv6
// link-local), a Resolve for a match without transport addresses, then the
// metadata Get whose host relationship names the computer and its workgroup
// or domain. Devices that are not computers are left out, repeats dropped,
// answers that do not belong to our probe ignored. At most kMaxDevices
// devices are followed.
class WsdSource {
public:
    struct Timing {
        Milliseconds matches{1000};  // how long matches are collected after the probe
        Milliseconds metadata{1000}; // how long a metadata answer may take
    };
    static constexpr std::size_t kMaxDevices = 256;

    // Returns within about matches + metadata, whatever the network does; at
    // once when no interface can carry multicast. Each computer's addresses go
    // to *found (when given) as soon as it is known.
    static SourceResult discover(const Timing& timing, FoundAddresses* found = nullptr);
};

} // namespace winnet
