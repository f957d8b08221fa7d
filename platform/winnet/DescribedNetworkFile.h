#pragma once

// The text file behind the described network: one resource per line, nested
// by indentation.
//
//     # two workgroups and the odd shapes a tree must cope with
//     domain ALPHA comment="First floor"
//         server \\ALPHA1 comment="File server"
//             share \\ALPHA1\public
//         server \\ALPHA2
//     domain BETA open-error=1222
//     generic "Lab machines" enum-error=59 enum-error-after=1
//         server \\LAB1
//         server \\LAB2
//     server \\LONELY
//
//   KIND NAME [ATTRIBUTE=VALUE]...
//
// KIND gives the display type and the default usage and type:
//   containers:  generic domain server group network root tree ndscontainer
//   connectable: share printer file shareadmin   (printer has type print)
//   both:        directory
// NAME is the remote name exactly as listed: a server is usually written
// \\NAME and a share \\SERVER\share, but any text is taken as it is. A name or
// value with spaces, or starting with a double quote, is written in double
// quotes, with a quote inside it doubled. Text is UTF-8.
// ATTRIBUTES:
//   comment=TEXT          the record's comment
//   display=N             display type, overriding the kind's
//   type=any|disk|print|N resource type
//   usage=container|connectable|container+connectable|N
//   open-error=N          opening this container fails with error N
//   enum-error=N          listing this container fails with error N, on every
//                         request from the first ...
//   enum-error-after=N    ... or from the one after N records were delivered
// A line indented deeper than the one before it lies inside that one; the
// lines directly inside one container share one indentation. Indentation is
// spaces. Empty lines and lines whose first non-space character is # are
// ignored. A line with lines inside it is a container, and container names are
// unique, because a container is opened again by its name alone.
//
// The whole text is held in memory while the network is listed, with about 50
// bytes more per line for a large network: a file holds at most
// kMaxDescribedNetworkSize bytes (1 GiB).

#include "Resource.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace winnet {

inline constexpr std::size_t kMaxDescribedNetworkSize = std::size_t(1) << 30;

// A name or value: where it lies in the file's text, or (kUnquoted set) among the
// model's own unquoted copies of the ones written with doubled quotes.
struct DescribedText {
    static constexpr std::uint32_t kUnquoted = 0x80000000u;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// One line of the file. Kept small: a large network is a million of them.
struct DescribedRecord {
    DescribedText remoteName;
    DescribedText comment; // empty: no comment
    DWORD displayType = RESOURCEDISPLAYTYPE_GENERIC;
    DWORD usage = 0;
    DWORD type = RESOURCETYPE_ANY;
    // A container's records: childCount of the model's, from firstChild on.
    std::uint32_t firstChild = 0;
    std::uint32_t childCount = 0;
    std::uint32_t behaviour = 0; // 1 + index of its DescribedBehaviour; 0: none

    bool isContainer() const { return (usage & RESOURCEUSAGE_CONTAINER) != 0; }
};

// How opening or listing a container fails, as its attributes say.
struct DescribedBehaviour {
    DWORD openError = NO_ERROR;
    DWORD failure = NO_ERROR; // every request fails with this ...
    DWORD failureAfter = 0;   // ... once this many records were delivered
};

// What a container lists, and how it fails.
struct DescribedListing {
    std::span<const DescribedRecord> records;
    DescribedBehaviour behaviour;
};

class DescribedNetworkModel {
public:
    // The provider's own top.
    DescribedListing top() const;
    // The container of that name, or null.
    const DescribedRecord* find(std::string_view remoteName) const;
    DescribedListing listing(const DescribedRecord& container) const;

    std::string_view text(DescribedText text) const;
    // The record as the enumeration functions take it; reuses what *resource holds.
    void copyTo(const DescribedRecord& record, std::string_view provider, Resource* resource) const;

private:
    friend class DescribedNetworkBuilder;

    std::string m_text;     // the file
    std::string m_unquoted; // names and values that had doubled quotes, without them
    // The top's records, then each container's, each in the file's order.
    std::vector<DescribedRecord> m_records;
    std::uint32_t m_topCount = 0;
    std::vector<DescribedBehaviour> m_behaviours;
    // Containers by name: open addressing, at most half full. Each slot holds the upper half
    // of the name's hash and 1 + the record's index; 0 is free.
    std::vector<std::uint64_t> m_containers;
};

struct DescribedNetworkParse {
    std::shared_ptr<const DescribedNetworkModel> model; // null on failure
    std::string error;                                  // "FILE:LINE: expected ..., found ..."
};

// Reads the text of a described network, which the model keeps; no container may
// be named `provider`. A text over kMaxDescribedNetworkSize bytes is refused.
// Raises std::bad_alloc when memory runs out.
DescribedNetworkParse parseDescribedNetwork(std::string text, std::string_view sourceName,
                                            std::string_view provider);

} // namespace winnet
