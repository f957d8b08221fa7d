// The WS-Discovery messages: what is sent, and how answers are read, from
// real peers' answers (the fuzz corpus holds them) and from hostile ones.

#include "WsdMessages.h"

#include <QFile>
#include <QtTest>

using namespace winnet::wsd;

namespace {

std::string sample(const char* name) {
    QFile file(QStringLiteral(WSD_CORPUS_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// Replaces only the first occurrence of from. If from is absent the text comes back unchanged, so
// a mistyped anchor quietly gives a row built from the unaltered sample. For example,
// replaced("a-b-b", "b", "c") gives "a-c-b".
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Opening of a minimal SOAP envelope with a fixed MessageID urn:uuid:m1 and RelatesTo urn:uuid:p1.
// Tests compare relatesTo against p1, and the hostile rows swap m1 for an entity reference, so
// both literals are anchors other code here relies on.
const char* const kEnvelopeStart =
    R"(<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope" )"
    R"(xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" )"
    R"(xmlns:wsd="http://schemas.xmlsoap.org/ws/2005/04/discovery">)"
    R"(<soap:Header><wsa:MessageID>urn:uuid:m1</wsa:MessageID>)"
    R"(<wsa:RelatesTo>urn:uuid:p1</wsa:RelatesTo></soap:Header><soap:Body>)";

// The body fragment is inserted as given, with no escaping, so callers must pass well-formed
// markup that uses only the soap, wsa and wsd prefixes declared in kEnvelopeStart.
std::string envelope(std::string_view body) {
    return kEnvelopeStart + std::string(body) + "</soap:Body></soap:Envelope>";
}

} // namespace

// Each private slot runs as one test. A slot with a _data twin runs once per row that twin adds,
// fetching its columns by name.
class tst_WsdMessages : public QObject {
    Q_OBJECT

private slots:
    void probeIsWhatPeersAnswer();
    void matchesFromPeers();
    void typesResolveThroughNamespaces_data();
    void typesResolveThroughNamespaces();
    void hostileMatchesGiveNothing_data();
    void hostileMatchesGiveNothing();
    void floodIsCapped();
    void computerText_data();
    void computerText();
    void metadata_data();
    void metadata();
    void httpResponses_data();
    void httpResponses();
};

void tst_WsdMessages::probeIsWhatPeersAnswer() {
    // Two successive identifiers must differ, so a generator that repeats itself fails here.
    const std::string id = newUuidUrn();
    QVERIFY(QByteArray::fromStdString(id).startsWith("urn:uuid:"));
    QVERIFY(id != newUuidUrn());
    const std::string probe = probeMessage(id);
    // wsdd compares the text literally.
    QVERIFY(probe.find("<wsd:Types>wsdp:Device</wsd:Types>") != std::string::npos);
    QVERIFY(probe.find("<wsa:MessageID>" + id + "</wsa:MessageID>") != std::string::npos);
    // What we send reads back as well-formed: an endpoint address cannot add markup.
    const std::string get = getMetadataMessage(id, "urn:x<y>&\"z");
    QVERIFY(get.find("<wsa:To>urn:x&lt;y&gt;&amp;&quot;z</wsa:To>") != std::string::npos);
    // The resolve message, built with an ampersand in the address, is read to the end. Any
    // unescaped markup leaves the reader in an error state, and its error text is printed on
    // failure.
    QXmlStreamReader reader(QByteArray::fromStdString(resolveMessage(id, "a&b")));
    while (!reader.atEnd())
        reader.readNext();
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
}

void tst_WsdMessages::matchesFromPeers() {
    // The first match comes from a captured wsdd answer, the second from a hand-built
    // ResolveMatches that exercises XAddrs.
    const std::string wsdd = sample("probe-matches-wsdd.xml");
    // Guards against a missing corpus file, which sample turns into an empty string rather than an
    // error.
    QVERIFY(!wsdd.empty());
    const std::optional<Matches> m = parseMatches(wsdd);
    QVERIFY(m);
    QCOMPARE(m->kind, Matches::Kind::Probe);
    QVERIFY(QByteArray::fromStdString(m->relatesTo).startsWith("urn:uuid:"));
    QVERIFY(!m->messageId.empty());
    QCOMPARE(m->matches.size(), std::size_t(1));
    // This exact address is also the anchor that the invalid UTF-8 row in
    // hostileMatchesGiveNothing_data rewrites.
    QCOMPARE(m->matches[0].endpoint, std::string("urn:uuid:11111111-2222-3333-4444-555555555555"));
    QVERIFY(m->matches[0].computer);
    QVERIFY(m->matches[0].xaddrs.empty()); // wsdd sends them in ResolveMatches only

    // XAddrs holds space-separated transport addresses, here one IPv4 and one bracketed IPv6
    // literal. They must come back split, in order, with nothing extra.
    const std::optional<Matches> resolved = parseMatches(envelope(
        "<wsd:ResolveMatches><wsd:ResolveMatch><wsa:EndpointReference><wsa:Address>urn:uuid:d1"
        "</wsa:Address></wsa:EndpointReference><wsd:XAddrs>http://192.0.2.11:5357/d1 "
        "http://[fe80::1]:5357/d1</wsd:XAddrs></wsd:ResolveMatch></wsd:ResolveMatches>"));
    QVERIFY(resolved);
    QCOMPARE(resolved->kind, Matches::Kind::Resolve);
    // Comes from the RelatesTo that envelope fixes in every hand-built message.
    QCOMPARE(resolved->relatesTo, std::string("urn:uuid:p1"));
    QCOMPARE(resolved->matches.size(), std::size_t(1));
    // This match has no Types element, so typesGiven stays false, unlike every ProbeMatch row
    // below where it must be true.
    QVERIFY(!resolved->matches[0].typesGiven);
    QCOMPARE(resolved->matches[0].xaddrs,
             (std::vector<std::string>{"http://192.0.2.11:5357/d1", "http://[fe80::1]:5357/d1"}));
}

void tst_WsdMessages::typesResolveThroughNamespaces_data() {
    // Each row gives a Types element and whether it names a computer. A prefix counts only through
    // the namespace bound on that element, so Computer is true under pub or p bound to the same
    // URI, and false when pub is bound elsewhere or not declared.
    QTest::addColumn<QString>("types");
    QTest::addColumn<bool>("computer");
    const QString pub = QStringLiteral("http://schemas.microsoft.com/windows/pub/2005/07");
    QTest::newRow("usual prefix") << QStringLiteral("<wsd:Types xmlns:pub=\"%1\">wsdp:Device "
                                                    "pub:Computer</wsd:Types>")
                                         .arg(pub)
                                  << true;
    QTest::newRow("another prefix") << QStringLiteral("<wsd:Types xmlns:p=\"%1\">p:Computer"
                                                      "</wsd:Types>")
                                           .arg(pub)
                                    << true;
    QTest::newRow("pub bound elsewhere")
        << QStringLiteral("<wsd:Types xmlns:pub=\"urn:other\">pub:Computer</wsd:Types>") << false;
    QTest::newRow("undeclared prefix")
        << QStringLiteral("<wsd:Types>pub:Computer</wsd:Types>") << false;
    // A printer lists device types but no computer type, so computer must be false while
    // typesGiven is still true.
    QTest::newRow("a printer") << QStringLiteral("<wsd:Types xmlns:wprt=\"urn:print\">wsdp:Device "
                                                 "wprt:PrintDeviceType</wsd:Types>")
                               << false;
}

void tst_WsdMessages::typesResolveThroughNamespaces() {
    QFETCH(QString, types);
    QFETCH(bool, computer);
    // The Types text is spliced in after the endpoint reference, inside the single ProbeMatch.
    const std::optional<Matches> m =
        parseMatches(envelope("<wsd:ProbeMatches><wsd:ProbeMatch><wsa:EndpointReference>"
                              "<wsa:Address>urn:uuid:d1</wsa:Address></wsa:EndpointReference>" +
                              types.toStdString() + "</wsd:ProbeMatch></wsd:ProbeMatches>"));
    QVERIFY(m);
    QCOMPARE(m->matches.size(), std::size_t(1));
    // typesGiven is expected true in every row, including those with computer false, so it records
    // that Types was present, not that it matched.
    QVERIFY(m->matches[0].typesGiven);
    QCOMPARE(m->matches[0].computer, computer);
}

void tst_WsdMessages::hostileMatchesGiveNothing_data() {
    // Each row must be refused whole or yield no match: binary noise, half a capture, our own
    // probe, entity declarations, deep nesting, invalid UTF-8 and an oversized message.
    QTest::addColumn<QByteArray>("datagram");
    const std::string wsdd = sample("probe-matches-wsdd.xml");
    QTest::newRow("empty") << QByteArray();
    // The literal holds 11 bytes, so length 12 also takes its terminating NUL. Given explicitly,
    // it keeps the leading NUL byte that would otherwise end the array at zero bytes.
    QTest::newRow("not XML") << QByteArray("\x00\x01\xff garbage", 12);
    // Cutting at half leaves elements unclosed, so matches read before the cut must not be
    // returned.
    QTest::newRow("truncated") << QByteArray::fromStdString(wsdd.substr(0, wsdd.size() / 2));
    // A well-formed message of the wrong kind: our own probe, read back, must give no match.
    QTest::newRow("a probe, not matches") << QByteArray::fromStdString(probeMessage("urn:uuid:p1"));
    // Entity a is 10 characters, b is ten a's or 100, and c is seven b's or 700. The &c; reference
    // replaces the MessageID text.
    QTest::newRow("entity expansion") << QByteArray::fromStdString(
        R"(<?xml version="1.0"?><!DOCTYPE s [<!ENTITY a "aaaaaaaaaa">)"
        R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;">]>)" +
        replaced(envelope("<wsd:ProbeMatches/>"), "urn:uuid:m1", "&c;"));
    // Entity x is declared SYSTEM with a local file path and referenced as the MessageID.
    QTest::newRow("external entity") << QByteArray::fromStdString(
        R"(<?xml version="1.0"?><!DOCTYPE s [<!ENTITY x SYSTEM "file:///etc/passwd">]>)" +
        replaced(envelope("<wsd:ProbeMatches/>"), "urn:uuid:m1", "&x;"));
    // 100 nested a elements are placed inside ProbeMatches by replacing the X marker.
    std::string nest;
    for (int i = 0; i < 100; ++i)
        nest += "<a>";
    for (int i = 0; i < 100; ++i)
        nest += "</a>";
    QTest::newRow("deep nesting") << QByteArray::fromStdString(
        replaced(envelope("<wsd:ProbeMatches>X</wsd:ProbeMatches>"), "X", nest));
    // Rewrites the start of the capture's endpoint address with bytes the row name calls invalid
    // UTF-8.
    QTest::newRow("invalid UTF-8")
        << QByteArray::fromStdString(replaced(wsdd, "urn:uuid:11111111", "urn:uuid:\xc3\x28\xff"));
    // Inserts kMaxMessageBytes spaces before MetadataVersion, so the message exceeds
    // kMaxMessageBytes by the whole capture, even though the padding is only whitespace.
    QTest::newRow("oversized") << QByteArray::fromStdString(
        replaced(wsdd, "<wsd:MetadataVersion>",
                 std::string(kMaxMessageBytes, ' ') + "<wsd:MetadataVersion>"));
}

void tst_WsdMessages::hostileMatchesGiveNothing() {
    QFETCH(QByteArray, datagram);
    // The size is passed explicitly so embedded NUL bytes stay inside the view.
    const std::optional<Matches> m = parseMatches(
        std::string_view(datagram.constData(), static_cast<std::size_t>(datagram.size())));
    // Refused whole, or read without a match that could be followed.
    QVERIFY(!m || m->matches.empty());
}

void tst_WsdMessages::floodIsCapped() {
    // 1000 matches with distinct addresses, urn:uuid:d0 to urn:uuid:d999, in one message. The
    // parser may refuse it, but may never return more than kMaxMatchesPerMessage matches.
    std::string items;
    for (int i = 0; i < 1000; ++i)
        items += "<wsd:ProbeMatch><wsa:EndpointReference><wsa:Address>urn:uuid:d" +
                 std::to_string(i) + "</wsa:Address></wsa:EndpointReference></wsd:ProbeMatch>";
    const std::optional<Matches> m =
        parseMatches(envelope("<wsd:ProbeMatches>" + items + "</wsd:ProbeMatches>"));
    QVERIFY(!m || m->matches.size() <= kMaxMatchesPerMessage);
}

void tst_WsdMessages::computerText_data() {
    // Rows feed parseComputerText. For rows with valid false, computerText returns before fetching
    // name, membership and group, so those rows hold 0 and empty arrays.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("membership");
    QTest::addColumn<QByteArray>("group");
    // Enum values are stored as int because the membership column is int, and computerText casts
    // the parsed value the same way.
    const int workgroup = int(Computer::Membership::Workgroup);
    const int domain = int(Computer::Membership::Domain);
    const int notJoined = int(Computer::Membership::NotJoined);
    // The text is a name, a slash or backslash, then the membership kind. Workgroup and Domain
    // take a colon and a group name; NotJoined takes none, leaving group empty.
    QTest::newRow("workgroup") << QByteArray("SQLHOST1/Workgroup:TESTWG") << true
                               << QByteArray("SQLHOST1") << workgroup << QByteArray("TESTWG");
    // The name's case is kept as sent.
    QTest::newRow("domain") << QByteArray("sqlhost1/Domain:corp.example") << true
                            << QByteArray("sqlhost1") << domain << QByteArray("corp.example");
    QTest::newRow("backslash, not joined") << QByteArray("LONER\\NotJoined") << true
                                           << QByteArray("LONER") << notJoined << QByteArray();
    QTest::newRow("backslash, workgroup") << QByteArray("PC\\Workgroup:WG") << true
                                          << QByteArray("PC") << workgroup << QByteArray("WG");
    // A multi-byte UTF-8 name is accepted and returned byte for byte.
    QTest::newRow("non-ASCII name") << QByteArray("B\xc3\x9c"
                                                  "RO/Workgroup:WG")
                                    << true
                                    << QByteArray("B\xc3\x9c"
                                                  "RO")
                                    << workgroup << QByteArray("WG");
    // Refused rows start here: an empty name, a missing separator, an empty group and an unknown
    // kind.
    QTest::newRow("no name") << QByteArray("/Workgroup:WG") << false << QByteArray() << 0
                             << QByteArray();
    QTest::newRow("no membership")
        << QByteArray("PC") << false << QByteArray() << 0 << QByteArray();
    QTest::newRow("empty group") << QByteArray("PC/Workgroup:") << false << QByteArray() << 0
                                 << QByteArray();
    QTest::newRow("unknown kind") << QByteArray("PC/Planet:Mars") << false << QByteArray() << 0
                                  << QByteArray();
    // The name is 300 N characters; only rejection is required.
    QTest::newRow("300 characters")
        << QByteArray(300, 'N') + "/Workgroup:WG" << false << QByteArray() << 0 << QByteArray();
    // Control bytes anywhere, in the name or the group, make the whole text invalid.
    QTest::newRow("control characters")
        << QByteArray("PC\x01\x1b[2J/Workgroup:WG") << false << QByteArray() << 0 << QByteArray();
    QTest::newRow("control in group")
        << QByteArray("PC/Workgroup:W\x07G") << false << QByteArray() << 0 << QByteArray();
    QTest::newRow("invalid UTF-8")
        << QByteArray("P\xff\xfe/Workgroup:WG") << false << QByteArray() << 0 << QByteArray();
    // A second slash inside the group is refused rather than split again.
    QTest::newRow("separator in group")
        << QByteArray("PC/Workgroup:A/B") << false << QByteArray() << 0 << QByteArray();
    // Names that would show as another: a right-to-left override, a zero-width space.
    QTest::newRow("bidirectional override") << QByteArray("PC\xe2\x80\xae"
                                                          "EXE/Workgroup:WG")
                                            << false << QByteArray() << 0 << QByteArray();
    QTest::newRow("zero-width space") << QByteArray("SQL\xe2\x80\x8bHOST1/Workgroup:WG") << false
                                      << QByteArray() << 0 << QByteArray();
}

void tst_WsdMessages::computerText() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    // has_value must equal valid for every row, rejected ones included.
    const std::optional<Computer> c = parseComputerText(text.toStdString());
    QCOMPARE(c.has_value(), valid);
    if (!valid)
        return;
    QFETCH(QByteArray, name);
    QFETCH(int, membership);
    QFETCH(QByteArray, group);
    QCOMPARE(QByteArray::fromStdString(c->name), name);
    QCOMPARE(int(c->membership), membership);
    QCOMPARE(QByteArray::fromStdString(c->group), group);
}

