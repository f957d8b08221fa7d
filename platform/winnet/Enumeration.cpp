/*
 * Serves listings one record at a time. peek shows the current record without moving, advance
 * moves past it, and records the filter rejects are skipped before each peek.
 */
#include "Enumeration.h"

#include "LastError.h"

namespace winnet {

Enumeration::~Enumeration() = default;

namespace {
class EmptyEnumeration final : public Enumeration {
public:
    DWORD peek(const Resource**) override { return ERROR_NO_MORE_ITEMS; }
    void advance() override {}
};
} // namespace

std::shared_ptr<Enumeration> emptyEnumeration() {
    static EmptyEnumeration empty;
    // Owns nothing: the one listing lives as long as the program.
    return std::shared_ptr<Enumeration>(std::shared_ptr<Enumeration>(), &empty);
}

ListEnumeration::ListEnumeration(std::shared_ptr<const void> owner,
                                 std::span<const Resource> records, Filter filter,
                                 ListingFailure failure)
    : m_owner(std::move(owner)), m_records(records), m_filter(filter),
      m_failure(std::move(failure)) {
    skipFiltered();
}

ListEnumeration::ListEnumeration(std::vector<Resource> records, Filter filter,
                                 ListingFailure failure)
    : m_filter(filter), m_failure(std::move(failure)) {
    auto owned = std::make_shared<const std::vector<Resource>>(std::move(records));
    // The span is taken before owned is moved from; the vector inside stays put, so the span
    // outlives the move.
    m_records = *owned;
    m_owner = std::move(owned);
    skipFiltered();
}

DWORD ListEnumeration::peek(const Resource** resource) {
    if (m_failure.error == ERROR_EXTENDED_ERROR && m_delivered >= m_failure.after)
        return reportExtendedError(ERROR_UNEXP_NET_ERR,
                                   m_failure.message.empty() ? "listing fails, as configured"
                                                             : m_failure.message,
                                   m_failure.provider);
    // A configured failure wins over the end. With two records and after 2, the third peek returns
    // the error, not ERROR_NO_MORE_ITEMS. Only accepted records count toward after.
    if (m_failure.error != NO_ERROR && m_delivered >= m_failure.after)
        return m_failure.error;
    if (m_next >= m_records.size())
        return ERROR_NO_MORE_ITEMS;
    *resource = &m_records[m_next];
    return NO_ERROR;
}

void ListEnumeration::advance() {
    if (m_next >= m_records.size())
        return;
    ++m_next;
    ++m_delivered;
    skipFiltered();
}

void ListEnumeration::skipFiltered() {
    while (m_next < m_records.size() && !m_filter.accepts(m_records[m_next]))
        ++m_next;
}

} // namespace winnet
