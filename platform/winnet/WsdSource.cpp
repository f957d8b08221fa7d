#include "WsdSource.h"

#include "Datagrams.h"

#include "WsdMessages.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

namespace winnet {

namespace {

constexpr quint16 kDiscoveryPort = 3702;
constexpr std::size_t kMaxRememberedMessages = 4096;
constexpr std::size_t kFetchWorkers = 16;
// A host answers for itself and perhaps a printer or two: more is a flood.
constexpr std::size_t kDevicesPerSender = 16;
constexpr std::size_t kWaysPerDevice = 3;
// Datagrams over UDP get lost; the probe goes out once more, as SOAP over UDP repeats.
constexpr Milliseconds kProbeRepeat{150};

// The discovery group on a channel's link: IPv4, or IPv6 link-local with its zone.
QHostAddress groupOf(const DatagramChannel& channel) {
    if (channel.entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
        return QHostAddress(QStringLiteral("239.255.255.250"));
    QHostAddress group(QStringLiteral("ff02::c"));
    group.setScopeId(channel.interface.name());
    return group;
}

bool send(const DatagramChannel& channel, const std::string& message) {
    return channel.socket->writeDatagram(message.data(), static_cast<qint64>(message.size()),
                                         groupOf(channel),
                                         kDiscoveryPort) == static_cast<qint64>(message.size());
}

// A device to ask for its metadata, and where it may be asked: only on the
// link it answered from, so that an answer cannot send us elsewhere.
struct MetadataJob {
    std::string endpoint;
    std::vector<std::string> xaddrs;
    QNetworkAddressEntry link;
    QString zone;
    QHostAddress sender;
};

struct HttpTarget {
    QHostAddress address;
    quint16 port = 80;
    QByteArray path;
    QByteArray host;
};

std::optional<HttpTarget> targetOf(const std::string& xaddr, const MetadataJob& job) {
    const QUrl url(QString::fromStdString(xaddr), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http"))
        return std::nullopt;
    HttpTarget target;
    target.address = QHostAddress(url.host());
    if (target.address.isNull())
        return std::nullopt; // a name would need a resolver the device could steer
    // A link-local address is ours to scope: the zone a device names is its own interface.
    if (target.address.protocol() == QAbstractSocket::IPv6Protocol && target.address.isLinkLocal())
        target.address.setScopeId(job.zone);
    const bool onLink = target.address.isEqual(job.sender, QHostAddress::TolerantConversion) ||
                        target.address.isInSubnet(job.link.ip(), job.link.prefixLength());
    if (!onLink || target.address.isLoopback() || target.address.isMulticast())
        return std::nullopt;
    const int port = url.port(80);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    target.port = static_cast<quint16>(port);
    target.path = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.path.isEmpty())
        target.path = "/";
    if (url.hasQuery())
        target.path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    target.host = url.host(QUrl::FullyEncoded).toLatin1();
    if (target.address.protocol() == QAbstractSocket::IPv6Protocol)
        target.host = '[' + target.host + ']';
    target.host += ':' + QByteArray::number(port);
    return target;
}

// The body of a 200 answer to a POST, or nothing by the deadline.
std::optional<std::string> post(const HttpTarget& target, const std::string& body,
                                Clock::time_point deadline) {
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(target.address, target.port);
    if (!socket.waitForConnected(millisecondsLeft(deadline)))
        return std::nullopt;
    const QByteArray request = "POST " + target.path + " HTTP/1.1\r\nHost: " + target.host +
                               "\r\nContent-Type: application/soap+xml\r\nContent-Length: " +
                               QByteArray::number(static_cast<qsizetype>(body.size())) +
                               "\r\nConnection: close\r\n\r\n" +
                               QByteArray(body.data(), static_cast<qsizetype>(body.size()));
    socket.write(request);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(millisecondsLeft(deadline)))
            return std::nullopt;
    std::string received;
    for (;;) {
        const int left = millisecondsLeft(deadline);
        if (left == 0)
            return std::nullopt;
        const bool more = socket.waitForReadyRead(left);
        const QByteArray chunk = socket.readAll();
        received.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        if (received.size() > wsd::kMaxMessageBytes + 32 * 1024)
            return std::nullopt;
        const bool closed = !more && socket.error() == QAbstractSocket::RemoteHostClosedError;
        if (!more && !closed)
            return std::nullopt; // timed out or failed
        const wsd::HttpResponse response = wsd::parseHttpResponse(received, closed);
        if (response.state == wsd::HttpResponse::State::Complete)
            return response.status == 200 ? std::optional(response.body) : std::nullopt;
        if (response.state == wsd::HttpResponse::State::Malformed || closed)
            return std::nullopt;
    }
}

std::optional<ComputerSighting> fetchComputer(const MetadataJob& job, Clock::time_point deadline) {
    for (const std::string& xaddr : job.xaddrs) {
        if (Clock::now() >= deadline)
            break;
        const std::optional<HttpTarget> target = targetOf(xaddr, job);
        if (!target)
            continue;
        const std::optional<std::string> body =
            post(*target, wsd::getMetadataMessage(wsd::newUuidUrn(), job.endpoint), deadline);
        if (!body)
            continue;
        const std::optional<wsd::Computer> computer = wsd::parseMetadata(*body);
        if (!computer)
            continue;
        ComputerSighting sighting;
        sighting.name = computer->name;
        sighting.group = computer->group;
        switch (computer->membership) {
        case wsd::Computer::Membership::Workgroup:
            sighting.membership = ComputerSighting::Membership::Workgroup;
            break;
        case wsd::Computer::Membership::Domain:
            sighting.membership = ComputerSighting::Membership::Domain;
            break;
        case wsd::Computer::Membership::NotJoined:
            sighting.membership = ComputerSighting::Membership::NotJoined;
            break;
        }
        const std::string address = target->address.toString().toStdString();
        sighting.addresses.push_back(address);
        const std::string sender = job.sender.toString().toStdString();
        if (sender != address)
            sighting.addresses.push_back(sender);
        sighting.comment = "WS-Discovery, " + address;
        return sighting;
    }
    return std::nullopt;
}

// Asks devices for their metadata on a few threads, so that one slow device
// does not hold the others back; and takes the devices of each sender in turn,
// a few at a time, so that a host with many (or many silent) devices cannot
// keep the workers from the other hosts.
class MetadataFetcher {
public:
    MetadataFetcher(Milliseconds perDevice, Clock::time_point deadline, FoundAddresses* board)
        : m_perDevice(perDevice), m_deadline(deadline), m_board(board) {}
    ~MetadataFetcher() { finish(); }
    MetadataFetcher(const MetadataFetcher&) = delete;
    MetadataFetcher& operator=(const MetadataFetcher&) = delete;