void tst_WsdMessages::metadata_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("name"); // empty: nothing found
    // An empty name column means parseMetadata must return nothing. Each refused row takes the
    // wsdd capture and breaks one thing: the computer type, the host relationship, the name
    // length, or entity-free text.
    const std::string wsdd = sample("metadata-wsdd.xml");
    QTest::newRow("wsdd") << QByteArray::fromStdString(wsdd) << QByteArray("PEERB");
    QTest::newRow("not a computer")
        << QByteArray::fromStdString(replaced(wsdd, "<wsdp:Types>pub:Computer</wsdp:Types>",
                                              "<wsdp:Types>wsdp:Device</wsdp:Types>"))
        << QByteArray();
    // Changes the relationship type from host to other, keeping the closing quote so only the
    // attribute value is altered.
    QTest::newRow("no host relationship")
        << QByteArray::fromStdString(replaced(wsdd, "devprof/host\"", "devprof/other\""))
        << QByteArray();
    QTest::newRow("name too long")
        << QByteArray::fromStdString(replaced(wsdd, "PEERB/", std::string(300, 'P') + "/"))
        << QByteArray();
    // Adds an internal DOCTYPE before the envelope and uses &n; as the name. A declared internal
    // entity must give no computer, not the name EVIL.
    QTest::newRow("entity in the name")
        << QByteArray::fromStdString(
               replaced(replaced(wsdd, "<soap:Envelope",
                                 "<!DOCTYPE x [<!ENTITY n \"EVIL\">]><soap:Envelope"),
                        "PEERB/", "&n;/"))
        << QByteArray();
    // An empty body must give nothing, not a failed read.
    QTest::newRow("empty body") << QByteArray() << QByteArray();
}

