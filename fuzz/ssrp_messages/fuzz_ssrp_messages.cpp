// Feeds arbitrary bytes to the reader of the SQL Server Browser's answers.
// What it accepts must hold the limits it promises.
#include "SsrpMessages.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace winnet::ssrp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
    if (const auto instances = parseResponse(bytes)) {
        if (instances->size() > kMaxInstancesPerReply)
            std::abort();
        for (const Instance& i : *instances)
            if (!validServerName(i.server) || !validInstanceName(i.name) ||
                (i.tcpPort && *i.tcpPort == 0))
                std::abort();
    }
    return 0;
}
