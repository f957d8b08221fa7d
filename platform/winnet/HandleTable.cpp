#include "HandleTable.h"

#include <algorithm>

namespace winnet {

namespace {
// Tokens step by 4 from an odd base: never null, never INVALID_HANDLE_VALUE
// (all bits set), never aligned like a pointer a caller might confuse it with.
constexpr std::uintptr_t kTokenBase = 0x5EED0001;
constexpr std::uintptr_t kTokenStep = 4;

// The entry of an open handle among Open (const or not), or null.
template <typename Entries> auto* entryOf(Entries& open, HANDLE handle) {
    const auto token = reinterpret_cast<std::uintptr_t>(handle);
    const auto it = std::lower_bound(open.begin(), open.end(), token,
                                     [](const auto& e, std::uintptr_t t) { return e.token < t; });
    return it != open.end() && it->token == token && it->enumeration ? &*it : nullptr;
}
} // namespace

HandleTable& HandleTable::instance() {
    static HandleTable table;
    return table;
}

HANDLE HandleTable::insert(std::shared_ptr<Enumeration> enumeration) {
    std::lock_guard lock(m_mutex);
    const std::uintptr_t token = kTokenBase + m_lastToken * kTokenStep;
    m_open.push_back({token, std::move(enumeration)});
    ++m_lastToken;
    return reinterpret_cast<HANDLE>(token);
}

std::shared_ptr<Enumeration> HandleTable::find(HANDLE handle) const {
    std::lock_guard lock(m_mutex);
    const auto* entry = entryOf(m_open, handle);
    return entry ? entry->enumeration : nullptr;
}

bool HandleTable::erase(HANDLE handle) {
    std::shared_ptr<Enumeration> closing;
    {
        std::lock_guard lock(m_mutex);
        auto* entry = entryOf(m_open, handle);
        if (!entry)
            return false;
        closing = std::move(entry->enumeration);
        entry->enumeration.reset();
        ++m_gaps;
        while (!m_open.empty() && !m_open.back().enumeration) {
            m_open.pop_back();
            --m_gaps;
        }
        if (m_gaps > 0 && 2 * m_gaps > m_open.size()) {
            std::erase_if(m_open, [](const Entry& e) { return !e.enumeration; });
            m_gaps = 0;
        }
    }
    return true; // the enumeration is destroyed outside the lock
}

} // namespace winnet