    void add(MetadataJob job) {
        std::lock_guard lock(m_mutex);
        m_senders[job.sender.toString()].waiting.push_back(std::move(job));
        ++m_waiting;
        if (m_workers.size() < kFetchWorkers && m_workers.size() < m_waiting + m_busy) {
            try {
                m_workers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // No thread to be had: the workers there are take the job.
            }
        }
        m_wake.notify_one();
    }

    // Waits for the jobs under way; each ends by the deadline.
    void finish() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_wake.notify_all();
        for (std::thread& worker : m_workers)
            if (worker.joinable())
                worker.join();
    }

    std::vector<ComputerSighting> takeFound() {
        std::lock_guard lock(m_mutex);
        return std::move(m_found);
    }

private:
    struct Sender {
        std::deque<MetadataJob> waiting;
        std::size_t running = 0;
    };

    // The next job of the sender whose turn it is; null when every sender
    // with waiting jobs has its share running.
    Sender* nextSender() {
        Sender* best = nullptr;
        std::size_t fewest = kPerSenderAtOnce;
        for (auto& [address, sender] : m_senders)
            if (!sender.waiting.empty() && sender.running < fewest) {
                best = &sender;
                fewest = sender.running;
            }
        return best;
    }

    void work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            Sender* sender = nullptr;
            m_wake.wait(lock, [&] {
                sender = nextSender();
                return sender || (m_closed && m_waiting == 0) ||
                       (m_closed && Clock::now() >= m_deadline);
            });
            if (!sender)
                return;
            MetadataJob job = std::move(sender->waiting.front());
            sender->waiting.pop_front();
            --m_waiting;
            if (m_foundDevices.contains(deviceKey(job)))
                continue; // another way to it answered already
            ++sender->running;
            ++m_busy;
            lock.unlock();
            const auto deadline = std::min(Clock::now() + m_perDevice, m_deadline);
            std::optional<ComputerSighting> found =
                Clock::now() < deadline ? fetchComputer(job, deadline) : std::nullopt;
            lock.lock();
            --sender->running;
            --m_busy;
            if (found && m_foundDevices.insert(deviceKey(job)).second) {
                if (m_board)
                    for (const std::string& address : found->addresses)
                        m_board->add(address);
                m_found.push_back(std::move(*found));
            }
            m_wake.notify_all();
        }
    }

    // Cloned machines (and wsdd2 everywhere) share an endpoint address: a
    // device is its endpoint on its host.
    static std::string deviceKey(const MetadataJob& job) {
        return job.endpoint + ' ' + job.sender.toString().toStdString();
    }

    static constexpr std::size_t kPerSenderAtOnce = 2;

    const Milliseconds m_perDevice;
    const Clock::time_point m_deadline;
    FoundAddresses* const m_board;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<QString, Sender> m_senders;
    std::size_t m_waiting = 0;
    std::vector<std::thread> m_workers;
    std::vector<ComputerSighting> m_found;
    std::set<std::string> m_foundDevices;
    std::size_t m_busy = 0;
    bool m_closed = false;
};

// The conversation on the discovery port: the probe, the matches, resolves.
class Prober {
public:
    Prober(std::vector<DatagramChannel> channels, MetadataFetcher* fetcher)
        : m_channels(std::move(channels)), m_fetcher(fetcher), m_probeId(wsd::newUuidUrn()),
          m_probe(wsd::probeMessage(m_probeId)) {}

