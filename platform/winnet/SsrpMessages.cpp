/*
 * Builds the SQL Server Resolution Protocol requests and reads its answers. A request is one type
 * byte; the one-instance request also carries the name and a NUL. parseResponse checks the
 * three-byte header and the text, then cuts the text wherever "ServerName;" starts. It hands each
 * record ending in ";;" to parseRecord, which keeps a record only when its server and instance
 * names both pass validation.
 */
#include "SsrpMessages.h"

#include <algorithm>
#include <charconv>

namespace winnet::ssrp {

namespace {

// The first byte of each message: the three request types named in the header, then the answer.
constexpr unsigned char kBroadcastEx = 0x02;
constexpr unsigned char kUnicastEx = 0x03;
constexpr unsigned char kUnicastInstance = 0x04;
constexpr unsigned char kServerResponse = 0x05;
constexpr std::string_view kRecordStart = "ServerName;";

// The case folding covers ASCII only. The four-iterator std::equal also requires equal lengths, so
// "tcp" never matches "tcpx".
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// True only for a non-empty name of at most maxLength characters, each an ASCII letter, a digit or
// one of the characters in extra.
bool nameCharacters(std::string_view name, std::size_t maxLength, std::string_view extra) {
    if (name.empty() || name.size() > maxLength)
        return false;
    return std::all_of(name.begin(), name.end(), [&](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               extra.find(c) != std::string_view::npos;
    });
}

std::optional<std::uint16_t> portOf(std::string_view text) {
    unsigned value = 0;
    // The end check refuses trailing text such as "1433x", and from_chars takes no sign or leading
    // space. A value of 0 or above 65535 gives no port.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value == 0 ||
        value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// One record: "ServerName;S;InstanceName;I;...;tcp;PORT;...", key and value
// alternating, to its end or the empty key of ";;".
std::optional<Instance> parseRecord(std::string_view record) {
    Instance instance;
    bool named = false;
    while (!record.empty()) {
        const std::size_t keyEnd = record.find(';');
        // A keyEnd of 0 is the empty key after ";;", where the record ends. A key with no ';'
        // after it has no value and is dropped.
        if (keyEnd == std::string_view::npos || keyEnd == 0)
            break;
        const std::string_view key = record.substr(0, keyEnd);
        record.remove_prefix(keyEnd + 1);
        const std::size_t valueEnd = std::min(record.find(';'), record.size());
        const std::string_view value = record.substr(0, valueEnd);
        record.remove_prefix(std::min(valueEnd + 1, record.size()));
        // Keys match without regard to case, a repeated key overwrites the earlier value, and
        // unknown keys are skipped.
        if (equalsIgnoringCase(key, "ServerName"))
            instance.server = value;
        else if (equalsIgnoringCase(key, "InstanceName"))
            (instance.name = value), named = true;
        else if (equalsIgnoringCase(key, "Version"))
            instance.version = value.substr(0, 32);
        else if (equalsIgnoringCase(key, "tcp"))
            instance.tcpPort = portOf(value);
    }
    // A valid ServerName alone is not enough: without an InstanceName key the record is dropped.
    if (!named || !validServerName(instance.server) || !validInstanceName(instance.name))
        return std::nullopt;
    return instance;
}

} // namespace

bool Instance::isDefault() const {
    return equalsIgnoringCase(name, kDefaultInstance);
}

bool validServerName(std::string_view name) {
    return nameCharacters(name, 63, "-_.");
}

bool validInstanceName(std::string_view name) {
    return nameCharacters(name, 32, "_$#-");
}

std::string broadcastRequest() {
    return std::string(1, static_cast<char>(kBroadcastEx));
}

std::string unicastRequest() {
    return std::string(1, static_cast<char>(kUnicastEx));
}

std::string instanceRequest(std::string_view instance) {
    if (!validInstanceName(instance))
        return {};
    std::string request(1, static_cast<char>(kUnicastInstance));
    request += instance;
    request += '\0';
    return request;
}

std::optional<std::vector<Instance>> parseResponse(std::string_view datagram) {
    if (datagram.size() < 3 || static_cast<unsigned char>(datagram[0]) != kServerResponse)
        return std::nullopt;
    // Bytes 1 and 2 hold a little-endian length. For example, 0x05 0x10 0x00 followed by exactly
    // 16 bytes of text is accepted, while 15 or 17 bytes are refused.
    const std::size_t length =
        static_cast<unsigned char>(datagram[1]) |
        (static_cast<std::size_t>(static_cast<unsigned char>(datagram[2])) << 8);
    const std::string_view text = datagram.substr(3);
    if (length != text.size())
        return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        return std::nullopt;
    // Empty fields also give ";;", so records are split where one starts.
    std::vector<Instance> instances;
    std::size_t at = text.find(kRecordStart);
    // No more than kMaxInstancesPerReply instances are kept, and records after that are not read.
    while (at != std::string_view::npos && instances.size() < kMaxInstancesPerReply) {
        const std::size_t next = text.find(kRecordStart, at + kRecordStart.size());
        const std::string_view record =
            text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        // A record ends with ";;": one without is cut short.
        if (record.ends_with(";;"))
            if (std::optional<Instance> instance = parseRecord(record))
                instances.push_back(std::move(*instance));
        at = next;
    }
    return instances;
}

} // namespace winnet::ssrp
