#pragma once

#include "Discovery.h"
#include "WinNetExport.h"

namespace winnet {

// SQL Server instances, as the SQL Server Browser of each host gives them:
// CLNT_BCAST_EX to every IPv4 interface's broadcast address, and CLNT_UCAST_EX
// to each computer the other sources find meanwhile (broadcast does not reach
// every host). Each instance once; at most kMaxInstances, kMaxPerHost a host.
class SsrpSource {
public:
    struct Timing {
        Milliseconds wait{1000}; // how long answers are collected
    };
    static constexpr std::size_t kMaxInstances = 256;
    static constexpr std::size_t kMaxPerHost = 64;

    // Returns within about timing.wait, whatever the network does; at once
    // when no interface can broadcast.
    static SourceResult discover(const Timing& timing, FoundAddresses* others);
};

// Asks one host's SQL Server Browser for the TCP port of one instance
// (CLNT_UCAST_INST), within `timeout`. Nothing when no answer gives one.
WINNET_EXPORT std::optional<std::uint16_t>
instancePort(const std::string& address, const std::string& instance, Milliseconds timeout);

} // namespace winnet
