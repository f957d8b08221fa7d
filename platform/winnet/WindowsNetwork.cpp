/*
 * Presents one provider built by merging several discovery sources. discover copies Settings under
 * the mutex, then runs each enabled source at once (SMB browse list, WS-Discovery, DNS-SD, SSRP);
 * runSource turns any exception into a failure line. merge then folds the SourceResults into
 * sorted Groups, and the result is published as the shared m_latest Snapshot. open handles three
 * kinds of names: the provider top always triggers a fresh discover, "\\server" asks SmbBrowser
 * for its shares, and a group name is looked up in the snapshot from recent, which reuses m_latest
 * for up to 60 seconds. m_mutex guards only m_settings and m_latest; discovery and merging run
 * outside it.
 */
#include "WindowsNetwork.h"

#include "LastError.h"
#include "NameTable.h"
#include "SmbBrowser.h"
#include "SsrpMessages.h"
#include "WsdMessages.h"

#include <algorithm>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <system_error>
#include <thread>

namespace winnet {

namespace {

// A walk opens the provider, then each of its groups: they are served from
// what the provider's own opening found, if it is this recent.
constexpr auto kSnapshotReuse = std::chrono::seconds(60);

// NameTable's folding is the single key for groups, placement, de-duplication and sorting, so two
// spellings it folds alike count as one entry.
std::string folded(std::string_view name) {
    return NameTable::folded(name);
}

// Workgroup and computer names as they may be shown: whatever a source says,
// a name with control characters or separators is left out.
constexpr std::size_t kMaxComputerName = 63;
// These limits are passed to wsd::nameFitToShow in merge: a computer name over 63 characters, or a
// group name over 255, is dropped.
constexpr std::size_t kMaxGroupName = 255;

// Each record starts as a container of any type in the global scope under this provider's name.
// Share records change usage and type afterwards.
Resource record(DWORD displayType, std::string remoteName, std::string comment) {
    Resource r;
    r.scope = RESOURCE_GLOBALNET;
    r.type = RESOURCETYPE_ANY;
    r.displayType = displayType;
    r.usage = RESOURCEUSAGE_CONTAINER;
    r.remoteName = std::move(remoteName);
    r.comment = std::move(comment);
    r.provider = WindowsNetwork::kName;
    return r;
}

// Runs a source; what escapes it is its failure, named after it.
template <typename Discover>
void runSource(SourceResult* result, const char* source, const Discover& discover) {
    // A throwing source has any partial result replaced by an empty one, so half-filled lists
    // never reach merge. The failure line is prefixed with the source's label, for example "SMB
    // browse list: out of memory".
    try {
        *result = discover();
    } catch (const std::bad_alloc&) {
        *result = SourceResult{};
        result->failure = std::string(source) + ": out of memory";
    } catch (...) {
        *result = SourceResult{};
        result->failure = std::string(source) + ": unexpected failure";
    }
}

SourceResult smbSource(Milliseconds timeout) {
    SourceResult result;
    std::vector<SmbBrowser::Workgroup> workgroups;
    std::string failure;
    // A failed browse gives a result holding only the failure line; merge then lists nothing from
    // SMB.
    if (SmbBrowser::browse(timeout, &workgroups, &failure) != NO_ERROR) {
        result.failure = "SMB browse list: " + failure;
        return result;
    }
    // Each server copies w.name before the group's entry moves w.name away after the inner loop.
    // Reversing that order would leave the computers with an empty group.
    for (SmbBrowser::Workgroup& w : workgroups) {
        for (SmbBrowser::Server& s : w.servers) {
            ComputerSighting computer;
            computer.name = std::move(s.name);
            computer.group = w.name;
            computer.comment = std::move(s.comment);
            result.computers.push_back(std::move(computer));
        }
        result.groups.push_back({std::move(w.name), std::move(w.comment)});
    }
    return result;
}

} // namespace

// Takes effect at the next discover or shares listing, which copy the settings under the same
// mutex.
void WindowsNetwork::configure(const Settings& settings) {
    std::lock_guard lock(m_mutex);
    m_settings = settings;
}

// The std::map keys groups by folded name, so groups come out sorted that way. The first spelling
// of a group becomes its shown name, and a later comment only fills a comment that is still empty.
WindowsNetwork::Snapshot WindowsNetwork::merge(const std::vector<SourceResult>& sources) {
    Snapshot snapshot;
    std::map<std::string, Group> groups;       // by folded name, so sorted
    std::map<std::string, std::string> placed; // folded computer name -> its group's key
    const auto groupFor = [&](const std::string& name, std::string comment) -> Group& {
        const std::string key = folded(name);
        auto it = groups.find(key);
        if (it == groups.end())
            it = groups
                     .emplace(
                         key,
                         Group{record(RESOURCEDISPLAYTYPE_DOMAIN, name, std::move(comment)), {}})
                     .first;
        else if (it->second.record.comment.empty())
            it->second.record.comment = std::move(comment);
        return it->second;
    };
    for (const SourceResult& source : sources) {
        // Failures are collected in source order, and that source's lists are still merged.
        if (!source.failure.empty())
            snapshot.failures.push_back(source.failure);
        // Groups a source names directly are listed even when no computer ends up in them.
        for (const GroupSighting& g : source.groups)
            if (wsd::nameFitToShow(g.name, kMaxGroupName))
                groupFor(g.name, g.comment);
        for (const ComputerSighting& c : source.computers) {
            // A name unfit to show skips the computer entirely, including NameTable::learn.
            if (!wsd::nameFitToShow(c.name, kMaxComputerName) ||
                (!c.group.empty() && !wsd::nameFitToShow(c.group, kMaxGroupName)))
                continue;
            // Addresses are learned from every sighting, including repeats that are not placed
            // again, so a later source can still add addresses for a computer.
            NameTable::learn(c.name, c.addresses);
            const std::string key = folded(c.name);
            // The first source in results order places the computer: SMB, then WS-Discovery,
            // DNS-SD, SSRP. Its group and comment win.
            if (placed.contains(key))
                continue; // another source, or a repeat, placed it already
            std::string groupName = c.group;
            std::string groupComment;
            // Membership only sets the group's comment, and that only takes effect if the group
            // has no comment yet. NotJoined also replaces the group name, so all such computers
            // share one kNotJoined group.
            switch (c.membership) {
            case ComputerSighting::Membership::Workgroup:
                groupComment = "workgroup";
                break;
            case ComputerSighting::Membership::Domain:
                groupComment = "domain";
                break;
            case ComputerSighting::Membership::NotJoined:
                groupName = std::string(kNotJoined);
                groupComment = "computers that are in no workgroup or domain";
                break;
            }
            // A computer with no group that is not NotJoined is still learned in NameTable but
            // gets no record.
            if (groupName.empty())
                continue;
            Group& group = groupFor(groupName, std::move(groupComment));
            group.servers.push_back(record(RESOURCEDISPLAYTYPE_SERVER, "\\\\" + c.name, c.comment));
            // The value stored here is the folded group key, so the passes below reach the same
            // map entry through groups.at.
            placed.emplace(key, folded(groupName));
        }
    }
    // SQL Server instances beside their computers, once all computers are placed.
    std::set<std::string> instances;
    // This runs as a second pass so that an instance finds its computer whichever source placed
    // it.
    for (const SourceResult& source : sources) {
        for (const InstanceSighting& i : source.instances) {
            if (!ssrp::validServerName(i.host) || !ssrp::validInstanceName(i.instance))
                continue;
            const std::string hostKey = folded(i.host);
            // The folded "host\instance" key drops repeats of the same instance from one source or
            // from several.
            if (!instances.insert(hostKey + '\\' + folded(i.instance)).second)
                continue;
            NameTable::learn(i.host, {i.address});
            if (i.tcpPort)
                NameTable::learnPort(i.host, i.instance, *i.tcpPort);
            auto place = placed.find(hostKey);
            // A host no earlier source placed gets one server record in the kSqlBrowserOnly group.
            // It is entered into placed, so the host's further instances join that same group.
            if (place == placed.end()) {
                Group& group = groupFor(std::string(kSqlBrowserOnly),
                                        "hosts only their SQL Server Browser made known");
                group.servers.push_back(record(RESOURCEDISPLAYTYPE_SERVER, "\\\\" + i.host,
                                               "SQL Server, " + i.address));
                place = placed.emplace(hostKey, folded(kSqlBrowserOnly)).first;
            }
            // An instance that ssrp::Instance reports as default adds no record of its own.
            if (ssrp::Instance{i.host, i.instance, i.tcpPort, {}}.isDefault())
                continue; // the computer's own record serves
            std::string comment = "SQL Server instance";
            if (i.tcpPort)
                comment += ", port " + std::to_string(*i.tcpPort);
            // at() cannot miss: every value in placed is the folded name of a group groupFor
            // created, and groupFor keys groups by that same folding.
            groups.at(place->second)
                .servers.push_back(record(RESOURCEDISPLAYTYPE_SERVER,
                                          "\\\\" + i.host + '\\' + i.instance, comment));
        }
    }
    // Database servers announced on a port of their own, beside their computers.
    std::set<std::string> databases;
    for (const SourceResult& source : sources) {
        for (const DatabaseSighting& d : source.databases) {
            const auto place = placed.find(folded(d.host));
            // Only hosts already placed get these records, only on a non-default port, and each
            // folded host and port pair only once. The name looks like "\\host,5433".
            if (d.defaultPort || place == placed.end() ||
                !databases.insert(folded(d.host) + ',' + std::to_string(d.port)).second)
                continue;
            groups.at(place->second)
                .servers.push_back(record(
                    RESOURCEDISPLAYTYPE_SERVER, "\\\\" + d.host + ',' + std::to_string(d.port),
                    "PostgreSQL \"" + d.service + "\", announced over DNS-SD"));
        }
    }
    // Servers are sorted by folded remote name. stable_sort keeps merge order among names that
    // fold alike.
    for (auto& [key, group] : groups) {
        std::stable_sort(group.servers.begin(), group.servers.end(),
                         [](const Resource& a, const Resource& b) {
                             return folded(a.remoteName) < folded(b.remoteName);
                         });
        snapshot.groups.push_back(std::move(group));
    }
    // Stamped after the merge; recent measures its 60-second reuse window from this time.
    snapshot.taken = Clock::now();
    return snapshot;
}

std::shared_ptr<const WindowsNetwork::Snapshot> WindowsNetwork::discover() {
    Settings settings;
    {
        std::lock_guard lock(m_mutex);
        // The settings are copied so that no source holds the mutex while it waits on the network.
        settings = m_settings;
    }
    // The order of the results is the order of precedence: the browse list's
    // own spelling and comments first.
    // SMB, WS-Discovery, DNS-SD, SQL Server Browsers.
    std::vector<SourceResult> results(4);
    // The WS-Discovery and SSRP lambdas both get this object by reference, and may run on
    // different threads.
    FoundAddresses found; // WS-Discovery's computers, for the SQL Server Browser to ask
    std::vector<std::function<void()>> sources;
    // Each source's failure names the source.
    if (settings.smb)
        sources.push_back([&] {
            runSource(&results[0], "SMB browse list",
                      [&] { return smbSource(settings.smbTimeout); });
        });
    // The order things are pushed differs from the slot order. It only decides which source runs
    // on the calling thread: the last enabled one, which is WS-Discovery when it is on.
    if (settings.ssrp)
        sources.push_back([&] {
            runSource(&results[3], "SQL Server Browser",
                      [&] { return SsrpSource::discover(settings.ssrpTiming, &found); });
        });
    if (settings.dnssd)
        sources.push_back([&] {
            runSource(&results[2], "DNS-SD",
                      [&] { return DnsSdSource::discover(settings.dnssdTiming); });
        });
    if (settings.wsd)
        sources.push_back([&] {
            runSource(&results[1], "WS-Discovery",
                      [&] { return WsdSource::discover(settings.wsdTiming, &found); });
        });
    // All but the last on threads of their own, the last on this one; a source
    // that gets no thread runs here, after it.
    std::vector<std::thread> running;
    std::vector<std::function<void()>> here;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (i + 1 == sources.size()) {
            here.push_back(sources[i]);
            break;
        }
        // Reserving first keeps the vector from reallocating while threads are added. If a thread
        // cannot be created (std::system_error), that source runs here instead. Every lambda
        // captures locals by reference, so every thread must be joined before this function
        // returns.
        try {
            running.reserve(sources.size());
            running.emplace_back(sources[i]);
        } catch (const std::system_error&) {
            here.push_back(sources[i]);
        }
    }
    // The calling thread works through its share before joining, so it runs at the same time as
    // the spawned threads.
    for (const auto& source : here)
        source();
    for (std::thread& t : running)
        t.join();
    // The merge happens without the lock, and only the swap of m_latest takes it. A caller still
    // holding the previous snapshot keeps it alive.
    auto snapshot = std::make_shared<const Snapshot>(merge(results));
    std::lock_guard lock(m_mutex);
    m_latest = snapshot;
    return snapshot;
}

