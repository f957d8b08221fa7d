/*
 * Builds multicast DNS queries and reads replies into records for the DNS-SD source. A query is a
 * 12-byte header followed by uncompressed questions of class IN. parse checks the header, skips
 * the questions, then reads answer, authority and additional records alike through Reader, a
 * cursor that refuses any read past the end. Only A, AAAA, PTR, SRV and TXT records of class IN
 * come out; other records are stepped over by their stated length, so one odd record does not lose
 * those after it.
 */
#include "DnsMessages.h"

#include <algorithm>
#include <cstdio>

#include <arpa/inet.h>

namespace winnet::dns {

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxLabelBytes = 63;
constexpr std::uint16_t kClassIn = 1;

// Labels match only at equal length, and case is folded for ASCII letters alone, so bytes above
// 127 must match exactly.
bool sameLabel(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    bool u8(std::uint8_t* v) {
        if (m_at + 1 > m_bytes.size())
            return false;
        *v = static_cast<std::uint8_t>(m_bytes[m_at++]);
        return true;
    }
    bool u16(std::uint16_t* v) {
        if (m_at + 2 > m_bytes.size())
            return false;
        *v = static_cast<std::uint16_t>((std::uint8_t(m_bytes[m_at]) << 8) |
                                        std::uint8_t(m_bytes[m_at + 1]));
        m_at += 2;
        return true;
    }
    bool skip(std::size_t n) {
        if (m_at + n > m_bytes.size())
            return false;
        m_at += n;
        return true;
    }
    std::size_t at() const { return m_at; }
    void seek(std::size_t at) { m_at = at; }
    std::string_view bytes() const { return m_bytes; }

    // A name at the current place, following compression pointers, which
    // must each point before the place they are read at: no loop can form.
    bool name(Name* out) {
        // at walks the name while m_at stays put until the end; after the first pointer, the
        // cursor resumes two bytes past that pointer, not past the labels it led to.
        std::size_t at = m_at;
        std::size_t resumeAt = 0;
        bool jumped = false;
        std::size_t total = 0;
        out->clear();
        for (;;) {
            if (at >= m_bytes.size())
                return false;
            const auto length = static_cast<std::uint8_t>(m_bytes[at]);
            if ((length & 0xC0) == 0xC0) {
                if (at + 1 >= m_bytes.size())
                    return false;
                // A pointer holds a 14-bit offset: bytes C0 0C give offset 12, the first byte
                // after the header.
                const std::size_t target =
                    (std::size_t(length & 0x3F) << 8) | static_cast<std::uint8_t>(m_bytes[at + 1]);
                if (target >= at)
                    return false;
                if (!jumped)
                    resumeAt = at + 2;
                jumped = true;
                at = target;
                continue;
            }
            if (length & 0xC0)
                return false; // reserved label types
            if (length == 0) {
                m_at = jumped ? resumeAt : at + 1;
                return true;
            }
            if (length > kMaxLabelBytes || at + 1 + length > m_bytes.size())
                return false;
            // Each label costs its length plus its length byte, so "_smb" adds 5; the final zero
            // byte is not counted.
            total += length + 1;
            if (total > kMaxNameBytes)
                return false;
            out->emplace_back(m_bytes.substr(at + 1, length));
            at += 1 + length;
        }
    }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

// Names are written without compression, so each question carries its name in full.
void putName(std::string* out, const Name& name) {
    for (const std::string& label : name) {
        *out += static_cast<char>(label.size());
        *out += label;
    }
    *out += '\0';
}

void put16(std::string* out, std::uint16_t v) {
    *out += static_cast<char>(v >> 8);
    *out += static_cast<char>(v & 0xFF);
}

} // namespace

Name nameOf(std::string_view dotted) {
    Name name;
    while (!dotted.empty()) {
        // npos becomes the rest's length, so the last label needs no dot. "a..b" or a leading dot
        // makes an empty label and so an empty name, while a single trailing dot is accepted.
        const std::size_t dot = std::min(dotted.find('.'), dotted.size());
        if (dot == 0 || dot > kMaxLabelBytes)
            return {};
        name.emplace_back(dotted.substr(0, dot));
        dotted.remove_prefix(std::min(dot + 1, dotted.size()));
    }
    return name;
}

bool sameName(const Name& a, const Name& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return sameLabel(x, y); });
}