    // How many interfaces the probe left by.
    std::size_t sendProbe() {
        std::size_t sent = 0;
        for (const DatagramChannel& channel : m_channels)
            sent += send(channel, m_probe) ? 1 : 0;
        return sent;
    }

    bool awaitingResolves() const {
        return std::any_of(m_resolves.begin(), m_resolves.end(),
                           [](const auto& r) { return !r.second.answered; });
    }

    // Reads what arrives until `until`.
    void receive(Clock::time_point until) {
        receiveDatagrams(
            m_channels, until,
            [this](std::string_view data, std::size_t channel, const QHostAddress& sender) {
                handle(data, m_channels[channel], sender);
            });
    }

private:
    void handle(std::string_view data, const DatagramChannel& channel, const QHostAddress& sender) {
        const std::optional<wsd::Matches> message = wsd::parseMatches(data);
        if (!message)
            return;
        if (!message->messageId.empty()) {
            if (m_seenMessages.contains(message->messageId))
                return; // a repeat
            if (m_seenMessages.size() < kMaxRememberedMessages)
                m_seenMessages.insert(message->messageId);
        }
        if (message->kind == wsd::Matches::Kind::Probe) {
            if (message->relatesTo != m_probeId)
                return;
            for (const wsd::Match& match : message->matches)
                matched(match, channel, sender);
            return;
        }
        const auto resolve = m_resolves.find(message->relatesTo);
        if (resolve == m_resolves.end())
            return;
        // Every host that shares the endpoint address answers: each is a device.
        for (const wsd::Match& match : message->matches) {
            if (match.endpoint != resolve->second.endpoint || (match.typesGiven && !match.computer))
                continue;
            if (!match.xaddrs.empty())
                fetch(match, channel, sender);
            resolve->second.answered = true;
            return;
        }
    }

    void matched(const wsd::Match& match, const DatagramChannel& channel,
                 const QHostAddress& sender) {
        auto device = m_devices.find(match.endpoint);
        if (device == m_devices.end()) {
            if (m_devices.size() >= WsdSource::kMaxDevices)
                return;
            std::size_t& fromSender = m_devicesBySender[sender.toString()];
            if (fromSender >= kDevicesPerSender)
                return;
            ++fromSender;
            device = m_devices.emplace(match.endpoint, std::set<std::string>{}).first;
        }
        if (match.typesGiven && !match.computer)
            return; // a printer, a scanner
        // A device answers on each of its addresses; one answer's way to it may
        // lead nowhere (an IPv6 answer naming a host we cannot resolve), so
        // each different answer is followed, a few at most.
        std::string way = sender.toString().toStdString();
        for (const std::string& x : match.xaddrs)
            way += ' ' + x;
        std::set<std::string>& ways = device->second;
        if (ways.size() >= kWaysPerDevice || !ways.insert(way).second)
            return;
        if (!match.xaddrs.empty()) {
            fetch(match, channel, sender);
            return;
        }
        const std::string id = wsd::newUuidUrn();
        if (send(channel, wsd::resolveMessage(id, match.endpoint)))
            m_resolves.emplace(id, Resolve{match.endpoint, false});
    }

    void fetch(const wsd::Match& match, const DatagramChannel& channel,
               const QHostAddress& sender) {
        m_fetcher->add(
            {match.endpoint, match.xaddrs, channel.entry, channel.interface.name(), sender});
    }

    std::vector<DatagramChannel> m_channels;
    MetadataFetcher* m_fetcher;
    const std::string m_probeId;
    const std::string m_probe;
    std::set<std::string> m_seenMessages;
    std::map<std::string, std::set<std::string>> m_devices; // endpoint -> the ways tried
    std::map<QString, std::size_t> m_devicesBySender;
    struct Resolve {
        std::string endpoint;
        bool answered;
    };
    std::map<std::string, Resolve> m_resolves; // by message id
};

} // namespace

SourceResult WsdSource::discover(const Timing& timing, FoundAddresses* found) {
    SourceResult result;
    const auto start = Clock::now();
    const auto matchesEnd = start + timing.matches;
    const auto deadline = matchesEnd + timing.metadata;
    std::vector<DatagramChannel> channels = openChannels(ChannelUse::MulticastWithIpv6);
    if (channels.empty())
        return result; // nothing here can carry multicast: nothing to find
    const std::size_t interfaces = channels.size();

    MetadataFetcher fetcher(timing.metadata, deadline, found);
    Prober prober(std::move(channels), &fetcher);
    if (prober.sendProbe() == 0) {
        result.failure = "WS-Discovery: the probe could not be sent on any of " +
                         std::to_string(interfaces) + " interface addresses";
        return result;
    }
    bool repeated = timing.matches <= kProbeRepeat;
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline || (now >= matchesEnd && !prober.awaitingResolves()))
            break;
        if (!repeated && now >= start + kProbeRepeat) {
            prober.sendProbe();
            repeated = true;
        }
        auto until = now < matchesEnd ? matchesEnd : deadline;
        if (!repeated)
            until = std::min(until, start + kProbeRepeat);
        prober.receive(until);
    }
    fetcher.finish();
    result.computers = fetcher.takeFound();
    return result;
}

} // namespace winnet
