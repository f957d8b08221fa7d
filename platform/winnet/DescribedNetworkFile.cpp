/*
 * Turns described-network text into a DescribedNetworkModel and answers lookups on it. Lines
 * splits the text into lines. LineScanner splits each line into a kind, a name and KEY=VALUE
 * attributes. DescribedNetworkBuilder makes records whose nesting follows indentation, then
 * indexes container names in an open-addressing hash table. Finally it reorders the records so
 * that each container's children lie together, and repoints the index. Names and comments are kept
 * as offsets into the model's own text, or into a side buffer for quoted words that had doubled
 * quotes. Every problem throws ParseError, which parseDescribedNetwork turns into a message naming
 * the source and line.
 */
#include "DescribedNetworkFile.h"

#include "Utf8.h"

#include <charconv>
#include <optional>

namespace winnet {

namespace {

// Thrown from any step of a parse and caught only in parseDescribedNetwork; line is 1-based and
// counts blank and comment lines.
struct ParseError {
    std::size_t line;
    std::string message;
};

struct Kind {
    std::string_view word;
    DWORD displayType;
    DWORD usage;
    DWORD type;
};

constexpr DWORD kContainer = RESOURCEUSAGE_CONTAINER;
constexpr DWORD kConnectable = RESOURCEUSAGE_CONNECTABLE;

// A kind word gives a record's default display type, usage and type; the display, type and usage
// attributes after the name override them. Printer and share differ only in type.
constexpr Kind kKinds[] = {
    {"generic", RESOURCEDISPLAYTYPE_GENERIC, kContainer, RESOURCETYPE_ANY},
    {"domain", RESOURCEDISPLAYTYPE_DOMAIN, kContainer, RESOURCETYPE_ANY},
    {"server", RESOURCEDISPLAYTYPE_SERVER, kContainer, RESOURCETYPE_ANY},
    {"share", RESOURCEDISPLAYTYPE_SHARE, kConnectable, RESOURCETYPE_DISK},
    {"printer", RESOURCEDISPLAYTYPE_SHARE, kConnectable, RESOURCETYPE_PRINT},
    {"file", RESOURCEDISPLAYTYPE_FILE, kConnectable, RESOURCETYPE_DISK},
    {"group", RESOURCEDISPLAYTYPE_GROUP, kContainer, RESOURCETYPE_ANY},
    {"network", RESOURCEDISPLAYTYPE_NETWORK, kContainer, RESOURCETYPE_ANY},
    {"root", RESOURCEDISPLAYTYPE_ROOT, kContainer, RESOURCETYPE_ANY},
    {"shareadmin", RESOURCEDISPLAYTYPE_SHAREADMIN, kConnectable, RESOURCETYPE_DISK},
    {"directory", RESOURCEDISPLAYTYPE_DIRECTORY, kContainer | kConnectable, RESOURCETYPE_DISK},
    {"tree", RESOURCEDISPLAYTYPE_TREE, kContainer, RESOURCETYPE_ANY},
    {"ndscontainer", RESOURCEDISPLAYTYPE_NDSCONTAINER, kContainer, RESOURCETYPE_ANY},
};

// Joins the kind words in table order, for the error on an unknown kind.
std::string kindList() {
    std::string list;
    for (const Kind& kind : kKinds) {
        if (!list.empty())
            list += ", ";
        list += kind.word;
    }
    return list;
}

// Deeper nesting than any network has; keeps walks off the stack's end.
constexpr std::size_t kMaxDepth = 64;

// Shown in a message: a control character (a NUL cuts a C string short) is
// written as \xHH.
std::string quoted(std::string_view text) {
    // Shows what utf8Prefix keeps of the first 60 bytes, and a longer text ends in ... before the
    // closing quote. A tab, byte 9, shows as \x09.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown = "'";
    for (const char c : utf8Prefix(text, 60)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown + (text.size() > 60 ? "...'" : "'");
}

// Names and values are shown and compared as text: a control character (a NUL above all,
// which would end the name early) has no place in them.
std::optional<unsigned> controlCharacter(std::string_view text) {
    // Returns the first byte below 0x20 or equal to 0x7F; the error gives it as a decimal number.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return static_cast<unsigned char>(c);
    return std::nullopt;
}

// Splits one line into its words: bare runs of non-spaces, or double-quoted
// text with doubled quotes inside. Words are views of the line, but for one
// with doubled quotes: a view of its unquoted copy, valid until the next word.
class LineScanner {
public:
    LineScanner(std::string_view text, std::size_t line) : m_rest(text), m_line(line) {}

    bool atEnd() {
        skipSpaces();
        return m_rest.empty();
    }

    // Stops at '=' as well as at a space, so that a key ends where its value begins; it returns an
    // empty view when '=' or the end comes first.
    std::string_view bareWord() {
        skipSpaces();
        std::size_t end = 0;
        while (end < m_rest.size() && m_rest[end] != ' ' && m_rest[end] != '=')
            ++end;
        const std::string_view word = m_rest.substr(0, end);
        m_rest.remove_prefix(end);
        return word;
    }

    bool takeEquals() {
        if (m_rest.empty() || m_rest.front() != '=')
            return false;
        m_rest.remove_prefix(1);
        return true;
    }

    // Only a name skips spaces first. text is called straight after '=', so a space there is an
    // error and never part of a value.
    std::string_view name(std::string_view what, std::string_view of) {
        skipSpaces();
        return text(what, of);
    }

    // An attribute's value, right after its '='; or a name once spaces are
    // skipped. What it is ("a name after", "domain") names it in errors.
    std::string_view text(std::string_view what, std::string_view of) {
        const std::string_view word = rawText(what, of);
        if (const auto c = controlCharacter(word))
            fail("expected no control characters in " + described(what, of) +
                 ", found character #" + std::to_string(*c));
        return word;
    }

    [[noreturn]] void fail(std::string message) const { throw ParseError{m_line, message}; }

    // Whether the last word had doubled quotes: a view of a copy, not of the line.
    bool copied() const { return m_copied; }

private:
    // A bare or double-quoted word, as it stands.
    std::string_view rawText(std::string_view what, std::string_view of) {
        // A missing word and a space where one should start both fail here: usage= connectable
        // fails at the space after '='.
        if (m_rest.empty() || m_rest.front() == ' ')
            fail("expected " + described(what, of) + ", found the end of the line" +
                 (m_rest.empty() ? "" : " or a space"));
        m_copied = false;
        if (m_rest.front() != '"') {
            // A bare word ends only at a space, so a bare name or value may contain '='.
            const std::size_t end = std::min(m_rest.find(' '), m_rest.size());
            const std::string_view word = m_rest.substr(0, end);
            m_rest.remove_prefix(end);
            return word;
        }
        // Scanning starts after the opening quote. A quote followed by another is a literal quote,
        // skipped as a pair; a quote alone closes the word. For "a""b", i ends at 6, one past the
        // closing quote, and the four bytes a""b between the quotes are taken.
        std::size_t i = 1;
        bool doubled = false;
        for (;;) {
            if (i >= m_rest.size())
                fail("expected a closing double quote to end " + described(what, of) +
                     ", found the end of the line");
            if (m_rest[i] == '"') {
                if (i + 1 < m_rest.size() && m_rest[i + 1] == '"') {
                    doubled = true;
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            ++i;
        }
        std::string_view word = m_rest.substr(1, i - 2);
        m_rest.remove_prefix(i);
        // A closing quote must end the word, so "ab"c fails rather than being read as two words.
        if (!m_rest.empty() && m_rest.front() != ' ')
            fail("expected a space after the closing double quote, found " +
                 quoted(utf8FirstCharacter(m_rest)));
        // Each pair keeps its first quote and drops the second, so a""b becomes a"b.
        if (doubled) {
            m_unquoted.clear();
            for (std::size_t at = 0; at < word.size(); ++at) {
                m_unquoted += word[at];
                if (word[at] == '"')
                    ++at;
            }
            word = m_unquoted;
            m_copied = true;
        }
        return word;
    }

    static std::string described(std::string_view what, std::string_view of) {
        return std::string(what) + " " + std::string(of);
    }

    void skipSpaces() {
        while (!m_rest.empty() && m_rest.front() == ' ')
            m_rest.remove_prefix(1);
    }

    std::string_view m_rest;
    std::size_t m_line;
    std::string m_unquoted;
    bool m_copied = false;
};

// from_chars must consume the whole value and fit a DWORD: 12x and 4294967296 both fail, and a
// sign is not accepted.
DWORD parseNumber(const LineScanner& scanner, std::string_view key, std::string_view value) {
    DWORD number = 0;
    const auto [end, status] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (status != std::errc() || end != value.data() + value.size())
        scanner.fail("expected a number from 0 to 4294967295 for " + std::string(key) + ", found " +
                     quoted(value));
    return number;
}

DWORD parseType(const LineScanner& scanner, std::string_view value) {
    if (value == "any")
        return RESOURCETYPE_ANY;
    if (value == "disk")
        return RESOURCETYPE_DISK;
    if (value == "print")
        return RESOURCETYPE_PRINT;
    // A value that does not start with a digit fails here, so the message lists the words as well
    // as numbers; the rest goes to parseNumber.
    if (value.empty() || value.front() < '0' || value.front() > '9')
        scanner.fail("expected any, disk, print or a number for type, found " + quoted(value));
    return parseNumber(scanner, "type", value);
}

DWORD parseUsage(const LineScanner& scanner, std::string_view value) {
    if (value == "container")
        return kContainer;
    if (value == "connectable")
        return kConnectable;
    if (value == "container+connectable" || value == "connectable+container")
        return kContainer | kConnectable;
    if (value.empty() || value.front() < '0' || value.front() > '9')
        scanner.fail("expected container, connectable, container+connectable or a number for "
                     "usage, found " +
                     quoted(value));
    return parseNumber(scanner, "usage", value);
}

// A line on the chain of lines the next line may lie in.
struct OpenLine {
    std::uint32_t record;
    std::size_t indent;
    std::size_t line;
    bool usageGiven;
    // Set by the first child line; every later child of the same line must have that indentation.
    std::optional<std::size_t> childIndent;
};

constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;

// The file's lines one at a time, numbered from 1, without a byte order mark
// before the first or a carriage return at their end.
class Lines {
public:
    explicit Lines(std::string_view text) : m_rest(text) {
        constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
        if (m_rest.starts_with(byteOrderMark))
            m_rest.remove_prefix(byteOrderMark.size());
    }

    // A text ending in a newline yields no empty last line, since the loop stops once m_rest is
    // empty. number counts every line returned, so errors name the file's own line.
    bool next(std::string_view* line) {
        if (m_rest.empty())
            return false;
        ++m_number;
        const std::size_t newline = m_rest.find('\n');
        *line = m_rest.substr(0, newline);
        m_rest.remove_prefix(newline == std::string_view::npos ? m_rest.size() : newline + 1);
        if (!line->empty() && line->back() == '\r')
            line->remove_suffix(1);
        return true;
    }
    std::size_t number() const { return m_number; }

private:
    std::string_view m_rest;
    std::size_t m_number = 0;
};

} // namespace

// Builds the model in place: the records in the file's order first, then moved
// so that each container's lie together.
class DescribedNetworkBuilder {
public:
    DescribedNetworkBuilder(std::string text, std::string_view provider)
        : m_model(std::make_shared<DescribedNetworkModel>()), m_provider(provider) {
        m_model->m_text = std::move(text);
    }

    // The order is required. indexContainers reads the names that parseLines stored. group moves
    // the records and rewrites the file-order indexes held in the table, so the table must already
    // exist.
    std::shared_ptr<DescribedNetworkModel> build() {
        parseLines();
        indexContainers();
        group();
        return std::move(m_model);
    }

private:
    void parseLines() {
        std::string_view text = m_model->m_text;
        // Sized once: a vector that grows holds twice its records for a moment.
        const std::size_t records = countRecords(text);
        m_model->m_records.reserve(records);
        m_parents.reserve(records);
        std::vector<OpenLine> open; // the chain of lines the next line may lie in
        std::optional<std::size_t> topIndent;
        Lines lines(text);
        std::string_view line;
        while (lines.next(&line)) {
            const std::size_t lineNumber = lines.number();

            if (const std::size_t bad = firstInvalidUtf8(line); bad != std::string_view::npos)
                throw ParseError{lineNumber,
                                 "expected UTF-8 text, found an invalid byte at column " +
                                     std::to_string(bad + 1)};
            // A line of spaces only gets indent equal to its size, npos being clamped by min, and
            // is skipped like a comment.
            const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
            if (indent == line.size() || line[indent] == '#')
                continue;
            if (line[indent] == '\t')
                throw ParseError{lineNumber, "expected spaces for indentation, found a tab"};

            // Lines at this indentation or deeper are closed, and the one left on top is the
            // parent. After lines at 0, 4 and 8, a line at 4 closes those at 8 and 4 and lies in
            // the line at 0.
            while (!open.empty() && open.back().indent >= indent)
                open.pop_back();
            // With 64 lines open, the new one would be at depth 65, so at most 64 levels are
            // accepted.
            if (open.size() >= kMaxDepth)
                throw ParseError{lineNumber, "expected lines nested at most " +
                                                 std::to_string(kMaxDepth) + " deep"};
            bool usageGiven = false;
            DescribedRecord record = parseLine(line, lineNumber, indent, &usageGiven);
            // The first line at a level fixes its indentation. For a server at 0 with a share at 4
            // and then a share at 2, the share at 4 is closed. The server's childIndent is 4, so
            // the indentation of 2 fails.
            std::optional<std::size_t>& siblingsIndent =
                open.empty() ? topIndent : open.back().childIndent;
            if (siblingsIndent && *siblingsIndent != indent)
                throw ParseError{lineNumber, "expected an indentation of " +
                                                 std::to_string(*siblingsIndent) +
                                                 " spaces, like the lines before it at this "
                                                 "level, found " +
                                                 std::to_string(indent)};
            siblingsIndent = indent;
            std::uint32_t parent = kNoParent;
            if (!open.empty()) {
                const OpenLine& above = open.back();
                DescribedRecord& container = m_model->m_records[above.record];
                // A line with children becomes a container even if its kind is not one, such as a
                // share. The exception is a line whose usage was written out; then nesting under
                // it is an error.
                if (!container.isContainer()) {
                    if (above.usageGiven)
                        throw ParseError{lineNumber, "expected no lines inside line " +
                                                         std::to_string(above.line) +
                                                         ", whose usage is not container, found an "
                                                         "indented line"};
                    container.usage |= RESOURCEUSAGE_CONTAINER;
                }
                // Counted here in file order; group turns the counts into each container's span of
                // children.
                ++container.childCount;
                parent = above.record;
            } else {
                ++m_model->m_topCount;
            }
            const auto index = static_cast<std::uint32_t>(m_model->m_records.size());
            m_model->m_records.push_back(record);
            m_parents.push_back(parent);
            open.push_back({index, indent, lineNumber, usageGiven, std::nullopt});
        }
    }

    // Lines that are neither empty nor comments: an upper bound of the records.
    static std::size_t countRecords(std::string_view text) {
        // A line counts when its first non-space byte is not a newline, a carriage return or '#',
        // even if parsing later rejects it.
        std::size_t count = 0;
        while (!text.empty()) {
            const std::size_t start = text.find_first_not_of(' ');
            if (start == std::string_view::npos)
                break;
            const char first = text[start];
            count += first != '\n' && first != '\r' && first != '#';
            const std::size_t newline = text.find('\n', start);
            if (newline == std::string_view::npos)
                break;
            text.remove_prefix(newline + 1);
        }
        return count;
    }

    // The line of a record, for an error found once all were read: the text read again
    // rather than a number kept for each record.
    std::size_t lineOf(std::size_t record) const {
        // Walks the lines as parseLines does, counting down over record lines: record 0 stops at
        // the first one. It is called only after every line has parsed, so each such line is a
        // record.
        Lines lines(m_model->m_text);
        std::string_view line;
        while (lines.next(&line)) {
            const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
            if (indent < line.size() && line[indent] != '#' && record-- == 0)
                break;
        }
        return lines.number();
    }

    DescribedRecord parseLine(std::string_view text, std::size_t line, std::size_t indent,
                              bool* usageGiven) {
        // The scanner starts after the indentation. The kind ends at a space or '=', so server=x
        // reads as kind server with name =x.
        LineScanner scanner(text.substr(indent), line);
        const std::string_view word = scanner.bareWord();
        const Kind* kind = nullptr;
        for (const Kind& k : kKinds)
            if (k.word == word)
                kind = &k;
        if (!kind)
            scanner.fail("expected a kind (" + kindList() + "), found " + quoted(word));
        DescribedRecord r;
        r.displayType = kind->displayType;
        r.usage = kind->usage;
        r.type = kind->type;
        const std::string_view name = scanner.name("a name after", word);
        // Only a quoted "" gives an empty name; a missing name has already failed in the scanner.
        if (name.empty())
            scanner.fail("expected a name after " + std::string(word) + ", found \"\"");
        r.remoteName = keep(name, scanner.copied());
        while (!scanner.atEnd())
            parseAttribute(scanner, r, usageGiven);
        return r;
    }

    void parseAttribute(LineScanner& scanner, DescribedRecord& r, bool* usageGiven) {
        const std::string_view key = scanner.bareWord();
        // The '=' must follow the key at once: usage =x fails here, with the key usage.
        if (key.empty() || !scanner.takeEquals())
            scanner.fail("expected an attribute of the form KEY=VALUE, found " + quoted(key));
        const std::string_view value = scanner.text("a value for", key);
        if (key == "comment")
            r.comment = keep(value, scanner.copied());
        else if (key == "display")
            r.displayType = parseNumber(scanner, key, value);
        else if (key == "type")
            r.type = parseType(scanner, value);
        else if (key == "usage") {
            // A usage written out forbids nesting under this line unless that usage includes
            // container.
            r.usage = parseUsage(scanner, value);
            *usageGiven = true;
        } else if (key == "open-error")
            behaviour(r).openError = parseNumber(scanner, key, value);
        else if (key == "enum-error") {
            behaviour(r).failure = parseNumber(scanner, key, value);
            // ERROR_MORE_DATA asks the caller for a larger buffer: as a listing's failure it
            // would make a caller that follows the contract ask again without end.
            if (behaviour(r).failure == ERROR_MORE_DATA)
                scanner.fail("expected an enum-error other than 234 (ERROR_MORE_DATA), which "
                             "only a record too large for the caller's buffer gives");
        } else if (key == "enum-error-after")
            behaviour(r).failureAfter = parseNumber(scanner, key, value);
        else
            scanner.fail("expected one of the attributes comment, display, type, usage, "
                         "open-error, enum-error, enum-error-after, found " +
                         quoted(key));
    }

    DescribedBehaviour& behaviour(DescribedRecord& r) {
        // A slot is made only when an error attribute is written. Its number is 1-based, so 0
        // means none, and listing then uses a default behaviour.
        if (r.behaviour == 0) {
            m_model->m_behaviours.emplace_back();
            r.behaviour = static_cast<std::uint32_t>(m_model->m_behaviours.size());
        }
        return m_model->m_behaviours[r.behaviour - 1];
    }

    // Where a word lies: in the text, or in a copy made without its doubled quotes. Both fit
    // in 31 bits, as the text is at most kMaxDescribedNetworkSize bytes.
    DescribedText keep(std::string_view word, bool copied) {
        // A word not copied is a view into the model's text, so its offset is its distance from
        // the text's start: a name at byte 120 gets offset 120.
        const auto size = static_cast<std::uint32_t>(word.size());
        if (!copied)
            return {static_cast<std::uint32_t>(word.data() - m_model->m_text.data()), size};
        const auto offset = static_cast<std::uint32_t>(m_model->m_unquoted.size());
        m_model->m_unquoted += word;
        return {offset | DescribedText::kUnquoted, size};
    }

    // Containers by name, with the checks on their names, in the order of the file.
    void indexContainers() {
        // Each slot holds the upper 32 bits of the name's hash above the record's index plus one,
        // so 0 marks a free slot. The table is kept at most half full, so each probe reaches a
        // free slot.
        const std::vector<DescribedRecord>& records = m_model->m_records;
        std::size_t count = 0;
        for (const DescribedRecord& r : records)
            count += r.isContainer() ? 1 : 0;
        if (count == 0)
            return;
        // The smallest power of two, from 8, that is at least twice the count: 3 containers give
        // 8, and 5 give 16.
        std::size_t capacity = 8;
        while (capacity < 2 * count)
            capacity *= 2;
        std::vector<std::uint64_t>& table = m_model->m_containers;
        table.assign(capacity, 0);
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (!records[i].isContainer())
                continue;
            const std::string_view name = m_model->text(records[i].remoteName);
            // Opened by its name alone, it would be taken for the provider's own top.
            if (name == m_provider)
                throw ParseError{lineOf(i), "expected a container name other than the "
                                            "provider's " +
                                                quoted(m_provider)};
            const std::uint64_t hash = std::hash<std::string_view>{}(name);
            // Linear probing from the hash's low bits. Each occupied slot passed is checked for an
            // equal name, so a repeated name fails before it is inserted.
            std::size_t slot = hash & (capacity - 1);
            for (; table[slot] != 0; slot = (slot + 1) & (capacity - 1)) {
                const std::size_t other = (table[slot] & 0xFFFFFFFFu) - 1;
                if ((table[slot] >> 32) == (hash >> 32) &&
                    m_model->text(records[other].remoteName) == name)
                    throw ParseError{lineOf(i), "expected a container name not used before, "
                                                "found " +
                                                    quoted(name) + " (a container on line " +
                                                    std::to_string(lineOf(other)) + ")"};
            }
            table[slot] = (hash >> 32 << 32) | (i + 1);
        }
    }

    // Moves the records so that the top's lie first, then each container's, all in the
    // file's order, and points the containers and the name index at their new places.
    void group() {
        // Take a top A holding x, with x holding w, then a top B. topCount is 2, so A's children
        // start at 2 and x's at 3. The places are A 0, x 2, w 3 and B 1, and the records end as A,
        // B, x, w.
        std::vector<DescribedRecord>& records = m_model->m_records;
        std::uint32_t next = m_model->m_topCount;
        for (DescribedRecord& r : records) {
            // firstChild follows from the counts of all earlier records, so the children of
            // earlier containers come first; a non-container gets one too, with a count of 0.
            r.firstChild = next;
            next += r.childCount;
            r.childCount = 0; // counts again below, as each one finds its place
        }
        std::vector<std::uint32_t>& place = m_parents; // read once each, then overwritten
        std::uint32_t top = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Each record's parent is read, then replaced by the record's final index. The
            // parent's running childCount gives its children consecutive places in file order.
            const std::uint32_t parent = place[i];
            place[i] = parent == kNoParent
                           ? top++
                           : records[parent].firstChild + records[parent].childCount++;
        }
        // Slots still hold file-order indexes plus one; each becomes the record's new index plus
        // one, with the hash bits kept.
        for (std::uint64_t& slot : m_model->m_containers)
            if (slot != 0)
                slot = (slot >> 32 << 32) | (place[(slot & 0xFFFFFFFFu) - 1] + 1);
        // Applies the permutation in place: each swap sends the record at i to its final place,
        // and the loop moves on once i holds its own record.
        for (std::size_t i = 0; i < records.size(); ++i)
            while (place[i] != i) {
                const std::uint32_t to = place[i];
                std::swap(records[i], records[to]);
                std::swap(place[i], place[to]);
            }
    }

    std::shared_ptr<DescribedNetworkModel> m_model;
    std::string_view m_provider;
    std::vector<std::uint32_t> m_parents; // in the file's order
};

DescribedListing DescribedNetworkModel::top() const {
    // The top's listing has the default behaviour, as no line describes the top itself.
    return {std::span(m_records).first(m_topCount), {}};
}

const DescribedRecord* DescribedNetworkModel::find(std::string_view remoteName) const {
    // With no containers the table has no slot to probe, and no name can be found.
    if (m_containers.empty())
        return nullptr;
    const std::uint64_t hash = std::hash<std::string_view>{}(remoteName);
    const std::size_t mask = m_containers.size() - 1;
    for (std::size_t slot = hash & mask; m_containers[slot] != 0; slot = (slot + 1) & mask) {
        const std::uint64_t entry = m_containers[slot];
        // Comparing the stored upper hash bits rules out most slots before any text is compared.
        if ((entry >> 32) != (hash >> 32))
            continue;
        const DescribedRecord& record = m_records[(entry & 0xFFFFFFFFu) - 1];
        if (text(record.remoteName) == remoteName)
            return &record;
    }
    return nullptr;
}

DescribedListing DescribedNetworkModel::listing(const DescribedRecord& container) const {
    // After group, a container's children lie together, childCount records from firstChild; the
    // behaviour is copied into the listing, or the default is used.
    return {std::span(m_records).subspan(container.firstChild, container.childCount),
            container.behaviour ? m_behaviours[container.behaviour - 1] : DescribedBehaviour{}};
}

std::string_view DescribedNetworkModel::text(DescribedText text) const {
    // The flag bit picks the buffer of unquoted copies; the remaining bits are the offset in it.
    if (text.offset & DescribedText::kUnquoted)
        return std::string_view(m_unquoted)
            .substr(text.offset & ~DescribedText::kUnquoted, text.size);
    return std::string_view(m_text).substr(text.offset, text.size);
}

void DescribedNetworkModel::copyTo(const DescribedRecord& record, std::string_view provider,
                                   Resource* resource) const {
    // Every record is reported with global scope, whatever its kind.
    resource->scope = RESOURCE_GLOBALNET;
    resource->type = record.type;
    resource->displayType = record.displayType;
    resource->usage = record.usage;
    resource->remoteName.assign(text(record.remoteName));
    resource->comment.assign(text(record.comment));
    resource->provider = provider;
}

DescribedNetworkParse parseDescribedNetwork(std::string text, std::string_view sourceName,
                                            std::string_view provider) {
    // Offsets into it are 31 bits wide.
    if (text.size() > kMaxDescribedNetworkSize)
        return {nullptr, std::string(sourceName) + ": expected at most " +
                             std::to_string(kMaxDescribedNetworkSize) + " bytes, found " +
                             std::to_string(text.size())};
    // Any ParseError from building becomes source:line: message; other exceptions, bad_alloc among
    // them, pass to the caller.
    try {
        return {DescribedNetworkBuilder(std::move(text), provider).build(), {}};
    } catch (const ParseError& error) {
        return {nullptr,
                std::string(sourceName) + ":" + std::to_string(error.line) + ": " + error.message};
    }
}

} // namespace winnet
