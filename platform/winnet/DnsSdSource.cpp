/*
 * Finds hosts and PostgreSQL servers by asking the local multicast DNS group for SMB and
 * PostgreSQL service pointers. discover sends the two browse questions on every channel, sends
 * them once more after kRepeat, and until the deadline feeds each matching reply's records into
 * Answers. Answers drops duplicates and caps how much any one sender or the whole walk may add.
 * After replies arrive, missing asks for the SRV or A records still lacking; at the deadline,
 * collect turns each complete pointer, SRV and A chain into computer sightings and, for
 * PostgreSQL, database sightings.
 */
#include "DnsSdSource.h"

#include "Datagrams.h"

#include "DnsMessages.h"
#include "NameTable.h"
#include "SsrpMessages.h"
#include "WsdMessages.h"

#include <QRandomGenerator>

#include <algorithm>
#include <map>
#include <set>

namespace winnet {

namespace {

constexpr std::size_t kMaxRecords = 1024;
constexpr Milliseconds kRepeat{150};
constexpr std::size_t kQuestionsPerMessage = 16;

const dns::Name kSmbType{"_smb", "_tcp", "local"};
const dns::Name kPostgresType{"_postgresql", "_tcp", "local"};

// Each label passes through NameTable::folded and ends in a zero byte, so the one label "a.b" and
// the two labels "a", "b" give different keys.
std::string keyOf(const dns::Name& name) {
    std::string key;
    for (const std::string& label : name)
        key += NameTable::folded(label) + '\0';
    return key;
}

// What the answers said, by name: the records each name has.
class Answers {
public:
    void add(dns::Record record, const std::string& sender) {
        if (m_count >= kMaxRecords)
            return;
        // The key joins name, type, target, address and port, so the same record heard twice, from
        // the repeated query or from several interfaces, is kept once.
        const std::string key = keyOf(record.name) + char(record.type) + keyOf(record.target) +
                                record.address + std::to_string(record.port);
        if (!m_seen.insert(key).second)
            return;
        // Only service pointers count against the per-sender and overall service caps; every
        // record counts against kMaxRecords.
        if (record.type == dns::kTypePtr) {
            std::size_t& fromSender = m_perSender[sender];
            if (fromSender >= DnsSdSource::kMaxPerSender || m_services >= DnsSdSource::kMaxServices)
                return;
            ++fromSender;
            ++m_services;
        }
        ++m_count;
        m_byName[keyOf(record.name)].push_back(std::move(record));
    }

