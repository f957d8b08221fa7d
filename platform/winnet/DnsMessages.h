#pragma once

// Multicast DNS messages for DNS-SD: a one-shot query, and a parser for the
// answers that takes anything a network may send. Compression pointers must
// point backwards (no loops), names and labels keep their limits, a record
// cut short ends the message, and at most kMaxRecords records are read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winnet::dns {

inline constexpr std::uint16_t kPort = 5353;
inline constexpr std::size_t kMaxMessageBytes = 9000;
inline constexpr std::size_t kMaxRecords = 256;

inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypePtr = 12;
inline constexpr std::uint16_t kTypeTxt = 16;
inline constexpr std::uint16_t kTypeAaaa = 28;
inline constexpr std::uint16_t kTypeSrv = 33;

// A name as its labels; a label may hold dots (DNS-SD instance names do).
using Name = std::vector<std::string>;

// "a.b.local" as labels; empty for a malformed text.
Name nameOf(std::string_view dotted);
// Whether two names are the same, without regard to ASCII case.
bool sameName(const Name& a, const Name& b);

struct Question {
    Name name;
    std::uint16_t type;
};

// A query from an ephemeral port (answered by unicast to it).
std::string query(std::uint16_t id, const std::vector<Question>& questions);

struct Record {
    Name name;
    std::uint16_t type = 0;
    Name target;                  // PTR, SRV
    std::uint16_t port = 0;       // SRV
    std::vector<std::string> txt; // TXT
    std::string address;          // A, AAAA: numeric
};

struct Message {
    std::uint16_t id = 0;
    bool response = false;
    std::vector<Record> records; // answers, authority and additional alike
};

std::optional<Message> parse(std::string_view bytes);

} // namespace winnet::dns
