#pragma once

#include "DescribedNetwork.h"
#include "WindowsNetwork.h"

#include <memory>
#include <vector>

namespace winnet {

// The root of the network and the providers behind it, as the environment
// configures them (see WinNet.h).
class Network {
public:
    static Network& instance();

    DWORD openRoot(const Filter& filter, std::unique_ptr<Enumeration>* enumeration);
    DWORD openContainer(const NETRESOURCEA& container, const Filter& filter,
                        std::unique_ptr<Enumeration>* enumeration);

private:
    // The active providers in the root's order, configured, or ERROR_EXTENDED_ERROR.
    DWORD activeProviders(std::vector<Provider*>* providers);

    WindowsNetwork m_windows;
    DescribedNetwork m_described;
};

} // namespace winnet
