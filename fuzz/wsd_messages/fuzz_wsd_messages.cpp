// Feeds arbitrary bytes to every reader of what the network sends during
// WS-Discovery. What a reader accepts must hold the limits it promises.
#include "WsdMessages.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace winnet::wsd;

namespace {
void check(bool holds) {
    if (!holds)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
    if (const auto m = parseMatches(bytes)) {
        check(m->matches.size() <= kMaxMatchesPerMessage);
        for (const Match& match : m->matches)
            check(!match.endpoint.empty() && match.xaddrs.size() <= kMaxXAddrsPerMatch);
    }
    if (const auto c = parseMetadata(bytes))
        check(!c->name.empty());
    if (const auto c = parseComputerText(bytes))
        check(!c->name.empty() && c->name.find_first_of("/\\") == std::string::npos);
    for (const bool closed : {false, true}) {
        const HttpResponse r = parseHttpResponse(bytes, closed);
        check(r.body.size() <= kMaxMessageBytes);
    }
    return 0;
}