std::shared_ptr<const WindowsNetwork::Snapshot> WindowsNetwork::recent() {
    {
        std::lock_guard lock(m_mutex);
        // Reuses a snapshot younger than 60 seconds. Callers that arrive after it expires each run
        // their own discover.
        if (m_latest && Clock::now() - m_latest->taken < kSnapshotReuse)
            return m_latest;
    }
    return discover();
}

DWORD WindowsNetwork::open(const ContainerRef& container, const Filter& filter,
                           std::shared_ptr<Enumeration>* enumeration) {
    const std::string_view name = container.remoteName;
    // The provider's own top level always rediscovers, so each walk starts fresh, and group opens
    // shortly after it reuse that result through recent.
    if (container.isProviderTop) {
        const std::shared_ptr<const Snapshot> snapshot = discover();
        std::vector<Resource> records;
        for (const Group& g : snapshot->groups)
            records.push_back(g.record);
        ListingFailure failure;
        if (!snapshot->failures.empty()) {
            // After everything the other sources found: the tree shows it, a
            // tool learns what failed.
            failure.error = ERROR_EXTENDED_ERROR;
            // The error is placed after the records the filter accepts, so it comes after the last
            // visible group: with 3 groups and 1 filtered out, after is 2. Failure lines are
            // joined with "; ".
            failure.after = static_cast<std::size_t>(
                std::count_if(records.begin(), records.end(),
                              [&](const Resource& r) { return filter.accepts(r); }));
            failure.provider = std::string(kName);
            for (const std::string& line : snapshot->failures)
                failure.message += (failure.message.empty() ? "" : "; ") + line;
        }
        *enumeration = std::make_shared<ListEnumeration>(std::move(records), filter, failure);
        return NO_ERROR;
    }
    if (name.starts_with("\\\\")) {
        const std::string_view server = name.substr(2);
        if (server.empty())
            return ERROR_BAD_NET_NAME;
        // With a further backslash the name is either an instance from the latest snapshot (an
        // empty listing) or a share (not a container). listedInstance reads m_latest directly and
        // does not trigger a discovery.
        if (server.find('\\') != std::string_view::npos) {
            // A SQL Server instance the walk listed holds nothing; anything else is a share.
            if (listedInstance(name)) {
                *enumeration = std::make_shared<ListEnumeration>(std::vector<Resource>{}, filter);
                return NO_ERROR;
            }
            return ERROR_NOT_CONTAINER;
        }
        std::vector<Resource> records;
        // A server holds shares only: with containers alone asked for, nothing to fetch.
        if (filter.wantsConnectable()) {
            Milliseconds timeout;
            {
                std::lock_guard lock(m_mutex);
                timeout = m_settings.smbSharesTimeout;
            }
            // A computer found by discovery may be known by no name service SMB asks.
            const std::vector<std::string> addresses = NameTable::addressesOf(server);
            // The first address discovery learned for the server is used when there is one;
            // otherwise the name itself is sent to SmbBrowser.
            const std::string target = addresses.empty() ? std::string(server) : addresses.front();
            std::vector<SmbBrowser::Share> shares;
            std::string failure;
            if (const DWORD error = SmbBrowser::shares(target, timeout, &shares, &failure);
                error != NO_ERROR) {
                // The server's own answer is its code; the helper's failure needs its words.
                if (error == ERROR_NO_NETWORK && !failure.empty())
                    return reportExtendedError(error, std::string(name) + ": " + failure,
                                               std::string(kName));
                return error;
            }
            // Each share becomes a connectable "\\server\share" record, typed as print or disk
            // from the printer flag.
            for (SmbBrowser::Share& s : shares) {
                Resource r = record(RESOURCEDISPLAYTYPE_SHARE, std::string(name) + "\\" + s.name,
                                    std::move(s.comment));
                r.usage = RESOURCEUSAGE_CONNECTABLE;
                r.type = s.printer ? RESOURCETYPE_PRINT : RESOURCETYPE_DISK;
                records.push_back(std::move(r));
            }
        }
        *enumeration = std::make_shared<ListEnumeration>(std::move(records), filter);
        return NO_ERROR;
    }
    if (name.empty())
        return ERROR_BAD_NET_NAME;
    // Group names are matched by a linear scan on the folded name. The servers are copied only
    // when containers are wanted; ListEnumeration then applies the rest of the filter.
    const std::shared_ptr<const Snapshot> snapshot = recent();
    const std::string key = folded(name);
    for (const Group& g : snapshot->groups) {
        if (folded(g.record.remoteName) != key)
            continue;
        // A workgroup holds servers only, and they are containers.
        std::vector<Resource> records;
        if (filter.wantsContainers())
            records = g.servers;
        *enumeration = std::make_shared<ListEnumeration>(std::move(records), filter);
        return NO_ERROR;
    }
    return ERROR_BAD_NET_NAME;
}

// True when any server-level record in the latest snapshot matches remoteName after folding.
// Returns false before any discovery has run.
bool WindowsNetwork::listedInstance(std::string_view remoteName) {
    std::shared_ptr<const Snapshot> latest;
    {
        std::lock_guard lock(m_mutex);
        latest = m_latest;
    }
    if (!latest)
        return false;
    const std::string key = folded(remoteName);
    for (const Group& g : latest->groups)
        for (const Resource& r : g.servers)
            if (folded(r.remoteName) == key)
                return true;
    return false;
}

// Returns true for every name, so this provider claims any remote name it is offered.
bool WindowsNetwork::owns(std::string_view) {
    return true; // any name may be on the network
}

} // namespace winnet