void tst_WsdMessages::metadata() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, name);
    const std::optional<Computer> c = parseMetadata(body.toStdString());
    QCOMPARE(c.has_value(), !name.isEmpty());
    if (c) {
        QCOMPARE(QByteArray::fromStdString(c->name), name);
        // Every row that yields a computer comes from the same capture, so the group is always
        // TESTWG.
        QCOMPARE(c->group, std::string("TESTWG"));
    }
}

void tst_WsdMessages::httpResponses_data() {
    // Rows give raw response bytes, whether the peer has closed, the expected state and, for
    // Complete rows only, the expected body.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("body");
    const int incomplete = int(HttpResponse::State::Incomplete);
    const int complete = int(HttpResponse::State::Complete);
    const int malformed = int(HttpResponse::State::Malformed);
    QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc")
                            << false << complete << QByteArray("abc");
    // Content-Length 5 with 3 body bytes means wait while the connection is open. The same bytes
    // after close are Malformed, in the next row.
    QTest::newRow("length, more to come")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc") << false << incomplete
        << QByteArray();
    QTest::newRow("length, cut short by close")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc") << true << malformed
        << QByteArray();
    // No length and no chunking, so the body runs until close; closed true is what makes it
    // Complete.
    QTest::newRow("until close (wsdd)")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: application/soap+xml\r\n\r\n<x/>") << true
        << complete << QByteArray("<x/>");
    // Chunk sizes are hex, the ;x=y extension is skipped, and the zero-size chunk ends the body: 3
    // bytes plus 2 gives abcde.
    QTest::newRow("chunked")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\n"
                      "de\r\n0\r\n\r\n")
        << false << complete << QByteArray("abcde");
    // A 12-digit hex chunk size, and an 11-digit decimal length in the next row, must be refused
    // at once, not awaited.
    QTest::newRow("chunk size past the limit")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFF\r\n")
        << false << malformed << QByteArray();
    QTest::newRow("length past the limit")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n") << false
        << malformed << QByteArray();
    // Two Content-Length headers that disagree are refused rather than one being chosen.
    QTest::newRow("two lengths") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n"
                                               "Content-Length: 2\r\n\r\nab")
                                 << false << malformed << QByteArray();
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << false << malformed
                              << QByteArray();
    // 20000 bytes with no line end never finish a header block; they must be refused instead of
    // waited on.
    QTest::newRow("endless headers")
        << QByteArray(20000, 'h') << false << malformed << QByteArray();
    // The status code does not affect the state: a 404 with an empty body is still Complete.
    QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                         << false << complete << QByteArray();
}

void tst_WsdMessages::httpResponses() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, closed);
    QFETCH(int, state);
    QFETCH(QByteArray, body);
    // The whole buffer received so far is parsed in one call, with closed telling whether more
    // bytes can still arrive.
    const HttpResponse r = parseHttpResponse(bytes.toStdString(), closed);
    QCOMPARE(int(r.state), state);
    // The body is compared only when Complete; other rows' body column is never checked.
    if (r.state == HttpResponse::State::Complete)
        QCOMPARE(QByteArray::fromStdString(r.body), body);
}

// Runs the tests without creating any application object, as none of them needs an event loop.
QTEST_APPLESS_MAIN(tst_WsdMessages)

#include "tst_wsd_messages.moc"
