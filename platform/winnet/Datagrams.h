#pragma once

// What the discovery sources share: sockets bound to each interface address,
// and a bounded wait for the datagrams that come back to them.

#include "Discovery.h"

#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace winnet {

// Milliseconds from now to a deadline, for a wait: 0 once it has passed.
int millisecondsLeft(Clock::time_point deadline);

// One UDP socket bound to one address of one interface, so that what it sends
// leaves by that interface; never through a proxy of the application or the
// desktop, which would take it off the link.
struct DatagramChannel {
    QNetworkInterface interface;
    QNetworkAddressEntry entry; // a link-local IPv6 address carries its zone
    std::unique_ptr<QUdpSocket> socket;
};

enum class ChannelUse {
    Multicast,         // IPv4 addresses of multicast-capable interfaces
    MulticastWithIpv6, // and their IPv6 link-local addresses
    Broadcast,         // IPv4 addresses with a broadcast address
};

// A channel for each address fit for the use on each interface that is up
// and running (loopback never), at most 64. Multicast leaves with `hops` hops.
std::vector<DatagramChannel> openChannels(ChannelUse use, int hops = 1);

// A socket of its own, on any address of the family of `peer`.
std::unique_ptr<QUdpSocket> openSocketFor(const QHostAddress& peer);

using DatagramHandler =
    std::function<void(std::string_view data, std::size_t channel, const QHostAddress& sender)>;

// Waits until `until` at the latest for datagrams on the channels and hands
// each to `take`, a bounded number per channel, then returns. An error queued
// on a socket (an unreachable peer's ICMP) is taken, or every wait would end
// at once until the deadline.
void receiveDatagrams(const std::vector<DatagramChannel>& channels, Clock::time_point until,
                      const DatagramHandler& take);

} // namespace winnet
