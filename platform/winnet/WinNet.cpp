/*
 * Implements the four exported enumeration functions over the shared network objects.
 * WNetOpenEnumA checks scope, type and usage, asks Network for an Enumeration and stores it in
 * HandleTable under a new handle. WNetEnumResourceA looks that handle up and packs records through
 * RecordPacker, peeking at each record before advancing past it, so a record that does not fit is
 * still there on the next call. WNetCloseEnum drops the handle, and WNetGetLastErrorA copies the
 * calling thread's extended error. Work that can throw runs inside guarded, so a C caller sees
 * only error codes.
 */
#include "WinNet.h"

#include "HandleTable.h"
#include "LastError.h"
#include "Network.h"
#include "RecordPacker.h"
#include "Utf8.h"

#include <cstring>
#include <new>

using namespace winnet;

namespace {

// Type and usage bits outside these masks are rejected before any provider is asked, so the Filter
// is only ever built from known bits.
constexpr DWORD kKnownTypes = RESOURCETYPE_DISK | RESOURCETYPE_PRINT;
constexpr DWORD kKnownUsages = RESOURCEUSAGE_ALL | RESOURCEUSAGE_RESERVED;

// Nothing may escape to a caller written against a C interface.
template <typename Call> DWORD guarded(Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        // Running out of memory maps to its own code and records no extended error. Any other
        // exception becomes ERROR_UNEXP_NET_ERR with a recorded message, and whatever
        // reportExtendedError returns is passed straight to the caller.
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return reportExtendedError(ERROR_UNEXP_NET_ERR, "unexpected failure in the network layer",
                                   {});
    }
}

DWORD openEnumeration(DWORD scope, DWORD type, DWORD usage, const NETRESOURCEA* container,
                      std::shared_ptr<Enumeration>* enumeration) {
    if ((type & ~kKnownTypes) != 0 || (usage & ~kKnownUsages) != 0)
        return ERROR_INVALID_PARAMETER;
    const Filter filter(type, usage);
    // A container only means something under the global network. Given with RESOURCE_CONNECTED or
    // RESOURCE_REMEMBERED, it is refused rather than ignored.
    if (container && scope != RESOURCE_GLOBALNET)
        return ERROR_INVALID_PARAMETER;
    switch (scope) {
    case RESOURCE_CONNECTED:
    case RESOURCE_REMEMBERED:
        // Nothing is ever connected to a local device on this platform.
        *enumeration = std::make_shared<ListEnumeration>(std::vector<Resource>{}, filter);
        return NO_ERROR;
    case RESOURCE_GLOBALNET:
        if (!container)
            return Network::instance().openRoot(filter, enumeration);
        // A record handed back from an earlier listing must carry the container usage bit. A
        // connectable share record passed here gives ERROR_NOT_CONTAINER.
        if ((container->dwUsage & RESOURCEUSAGE_CONTAINER) == 0)
            return ERROR_NOT_CONTAINER;
        return Network::instance().openContainer(*container, filter, enumeration);
    case RESOURCE_RECENT:
    case RESOURCE_CONTEXT:
        return ERROR_NOT_SUPPORTED;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

// Needs size of at least 1, which WNetGetLastErrorA checks before calling. At most size - 1 bytes
// are copied, leaving room for the terminator; with size 4, at most 3 bytes of text are written,
// then '\0' at index cut.size().
void copyCut(std::string_view text, char* buffer, DWORD size) {
    const std::string_view cut = utf8Prefix(text, size - 1);
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
}

} // namespace

DWORD WNetOpenEnumA(DWORD dwScope, DWORD dwType, DWORD dwUsage, LPNETRESOURCEA lpNetResource,
                    LPHANDLE lphEnum) {
    // This pointer is checked outside guarded, and *lphEnum is nulled first, so any later failure
    // leaves the caller with no stale handle.
    if (!lphEnum)
        return ERROR_INVALID_ADDRESS;
    *lphEnum = nullptr;
    return guarded([&] {
        std::shared_ptr<Enumeration> enumeration;
        const DWORD error = openEnumeration(dwScope, dwType, dwUsage, lpNetResource, &enumeration);
        if (error == NO_ERROR)
            *lphEnum = HandleTable::instance().insert(std::move(enumeration));
        return error;
    });
}

DWORD WNetEnumResourceA(HANDLE hEnum, LPDWORD lpcCount, LPVOID lpBuffer, LPDWORD lpBufferSize) {
    // The handle is looked up before the pointers are checked, so an unknown handle reports
    // ERROR_INVALID_HANDLE even when the pointers are also bad. The local shared_ptr keeps the
    // enumeration alive for the whole call.
    const std::shared_ptr<Enumeration> enumeration = HandleTable::instance().find(hEnum);
    if (!enumeration)
        return ERROR_INVALID_HANDLE;
    // A null buffer is accepted only with a size of 0, which is how a caller asks for the size the
    // next record needs.
    if (!lpcCount || !lpBufferSize || (!lpBuffer && *lpBufferSize != 0))
        return ERROR_INVALID_ADDRESS;
    if (*lpcCount == 0)
        return ERROR_INVALID_PARAMETER;
    return guarded([&] {
        const DWORD wanted = *lpcCount;
        RecordPacker packer(lpBuffer, *lpBufferSize);
        DWORD delivered = 0;
        DWORD result = NO_ERROR;
        // When wanted is WNET_ALL_RECORDS, the loop in practice ends when the packer is full or
        // the enumeration stops.
        while (delivered < wanted) {
            const Resource* next = nullptr;
            const DWORD status = enumeration->peek(&next);
            if (status != NO_ERROR) {
                // A failure after some records waits for the next request.
                if (delivered == 0)
                    result = status;
                break;
            }
            // The record is not advanced past when it does not fit, so the next call offers it
            // again. Only an empty batch reports ERROR_MORE_DATA with the needed size; a partial
            // batch returns NO_ERROR.
            if (!packer.add(*next)) {
                if (delivered == 0) {
                    *lpBufferSize = static_cast<DWORD>(RecordPacker::sizeOf(*next));
                    result = ERROR_MORE_DATA;
                }
                break;
            }
            enumeration->advance();
            ++delivered;
        }
        *lpcCount = delivered;
        return result;
    });
}

DWORD WNetCloseEnum(HANDLE hEnum) {
    return HandleTable::instance().erase(hEnum) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

DWORD WNetGetLastErrorA(LPDWORD lpError, LPSTR lpErrorBuf, DWORD nErrorBufSize, LPSTR lpNameBuf,
                        DWORD nNameBufSize) {
    if (!lpError || !lpErrorBuf || !lpNameBuf || nErrorBufSize == 0 || nNameBufSize == 0)
        return ERROR_INVALID_ADDRESS;
    const ExtendedError& last = lastExtendedError();
    *lpError = last.code;
    copyCut(last.message, lpErrorBuf, nErrorBufSize);
    copyCut(last.provider, lpNameBuf, nNameBufSize);
    return NO_ERROR;
}
