#pragma once

#include "WinNetExport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winnet {

// What the network's discovery learned in this process: computer names and
// their addresses. A computer found over WS-Discovery often has no entry in
// any DNS that this machine asks, so whoever connects to a name picked from
// the network looks here before the system's resolver. Names compare without
// regard to case. What was learned holds for kLifetimeSeconds (addresses
// change);
// when the table is full, the oldest name goes. Safe to use from any thread.
class WINNET_EXPORT NameTable {
public:
    static constexpr std::size_t kMaxNames = 4096;
    static constexpr std::size_t kMaxAddressesPerName = 8;
    static constexpr int kLifetimeSeconds = 600;

    // Adds addresses (numeric; a link-local IPv6 one with its "%zone") for a
    // name; the newest first.
    static void learn(std::string_view name, const std::vector<std::string>& addresses);

    // The addresses learned for a name, best first; empty when none.
    static std::vector<std::string> addressesOf(std::string_view name);

    // The TCP port a host's SQL Server Browser gave for one of its instances.
    static void learnPort(std::string_view host, std::string_view instance, std::uint16_t port);
    static std::optional<std::uint16_t> portOf(std::string_view host, std::string_view instance);

    static void forgetAll();

    // A name's key for comparing without regard to case (Unicode case folding).
    static std::string folded(std::string_view name);
};

} // namespace winnet
