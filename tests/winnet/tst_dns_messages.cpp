// Multicast DNS answers, read as a network may send them.

#include "DnsMessages.h"

#include <QtTest>

using namespace winnet::dns;

namespace {

// Builds two bytes, high byte first, the order DNS fields use. For example, u16(0x1234) gives 0x12
// then 0x34, and only the low 16 bits of v are kept.
QByteArray u16(int v) {
    return QByteArray(1, char((v >> 8) & 0xFF)) + char(v & 0xFF);
}

// Writes a name as labels, each preceded by its length, then a zero byte. {"_smb","_tcp","local"}
// gives 4 "_smb" 4 "_tcp" 5 "local" 0, which is 17 bytes; each label's size must fit in one byte.
QByteArray name(const QByteArrayList& labels) {
    QByteArray out;
    for (const QByteArray& l : labels)
        out += char(l.size()) + l;
    return out + '\0';
}

// Builds the 12-byte header: id, flags, no questions, the given answer count, and no authority or
// additional records. The default 0x8400 sets the response and authoritative bits; the low four
// bits hold the response code.
QByteArray header(int id, int answers, int flags = 0x8400) {
    return u16(id) + u16(flags) + u16(0) + u16(answers) + u16(0) + u16(0);
}

// After the owner name come ten fixed bytes: the type; class 1 with its top bit set, which is the
// multicast DNS cache-flush bit; a TTL of 120 written as two 16-bit halves; and the data length.
QByteArray record(const QByteArray& owner, int type, const QByteArray& data) {
    return owner + u16(type) + u16(0x8001) + u16(0) + u16(120) + u16(int(data.size())) + data;
}

// What a responder sends for one instance: PTR, SRV, TXT, A, names compressed.
QByteArray wellFormed(int id) {
    QByteArray m = header(id, 4);
    // Offset 12 is just past the header, where the first record's owner name starts; the PTR data
    // points back here.
    const int typeAt = int(m.size());
    m += record(name({"_smb", "_tcp", "local"}), 12, QByteArray());
    // PTR data: "MACBOOK1" + pointer to the type name.
    const QByteArray ptrData = QByteArray(1, 8) + "MACBOOK1" + u16(0xC000 | typeAt);
    // Removes the zero data length that the empty record ended with, so the real length and data
    // can follow once the pointer offset is known.
    m.chop(2);
    m += u16(int(ptrData.size())) + ptrData;
    // Finds where the instance label starts. The 12 header bytes, 17 name bytes and 10 fixed bytes
    // put the PTR data at 39, and it ends at 50. So instanceAt is 39, and the SRV and TXT owners
    // are the pointer 0xC027.
    const int instanceAt = int(m.size()) - int(ptrData.size());
    const QByteArray instance = u16(0xC000 | instanceAt);
    // Finds the offset of the SRV target name. Starting from 50, add the 2-byte owner pointer, the
    // 10 fixed bytes and 6 bytes of priority, weight and port, giving 68; the A record's owner
    // points there.
    const int hostAt = int(m.size()) + int(instance.size()) + 10 + 6;
    m += record(instance, 33, u16(0) + u16(0) + u16(445) + name({"macbook1", "local"}));
    // Holds one TXT string: a length byte of 9, then "model=Mac".
    m += record(instance, 16, QByteArray("\x09model=Mac", 10));
    // These four address bytes are read back by answersOfAResponder as a dotted address.
    m += record(u16(0xC000 | hostAt), 1, QByteArray("\xc0\x00\x02\x11", 4));
    return m;
}

} // namespace

class tst_DnsMessages : public QObject {
    Q_OBJECT

private slots:
    void queryAsksEachQuestion();
    void answersOfAResponder();
    void hostileMessages_data();
    void hostileMessages();
};

// The query carries one question, with flags 0 and class 1 without its top bit. A doubled dot
// leaves an empty label, which nameOf refuses by returning an empty result; sameName ignores case.
void tst_DnsMessages::queryAsksEachQuestion() {
    const std::string q = query(0x1234, {{nameOf("_smb._tcp.local"), kTypePtr}});
    QCOMPARE(QByteArray::fromStdString(q), u16(0x1234) + u16(0) + u16(1) + u16(0) + u16(0) +
                                               u16(0) + name({"_smb", "_tcp", "local"}) + u16(12) +
                                               u16(1));
    QVERIFY(nameOf("a..b").empty());
    QVERIFY(sameName(nameOf("MacBook1.LOCAL"), nameOf("macbook1.local")));
}

