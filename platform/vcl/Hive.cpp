/*
 * Defines THive's destructor and a default ReleaseKey that releases nothing.
 */
#include "Hive.h"

namespace vcl {

THive::~THive() = default;

void THive::ReleaseKey(THiveKey) {}

} // namespace vcl
