#include "SsrpSource.h"

#include "NameTable.h"
#include "SsrpMessages.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QUdpSocket>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include <poll.h>
#include <sys/socket.h>

namespace winnet {

namespace {

constexpr std::size_t kMaxChannels = 64;
constexpr int kDatagramsPerWakeup = 64;
constexpr Milliseconds kRepeat{150};
// How often the other sources' finds are looked at.
constexpr Milliseconds kLookAgain{50};

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<Milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

std::unique_ptr<QUdpSocket> boundSocket(const QHostAddress& local) {
    auto socket = std::make_unique<QUdpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    if (!socket->bind(local, 0))
        return nullptr;
    return socket;
}

bool send(QUdpSocket& socket, const std::string& request, const QHostAddress& to) {
    return socket.writeDatagram(request.data(), static_cast<qint64>(request.size()), to,
                                ssrp::kPort) == static_cast<qint64>(request.size());
}

// Takes an error queued on a socket, so that poll does not wake at once again.
void takeError(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
}

struct Channel {
    QNetworkAddressEntry entry;
    std::unique_ptr<QUdpSocket> socket;
};

std::vector<Channel> openChannels() {
    std::vector<Channel> channels;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            !(flags & QNetworkInterface::CanBroadcast) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol ||
                entry.broadcast().isNull())
                continue;
            if (auto socket = boundSocket(entry.ip()))
                channels.push_back({entry, std::move(socket)});
            if (channels.size() >= kMaxChannels)
                return channels;
        }
    }
    return channels;
}

class Collector {
public:
    void take(std::string_view datagram, const QHostAddress& sender, SourceResult* result) {
        const std::optional<std::vector<ssrp::Instance>> instances = ssrp::parseResponse(datagram);
        if (!instances)
            return;
        const std::string address = sender.toString().toStdString();
        std::size_t& fromHost = m_perSender[address];
        for (const ssrp::Instance& i : *instances) {
            if (result->instances.size() >= SsrpSource::kMaxInstances ||
                fromHost >= SsrpSource::kMaxPerHost)
                return;
            const std::string key = NameTable::folded(i.server) + '\\' + NameTable::folded(i.name);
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
    std::vector<Channel> channels = openChannels();
    if (channels.empty())
        return result;
    const std::string broadcast = ssrp::broadcastRequest();
    const std::string unicast = ssrp::unicastRequest();
    const auto broadcastAll = [&] {
        std::size_t sent = 0;
        for (Channel& c : channels)
            sent += send(*c.socket, broadcast, c.entry.broadcast()) ? 1 : 0;
        return sent;
    };
    if (broadcastAll() == 0) {
        result.failure = "SQL Server Browser: no broadcast could be sent on any of " +
                         std::to_string(channels.size()) + " interface addresses";
        return result;
    }
    bool repeated = false;
    std::size_t seenOthers = 0;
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
                Channel* via = &channels.front();
                for (Channel& c : channels)
                    if (host.isInSubnet(c.entry.ip(), c.entry.prefixLength()))
                        via = &c;
                send(*via->socket, unicast, host);
            }
        }
        std::vector<pollfd> fds;
        for (const Channel& c : channels)
            fds.push_back({static_cast<int>(c.socket->socketDescriptor()), POLLIN, 0});
        const int wait = std::min<int>(millisecondsLeft(deadline), int(kLookAgain.count()));
        if (::poll(fds.data(), fds.size(), wait) <= 0)
            continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents & POLLERR)
                takeError(fds[i].fd);
            if (!(fds[i].revents & POLLIN))
                continue;
            for (int n = 0; n < kDatagramsPerWakeup && channels[i].socket->hasPendingDatagrams();
                 ++n) {
                const QNetworkDatagram datagram = channels[i].socket->receiveDatagram(65536);
                const QByteArray data = datagram.data();
                collector.take(
                    std::string_view(data.constData(), static_cast<std::size_t>(data.size())),
                    datagram.senderAddress(), &result);
            }
        }
    }
    return result;
}

std::optional<std::uint16_t> instancePort(const std::string& address, const std::string& instance,
                                          Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const QHostAddress host(QString::fromStdString(address));
    const std::string request = ssrp::instanceRequest(instance);
    if (host.isNull() || request.empty())
        return std::nullopt;
    const auto socket = boundSocket(host.protocol() == QAbstractSocket::IPv6Protocol
                                        ? QHostAddress(QHostAddress::AnyIPv6)
                                        : QHostAddress(QHostAddress::AnyIPv4));
    if (!socket || !send(*socket, request, host))
        return std::nullopt;
    while (millisecondsLeft(deadline) > 0) {
        pollfd fd{static_cast<int>(socket->socketDescriptor()), POLLIN, 0};
        if (::poll(&fd, 1, millisecondsLeft(deadline)) <= 0)
            continue;
        if (fd.revents & POLLERR)
            takeError(fd.fd);
        while (socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket->receiveDatagram(65536);
            if (!datagram.senderAddress().isEqual(host, QHostAddress::TolerantConversion))
                continue; // not the host asked
            const QByteArray data = datagram.data();
            const auto instances = ssrp::parseResponse(
                std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
            if (!instances)
                continue;
            for (const ssrp::Instance& i : *instances)
                if (NameTable::folded(i.name) == NameTable::folded(instance) && i.tcpPort)
                    return i.tcpPort;
        }
    }
    return std::nullopt;
}

} // namespace winnet
