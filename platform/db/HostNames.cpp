#include "HostNames.h"

#include <NameTable.h>

#include <QHostAddress>

#include <netdb.h>
#include <sys/socket.h>

namespace vcl {

namespace {

bool SystemResolverKnows(const String& Host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(Host.toUtf8().constData(), nullptr, &hints, &found);
    if (found)
        ::freeaddrinfo(found);
    return result == 0;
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
    if (SystemResolverKnows(Host))
        return Host;
    throw EDatabaseError(QStringLiteral("the server name '%1' is not known: no computer of that "
                                        "name was found on the network, and the system's "
                                        "resolver (DNS, hosts file) does not know it")
                             .arg(Host));
}

} // namespace vcl
