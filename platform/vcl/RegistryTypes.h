#pragma once

// What the registry accessor and the hives behind it share: the root keys, the types of values
// and the error both raise.

#include "SysUtils.h"
#include "VclExport.h"

namespace vcl {

// The predefined root keys keep the values they have on Windows.
using HKEY = quint32;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

// "HKEY_CURRENT_USER" for HKEY_CURRENT_USER; the number in hexadecimal for any other key.
VCL_EXPORT String RootKeyName(HKEY Key);

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

VCL_DECLARE_EXCEPTION(ERegistryException, Exception)

} // namespace vcl
