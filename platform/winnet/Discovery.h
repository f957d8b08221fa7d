#pragma once

// What one source of the Windows network found: workgroups and domains, and
// computers in them. The Windows network merges what its sources found.

#include <chrono>
#include <string>
#include <vector>

namespace winnet {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

struct GroupSighting {
    std::string name; // a workgroup or a domain
    std::string comment;
};

struct ComputerSighting {
    enum class Membership { Workgroup, Domain, NotJoined };
    std::string name; // without leading backslashes
    Membership membership = Membership::Workgroup;
    std::string group; // empty when not joined
    std::string comment;
    std::vector<std::string> addresses; // numeric, a link-local IPv6 one with its "%zone"
};

struct SourceResult {
    std::vector<GroupSighting> groups;
    std::vector<ComputerSighting> computers;
    std::string failure; // empty when the source worked, whatever it found
};

} // namespace winnet
