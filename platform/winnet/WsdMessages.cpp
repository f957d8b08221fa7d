/*
 * Builds the WS-Discovery SOAP messages sent out (Probe, Resolve and a metadata Get) and parses
 * what comes back: ProbeMatches or ResolveMatches datagrams, the HTTP response carrying metadata,
 * and the computer text inside that metadata. Incoming XML goes through Document, which reads it
 * with QXmlStreamReader into a bounded Element tree. Document rejects DTDs and entity references,
 * refuses documents past its size, depth, element or text limits, and resolves Types lists against
 * the namespace declarations in scope. The parsers walk that tree by namespace URI and local name,
 * and names pass fitToShow before they are returned. parseHttpResponse is meant to be called again
 * as bytes arrive, until it reports the response complete or malformed.
 */
#include "WsdMessages.h"

#include "Utf8.h"

#include <QUuid>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <memory>

namespace winnet::wsd {

namespace {

constexpr std::string_view kSoap = "http://www.w3.org/2003/05/soap-envelope";
constexpr std::string_view kAddressing = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
constexpr std::string_view kDiscovery = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
constexpr std::string_view kDevices = "http://schemas.xmlsoap.org/ws/2006/02/devprof";
constexpr std::string_view kMex = "http://schemas.xmlsoap.org/ws/2004/09/mex";
constexpr std::string_view kPub = "http://schemas.microsoft.com/windows/pub/2005/07";
constexpr std::string_view kDiscoveryTo = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
constexpr std::string_view kAnonymous =
    "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";

// Document stops at more than 24 open elements or 4096 elements in all. It also stops when one
// element's own text grows past 4096, counted in QString units.
constexpr int kMaxDepth = 24;
constexpr int kMaxElements = 4096;
constexpr std::size_t kMaxTextBytes = 4096;
// Counted by fitToShow in characters, where a surrogate pair counts as one.
constexpr std::size_t kMaxNameCharacters = 63;
constexpr std::size_t kMaxGroupCharacters = 255;
// A header section longer than this, with or without its terminating blank line, makes the
// response malformed.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

// Escapes the four characters that matter in element text. The messages put escaped values only
// into element content, where an apostrophe needs no escaping.
std::string xmlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Only to and messageId are escaped here. action, extraHeaders and body are inserted as given, so
// callers pass literals or pieces they escaped themselves. The soap, wsa, wsd and wsdp prefixes
// declared on the envelope are the ones those pieces use.
std::string envelope(std::string_view to, std::string_view action, std::string_view messageId,
                     std::string_view extraHeaders, std::string_view body) {
    std::string m;
    m += R"(<?xml version="1.0" encoding="utf-8"?>)";
    m += R"(<soap:Envelope xmlns:soap=")";
    m += kSoap;
    m += R"(" xmlns:wsa=")";
    m += kAddressing;
    m += R"(" xmlns:wsd=")";
    m += kDiscovery;
    m += R"(" xmlns:wsdp=")";
    m += kDevices;
    m += R"("><soap:Header><wsa:To>)";
    m += xmlEscaped(to);
    m += "</wsa:To><wsa:Action>";
    m += action;
    m += "</wsa:Action><wsa:MessageID>";
    m += xmlEscaped(messageId);
    m += "</wsa:MessageID>";
    m += extraHeaders;
    m += "</soap:Header><soap:Body>";
    m += body;
    m += "</soap:Body></soap:Envelope>";
    return m;
}

// A document read into a small tree, within fixed limits. Only what the
// messages need is kept: names, an element's own text, one attribute, and
// the qualified names of a Types list resolved against the namespaces in scope.
struct Element {
    QString ns;
    QString name;
    QString text;
    QString typeAttribute;
    // For Types text "wsdp:Device" with wsdp declared in scope, this holds "{" + that namespace
    // URI + "}Device". A prefix with no declaration in scope produces no entry.
    QStringList resolvedTypes; // "{namespace}local" per QName of the text
    std::vector<std::unique_ptr<Element>> children;

    // Compares the namespace URI and local name only; the prefix used in the document does not
    // matter.
    bool is(std::string_view wantedNs, QLatin1String wantedName) const {
        return name == wantedName && ns == QLatin1String(wantedNs.data(), wantedNs.size());
    }
    // Returns the first direct child that matches; deeper descendants are not searched.
    const Element* child(std::string_view wantedNs, QLatin1String wantedName) const {
        for (const auto& c : children)
            if (c->is(wantedNs, wantedName))
                return c.get();
        return nullptr;
    }
};

