// The SQL Server Browser's answers, read as a network may send them.

#include "SsrpMessages.h"

#include <QtTest>

using namespace winnet::ssrp;

namespace {

// Builds a reply: the byte 0x05, then the text's length as two bytes with the low byte first, then
// the text. lengthDelta makes the length field disagree with the text; for example, 50 bytes of
// text with a delta of 1 give 05 33 00.
QByteArray response(const QByteArray& text, int lengthDelta = 0) {
    const int length = int(text.size()) + lengthDelta;
    QByteArray d(1, '\x05');
    d += char(length & 0xFF);
    d += char((length >> 8) & 0xFF);
    return d + text;
}

// Writes one instance as semicolon-separated key;value pairs, plus one extra ";" so that every
// record closes with ";;". When tcp is null, no tcp pair is written.
QByteArray record(const char* server, const char* instance, const char* tcp) {
    QByteArray r = QByteArray("ServerName;") + server + ";InstanceName;" + instance +
                   ";IsClustered;No;Version;15.0.2000.5;";
    if (tcp)
        r += QByteArray("tcp;") + tcp + ";";
    return r + ";";
}

} // namespace

class tst_SsrpMessages : public QObject {
    Q_OBJECT

private slots:
    void requests();
    void responses_data();
    void responses();
};

// Each request is one command byte. The instance request adds the name and a terminating zero
// byte, and an empty result means nothing is sent.
void tst_SsrpMessages::requests() {
    QCOMPARE(QByteArray::fromStdString(broadcastRequest()), QByteArray("\x02"));
    QCOMPARE(QByteArray::fromStdString(unicastRequest()), QByteArray("\x03"));
    QCOMPARE(QByteArray::fromStdString(instanceRequest("SQLEXPRESS")),
             QByteArray("\x04SQLEXPRESS\0", 12));
    // A name that could end the request early, or is not an instance's, is not asked for.
    QVERIFY(instanceRequest(std::string("A\0B", 3)).empty());
    QVERIFY(instanceRequest("").empty());
    QVERIFY(instanceRequest(std::string(40, 'I')).empty());
}

void tst_SsrpMessages::responses_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("instances"); // "SERVER INSTANCE PORT", PORT "-" for none

    QTest::newRow("one named instance") << response(record("SQLHOST1", "SQLEXPRESS", "14330"))
                                        << true << QStringList{"SQLHOST1 SQLEXPRESS 14330"};
    // The second record has an empty Version and a pipe in place of a port, so its port shows as
    // "-".
    QTest::newRow("default and named, empty fields between")
        << response(record("SQLHOST1", "MSSQLSERVER", "1433") +
                    "ServerName;SQLHOST1;InstanceName;REPORTS;IsClustered;No;Version;;np;"
                    "\\\\SQLHOST1\\pipe\\MSSQL$REPORTS\\sql\\query;;")
        << true << QStringList{"SQLHOST1 MSSQLSERVER 1433", "SQLHOST1 REPORTS -"};
    // A missing, non-numeric, above-65535 or empty port keeps the record but drops the port.
    QTest::newRow("no port, non-numeric and out-of-range ports")
        << response(record("H", "A", nullptr) + record("H", "B", "12ab") +
                    record("H", "C", "99999") + record("H", "D", ""))
        << true << QStringList{"H A -", "H B -", "H C -", "H D -"};
    // A length field one above or one below the text's real size refuses the whole reply.
    QTest::newRow("length one too long")
        << response(record("H", "A", "1"), 1) << false << QStringList{};
    QTest::newRow("length one too short")
        << response(record("H", "A", "1"), -1) << false << QStringList{};
    // Keeps only the first 20 bytes, far fewer than the length field says.
    QTest::newRow("truncated") << response(record("H", "A", "1")).left(20) << false
                               << QStringList{};
    // The length field counts the trailing fragment too. The complete record before it is kept,
    // and the fragment, which lacks ";;", is dropped.
    QTest::newRow("last record cut short, its length field matching")
        << response(record("H", "A", "1") + "ServerName;H;InstanceName;CUT;IsClus") << true
        << QStringList{"H A 1"};
    // 0x06 is not the reply byte 0x05.
    QTest::newRow("not an answer") << QByteArray("\x06\x00\x00", 3) << false << QStringList{};
    QTest::newRow("empty") << QByteArray() << false << QStringList{};
    // A single non-ASCII or control byte refuses the whole reply, not just its own record.
    QTest::newRow("not ASCII") << response("ServerName;H;InstanceName;CAF\xc3\xa9\xff;tcp;1;;")
                               << false << QStringList{};
    QTest::newRow("control character")
        << response("ServerName;H\x01;InstanceName;I;tcp;1;;") << false << QStringList{};
    // A comma, a backslash, an empty name or a 64-character name drops only its own record; the
    // last record, "OK", survives.
    QTest::newRow("names unfit for SERVER NAME")
        << response(record("A,1", "I", "1") + record("H", "I\\J", "1") + record("", "I", "1") +
                    record(QByteArray(64, 'H').constData(), "I", "1") + record("OK", "I", "1"))
        << true << QStringList{"OK I 1"};
    QTest::newRow("a record without an instance name")
        << response("ServerName;H;IsClustered;No;;" + record("H", "I", "2")) << true
        << QStringList{"H I 2"};
    // 700 records are more than fit. The text is cut mid-record to 65535 - 3 - 64 bytes and closed
    // with ";;". The result is 65470 bytes, so the length still fits in its 16 bits.
    QByteArray many;
    for (int i = 0; i < 700; ++i)
        many += record("H", QByteArray("I" + QByteArray::number(i)).constData(), "1");
    QTest::newRow("the largest reply, bounded")
        << response(many.left(65535 - 3 - 64) + ";;").left(3 + 65535) << true << QStringList{};
}

void tst_SsrpMessages::responses() {
    QFETCH(QByteArray, datagram);
    QFETCH(bool, accepted);
    QFETCH(QStringList, instances);
    const std::optional<std::vector<Instance>> parsed =
        parseResponse(std::string_view(datagram.constData(), std::size_t(datagram.size())));
    QCOMPARE(parsed.has_value(), accepted);
    if (!parsed)
        return;
    // For the largest reply only the count is checked: there must be some instances, but never
    // more than kMaxInstancesPerReply.
    if (QByteArray(QTest::currentDataTag()).startsWith("the largest")) {
        QVERIFY(!parsed->empty() && parsed->size() <= kMaxInstancesPerReply);
        return;
    }
    QStringList found;
    // Formats each instance as "SERVER INSTANCE PORT", in reply order, to compare with the row's
    // list.
    for (const Instance& i : *parsed)
        found << QStringLiteral("%1 %2 %3")
                     .arg(QString::fromStdString(i.server), QString::fromStdString(i.name),
                          i.tcpPort ? QString::number(*i.tcpPort) : QStringLiteral("-"));
    QCOMPARE(found, instances);
}

QTEST_APPLESS_MAIN(tst_SsrpMessages)

#include "tst_ssrp_messages.moc"
