#pragma once

#include "DB.h"
#include "DbExport.h"

namespace vcl {

// The host to hand a driver for a "SERVER NAME" host: an address the
// network's discovery learned for it in this process (a computer picked from
// the network often has no entry in any DNS this machine asks), else the name
// itself once the system's resolver knows it. Raises EDatabaseError naming the
// host when neither knows it.
DB_EXPORT String ReachableHost(const String& Host);

// The TCP port of a named SQL Server instance on Host (reached at Address, as
// ReachableHost gave it): what the network's discovery learned, else the
// answer of the host's SQL Server Browser within TimeoutSeconds. Raises
// EDatabaseError naming the instance when neither gives one.
DB_EXPORT int InstancePort(const String& Host, const String& Address, const String& Instance,
                           int TimeoutSeconds);

} // namespace vcl