QString typeName(std::string_view ns, const char* local) {
    return QLatin1Char('{') + QLatin1String(ns.data(), ns.size()) + QLatin1Char('}') +
           QLatin1String(local);
}

class Document {
public:
    // The root element, or null for anything malformed, oversized or too deep.
    static std::unique_ptr<Element> read(std::string_view bytes) {
        // The size is checked before any parsing starts.
        if (bytes.size() > kMaxMessageBytes)
            return nullptr;
        Document d(bytes);
        return d.parse();
    }

private:
    explicit Document(std::string_view bytes)
        : m_reader(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))) {
        m_reader.setNamespaceProcessing(true);
        // Together with returning null on any DTD or EntityReference token, this keeps entity
        // declarations from being expanded.
        m_reader.setEntityExpansionLimit(0);
    }

    std::unique_ptr<Element> parse() {
        std::unique_ptr<Element> root;
        std::vector<Element*> open;
        // Namespace declarations in scope: how many each open element added.
        std::vector<std::pair<QString, QString>> scope;
        // Holds how many declarations each open element pushed onto scope, so its end tag removes
        // exactly those.
        std::vector<std::size_t> declared;
        int elements = 0;
        while (!m_reader.atEnd()) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                return nullptr;
            case QXmlStreamReader::StartElement: {
                // The depth is checked before the new element is pushed, so at most kMaxDepth
                // elements are ever open at once.
                if (++elements > kMaxElements || static_cast<int>(open.size()) >= kMaxDepth)
                    return nullptr;
                auto element = std::make_unique<Element>();
                element->ns = m_reader.namespaceUri().toString();
                element->name = m_reader.name().toString();
                element->typeAttribute =
                    m_reader.attributes().value(QLatin1String("Type")).toString();
                const auto declarations = m_reader.namespaceDeclarations();
                for (const auto& d : declarations)
                    scope.emplace_back(d.prefix().toString(), d.namespaceUri().toString());
                declared.push_back(static_cast<std::size_t>(declarations.size()));
                Element* raw = element.get();
                if (open.empty()) {
                    // A second top-level element fails the whole document.
                    if (root)
                        return nullptr;
                    root = std::move(element);
                } else {
                    open.back()->children.push_back(std::move(element));
                }
                open.push_back(raw);
                break;
            }
            case QXmlStreamReader::EndElement: {
                if (open.empty())
                    return nullptr;
                Element* closing = open.back();
                // Types is resolved at its end tag, when all its text is in and its own
                // declarations are still in scope; the scope is only trimmed afterwards.
                if (closing->name == QLatin1String("Types"))
                    closing->resolvedTypes = resolve(closing->text, scope);
                scope.resize(scope.size() - declared.back());
                declared.pop_back();
                open.pop_back();
                break;
            }
            case QXmlStreamReader::Characters:
                // Whitespace-only text is skipped. Other pieces of text are appended to the
                // innermost open element, within the per-element limit.
                if (!open.empty() && !m_reader.isWhitespace()) {
                    QString& text = open.back()->text;
                    if (static_cast<std::size_t>(text.size() + m_reader.text().size()) >
                        kMaxTextBytes)
                        return nullptr;
                    text += m_reader.text();
                }
                break;
            default:
                break;
            }
        }
        // A reader error or an element left open makes the result null, even when a root was
        // built.
        if (m_reader.hasError() || !open.empty())
            return nullptr;
        return root;
    }

    static QStringList resolve(const QString& text,
                               const std::vector<std::pair<QString, QString>>& scope) {
        QStringList names;
        // Splits on spaces only. An unprefixed name resolves only through a declaration with an
        // empty prefix; a name whose prefix has no declaration is silently dropped.
        for (const QString& qname : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const qsizetype colon = qname.indexOf(QLatin1Char(':'));
            const QString prefix = colon < 0 ? QString() : qname.left(colon);
            const QString local = colon < 0 ? qname : qname.mid(colon + 1);
            // The innermost declaration of the prefix wins.
            const auto found = std::find_if(scope.rbegin(), scope.rend(),
                                            [&](const auto& d) { return d.first == prefix; });
            if (found != scope.rend())
                names << QLatin1Char('{') + found->second + QLatin1Char('}') + local;
        }
        return names;
    }

    QXmlStreamReader m_reader;
};

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Whether a name can be shown and compared: well-formed, no control or
// replacement characters, no path separators, not too long.
bool fitToShow(const QString& text, std::size_t maxCharacters) {
    if (text.isEmpty())
        return false;
    std::size_t characters = 0;
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        const char16_t c = it->unicode();
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFFFD || c == u'/' || c == u'\\' ||
            it->category() == QChar::Other_Format)
            return false; // Other_Format: bidirectional overrides, zero-width characters
        if (it->isHighSurrogate()) {
            if (it + 1 == text.cend() || !(it + 1)->isLowSurrogate())
                return false;
            ++it;
        } else if (it->isLowSurrogate()) {
            return false;
        }
        if (++characters > maxCharacters)
            return false;
    }
    return true;
}

} // namespace

