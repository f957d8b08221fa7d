#pragma once

// The SQL Server Resolution Protocol (the SQL Server Browser, UDP 1434): the
// requests, and a parser for the answers that takes anything a network may
// send. A reply whose length field is wrong, that is not ASCII or that is not
// an answer is refused whole; a record without a valid name is left out; a
// port that is not a number from 1 to 65535 is no port.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winnet::ssrp {

inline constexpr std::uint16_t kPort = 1434;
inline constexpr std::size_t kMaxInstancesPerReply = 256;
// The name SQL Server gives the instance that has no name of its own.
inline constexpr std::string_view kDefaultInstance = "MSSQLSERVER";

// CLNT_BCAST_EX: every instance of every host that hears it.
std::string broadcastRequest();
// CLNT_UCAST_EX: every instance of one host.
std::string unicastRequest();
// CLNT_UCAST_INST: one instance of one host; empty for a name that cannot be asked for.
std::string instanceRequest(std::string_view instance);

struct Instance {
    std::string server; // the host's name as the Browser gives it
    std::string name;   // the instance's name; kDefaultInstance for the default one
    std::optional<std::uint16_t> tcpPort;
    std::string version;

    bool isDefault() const;
};

// An SVR_RESP datagram; nothing for anything else.
std::optional<std::vector<Instance>> parseResponse(std::string_view datagram);

// Whether a text can be a host's or an instance's name in "HOST\INSTANCE".
bool validServerName(std::string_view name);
bool validInstanceName(std::string_view name);

} // namespace winnet::ssrp
