#pragma once

#include "Discovery.h"
#include "DnsSdSource.h"
#include "Provider.h"
#include "SsrpSource.h"
#include "WsdSource.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace winnet {

// The Windows network as one provider over several sources, merged: the SMB
// browse list (SMB1 networks), WS-Discovery (today's Windows computers and
// Samba hosts running wsdd) and the SQL Server Browser (SQL Server instances).
// Each workgroup or domain is one record, each computer one "\\NAME" record in
// its workgroup, whichever sources found it, and each named SQL Server
// instance one "\\NAME\INSTANCE" record beside its computer (the text after
// the backslashes is what "SERVER NAME" takes); computers that are not joined
// share one record that says so, as do hosts only their SQL Server Browser
// made known. Records come
// sorted by name. The sources run at once, each within its own bound, so a
// walk costs about the slowest of them. A source that fails leaves the others'
// records listed and ends the provider's listing with ERROR_EXTENDED_ERROR
// naming it; no source can end, hang or crash the caller.
class WindowsNetwork final : public Provider {
public:
    static constexpr std::string_view kName = "Windows Network";
    // The record of the computers that are in no workgroup or domain.
    static constexpr std::string_view kNotJoined = "Not in a workgroup or domain";
    // The record of the hosts that only their SQL Server Browser made known.
    static constexpr std::string_view kSqlBrowserOnly = "Found by the SQL Server Browser";

    struct Settings {
        bool smb = true;
        bool wsd = true;
        bool ssrp = true;
        bool dnssd = true;
        Milliseconds smbTimeout{2000};
        // A server's first share listing may wait for its RPC service to start.
        Milliseconds smbSharesTimeout{5000};
        WsdSource::Timing wsdTiming;
        SsrpSource::Timing ssrpTiming;
        DnsSdSource::Timing dnssdTiming;
    };

    void configure(const Settings& settings);

    std::string_view name() const override { return kName; }
    DWORD open(const ContainerRef& container, const Filter& filter,
               std::shared_ptr<Enumeration>* enumeration) override;
    bool owns(std::string_view remoteName) override;

    // One workgroup or domain with its computers, as merged.
    struct Group {
        Resource record;
        std::vector<Resource> servers;
    };
    struct Snapshot {
        std::vector<Group> groups;
        std::vector<std::string> failures; // one line per failed source
        Clock::time_point taken;
    };

    // What the sources found, in the order given (the first to name a
    // computer places it), merged into groups.
    static Snapshot merge(const std::vector<SourceResult>& sources);

private:
    std::shared_ptr<const Snapshot> discover();
    std::shared_ptr<const Snapshot> recent();
    bool listedInstance(std::string_view remoteName);

    std::mutex m_mutex;
    Settings m_settings;
    std::shared_ptr<const Snapshot> m_latest;
};

} // namespace winnet