bool nameFitToShow(std::string_view utf8Text, std::size_t maxCharacters) {
    // Bad UTF-8 is rejected before conversion, so it cannot reach the QString check in some
    // altered form.
    if (firstInvalidUtf8(utf8Text) != std::string_view::npos)
        return false;
    return fitToShow(QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size())),
                     maxCharacters);
}

std::string newUuidUrn() {
    // A new random identifier per call, used as a MessageID.
    return "urn:uuid:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string probeMessage(std::string_view messageId) {
    // wsdd compares the Types text literally: the prefix must be "wsdp".
    return envelope(kDiscoveryTo, "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe",
                    messageId, {}, "<wsd:Probe><wsd:Types>wsdp:Device</wsd:Types></wsd:Probe>");
}

std::string resolveMessage(std::string_view messageId, std::string_view endpoint) {
    // The endpoint comes from a received message and is escaped before it goes into the body.
    return envelope(kDiscoveryTo, "http://schemas.xmlsoap.org/ws/2005/04/discovery/Resolve",
                    messageId, {},
                    "<wsd:Resolve><wsa:EndpointReference><wsa:Address>" + xmlEscaped(endpoint) +
                        "</wsa:Address></wsa:EndpointReference></wsd:Resolve>");
}

std::string getMetadataMessage(std::string_view messageId, std::string_view endpoint) {
    // The anonymous ReplyTo address asks for the response on the same HTTP connection; the Get
    // goes to the device's own endpoint and has no body.
    const std::string replyTo =
        "<wsa:ReplyTo><wsa:Address>" + std::string(kAnonymous) + "</wsa:Address></wsa:ReplyTo>";
    return envelope(endpoint, "http://schemas.xmlsoap.org/ws/2004/09/transfer/Get", messageId,
                    replyTo, {});
}