// Records come back in message order. The PTR target joins the MACBOOK1 label with the type name
// reached through the pointer. The SRV owner is a pointer to that label, so it resolves to the
// same four labels.
void tst_DnsMessages::answersOfAResponder() {
    const QByteArray m = wellFormed(7);
    const std::optional<Message> parsed = parse(std::string_view(m.constData(), m.size()));
    QVERIFY(parsed);
    QCOMPARE(parsed->id, std::uint16_t(7));
    QVERIFY(parsed->response);
    QCOMPARE(parsed->records.size(), std::size_t(4));
    const Record& ptr = parsed->records[0];
    QCOMPARE(ptr.type, kTypePtr);
    QVERIFY(sameName(ptr.target, Name{"MACBOOK1", "_smb", "_tcp", "local"}));
    const Record& srv = parsed->records[1];
    QVERIFY(sameName(srv.name, ptr.target));
    QCOMPARE(srv.port, std::uint16_t(445));
    QVERIFY(sameName(srv.target, nameOf("macbook1.local")));
    QCOMPARE(parsed->records[2].txt, std::vector<std::string>{"model=Mac"});
    QCOMPARE(parsed->records[3].address, std::string("192.0.2.17"));
}

// records is the count parse should return: -1 means the whole message is refused, and 0 means it
// is kept but the broken record is dropped. firstLabel, when not empty, is the first label of the
// first record's target or name.
void tst_DnsMessages::hostileMessages_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("records"); // -1: refused whole
    QTest::addColumn<QByteArray>("firstLabel");
    const QByteArray ptr = name({"_smb", "_tcp", "local"});
    // 0xC00C points at offset 12, which is the pointer itself, so following it would never end.
    QTest::newRow("pointer to itself")
        << header(1, 1) + u16(0xC00C) + u16(12) + u16(1) + u16(0) + u16(0) + u16(0) << 0
        << QByteArray();
    // 0xC0FF points at offset 255, forward and past the end of this 24-byte message.
    QTest::newRow("pointer forwards")
        << header(1, 1) + u16(0xC0FF) + u16(12) + u16(1) + u16(0) + u16(0) + u16(0) << 0
        << QByteArray();
    // The length byte claims 60 bytes, but only three follow.
    QTest::newRow("label past the end")
        << header(1, 1) + QByteArray(1, 60) + "abc" << 0 << QByteArray();
    // The data length claims 40 bytes, but only two remain.
    QTest::newRow("record data cut short")
        << header(1, 1) + ptr + u16(12) + u16(1) + u16(0) + u16(0) + u16(40) + "xy" << 0
        << QByteArray();
    // The dots are plain bytes inside one 5-byte label and must not split it.
    QTest::newRow("a label with dots stays one label")
        << header(1, 1) + record(ptr, 12, name({"A.B.C", "_smb", "_tcp", "local"})) << 1
        << QByteArray("A.B.C");
    QTest::newRow("error code") << header(1, 0, 0x8403) << -1 << QByteArray();
    QTest::newRow("too short") << QByteArray("\x00\x01", 2) << -1 << QByteArray();
    // Only 300 records are present against 1000 claimed, so reading runs out of bytes and the
    // whole message is refused.
    QByteArray many = header(1, 1000);
    for (int i = 0; i < 300; ++i)
        many += record(ptr, 12, name({"F" + QByteArray::number(i), "_smb", "_tcp", "local"}));
    QTest::newRow("a thousand answers, past the size") << many << -1 << QByteArray();
    // After one full record, every later record's owner and data are the pointer 0xC00C to the
    // first owner name. With 301 records present, the row expects the parser to stop at
    // kMaxRecords rather than at the end of the bytes.
    QByteArray bounded = header(1, 1000) + record(ptr, 12, ptr);
    for (int i = 0; i < 300; ++i)
        bounded += record(u16(0xC00C), 12, u16(0xC00C)); // both names: the first record's
    QTest::newRow("a thousand answers claimed, bounded")
        << bounded << int(kMaxRecords) << QByteArray("_smb");
    // Forty pieces of 7 bytes each make a name of 280 bytes, past the 255 a DNS name may hold.
    QByteArray longName;
    for (int i = 0; i < 40; ++i)
        longName += QByteArray(1, 7) + "label" + QByteArray::number(i % 10);
    QTest::newRow("a name past 255 bytes")
        << header(1, 1) + record(longName + '\0', 12, ptr) << 0 << QByteArray();
}

void tst_DnsMessages::hostileMessages() {
    QFETCH(QByteArray, message);
    QFETCH(int, records);
    QFETCH(QByteArray, firstLabel);
    const std::optional<Message> parsed =
        parse(std::string_view(message.constData(), std::size_t(message.size())));
    if (records < 0) {
        QVERIFY(!parsed);
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(int(parsed->records.size()), records);
    if (!firstLabel.isEmpty()) {
        const Record& r = parsed->records.front();
        // A target with more than three labels, as in the dotted row, is the one shown. Otherwise
        // the owner name is shown, as in the bounded row, whose target is the three-label type
        // name.
        const Name& shown = r.target.size() > 3 ? r.target : r.name;
        QCOMPARE(QByteArray::fromStdString(shown.front()), firstLabel);
    }
}

QTEST_APPLESS_MAIN(tst_DnsMessages)

#include "tst_dns_messages.moc"
