#pragma once

#include "Enumeration.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace winnet {

// Maps handle values to open enumerations. A handle is a token, never an
// address, and is never reused, so a stale, closed or made-up handle is
// recognised as invalid rather than followed.
class HandleTable {
public:
    static HandleTable& instance();

    HANDLE insert(std::shared_ptr<Enumeration> enumeration);
    // The enumeration behind the handle, or null. It stays alive while the
    // caller holds it, even if another thread closes the handle meanwhile.
    std::shared_ptr<Enumeration> find(HANDLE handle) const;
    bool erase(HANDLE handle);

private:
    struct Entry {
        std::uintptr_t token;
        std::shared_ptr<Enumeration> enumeration; // null once closed
    };
    mutable std::mutex m_mutex;
    // In the order the handles were made, which is their tokens' order: found by binary search,
    // with no allocation per handle. A walk closes the last one it opened, which simply goes;
    // others leave a gap until gaps are half the table.
    std::vector<Entry> m_open;
    std::size_t m_gaps = 0;
    std::uintptr_t m_lastToken = 0;
};

} // namespace winnet
