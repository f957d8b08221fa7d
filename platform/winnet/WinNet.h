#pragma once

// The network-enumeration functions of the original platform, on Linux.
//
// The root of the network lists one record per active provider; each provider
// lists its domains, servers and shares. Records and the strings they point to
// are packed into the caller's buffer, exactly as a caller of the original
// functions expects. Strings are UTF-8 (this platform's "ANSI").
//
// Configuration, read from the environment whenever the root is opened:
//   WINNET_PROVIDERS          comma-separated list of "windows" and "described"
//                             ("smb" is an older name of "windows");
//                             default: windows, plus described when a file is named.
//   WINNET_DESCRIBED_NETWORK  path of the described network's text file; its
//                             format is documented in DescribedNetworkFile.h.
//   WINNET_SOURCES            the Windows network's sources, comma-separated:
//                             "smb" (the SMB1 browse list), "wsd"
//                             (WS-Discovery), "dnssd" (multicast DNS) and
//                             "ssrp" (SQL Server Browsers); default: all.
//   WINNET_SMB_TIMEOUT_MS     the whole browse list, at most (default 2000);
//   WINNET_SMB_SHARES_TIMEOUT_MS  one server's shares, at most (default 5000);
//   WINNET_WSD_MATCH_MS       how long WS-Discovery collects answers to its
//                             probe (default 1000);
//   WINNET_WSD_METADATA_MS    how long a device's metadata may take after that
//                             (default 1000);
//   WINNET_SSRP_WAIT_MS       how long SQL Server Browsers' answers are
//                             collected (default 1000);
//   WINNET_DNSSD_WAIT_MS      how long answers to the multicast DNS queries
//                             are collected (default 1000).
// Each wait from 0 to 60000 ms.
// The Windows network's sources run at once, so a walk costs about the
// slowest of them. A source that fails leaves what the others found listed,
// and the provider's own listing then ends with ERROR_EXTENDED_ERROR naming
// it. What discovery learned of computers' addresses is kept for the process
// (NameTable.h).
//
// Errors: every function returns a code below. When opening the root fails
// because the configuration is wrong (a malformed described network, an
// unknown provider name), WNetOpenEnumA returns ERROR_EXTENDED_ERROR and
// WNetGetLastErrorA gives the underlying code, the message (file, line and what
// was expected) and the provider's name. Nothing is ever written to stdout or
// stderr, and no call waits without bound: an unreachable network is an empty
// one.
//
// All functions may be called from any thread; a handle must not be used by
// two threads at once.

#include "WinNetExport.h"
#include "WinNetTypes.h"

// Opens an enumeration of the container lpNetResource, or of the network's
// root when it is null. lpNetResource may be a record an earlier
// WNetEnumResourceA delivered (it is identified by lpProvider and
// lpRemoteName) and need only stay valid during this call.
// Returns NO_ERROR and a handle in *lphEnum, or ERROR_INVALID_ADDRESS (null
// lphEnum), ERROR_INVALID_PARAMETER (unknown scope, or a container given with a
// scope other than RESOURCE_GLOBALNET), ERROR_NOT_CONTAINER (the record is not
// a container), ERROR_BAD_PROVIDER (no active provider of that name),
// ERROR_EXTENDED_ERROR (see WNetGetLastErrorA) or a provider's own failure.
WINNET_EXPORT DWORD WNetOpenEnumA(DWORD dwScope, DWORD dwType, DWORD dwUsage,
                                  LPNETRESOURCEA lpNetResource, LPHANDLE lphEnum);

// Delivers the next batch: up to *lpcCount records (WNET_ALL_RECORDS: as many as
// fit) into lpBuffer of *lpBufferSize bytes, records first and their strings
// after them. lpLocalName is always null (nothing is connected to a local
// device here) and lpComment is null when a resource has no comment.
// Returns NO_ERROR with *lpcCount set to the records delivered;
// ERROR_NO_MORE_ITEMS at the end (*lpcCount 0); ERROR_MORE_DATA when not even
// the next record fits, with the size it needs in *lpBufferSize (*lpcCount 0;
// the record is kept for the next call; lpBuffer may be null with a size of 0
// to ask for that size); ERROR_INVALID_HANDLE; ERROR_INVALID_ADDRESS for a null
// pointer; ERROR_INVALID_PARAMETER for a count of 0; or the container's own
// failure, which then repeats on every further call.
WINNET_EXPORT DWORD WNetEnumResourceA(HANDLE hEnum, LPDWORD lpcCount, LPVOID lpBuffer,
                                      LPDWORD lpBufferSize);

// Ends an enumeration; the handle is invalid afterwards.
// Returns NO_ERROR or ERROR_INVALID_HANDLE.
WINNET_EXPORT DWORD WNetCloseEnum(HANDLE hEnum);

// The extended error of the calling thread's last call that returned
// ERROR_EXTENDED_ERROR: its code into *lpError, its message into lpErrorBuf and
// the provider's name into lpNameBuf, each cut to fit its buffer (never inside
// a UTF-8 character) and always terminated. Returns NO_ERROR, or
// ERROR_INVALID_ADDRESS when a pointer is null or a size is 0.
WINNET_EXPORT DWORD WNetGetLastErrorA(LPDWORD lpError, LPSTR lpErrorBuf, DWORD nErrorBufSize,
                                      LPSTR lpNameBuf, DWORD nNameBufSize);
