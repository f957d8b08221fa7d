#include "Datagrams.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>

#include <algorithm>

#include <poll.h>
#include <sys/socket.h>

namespace winnet {

namespace {

constexpr std::size_t kMaxChannels = 64;
constexpr int kDatagramsPerWakeup = 64;
// Answers to a broadcast arrive in one burst; at the kernel's default of about
// 200 KB a single neighbour's flood fills the queue and every later answer is
// dropped. The kernel caps this at net.core.rmem_max.
constexpr int kReceiveBufferBytes = 1 << 20;

std::unique_ptr<QUdpSocket> boundSocket(const QHostAddress& local) {
    auto socket = std::make_unique<QUdpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    if (!socket->bind(local, 0))
        return nullptr;
    const int bytes = kReceiveBufferBytes;
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &bytes,
                 sizeof bytes); // best effort: a smaller queue still works
    return socket;
}

bool fitFor(ChannelUse use, QNetworkInterface::InterfaceFlags flags) {
    if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
        (flags & QNetworkInterface::IsLoopBack))
        return false;
    return use == ChannelUse::Broadcast ? bool(flags & QNetworkInterface::CanBroadcast)
                                        : bool(flags & QNetworkInterface::CanMulticast);
}

} // namespace

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<Milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

std::vector<DatagramChannel> openChannels(ChannelUse use, int hops) {
    std::vector<DatagramChannel> channels;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!fitFor(use, interface.flags()))
            continue;
        for (QNetworkAddressEntry entry : interface.addressEntries()) {
            QHostAddress local = entry.ip();
            if (local.protocol() == QAbstractSocket::IPv6Protocol) {
                if (use != ChannelUse::MulticastWithIpv6 || !local.isLinkLocal())
                    continue;
                local.setScopeId(interface.name());
                entry.setIp(local);
            } else if (local.protocol() != QAbstractSocket::IPv4Protocol ||
                       (use == ChannelUse::Broadcast && entry.broadcast().isNull())) {
                continue;
            }
            std::unique_ptr<QUdpSocket> socket = boundSocket(local);
            if (!socket)
                continue;
            if (use != ChannelUse::Broadcast) {
                socket->setMulticastInterface(interface);
                socket->setSocketOption(QAbstractSocket::MulticastTtlOption, hops);
            }
            channels.push_back({interface, entry, std::move(socket)});
            if (channels.size() >= kMaxChannels)
                return channels;
        }
    }
    return channels;
}

std::unique_ptr<QUdpSocket> openSocketFor(const QHostAddress& peer) {
    return boundSocket(peer.protocol() == QAbstractSocket::IPv6Protocol
                           ? QHostAddress(QHostAddress::AnyIPv6)
                           : QHostAddress(QHostAddress::AnyIPv4));
}

void receiveDatagrams(const std::vector<DatagramChannel>& channels, Clock::time_point until,
                      const DatagramHandler& take) {
    std::vector<pollfd> fds;
    for (const DatagramChannel& c : channels)
        fds.push_back({static_cast<int>(c.socket->socketDescriptor()), POLLIN, 0});
    if (fds.empty() || ::poll(fds.data(), fds.size(), millisecondsLeft(until)) <= 0)
        return;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents & POLLERR) {
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(fds[i].fd, SOL_SOCKET, SO_ERROR, &error, &size);
        }
        if (!(fds[i].revents & POLLIN))
            continue;
        QUdpSocket& socket = *channels[i].socket;
        for (int n = 0; n < kDatagramsPerWakeup && socket.hasPendingDatagrams(); ++n) {
            const QNetworkDatagram datagram = socket.receiveDatagram(65536);
            const QByteArray data = datagram.data();
            take(std::string_view(data.constData(), static_cast<std::size_t>(data.size())), i,
                 datagram.senderAddress());
        }
    }
}

} // namespace winnet
