/*
 * Turns environment variables into the providers behind the network's root, and sends requests to
 * open the root or a container to the right one. activeProviders compares the current values of
 * all kVariableCount variables with those behind the last configuration that succeeded, and runs
 * configure only when one differs, so the opens of a walk do not parse again. configure picks the
 * providers and their order and reads the Windows network's sources and waits; a bad value becomes
 * ERROR_EXTENDED_ERROR through reportExtendedError. openRoot lists one record per provider, and
 * openContainer chooses a provider for a caller's record and gives it a ContainerRef.
 */
#include "Network.h"

#include "LastError.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace winnet {

namespace {

constexpr const char* kProvidersVariable = "WINNET_PROVIDERS";
constexpr const char* kDescribedVariable = "WINNET_DESCRIBED_NETWORK";
constexpr const char* kSourcesVariable = "WINNET_SOURCES";
constexpr const char* kSmbTimeoutVariable = "WINNET_SMB_TIMEOUT_MS";
constexpr const char* kSmbSharesTimeoutVariable = "WINNET_SMB_SHARES_TIMEOUT_MS";
constexpr const char* kWsdMatchesVariable = "WINNET_WSD_MATCH_MS";
constexpr const char* kWsdMetadataVariable = "WINNET_WSD_METADATA_MS";
constexpr const char* kSsrpWaitVariable = "WINNET_SSRP_WAIT_MS";
constexpr const char* kDnsSdWaitVariable = "WINNET_DNSSD_WAIT_MS";
// The upper bound for every wait variable read by readWait.
constexpr long kMaxWaitMs = 60'000;
// Indices here match m_environment's; the static_assert ties the count to kVariableCount.
constexpr const char* kVariables[] = {
    kProvidersVariable,   kDescribedVariable,        kSourcesVariable,
    kSmbTimeoutVariable,  kSmbSharesTimeoutVariable, kWsdMatchesVariable,
    kWsdMetadataVariable, kSsrpWaitVariable,         kDnsSdWaitVariable};
static_assert(std::size(kVariables) == Network::kVariableCount);

// Only spaces are trimmed; a tab stays part of the text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one read the same.
    return value ? value : "";
}

// The distinct names of a comma-separated list.
std::vector<std::string_view> listed(std::string_view list) {
    std::vector<std::string_view> names;
    while (!list.empty()) {
        // With no comma, the rest of the list is one name, and remove_prefix empties the list. "a,
        // b,,a" gives {"a", "b"}; the views point into the caller's string, which must outlive
        // them.
        const std::size_t comma = std::min(list.find(','), list.size());
        const std::string_view name = trimmed(list.substr(0, comma));
        list.remove_prefix(std::min(comma + 1, list.size()));
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

// Builds, for example, "WINNET_SSRP_WAIT_MS: expected milliseconds from 0 to 60000, found 'abc'",
// with no provider name.
DWORD configurationError(const char* variable, std::string_view expected, std::string_view found) {
    return reportExtendedError(ERROR_BAD_PROVIDER,
                               std::string(variable) + ": expected " + std::string(expected) +
                                   ", found '" + std::string(found) + "'",
                               {});
}

// An unset or blank variable leaves *wait at its default. "250" gives 250 ms, while "-1", "2.5"
// and "70000" fail. The message quotes the text untrimmed.
DWORD readWait(const char* variable, Milliseconds* wait) {
    const std::string text = environment(variable);
    if (trimmed(text).empty())
        return NO_ERROR;
    const std::string_view digits = trimmed(text);
    long value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size() || value < 0 ||
        value > kMaxWaitMs)
        return configurationError(variable, "milliseconds from 0 to 60000", text);
    *wait = Milliseconds(value);
    return NO_ERROR;
}

DWORD readWindowsSettings(WindowsNetwork::Settings* settings) {
    const std::string sources = environment(kSourcesVariable);
    // When set, only the listed sources are on and any unknown name fails the whole configuration;
    // when unset, Settings keeps its defaults.
    if (!trimmed(sources).empty()) {
        settings->smb = settings->wsd = settings->ssrp = settings->dnssd = false;
        for (const std::string_view source : listed(sources)) {
            if (source == "smb")
                settings->smb = true;
            else if (source == "wsd")
                settings->wsd = true;
            else if (source == "ssrp")
                settings->ssrp = true;
            else if (source == "dnssd")
                settings->dnssd = true;
            else
                return configurationError(kSourcesVariable, "smb, wsd, dnssd or ssrp", source);
        }
    }
    // Waits are read in a fixed order, and the first bad one stops the configuration with its
    // error.
    if (const DWORD error = readWait(kSmbTimeoutVariable, &settings->smbTimeout))
        return error;
    if (const DWORD error = readWait(kSmbSharesTimeoutVariable, &settings->smbSharesTimeout))
        return error;
    if (const DWORD error = readWait(kWsdMatchesVariable, &settings->wsdTiming.matches))
        return error;
    if (const DWORD error = readWait(kWsdMetadataVariable, &settings->wsdTiming.metadata))
        return error;
    if (const DWORD error = readWait(kSsrpWaitVariable, &settings->ssrpTiming.wait))
        return error;
    return readWait(kDnsSdWaitVariable, &settings->dnssdTiming.wait);
}

} // namespace

Network& Network::instance() {
    static Network network;
    return network;
}

