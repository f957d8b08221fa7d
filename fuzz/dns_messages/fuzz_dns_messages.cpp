// Feeds arbitrary bytes to the reader of multicast DNS answers. What it
// accepts must hold the limits it promises.
#include "DnsMessages.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace winnet::dns;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
    if (const auto message = parse(bytes)) {
        if (message->records.size() > kMaxRecords)
            std::abort();
        for (const Record& r : message->records) {
            std::size_t total = 0;
            for (const std::string& label : r.name)
                total += label.size() + 1;
            if (total > 255 || r.txt.size() > 32)
                std::abort();
        }
    }
    return 0;
}
