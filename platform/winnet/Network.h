#pragma once

#include "DescribedNetwork.h"
#include "WindowsNetwork.h"

#include <array>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace winnet {

// The root of the network and the providers behind it, as the environment
// configures them (see WinNet.h).
class Network {
public:
    static Network& instance();

    DWORD openRoot(const Filter& filter, std::shared_ptr<Enumeration>* enumeration);
    DWORD openContainer(const NETRESOURCEA& container, const Filter& filter,
                        std::shared_ptr<Enumeration>* enumeration);

    // Every variable of the environment the configuration is read from.
    static constexpr std::size_t kVariableCount = 9;

private:
    // The providers of the root, at most one of each kind.
    struct Providers {
        std::array<Provider*, 2> list{};
        std::size_t count = 0;
        std::span<Provider*> all() { return std::span(list).first(count); }
    };

    // The active providers in the root's order, configured, or ERROR_EXTENDED_ERROR.
    DWORD activeProviders(Providers* providers);
    // Reads the environment and configures the providers anew.
    DWORD configure(Providers* providers);

    WindowsNetwork m_windows;
    DescribedNetwork m_described;
    // The last configuration that was read without error, and the environment it was read from:
    // a walk opens every container, and the environment seldom changes meanwhile.
    std::mutex m_configMutex;
    bool m_configured = false;
    Providers m_providers;
    std::array<std::string, kVariableCount> m_environment;
};

} // namespace winnet