DWORD Network::activeProviders(Providers* providers) {
    std::lock_guard lock(m_configMutex);
    // m_configured is false before the first configuration and after a failed one, which forces a
    // new read.
    bool unchanged = m_configured;
    for (std::size_t i = 0; unchanged && i < kVariableCount; ++i) {
        const char* value = std::getenv(kVariables[i]);
        // Raw values are compared, so even a change in spacing triggers a new configuration.
        unchanged = std::string_view(value ? value : "") == m_environment[i];
    }
    if (!unchanged) {
        // Cleared first, so after a failure the next call tries again instead of serving the old
        // providers.
        m_configured = false;
        Providers configured;
        if (const DWORD error = configure(&configured); error != NO_ERROR)
            return error;
        for (std::size_t i = 0; i < kVariableCount; ++i)
            m_environment[i] = environment(kVariables[i]);
        m_providers = configured;
        m_configured = true;
    }
    *providers = m_providers;
    return NO_ERROR;
}

DWORD Network::configure(Providers* providers) {
    const std::string file = environment(kDescribedVariable);
    const std::string list = environment(kProvidersVariable);
    std::vector<std::string_view> names;
    // By default the Windows network is used alone, or followed by the described network when a
    // file is named.
    if (trimmed(list).empty()) {
        names.push_back("windows");
        if (!file.empty())
            names.push_back("described");
    } else {
        for (std::string_view name : listed(list)) {
            // "smb" is the Windows network's older name: configurations may still use it.
            if (name == "smb")
                name = "windows";
            if (name != "windows" && name != "described")
                return configurationError(kProvidersVariable, "windows or described", name);
            // Duplicates are dropped after the alias is applied, so "smb,windows" gives one entry;
            // only two distinct names pass, which fits Providers' two slots.
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
    }
    for (const std::string_view name : names) {
        if (name == "windows") {
            WindowsNetwork::Settings settings;
            if (const DWORD error = readWindowsSettings(&settings))
                return error;
            m_windows.configure(settings);
            providers->list[providers->count++] = &m_windows;
        } else {
            // Reached only when "described" is listed explicitly, since the default adds it only
            // with a file.
            if (file.empty())
                return reportExtendedError(ERROR_BAD_PROVIDER,
                                           std::string(kProvidersVariable) +
                                               " names described, but " + kDescribedVariable +
                                               " names no file (expected the path of one)",
                                           std::string(DescribedNetwork::kName));
            m_described.setPath(file);
            providers->list[providers->count++] = &m_described;
        }
    }
    return NO_ERROR;
}

DWORD Network::openRoot(const Filter& filter, std::shared_ptr<Enumeration>* enumeration) {
    Providers active;
    if (const DWORD error = activeProviders(&active); error != NO_ERROR)
        return error;
    std::vector<Resource> records;
    for (Provider* provider : active.all()) {
        // A described network that cannot be read fails the root, so that its
        // problem is seen at once rather than as a silently empty provider.
        if (provider == &m_described) {
            // The model is loaded only to prove the file can be read; it is then discarded.
            std::shared_ptr<const DescribedNetworkModel> model;
            if (const DWORD error = m_described.load(&model); error != NO_ERROR)
                return error;
        }
        records.push_back(provider->rootRecord());
    }
    *enumeration = std::make_shared<ListEnumeration>(std::move(records), filter);
    return NO_ERROR;
}

DWORD Network::openContainer(const NETRESOURCEA& container, const Filter& filter,
                             std::shared_ptr<Enumeration>* enumeration) {
    // A record must give a remote name or a provider name.
    if (!container.lpRemoteName && !container.lpProvider)
        return ERROR_INVALID_PARAMETER;
    Providers active;
    if (const DWORD error = activeProviders(&active); error != NO_ERROR)
        return error;
    // A view of this call's local copy, so the partition below reorders only that copy and not
    // m_providers.
    const std::span<Provider*> providers = active.all();
    const std::string_view remoteName = container.lpRemoteName ? container.lpRemoteName : "";

    Provider* provider = nullptr;
    if (container.lpProvider) {
        // Matches the provider's name exactly; an unknown name fails rather than falling back to
        // owns.
        for (Provider* p : providers)
            if (p->name() == container.lpProvider)
                provider = p;
        if (!provider)
            return ERROR_BAD_PROVIDER;
    } else {
        // Without a provider's name: the one of that name, else the first that
        // knows the container, the offline described network before the live one.
        for (Provider* p : providers)
            if (p->name() == remoteName)
                provider = p;
        // Moves the described network to the front, keeping the others in order, before owns is
        // asked.
        std::stable_partition(providers.begin(), providers.end(),
                              [this](Provider* p) { return p == &m_described; });
        for (auto it = providers.begin(); !provider && it != providers.end(); ++it)
            if ((*it)->owns(remoteName))
                provider = *it;
        if (!provider)
            return ERROR_BAD_NETPATH;
    }

    ContainerRef ref;
    ref.remoteName = remoteName;
    ref.displayType = container.dwDisplayType;
    // A record is a provider's top when it has no remote name, or when it names the provider and
    // is either of network display type or gives no provider. {remote = provider = name, display
    // type server} is therefore opened as an ordinary container of that name.
    ref.isProviderTop =
        !container.lpRemoteName ||
        (remoteName == provider->name() &&
         (container.dwDisplayType == RESOURCEDISPLAYTYPE_NETWORK || !container.lpProvider));
    return provider->open(ref, filter, enumeration);
}

} // namespace winnet
