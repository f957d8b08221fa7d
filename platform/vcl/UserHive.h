#pragma once

// Where the current user's hive is, and the backend that opens it on this platform.

#include "Hive.h"

#include <memory>

namespace vcl {

// The hive of Root for the current user; raises ERegistryException when this platform has none.
// Opening is lazy: nothing is read or created before the first operation.
VCL_EXPORT std::unique_ptr<THive> OpenHive(HKEY Root);

// The current user's hive file: $XDG_CONFIG_HOME (else ~/.config), then vclreg/current-user.db.
VCL_EXPORT String UserHivePath();

} // namespace vcl
