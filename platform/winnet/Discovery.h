#pragma once

// What one source of the Windows network found: workgroups and domains, and
// computers in them. The Windows network merges what its sources found.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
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

// A SQL Server instance, as the SQL Server Browser of its host gave it.
struct InstanceSighting {
    std::string host;
    std::string instance; // "MSSQLSERVER" for the default one
    std::optional<std::uint16_t> tcpPort;
    std::string address; // the host's, numeric
};

// A database server announced over DNS-SD.
struct DatabaseSighting {
    std::string host; // the host's name, as a computer record names it
    std::uint16_t port = 0;
    bool defaultPort = true; // the driver's own: the computer's record serves
    std::string service;     // the announcement's own name, for the comment
};

struct SourceResult {
    std::vector<GroupSighting> groups;
    std::vector<ComputerSighting> computers;
    std::vector<InstanceSighting> instances;
    std::vector<DatabaseSighting> databases;
    std::string failure; // empty when the source worked, whatever it found
};

// Addresses of computers found so far in one walk, for a source that asks
// each of them too (the SQL Server Browser reaches hosts broadcast does not).
class FoundAddresses {
public:
    void add(const std::string& address) {
        std::lock_guard lock(m_mutex);
        if (m_addresses.size() < kMax)
            m_addresses.push_back(address);
    }
    // Those added since *seen, which moves on.
    std::vector<std::string> since(std::size_t* seen) {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> added(m_addresses.begin() + static_cast<std::ptrdiff_t>(*seen),
                                       m_addresses.end());
        *seen = m_addresses.size();
        return added;
    }

private:
    static constexpr std::size_t kMax = 1024;
    std::mutex m_mutex;
    std::vector<std::string> m_addresses;
};

} // namespace winnet
