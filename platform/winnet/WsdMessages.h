#pragma once

// The WS-Discovery and metadata messages that find computers: the ones sent,
// and parsers for the answers. Everything here works on bytes only, so it can
// be checked and fuzzed without a network. Parsers take anything a network
// may send: they refuse a document type declaration (entity expansion),
// nesting past a small depth, oversized input and names that are not fit to
// show, and give nothing for what they refuse.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winnet::wsd {

inline constexpr std::size_t kMaxMessageBytes = 256 * 1024;
inline constexpr std::size_t kMaxMatchesPerMessage = 64;
inline constexpr std::size_t kMaxXAddrsPerMatch = 8;

inline constexpr std::size_t kMaxIdBytes = 256;

// Whether a name from the network can be shown and compared: well-formed UTF-8,
// at most maxCharacters characters, no control, format (bidirectional or
// zero-width) or replacement characters, no path separators.
bool nameFitToShow(std::string_view utf8, std::size_t maxCharacters);

// A fresh "urn:uuid:..." for a message or an endpoint.
std::string newUuidUrn();

std::string probeMessage(std::string_view messageId);
std::string resolveMessage(std::string_view messageId, std::string_view endpoint);
std::string getMetadataMessage(std::string_view messageId, std::string_view endpoint);

// One device in a ProbeMatches or ResolveMatches message.
struct Match {
    std::string endpoint;            // its endpoint address, usually urn:uuid:...
    bool computer = false;           // its Types name pub:Computer
    bool typesGiven = false;         // it listed Types at all (ResolveMatches may not)
    std::vector<std::string> xaddrs; // transport addresses; may be empty
};

struct Matches {
    enum class Kind { Probe, Resolve };
    Kind kind = Kind::Probe;
    std::string messageId;
    std::string relatesTo;
    std::vector<Match> matches;
};

// A ProbeMatches or ResolveMatches datagram; nothing for anything else.
std::optional<Matches> parseMatches(std::string_view datagram);

// What a computer says of itself in its metadata.
struct Computer {
    enum class Membership { Workgroup, Domain, NotJoined };
    std::string name;
    Membership membership = Membership::Workgroup;
    std::string group; // the workgroup or domain; empty when not joined
};

// The text of pub:Computer: "NAME/Workgroup:WG", "NAME/Domain:DOMAIN" or
// "NAME/NotJoined", with '\' accepted for '/'. Nothing for a malformed text or
// a name or group not fit to show (empty, too long, control characters).
std::optional<Computer> parseComputerText(std::string_view text);

// The body of a metadata GetResponse: the computer that the host relationship
// names, when its Types include pub:Computer.
std::optional<Computer> parseMetadata(std::string_view body);

// An HTTP/1.x response as read so far.
struct HttpResponse {
    enum class State { Incomplete, Complete, Malformed };
    State state = State::Incomplete;
    int status = 0;
    std::string body; // decoded (chunked transfer undone)
};

// Reads the response in `bytes`; `closed` says the peer closed the connection,
// which ends a body without a length. Headers past 16 KiB or a body past
// kMaxMessageBytes are malformed.
HttpResponse parseHttpResponse(std::string_view bytes, bool closed);

} // namespace winnet::wsd