    // The returned pointers point into m_byName's vectors and stay valid only until the next add;
    // missing and collect use them with no add in between.
    std::vector<const dns::Record*> of(const dns::Name& name, std::uint16_t type) const {
        std::vector<const dns::Record*> found;
        const auto it = m_byName.find(keyOf(name));
        if (it != m_byName.end())
            for (const dns::Record& r : it->second)
                if (r.type == type)
                    found.push_back(&r);
        return found;
    }

private:
    std::map<std::string, std::vector<dns::Record>> m_byName;
    std::set<std::string> m_seen;
    std::map<std::string, std::size_t> m_perSender;
    std::size_t m_count = 0;
    std::size_t m_services = 0;
};

// What to ask next: SRV and TXT of services whose answer left them out, A of
// their hosts. Each name once.
std::vector<dns::Question> missing(const Answers& answers, std::set<std::string>* asked) {
    std::vector<dns::Question> questions;
    const auto ask = [&](const dns::Name& name, std::uint16_t type) {
        // asked lives for the whole walk, so a question is sent at most once, even when later
        // replies still leave it unanswered.
        if (asked->insert(keyOf(name) + char(type)).second)
            questions.push_back({name, type});
    };
    for (const dns::Name* type : {&kSmbType, &kPostgresType}) {
        for (const dns::Record* ptr : answers.of(*type, dns::kTypePtr)) {
            const auto srv = answers.of(ptr->target, dns::kTypeSrv);
            // A service with no SRV yet gets an SRV question; the A question for its host waits
            // for a later round, once the SRV is known.
            if (srv.empty()) {
                ask(ptr->target, dns::kTypeSrv);
                continue;
            }
            for (const dns::Record* s : srv)
                if (answers.of(s->target, dns::kTypeA).empty())
                    ask(s->target, dns::kTypeA);
        }
    }
    return questions;
}

void collect(const Answers& answers, SourceResult* result) {
    for (const dns::Name* type : {&kSmbType, &kPostgresType}) {
        const bool database = type == &kPostgresType;
        for (const dns::Record* ptr : answers.of(*type, dns::kTypePtr)) {
            // The instance is the first label of "<instance>.<type>": dots and all.
            if (ptr->target.size() != type->size() + 1 ||
                !dns::sameName(dns::Name(ptr->target.begin() + 1, ptr->target.end()), *type))
                continue;
            // For example, labels {"Office NAS", "_smb", "_tcp", "local"} pass, being one more
            // than the type's three, and the instance is "Office NAS".
            const std::string& instance = ptr->target.front();
            if (!wsd::nameFitToShow(instance, 63))
                continue;
            for (const dns::Record* srv : answers.of(ptr->target, dns::kTypeSrv)) {
                if (srv->target.empty() || !ssrp::validServerName(srv->target.front()) ||
                    srv->port == 0)
                    continue;
                const std::string& host = srv->target.front();
                std::vector<std::string> addresses;
                // Only A records give addresses, so a host heard of only through AAAA records is
                // left out.
                for (const dns::Record* a : answers.of(srv->target, dns::kTypeA))
                    addresses.push_back(a->address);
                if (addresses.empty())
                    continue; // a host nothing could reach
                std::string fullName;
                for (const std::string& label : srv->target)
                    fullName += (fullName.empty() ? "" : ".") + label;
                NameTable::learn(fullName, addresses);
                ComputerSighting computer;
                computer.name = host;
                computer.membership = ComputerSighting::Membership::Domain;
                // The group is the host name's last label: "nas.local" gives "local", and a
                // one-label target is put in "local" too.
                computer.group = srv->target.size() > 1 ? srv->target.back() : "local";
                computer.comment = "DNS-SD, " + addresses.front();
                computer.addresses = addresses;
                result->computers.push_back(std::move(computer));
                // A PostgreSQL service yields a computer sighting as well as a database one;
                // defaultPort is true only for port 5432.
                if (database)
                    result->databases.push_back(
                        {host, srv->port, srv->port == DnsSdSource::kPostgresPort, instance});
            }
        }
    }
}

} // namespace

SourceResult DnsSdSource::discover(const Timing& timing) {
    SourceResult result;
    const auto start = Clock::now();
    const auto deadline = start + timing.wait;
    // Responders take only what came from the link itself: 255 hops, as sent.
    std::vector<DatagramChannel> channels = openChannels(ChannelUse::Multicast, 255);
    if (channels.empty())
        return result;
    const QHostAddress group(QStringLiteral("224.0.0.251"));
    // bounded excludes its upper end, so the id runs from 1 to 65535 and is never 0; replies are
    // matched on it.
    const auto id = static_cast<std::uint16_t>(QRandomGenerator::system()->bounded(1, 65536));
    // A few questions a message, so that each stays well within a datagram.
    const auto sendAll = [&](const std::vector<dns::Question>& questions) {
        // Counts each message written whole on a channel: 20 questions on 3 channels make two
        // messages, of 16 and 4 questions, and at most 6 writes.
        std::size_t sent = 0;
        for (std::size_t first = 0; first < questions.size(); first += kQuestionsPerMessage) {
            const std::vector<dns::Question> some(
                questions.begin() + std::ptrdiff_t(first),
                questions.begin() +
                    std::ptrdiff_t(std::min(questions.size(), first + kQuestionsPerMessage)));
            const std::string message = dns::query(id, some);
            for (DatagramChannel& c : channels)
                sent += c.socket->writeDatagram(message.data(), qint64(message.size()), group,
                                                dns::kPort) == qint64(message.size())
                            ? 1
                            : 0;
        }
        return sent;
    };
    const std::vector<dns::Question> browse{{kSmbType, dns::kTypePtr},
                                            {kPostgresType, dns::kTypePtr}};
    // The walk counts as a failure only when no channel took a single browse message; later sends
    // are not checked.
    if (sendAll(browse) == 0) {
        result.failure = "DNS-SD: the query could not be sent on any of " +
                         std::to_string(channels.size()) + " interface addresses";
        return result;
    }
    bool repeated = false;
    Answers answers;
    std::set<std::string> asked;
    while (Clock::now() < deadline) {
        // The browse questions go out twice, at the start and once after kRepeat; the first
        // receiving round ends at that point.
        if (!repeated && Clock::now() >= start + kRepeat) {
            sendAll(browse);
            repeated = true;
        }
        auto until = deadline;
        if (!repeated)
            until = std::min(until, start + kRepeat);
        bool received = false;
        receiveDatagrams(channels, until,
                         [&](std::string_view data, std::size_t, const QHostAddress& sender) {
                             const std::optional<dns::Message> message = dns::parse(data);
                             if (!message || !message->response || message->id != id)
                                 return; // not an answer to us
                             for (const dns::Record& record : message->records)
                                 answers.add(record, sender.toString().toStdString());
                             received = true;
                         });
        // Follow-up questions go out only after a round that took some reply, and only for what is
        // still missing.
        if (received)
            if (const auto questions = missing(answers, &asked); !questions.empty())
                sendAll(questions);
    }
    // Chains still incomplete at the deadline yield nothing.
    collect(answers, &result);
    return result;
}

} // namespace winnet