// The header is the id, zero flags, the question count, and zero answer, authority and additional
// counts; each question is its name, its type and class IN.
std::string query(std::uint16_t id, const std::vector<Question>& questions) {
    std::string out;
    put16(&out, id);
    put16(&out, 0); // a standard query
    put16(&out, static_cast<std::uint16_t>(questions.size()));
    put16(&out, 0);
    put16(&out, 0);
    put16(&out, 0);
    for (const Question& q : questions) {
        putName(&out, q.name);
        put16(&out, q.type);
        put16(&out, kClassIn);
    }
    return out;
}

std::optional<Message> parse(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.size() > kMaxMessageBytes)
        return std::nullopt;
    Reader r(bytes);
    Message m;
    std::uint16_t flags = 0, questions = 0, answers = 0, authority = 0, additional = 0;
    // The size check above guarantees 12 bytes, so none of these six reads can fail.
    r.u16(&m.id);
    r.u16(&flags);
    r.u16(&questions);
    r.u16(&answers);
    r.u16(&authority);
    r.u16(&additional);
    m.response = (flags & 0x8000) != 0;
    if ((flags & 0x000F) != 0)
        return std::nullopt; // an error code: nothing to read
    Name name;
    // Question names are read only to find where they end; type and class are then skipped.
    for (unsigned i = 0; i < questions; ++i)
        if (!r.name(&name) || !r.skip(4))
            return std::nullopt;
    // The counts are summed as unsigned so that three counts of up to 65535 cannot wrap.
    const unsigned records = unsigned(answers) + authority + additional;
    // The cap counts kept records; unusable ones do not use it up.
    for (unsigned i = 0; i < records && m.records.size() < kMaxRecords; ++i) {
        Record record;
        std::uint16_t type = 0, cls = 0, length = 0, high = 0, low = 0;
        if (!r.name(&record.name) || !r.u16(&type) || !r.u16(&cls) || !r.u16(&high) ||
            !r.u16(&low) || !r.u16(&length))
            break; // cut short: what came before stands
        const std::size_t start = r.at();
        if (start + length > bytes.size())
            break;
        record.type = type;
        // The top class bit is the multicast DNS cache-flush bit, masked off before checking for
        // IN.
        bool usable = (cls & 0x7FFF) == kClassIn;
        switch (type) {
        case kTypePtr:
            // The name must end inside the record's data, though a compression pointer may still
            // lead elsewhere in the message.
            usable = usable && r.name(&record.target) && r.at() <= start + length;
            break;
        case kTypeSrv: {
            std::uint16_t priority = 0, weight = 0;
            usable = usable && r.u16(&priority) && r.u16(&weight) && r.u16(&record.port) &&
                     r.name(&record.target) && r.at() <= start + length;
            break;
        }
        // Each TXT string is a length byte followed by text. Empty strings are dropped, at most 32
        // are kept, and one that overruns the data makes the whole record unusable.
        case kTypeTxt: {
            std::size_t at = start;
            while (usable && at < start + length) {
                const auto n = static_cast<std::uint8_t>(bytes[at]);
                if (at + 1 + n > start + length) {
                    usable = false;
                    break;
                }
                if (n > 0 && record.txt.size() < 32)
                    record.txt.emplace_back(bytes.substr(at + 1, n));
                at += 1 + n;
            }
            break;
        }
        case kTypeA:
            if (usable && length == 4) {
                char text[16];
                std::snprintf(text, sizeof text, "%u.%u.%u.%u", std::uint8_t(bytes[start]),
                              std::uint8_t(bytes[start + 1]), std::uint8_t(bytes[start + 2]),
                              std::uint8_t(bytes[start + 3]));
                record.address = text;
            } else {
                usable = false;
            }
            break;
        case kTypeAaaa:
            if (usable && length == 16) {
                char text[INET6_ADDRSTRLEN];
                usable = ::inet_ntop(AF_INET6, bytes.data() + start, text, sizeof text) != nullptr;
                if (usable)
                    record.address = text;
            } else {
                usable = false;
            }
            break;
        default:
            usable = false; // not used here
        }
        // The cursor always moves to the data's end, whatever was read inside it, so the next
        // record starts where this record's length says.
        r.seek(start + length);
        if (usable)
            m.records.push_back(std::move(record));
    }
    return m;
}

} // namespace winnet::dns
