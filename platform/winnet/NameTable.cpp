#include "NameTable.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace winnet {

namespace {

std::string folded(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

struct Table {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> addresses;
};

Table& table() {
    static Table instance;
    return instance;
}

// IPv4 before IPv6: a link-local IPv6 address works only on its own link.
bool isIpv6(const std::string& address) {
    return address.find(':') != std::string::npos;
}

} // namespace

void NameTable::learn(std::string_view name, const std::vector<std::string>& addresses) {
    if (name.empty() || addresses.empty())
        return;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const std::string key = folded(name);
    auto it = t.addresses.find(key);
    if (it == t.addresses.end()) {
        if (t.addresses.size() >= kMaxNames)
            return;
        it = t.addresses.emplace(key, std::vector<std::string>{}).first;
    }
    std::vector<std::string>& known = it->second;
    for (auto a = addresses.rbegin(); a != addresses.rend(); ++a) {
        std::erase(known, *a);
        known.insert(known.begin(), *a);
    }
    std::stable_partition(known.begin(), known.end(),
                          [](const std::string& a) { return !isIpv6(a); });
    if (known.size() > kMaxAddressesPerName)
        known.resize(kMaxAddressesPerName);
}

std::vector<std::string> NameTable::addressesOf(std::string_view name) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.addresses.find(folded(name));
    return it == t.addresses.end() ? std::vector<std::string>{} : it->second;
}

void NameTable::forgetAll() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.addresses.clear();
}

} // namespace winnet
