/*
 * Decides what host and port a database driver is given for a server name. ReachableHost passes
 * literal addresses, "localhost" and socket folders through unchanged. Otherwise it prefers the
 * first address winnet::NameTable learned for the name, and then accepts the name itself once the
 * system's resolver knows it. InstancePort asks the same table for an instance's port before
 * asking the host's SQL Server Browser. Both raise EDatabaseError instead of returning nothing.
 */
#include "HostNames.h"

#include <NameTable.h>
#include <SsrpSource.h>

#include <QHostAddress>

#include <netdb.h>
#include <sys/socket.h>

namespace vcl {

namespace {

// The first address the system's resolver gives for a name, of a family
// (AF_UNSPEC: any); empty when it knows none.
String SystemAddress(const String& Host, int Family) {
    addrinfo hints{};
    hints.ai_family = Family;
    // Stream sockets only, so the same address is not listed once for each socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    String address;
    if (::getaddrinfo(Host.toUtf8().constData(), nullptr, &hints, &found) == 0 && found)
        address = QHostAddress(found->ai_addr).toString();
    if (found)
        ::freeaddrinfo(found);
    return address;
}

} // namespace

String ReachableHost(const String& Host) {
    // An address, the local machine, or (PostgreSQL) the folder of a local socket.
    if (!QHostAddress(Host).isNull() ||
        Host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        Host.startsWith(QLatin1Char('/')))
        return Host;
    const std::vector<std::string> learned = winnet::NameTable::addressesOf(Host.toStdString());
    if (!learned.empty())
        return QString::fromStdString(learned.front());
    // The name itself is returned, not the address just found, so the driver resolves it again.
    if (!SystemAddress(Host, AF_UNSPEC).isEmpty())
        return Host;
    throw EDatabaseError(QStringLiteral("the server name '%1' is not known: no computer of that "
                                        "name was found on the network, and the system's "
                                        "resolver (DNS, hosts file) does not know it")
                             .arg(Host));
}

int InstancePort(const String& Host, const String& Address, const String& Instance,
                 int TimeoutSeconds) {
    if (const std::optional<std::uint16_t> learned =
            winnet::NameTable::portOf(Host.toStdString(), Instance.toStdString()))
        return *learned;
    // Address is still a name when ReachableHost passed it through, so it is resolved to IPv4
    // here. If that fails, asked stays empty and control falls to the error below.
    const String asked = QHostAddress(Address).isNull() ? SystemAddress(Address, AF_INET) : Address;
    if (!asked.isEmpty())
        if (const std::optional<std::uint16_t> port =
                winnet::instancePort(asked.toStdString(), Instance.toStdString(),
                                     std::chrono::seconds(std::max(1, TimeoutSeconds))))
            return *port;
    throw EDatabaseError(QStringLiteral("the instance '%1\\%2' gave no port: the SQL Server "
                                        "Browser of %1 did not name a TCP port for it within %3 s "
                                        "(expected a named instance with TCP on, or host,port)")
                             .arg(Host, Instance)
                             .arg(std::max(1, TimeoutSeconds)));
}

} // namespace vcl