// Needs a SOAP Envelope with both a Header and a Body. ProbeMatches is tried first, then
// ResolveMatches, which also sets kind to Resolve; anything else is nullopt. A missing MessageID
// or RelatesTo leaves that field empty.
std::optional<Matches> parseMatches(std::string_view datagram) {
    const std::unique_ptr<Element> root = Document::read(datagram);
    if (!root || !root->is(kSoap, QLatin1String("Envelope")))
        return std::nullopt;
    const Element* header = root->child(kSoap, QLatin1String("Header"));
    const Element* body = root->child(kSoap, QLatin1String("Body"));
    if (!header || !body)
        return std::nullopt;
    Matches result;
    const Element* list = body->child(kDiscovery, QLatin1String("ProbeMatches"));
    QLatin1String itemName("ProbeMatch");
    if (!list) {
        list = body->child(kDiscovery, QLatin1String("ResolveMatches"));
        itemName = QLatin1String("ResolveMatch");
        result.kind = Matches::Kind::Resolve;
    }
    if (!list)
        return std::nullopt;
    if (const Element* id = header->child(kAddressing, QLatin1String("MessageID")))
        result.messageId = utf8(id->text.trimmed());
    if (const Element* relates = header->child(kAddressing, QLatin1String("RelatesTo")))
        result.relatesTo = utf8(relates->text.trimmed());
    // Remembered to drop repeats: an identifier is short, or the message is not one of ours.
    if (result.messageId.size() > kMaxIdBytes || result.relatesTo.size() > kMaxIdBytes)
        return std::nullopt;
    const QString computerType = typeName(kPub, "Computer");
    // Items with another name are skipped. Collection stops at kMaxMatchesPerMessage, and items
    // dropped for a bad endpoint do not count toward that limit.
    for (const auto& item : list->children) {
        if (!item->is(kDiscovery, itemName))
            continue;
        if (result.matches.size() >= kMaxMatchesPerMessage)
            break;
        Match match;
        if (const Element* reference = item->child(kAddressing, QLatin1String("EndpointReference")))
            if (const Element* address = reference->child(kAddressing, QLatin1String("Address")))
                match.endpoint = utf8(address->text.trimmed());
        if (match.endpoint.empty() || match.endpoint.size() > kMaxIdBytes ||
            firstInvalidUtf8(match.endpoint) != std::string_view::npos)
            continue;
        if (const Element* types = item->child(kDiscovery, QLatin1String("Types"))) {
            // typesGiven tells a match with no Types element apart from one whose Types lack the
            // Computer type.
            match.typesGiven = true;
            match.computer = types->resolvedTypes.contains(computerType);
        }
        // Addresses beyond kMaxXAddrsPerMatch are dropped, not treated as an error.
        if (const Element* xaddrs = item->child(kDiscovery, QLatin1String("XAddrs")))
            for (const QString& x : xaddrs->text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (match.xaddrs.size() < kMaxXAddrsPerMatch)
                    match.xaddrs.push_back(utf8(x));
        result.matches.push_back(std::move(match));
    }
    return result;
}

// Splits at the first '/' or '\'. "PC1/Workgroup:HOME" gives name PC1, Workgroup membership and
// group HOME; "PC1\notjoined" gives NotJoined; "/x" or text with no separator gives nullopt. The
// keywords are compared without regard to case.
std::optional<Computer> parseComputerText(std::string_view text) {
    if (firstInvalidUtf8(text) != std::string_view::npos)
        return std::nullopt;
    // Microsoft's text writes '\\', hosts in practice '/'.
    const std::size_t cut = text.find_first_of("/\\");
    if (cut == 0 || cut == std::string_view::npos)
        return std::nullopt;
    Computer computer;
    const QString name = QString::fromUtf8(text.data(), static_cast<qsizetype>(cut));
    const QString membership =
        QString::fromUtf8(text.data() + cut + 1, static_cast<qsizetype>(text.size() - cut - 1));
    if (!fitToShow(name, kMaxNameCharacters))
        return std::nullopt;
    computer.name = utf8(name);
    if (membership.compare(QLatin1String("NotJoined"), Qt::CaseInsensitive) == 0) {
        computer.membership = Computer::Membership::NotJoined;
        return computer;
    }
    const qsizetype colon = membership.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    // Only the first colon separates the kind from the group, so any later colons stay part of the
    // group name.
    const QString kind = membership.left(colon);
    const QString group = membership.mid(colon + 1);
    if (kind.compare(QLatin1String("Workgroup"), Qt::CaseInsensitive) == 0)
        computer.membership = Computer::Membership::Workgroup;
    else if (kind.compare(QLatin1String("Domain"), Qt::CaseInsensitive) == 0)
        computer.membership = Computer::Membership::Domain;
    else
        return std::nullopt;
    if (!fitToShow(group, kMaxGroupCharacters))
        return std::nullopt;
    computer.group = utf8(group);
    return computer;
}

std::optional<Computer> parseMetadata(std::string_view body) {
    const std::unique_ptr<Element> root = Document::read(body);
    if (!root || !root->is(kSoap, QLatin1String("Envelope")))
        return std::nullopt;
    const Element* soapBody = root->child(kSoap, QLatin1String("Body"));
    const Element* metadata = soapBody ? soapBody->child(kMex, QLatin1String("Metadata")) : nullptr;
    if (!metadata)
        return std::nullopt;
    const QString computerType = typeName(kPub, "Computer");
    for (const auto& section : metadata->children) {
        if (!section->is(kMex, QLatin1String("MetadataSection")))
            continue;
        for (const auto& relationship : section->children) {
            // Only Relationship elements whose Type attribute ends in "/host" are looked at.
            if (!relationship->is(kDevices, QLatin1String("Relationship")) ||
                !relationship->typeAttribute.endsWith(QLatin1String("/host")))
                continue;
            const Element* host = relationship->child(kDevices, QLatin1String("Host"));
            if (!host)
                continue;
            const Element* types = host->child(kDevices, QLatin1String("Types"));
            const Element* computer = host->child(kPub, QLatin1String("Computer"));
            if (!types || !computer || !types->resolvedTypes.contains(computerType))
                continue;
            // The first Host that qualifies decides the result; if its text does not parse, later
            // sections are not tried.
            return parseComputerText(utf8(computer->text.trimmed()));
        }
    }
    return std::nullopt;
}

// closed means no more bytes will come. Until the response is complete or malformed, it is
// returned in its default state and the caller retries with more bytes.
HttpResponse parseHttpResponse(std::string_view bytes, bool closed) {
    HttpResponse response;
    const std::size_t headerEnd = bytes.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos) {
        // Without the blank line that ends the header, it is malformed only when past the header
        // limit or when the connection has closed.
        if (bytes.size() > kMaxHeaderBytes || closed)
            response.state = HttpResponse::State::Malformed;
        return response;
    }
    if (headerEnd > kMaxHeaderBytes) {
        response.state = HttpResponse::State::Malformed;
        return response;
    }
    const std::string_view head = bytes.substr(0, headerEnd);
    std::string_view rest = bytes.substr(headerEnd + 4);
    const auto malformed = [&] {
        response.state = HttpResponse::State::Malformed;
        response.body.clear();
        return response;
    };

    const std::size_t lineEnd = std::min(head.find("\r\n"), head.size());
    const std::string_view statusLine = head.substr(0, lineEnd);
    // "HTTP/1.1 200 OK" passes: index 8 is a space and "200" is parsed as the status. A status
    // line shorter than 12 bytes is malformed.
    if (!statusLine.starts_with("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ')
        return malformed();
    const std::string_view code = statusLine.substr(9, 3);
    if (std::from_chars(code.data(), code.data() + 3, response.status).ec != std::errc{})
        return malformed();

    std::optional<std::size_t> length;
    bool chunked = false;
    std::string_view headers = head.substr(lineEnd);
    while (!headers.empty()) {
        // Drops the CRLF before each header line; a line with no colon is ignored.
        headers.remove_prefix(std::min<std::size_t>(2, headers.size()));
        const std::size_t end = std::min(headers.find("\r\n"), headers.size());
        const std::string_view line = headers.substr(0, end);
        headers.remove_prefix(end);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        QByteArray name(line.data(), static_cast<qsizetype>(colon));
        QByteArray value(line.data() + colon + 1, static_cast<qsizetype>(line.size() - colon - 1));
        name = name.trimmed().toLower();
        value = value.trimmed().toLower();
        if (name == "content-length") {
            std::size_t n = 0;
            const auto [end2, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // Content-Length must be all digits and within kMaxMessageBytes, and a repeated header
            // must give the same value.
            if (ec != std::errc{} || end2 != value.data() + value.size() || n > kMaxMessageBytes ||
                (length && *length != n))
                return malformed();
            length = n;
        } else if (name == "transfer-encoding") {
            // Any value containing "chunked" selects chunked decoding, which then takes precedence
            // over Content-Length.
            chunked = value.contains("chunked");
        }
    }

    // The body is decoded from the start on every call. "5\r\nhello\r\n0\r\n" gives "hello",
    // complete at the zero size without waiting for trailers.
    if (chunked) {
        // Each chunk: size in hex, CRLF, data, CRLF; a zero size ends the body.
        for (;;) {
            const std::size_t sizeEnd = rest.find("\r\n");
            if (sizeEnd == std::string_view::npos) {
                // A size line that is still unterminated after 32 bytes is malformed.
                if (rest.size() > 32 || closed)
                    return malformed();
                return response;
            }
            std::string_view sizeText = rest.substr(0, sizeEnd);
            // Chunk extensions after ';' are ignored.
            sizeText = sizeText.substr(0, std::min(sizeText.find(';'), sizeText.size()));
            std::size_t size = 0;
            const auto [end3, ec] =
                std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size, 16);
            if (ec != std::errc{} || end3 != sizeText.data() + sizeText.size() ||
                size > kMaxMessageBytes || response.body.size() + size > kMaxMessageBytes)
                return malformed();
            if (size == 0) {
                response.state = HttpResponse::State::Complete;
                return response;
            }
            // A partly received chunk clears the body, so an incomplete body is never returned;
            // the next call decodes again from the start.
            if (rest.size() < sizeEnd + 2 + size + 2) {
                if (closed)
                    return malformed();
                response.body.clear();
                return response;
            }
            response.body.append(rest.substr(sizeEnd + 2, size));
            rest.remove_prefix(sizeEnd + 2 + size + 2);
        }
    }
    if (length) {
        if (rest.size() < *length) {
            if (closed)
                return malformed();
            return response;
        }
        // Bytes past the declared length are ignored.
        response.body.assign(rest.substr(0, *length));
        response.state = HttpResponse::State::Complete;
        return response;
    }
    // With neither header, the body runs until the connection closes, capped at kMaxMessageBytes.
    if (rest.size() > kMaxMessageBytes)
        return malformed();
    if (closed) {
        response.body.assign(rest);
        response.state = HttpResponse::State::Complete;
    }
    return response;
}

} // namespace winnet::wsd
