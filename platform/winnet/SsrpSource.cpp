/*
 * Finds SQL Server instances over UDP. discover broadcasts the enumerate request on every
 * broadcast-capable interface and repeats it once after kRepeat. Between short receive slices it
 * sends a unicast request to each new IPv4 address the other sources report. One Collector parses
 * every answer and adds each new instance to the result, within the total and per-sender caps.
 * instancePort asks one host for one instance's port on a socket of its own.
 */
#include "SsrpSource.h"

#include "Datagrams.h"

#include "NameTable.h"
#include "SsrpMessages.h"

#include <algorithm>
#include <map>
#include <set>

namespace winnet {

namespace {

// The broadcast is sent a second and last time this long after the first.
constexpr Milliseconds kRepeat{150};
// How often the other sources' finds are looked at.
constexpr Milliseconds kLookAgain{50};

// True only when the whole datagram was written to port 1434.
bool send(QUdpSocket& socket, const std::string& request, const QHostAddress& to) {
    return socket.writeDatagram(request.data(), static_cast<qint64>(request.size()), to,
                                ssrp::kPort) == static_cast<qint64>(request.size());
}

class Collector {
public:
    void take(std::string_view datagram, const QHostAddress& sender, SourceResult* result) {
        const std::optional<std::vector<ssrp::Instance>> instances = ssrp::parseResponse(datagram);
        if (!instances)
            return;
        const std::string address = sender.toString().toStdString();
        // The count is kept by the sender's address text, so kMaxPerHost limits each address
        // rather than each server name.
        std::size_t& fromHost = m_perSender[address];
        for (const ssrp::Instance& i : *instances) {
            // Once a cap is reached, the rest of this datagram is dropped. Only instances not seen
            // before count toward fromHost.
            if (result->instances.size() >= SsrpSource::kMaxInstances ||
                fromHost >= SsrpSource::kMaxPerHost)
                return;
            const std::string key = NameTable::folded(i.server) + '\\' + NameTable::folded(i.name);
            // Duplicates are checked across all senders for the whole discover call.
            if (!m_seen.insert(key).second)
                continue; // a repeat, or another address of the same host
            ++fromHost;
            result->instances.push_back({i.server, i.name, i.tcpPort, address});
        }
    }

private:
    std::set<std::string> m_seen;
    std::map<std::string, std::size_t> m_perSender;
};

} // namespace

SourceResult SsrpSource::discover(const Timing& timing, FoundAddresses* others) {
    SourceResult result;
    const auto start = Clock::now();
    const auto deadline = start + timing.wait;
    std::vector<DatagramChannel> channels = openChannels(ChannelUse::Broadcast);
    if (channels.empty())
        return result;
    const std::string broadcast = ssrp::broadcastRequest();
    const std::string unicast = ssrp::unicastRequest();
    const auto broadcastAll = [&] {
        std::size_t sent = 0;
        for (DatagramChannel& c : channels)
            sent += send(*c.socket, broadcast, c.entry.broadcast()) ? 1 : 0;
        return sent;
    };
    // The result fails only when no interface sent anything; a send that fails on some interfaces
    // is not reported.
    if (broadcastAll() == 0) {
        result.failure = "SQL Server Browser: no broadcast could be sent on any of " +
                         std::to_string(channels.size()) + " interface addresses";
        return result;
    }
    bool repeated = false;
    std::size_t seenOthers = 0;
    // Each reported address is asked by unicast at most once.
    std::set<std::string> asked;
    Collector collector;
    while (Clock::now() < deadline) {
        if (!repeated && Clock::now() >= start + kRepeat) {
            broadcastAll();
            repeated = true;
        }
        if (others) {
            for (const std::string& address : others->since(&seenOthers)) {
                const QHostAddress host(QString::fromStdString(address));
                if (host.protocol() != QAbstractSocket::IPv4Protocol ||
                    !asked.insert(address).second)
                    continue;
                // From the interface on the host's link, else the first.
                DatagramChannel* via = &channels.front();
                // The last channel whose subnet holds the host wins; when none does, the first
                // channel is used.
                for (DatagramChannel& c : channels)
                    if (host.isInSubnet(c.entry.ip(), c.entry.prefixLength()))
                        via = &c;
                send(*via->socket, unicast, host);
            }
        }
        // Each slice lasts at most kLookAgain and never passes the deadline, so addresses reported
        // during the wait are asked before it ends.
        receiveDatagrams(channels, std::min(deadline, Clock::now() + kLookAgain),
                         [&](std::string_view data, std::size_t, const QHostAddress& sender) {
                             collector.take(data, sender, &result);
                         });
    }
    return result;
}

std::optional<std::uint16_t> instancePort(const std::string& address, const std::string& instance,
                                          Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const QHostAddress host(QString::fromStdString(address));
    const std::string request = ssrp::instanceRequest(instance);
    // An invalid instance name gives an empty request, so nothing is sent.
    if (host.isNull() || request.empty())
        return std::nullopt;
    std::vector<DatagramChannel> asked(1);
    asked.front().socket = openSocketFor(host);
    if (!asked.front().socket || !send(*asked.front().socket, request, host))
        return std::nullopt;
    std::optional<std::uint16_t> port;
    // The request goes out only once. Waiting stops at the deadline or when an answer sets the
    // port. A matching instance with no tcp port leaves port empty, so waiting goes on.
    while (!port && millisecondsLeft(deadline) > 0)
        receiveDatagrams(asked, deadline,
                         [&](std::string_view data, std::size_t, const QHostAddress& sender) {
                             // TolerantConversion lets an IPv4-mapped IPv6 sender equal the IPv4
                             // host that was asked.
                             if (port || !sender.isEqual(host, QHostAddress::TolerantConversion))
                                 return; // not the host asked
                             if (const auto instances = ssrp::parseResponse(data))
                                 for (const ssrp::Instance& i : *instances)
                                     if (NameTable::folded(i.name) == NameTable::folded(instance))
                                         port = i.tcpPort;
                         });
    return port;
}

} // namespace winnet
