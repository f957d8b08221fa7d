/*
 * Keeps one process-wide table, guarded by a single mutex, of the addresses learned for each
 * case-folded name and the port learned for each host and instance pair, each stamped with the
 * time it was learned. learn merges new addresses ahead of the known ones, puts IPv4 before IPv6
 * and caps the list. addressesOf and portOf return nothing once a stamp is older than
 * kLifetimeSeconds. When a map already holds kMaxNames keys, a new key evicts the oldest one; for
 * names, expired entries are swept out first. forgetAll empties both maps.
 */
#include "NameTable.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

namespace winnet {

namespace {

using Clock = std::chrono::steady_clock;

// The addresses are kept best first, and the learned stamp is renewed by every learn call for the
// name.
struct Entry {
    std::vector<std::string> addresses;
    Clock::time_point learned;
};

struct Port {
    std::uint16_t port;
    Clock::time_point learned;
};

struct Table {
    std::mutex mutex;
    std::map<std::string, Entry> entries;
    std::map<std::string, Port> ports; // by folded "HOST\INSTANCE"
};

// A function-local static, so it is built once on first use, and that first build is thread-safe
// under C++11 and later.
Table& table() {
    static Table instance;
    return instance;
}

// The comparison is strict, so an entry exactly kLifetimeSeconds old still counts as valid.
bool expired(const Entry& e, Clock::time_point now) {
    return now - e.learned > std::chrono::seconds(NameTable::kLifetimeSeconds);
}

// IPv4 before IPv6: a link-local IPv6 address works only on its own link.
bool isIpv6(const std::string& address) {
    // Any colon marks IPv6, so a "%zone" suffix makes no difference to the test.
    return address.find(':') != std::string::npos;
}

} // namespace

// Folding goes through QString's UTF-8, so non-ASCII letters match regardless of case as well;
// "Server" and "SERVER" give the same key.
std::string NameTable::folded(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
        .toCaseFolded()
        .toStdString();
}

void NameTable::learn(std::string_view name, const std::vector<std::string>& addresses) {
    // An empty name or an empty list learns nothing, and an existing entry keeps its old stamp.
    if (name.empty() || addresses.empty())
        return;
    const std::string key = folded(name);
    const auto now = Clock::now();
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(key);
    if (it == t.entries.end()) {
        // Only a new key can grow the map. Expired names go first; if the map is still full, the
        // name learned longest ago goes.
        if (t.entries.size() >= kMaxNames) {
            std::erase_if(t.entries, [&](const auto& e) { return expired(e.second, now); });
            if (t.entries.size() >= kMaxNames)
                t.entries.erase(std::min_element(t.entries.begin(), t.entries.end(),
                                                 [](const auto& a, const auto& b) {
                                                     return a.second.learned < b.second.learned;
                                                 }));
        }
        it = t.entries.emplace(key, Entry{}).first;
    } else if (expired(it->second, now)) {
        // Stale addresses are dropped so they cannot survive under the fresh stamp set below.
        it->second.addresses.clear();
    }
    std::vector<std::string>& known = it->second.addresses;
    it->second.learned = now;
    // Each address is inserted at the front while walking backwards, so the new ones keep their
    // given order ahead of older ones, and duplicates move rather than repeat. Known {C, A} plus
    // {A, B} gives {A, B, C}.
    for (auto a = addresses.rbegin(); a != addresses.rend(); ++a) {
        std::erase(known, *a);
        known.insert(known.begin(), *a);
    }
    // The partition is stable, so the order within each family is kept. The cap then keeps the
    // first eight, so extra IPv6 addresses are dropped before IPv4 ones.
    std::stable_partition(known.begin(), known.end(),
                          [](const std::string& a) { return !isIpv6(a); });
    if (known.size() > kMaxAddressesPerName)
        known.resize(kMaxAddressesPerName);
}

std::vector<std::string> NameTable::addressesOf(std::string_view name) {
    const std::string key = folded(name);
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.entries.find(key);
    if (it == t.entries.end() || expired(it->second, Clock::now()))
        return {};
    return it->second.addresses;
}

void NameTable::learnPort(std::string_view host, std::string_view instance, std::uint16_t port) {
    const std::string key = folded(host) + '\\' + folded(instance);
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // Unlike learn, there is no sweep of expired ports; a full map only evicts the oldest entry,
    // and only for a new key.
    if (t.ports.size() >= kMaxNames && !t.ports.contains(key))
        t.ports.erase(
            std::min_element(t.ports.begin(), t.ports.end(), [](const auto& a, const auto& b) {
                return a.second.learned < b.second.learned;
            }));
    t.ports[key] = Port{port, Clock::now()};
}

std::optional<std::uint16_t> NameTable::portOf(std::string_view host, std::string_view instance) {
    const std::string key = folded(host) + '\\' + folded(instance);
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.ports.find(key);
    if (it == t.ports.end() ||
        Clock::now() - it->second.learned > std::chrono::seconds(kLifetimeSeconds))
        return std::nullopt;
    return it->second.port;
}

void NameTable::forgetAll() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.entries.clear();
    t.ports.clear();
}

} // namespace winnet
