// The contract of WNetOpenEnumA / WNetEnumResourceA / WNetCloseEnum, against
// described networks written by each test.

#include "NetworkTestSupport.h"

#include <NameTable.h>

#include <QScopeGuard>
#include <QtTest>

#include <optional>

namespace {

// Builds a CROWD domain with count servers in file order, each numbered in four digits. For
// example, i = 7 gives \\SERVER0007 with the comment "Server number 7".
QByteArray manyServers(int count) {
    QByteArray text = "domain CROWD comment=\"Many servers\"\n";
    for (int i = 0; i < count; ++i)
        text += "    server \\\\SERVER" + QByteArray::number(i).rightJustified(4, '0') +
                " comment=\"Server number " + QByteArray::number(i) + "\"\n";
    return text;
}

// Describes two domains: ALPHA1 holds a share and a printer, while ALPHA2 and BETA1 hold nothing.
const QByteArray kOffice = R"(domain ALPHA comment="First floor"
    server \\ALPHA1 comment="File server"
        share \\ALPHA1\public comment="Public files"
        printer \\ALPHA1\laser
    server \\ALPHA2
domain BETA
    server \\BETA1
)";

// The record of a container, as one listing of its parent delivers it.
CopiedRecord recordOf(const QByteArray& parentName, const QByteArray& name) {
    QList<CopiedRecord> records;
    QString problem;
    // With no parent, the root is listed, which yields the provider record. That record is opened
    // and name is looked up among the top-level records; value(0) gives a default record if the
    // root lists nothing.
    if (parentName.isEmpty()) {
        listContainer(nullptr, &records, &problem);
        QList<CopiedRecord> top;
        ContainerRecord root(records.value(0));
        listContainer(root.get(), &top, &problem);
        return findRecord(top, name);
    }
    // Otherwise the parent is itself looked up at the top level, so this reaches at most two
    // levels down.
    ContainerRecord parent(recordOf({}, parentName));
    listContainer(parent.get(), &records, &problem);
    return findRecord(records, name);
}

} // namespace

class tst_WinNetEnumeration : public QObject {
    Q_OBJECT

private slots:
    void rootListsOneRecordPerProvider();
    void batchesCoverEveryRecordOnce_data();
    void batchesCoverEveryRecordOnce();
    void tooSmallBufferAsksForTheNeededSize();
    void endOfEnumerationRepeats();
    void filtersSelectRecords_data();
    void filtersSelectRecords();
    void scopesAndArguments_data();
    void scopesAndArguments();
    void badHandlesAreRefused_data();
    void badHandlesAreRefused();
    void nullArgumentsAreRefused();
    void manyHandlesClosedInAnyOrder();
    void containerRecordsAreOpenedByName_data();
    void containerRecordsAreOpenedByName();
    void containerThatCannotBeOpened();
    void listingThatFailsPartWay();
    void containerGoesWithTheGlobalScopeOnly();
    void oddShapesWalkLikeTheServerList();
    void namesSurviveByteForByte();
    void fileIsReadAgainWhenItChanges();
    void configurationErrorsAreExtendedErrors_data();
    void configurationErrorsAreExtendedErrors();
    void extendedErrorIsCutBetweenCharacters();
    void nameTableKeepsWhatDiscoveryLearned();
};

// The root lists only the provider, as a global container named after itself. Listing the provider
// then gives the two domains in file order, each with a comment only where the file has one.
void tst_WinNetEnumeration::rootListsOneRecordPerProvider() {
    DescribedNetworkFile network(kOffice);
    QList<CopiedRecord> records;
    QString problem;
    QCOMPARE(listContainer(nullptr, &records, &problem), NO_ERROR);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(records.size(), 1);
    const CopiedRecord& provider = records.first();
    QCOMPARE(provider.displayType, RESOURCEDISPLAYTYPE_NETWORK);
    QCOMPARE(provider.usage, RESOURCEUSAGE_CONTAINER);
    QCOMPARE(provider.scope, RESOURCE_GLOBALNET);
    QCOMPARE(provider.remoteName, QByteArray("Described Network"));
    QCOMPARE(provider.provider, QByteArray("Described Network"));
    QVERIFY(!provider.hasLocalName);

    ContainerRecord top(provider);
    QList<CopiedRecord> domains;
    QCOMPARE(listContainer(top.get(), &domains, &problem), NO_ERROR);
    QCOMPARE(domains.size(), 2);
    QCOMPARE(domains[0].remoteName, QByteArray("ALPHA"));
    QCOMPARE(domains[0].displayType, RESOURCEDISPLAYTYPE_DOMAIN);
    QCOMPARE(domains[0].usage, RESOURCEUSAGE_CONTAINER);
    QCOMPARE(domains[0].comment, QByteArray("First floor"));
    QCOMPARE(domains[1].remoteName, QByteArray("BETA"));
    QVERIFY(!domains[1].hasComment);
}

// Each row sets the buffer size, the count asked for per call, and a minimum on the calls needed
// for 300 servers. For example, 120 bytes leave room for about one record, so at least 300 calls;
// seven per call needs ceil(300 / 7) = 43.
void tst_WinNetEnumeration::batchesCoverEveryRecordOnce_data() {
    QTest::addColumn<DWORD>("bufferSize");
    QTest::addColumn<DWORD>("count");
    QTest::addColumn<int>("minimumBatches");

    QTest::newRow("server list's 1312 bytes, as many as fit")
        << DWORD(1312) << WNET_ALL_RECORDS << 20;
    QTest::newRow("room for about one record") << DWORD(120) << WNET_ALL_RECORDS << 300;
    QTest::newRow("one record per request") << DWORD(65536) << DWORD(1) << 300;
    QTest::newRow("seven per request") << DWORD(65536) << DWORD(7) << 43;
    QTest::newRow("one large batch") << DWORD(1 << 20) << WNET_ALL_RECORDS << 1;
}

// Whatever the batching, all 300 records arrive once each, in file order, with their comments and
// provider.
void tst_WinNetEnumeration::batchesCoverEveryRecordOnce() {
    QFETCH(DWORD, bufferSize);
    QFETCH(DWORD, count);
    QFETCH(int, minimumBatches);
    DescribedNetworkFile network(manyServers(300));
    ContainerRecord crowd(recordOf({}, "CROWD"));
    HANDLE handle = nullptr;
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, crowd.get(), &handle),
             NO_ERROR);
    QList<CopiedRecord> records;
    QString problem;
    int batches = 0;
    // readAll keeps reading until ERROR_NO_MORE_ITEMS and counts the calls that delivered records
    // in batches.
    QCOMPARE(readAll(handle, &records, bufferSize, count, &problem, &batches), ERROR_NO_MORE_ITEMS);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(WNetCloseEnum(handle), NO_ERROR);
    QCOMPARE(records.size(), 300);
    QVERIFY2(batches >= minimumBatches, qPrintable(QString::number(batches)));
    for (int i = 0; i < records.size(); ++i) {
        QCOMPARE(records[i].remoteName,
                 "\\\\SERVER" + QByteArray::number(i).rightJustified(4, '0'));
        QCOMPARE(records[i].comment, "Server number " + QByteArray::number(i));
        QCOMPARE(records[i].displayType, RESOURCEDISPLAYTYPE_SERVER);
        QCOMPARE(records[i].provider, QByteArray("Described Network"));
    }
}

// The first server's record alone decides the size asked for.
void tst_WinNetEnumeration::tooSmallBufferAsksForTheNeededSize() {
    DescribedNetworkFile network(manyServers(2));
    ContainerRecord crowd(recordOf({}, "CROWD"));
    HANDLE handle = nullptr;
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, crowd.get(), &handle),
             NO_ERROR);
    // record, "\\SERVER0000", "Server number 0", "Described Network", each terminated
    const DWORD needed = sizeof(NETRESOURCEA) + 13 + 16 + 18;
    // 512 bytes can hold the needed size, but only size tells the call how much of the buffer it
    // may use.
    alignas(NETRESOURCEA) unsigned char buffer[512];
    // A size of zero, of the structure alone, or one byte short each fails with ERROR_MORE_DATA,
    // reports the full size needed and delivers nothing.
    for (const DWORD tooSmall : {DWORD(0), DWORD(sizeof(NETRESOURCEA)), needed - 1}) {
        DWORD count = WNET_ALL_RECORDS;
        DWORD size = tooSmall;
        QCOMPARE(WNetEnumResourceA(handle, &count, buffer, &size), ERROR_MORE_DATA);
        QCOMPARE(size, needed);
        QCOMPARE(count, DWORD(0));
    }
    // The record that did not fit is the one delivered next.
    DWORD count = WNET_ALL_RECORDS;
    // With exactly the needed size, the same first record fits.
    DWORD size = needed;
    QCOMPARE(WNetEnumResourceA(handle, &count, buffer, &size), NO_ERROR);
    QCOMPARE(count, DWORD(1));
    QCOMPARE(QByteArray(reinterpret_cast<LPNETRESOURCEA>(buffer)->lpRemoteName),
             QByteArray("\\\\SERVER0000"));
    QCOMPARE(WNetCloseEnum(handle), NO_ERROR);
}

// The root holds one record. After it, every further call keeps returning ERROR_NO_MORE_ITEMS with
// a count of 0, rather than an error about the handle.
void tst_WinNetEnumeration::endOfEnumerationRepeats() {
    DescribedNetworkFile network(kOffice);
    HANDLE handle = nullptr;
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &handle), NO_ERROR);
    alignas(NETRESOURCEA) unsigned char buffer[1312];
    DWORD count = WNET_ALL_RECORDS;
    DWORD size = sizeof buffer;
    QCOMPARE(WNetEnumResourceA(handle, &count, buffer, &size), NO_ERROR);
    QCOMPARE(count, DWORD(1));
    for (int i = 0; i < 3; ++i) {
        count = WNET_ALL_RECORDS;
        size = sizeof buffer;
        QCOMPARE(WNetEnumResourceA(handle, &count, buffer, &size), ERROR_NO_MORE_ITEMS);
        QCOMPARE(count, DWORD(0));
    }
    QCOMPARE(WNetCloseEnum(handle), NO_ERROR);
}

// Under ALPHA the servers are containers of type 0; under \\ALPHA1 the share and printer are
// connectable only. The container filter hides the share and printer, the connectable filter hides
// the servers, and a type filter lets the servers through while choosing between the disk and
// print records.
void tst_WinNetEnumeration::filtersSelectRecords_data() {
    QTest::addColumn<DWORD>("type");
    QTest::addColumn<DWORD>("usage");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArrayList>("expected");

    // Holds both records under \\ALPHA1, in file order.
    const QByteArrayList all{"\\\\ALPHA1\\public", "\\\\ALPHA1\\laser"};
    QTest::newRow("everything") << RESOURCETYPE_ANY << DWORD(0) << QByteArray("ALPHA")
                                << QByteArrayList{"\\\\ALPHA1", "\\\\ALPHA2"};
    QTest::newRow("usage 0 lists shares")
        << RESOURCETYPE_ANY << DWORD(0) << QByteArray("\\\\ALPHA1") << all;
    QTest::newRow("usage all lists shares")
        << RESOURCETYPE_ANY << RESOURCEUSAGE_ALL << QByteArray("\\\\ALPHA1") << all;
    QTest::newRow("connectable") << RESOURCETYPE_ANY << RESOURCEUSAGE_CONNECTABLE
                                 << QByteArray("\\\\ALPHA1") << all;
    QTest::newRow("containers hide shares") << RESOURCETYPE_DISK << RESOURCEUSAGE_CONTAINER
                                            << QByteArray("\\\\ALPHA1") << QByteArrayList{};
    QTest::newRow("containers keep servers")
        << RESOURCETYPE_DISK << RESOURCEUSAGE_CONTAINER << QByteArray("ALPHA")
        << QByteArrayList{"\\\\ALPHA1", "\\\\ALPHA2"};
    QTest::newRow("connectable hides servers")
        << RESOURCETYPE_ANY << RESOURCEUSAGE_CONNECTABLE << QByteArray("ALPHA") << QByteArrayList{};
    QTest::newRow("disk hides printers")
        << RESOURCETYPE_DISK << DWORD(0) << QByteArray("\\\\ALPHA1")
        << QByteArrayList{"\\\\ALPHA1\\public"};
    QTest::newRow("print hides disks") << RESOURCETYPE_PRINT << DWORD(0) << QByteArray("\\\\ALPHA1")
                                       << QByteArrayList{"\\\\ALPHA1\\laser"};
    QTest::newRow("print keeps containers") << RESOURCETYPE_PRINT << DWORD(0) << QByteArray("ALPHA")
                                            << QByteArrayList{"\\\\ALPHA1", "\\\\ALPHA2"};
}

void tst_WinNetEnumeration::filtersSelectRecords() {
    QFETCH(DWORD, type);
    QFETCH(DWORD, usage);
    QFETCH(QByteArray, server);
    QFETCH(QByteArrayList, expected);
    DescribedNetworkFile network(kOffice);
    // ALPHA is reached from the top level; a server name is looked up under ALPHA.
    ContainerRecord container(server == "ALPHA" ? recordOf({}, "ALPHA")
                                                : recordOf("ALPHA", server));
    QList<CopiedRecord> records;
    QString problem;
    QCOMPARE(listContainer(container.get(), &records, &problem, type, usage), NO_ERROR);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QByteArrayList names;
    for (const CopiedRecord& r : records)
        names << r.remoteName;
    QCOMPARE(names, expected);
    // Where the printer is listed, its type, usage and display come from its kind: a printer is a
    // connectable share of type print.
    if (!records.isEmpty() && server != "ALPHA") {
        const CopiedRecord printer = findRecord(records, "\\\\ALPHA1\\laser");
        if (!printer.remoteName.isEmpty()) {
            QCOMPARE(printer.type, RESOURCETYPE_PRINT);
            QCOMPARE(printer.usage, RESOURCEUSAGE_CONNECTABLE);
            QCOMPARE(printer.displayType, RESOURCEDISPLAYTYPE_SHARE);
        }
    }
}

// Each row opens the root with one scope, type and usage. opened is the code expected from
// WNetOpenEnumA, and records is the count then listed.
void tst_WinNetEnumeration::scopesAndArguments_data() {
    QTest::addColumn<DWORD>("scope");
    QTest::addColumn<DWORD>("type");
    QTest::addColumn<DWORD>("usage");
    QTest::addColumn<DWORD>("opened");
    QTest::addColumn<int>("records");

    // Global scope at the root gives the provider record, which passes even a disk-and-container
    // filter.
    QTest::newRow("global net") << RESOURCE_GLOBALNET << RESOURCETYPE_DISK
                                << RESOURCEUSAGE_CONTAINER << NO_ERROR << 1;
    // The connected and remembered scopes open but list nothing.
    QTest::newRow("connected: none")
        << RESOURCE_CONNECTED << RESOURCETYPE_ANY << DWORD(0) << NO_ERROR << 0;
    QTest::newRow("remembered: none")
        << RESOURCE_REMEMBERED << RESOURCETYPE_ANY << DWORD(0) << NO_ERROR << 0;
    // Context scope is refused as unsupported, whereas unknown values are refused as invalid
    // parameters.
    QTest::newRow("context") << RESOURCE_CONTEXT << RESOURCETYPE_ANY << DWORD(0)
                             << ERROR_NOT_SUPPORTED << 0;
    QTest::newRow("unknown scope")
        << DWORD(99) << RESOURCETYPE_ANY << DWORD(0) << ERROR_INVALID_PARAMETER << 0;
    QTest::newRow("unknown type") << RESOURCE_GLOBALNET << DWORD(0x40) << DWORD(0)
                                  << ERROR_INVALID_PARAMETER << 0;
    QTest::newRow("unknown usage")
        << RESOURCE_GLOBALNET << RESOURCETYPE_ANY << DWORD(0x100) << ERROR_INVALID_PARAMETER << 0;
}

void tst_WinNetEnumeration::scopesAndArguments() {
    QFETCH(DWORD, scope);
    QFETCH(DWORD, type);
    QFETCH(DWORD, usage);
    QFETCH(DWORD, opened);
    QFETCH(int, records);
    DescribedNetworkFile network(kOffice);
    // The preset value shows that a failed open writes null back.
    HANDLE handle = reinterpret_cast<HANDLE>(0x1234);
    QCOMPARE(WNetOpenEnumA(scope, type, usage, nullptr, &handle), opened);
    if (opened != NO_ERROR) {
        QCOMPARE(handle, HANDLE(nullptr));
        return;
    }
    QList<CopiedRecord> list;
    QString problem;
    QCOMPARE(readAll(handle, &list, 1312, WNET_ALL_RECORDS, &problem), ERROR_NO_MORE_ITEMS);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(list.size(), records);
    QCOMPARE(WNetCloseEnum(handle), NO_ERROR);
}

// kind chooses how the bad handle is made in badHandlesAreRefused's switch.
void tst_WinNetEnumeration::badHandlesAreRefused_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("null") << 0;
    QTest::newRow("all bits set") << 1;
    QTest::newRow("an address") << 2;
    QTest::newRow("closed") << 3;
    QTest::newRow("closed, then others opened") << 4;
}

void tst_WinNetEnumeration::badHandlesAreRefused() {
    QFETCH(int, kind);
    DescribedNetworkFile network(kOffice);
    int local = 0;
    HANDLE bad = nullptr;
    switch (kind) {
    case 1:
        // All bits set, a value no open returns.
        bad = reinterpret_cast<HANDLE>(~std::uintptr_t(0));
        break;
    case 2:
        // A real address, but of a local variable that no open handed out.
        bad = &local;
        break;
    case 3:
    case 4: {
        // A handle that was valid and is now closed. In case 4, a later open must not return the
        // same value, or the old handle would work again.
        QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, nullptr, &bad), NO_ERROR);
        QCOMPARE(WNetCloseEnum(bad), NO_ERROR);
        if (kind == 4) {
            HANDLE other = nullptr;
            QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, nullptr, &other), NO_ERROR);
            QVERIFY(other != bad); // handles are never reused
            QCOMPARE(WNetCloseEnum(other), NO_ERROR);
        }
        break;
    }
    default:
        break;
    }
    alignas(NETRESOURCEA) unsigned char buffer[1312];
    DWORD count = WNET_ALL_RECORDS;
    DWORD size = sizeof buffer;
    // Both listing and closing refuse every bad handle with ERROR_INVALID_HANDLE.
    QCOMPARE(WNetEnumResourceA(bad, &count, buffer, &size), ERROR_INVALID_HANDLE);
    QCOMPARE(WNetCloseEnum(bad), ERROR_INVALID_HANDLE);
}

void tst_WinNetEnumeration::manyHandlesClosedInAnyOrder() {
    // Handles on listings with records and on empty ones (a server without shares), open at
    // once and closed out of order: each one open lists its own records once, each one closed
    // is refused.
    DescribedNetworkFile network(kOffice);
    // Under the disk-and-container filter, ALPHA lists its two servers and \\ALPHA2 lists nothing.
    ContainerRecord alpha(recordOf({}, "ALPHA"));
    ContainerRecord empty(recordOf("ALPHA", "\\\\ALPHA2"));
    // records is what the next full read of the handle should deliver.
    struct Open {
        HANDLE handle;
        int records;
        bool closed = false;
    };
    QList<Open> open;
    // Every third handle, starting from 0, is on ALPHA: 100 full listings and 200 empty ones.
    for (int i = 0; i < 300; ++i) {
        const bool full = i % 3 == 0;
        HANDLE handle = nullptr;
        QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, RESOURCEUSAGE_CONTAINER,
                               full ? alpha.get() : empty.get(), &handle),
                 NO_ERROR);
        // No new handle may equal one still open.
        for (const Open& earlier : open)
            QVERIFY(earlier.handle != handle);
        open.append({handle, full ? 2 : 0});
    }
    // Reads each handle to its end. Open handles give their records, and nothing after records is
    // set to 0; closed handles fail.
    const auto check = [&] {
        for (Open& o : open) {
            QList<CopiedRecord> list;
            QString problem;
            if (o.closed) {
                QCOMPARE(readAll(o.handle, &list, 1312, WNET_ALL_RECORDS, &problem),
                         ERROR_INVALID_HANDLE);
                continue;
            }
            QCOMPARE(readAll(o.handle, &list, 1312, WNET_ALL_RECORDS, &problem),
                     ERROR_NO_MORE_ITEMS);
            QCOMPARE(list.size(), o.records);
            o.records = 0; // read to its end
        }
    };
    // Every fifth from the front, then the last ones, then every other one left.
    for (int i = 0; i < open.size(); i += 5) {
        // Closes handles 0, 5, ..., 295, which is 60 handles.
        QCOMPARE(WNetCloseEnum(open[i].handle), NO_ERROR);
        open[i].closed = true;
    }
    check();
    // Then closes 299 down to 250, skipping the ten already closed.
    for (int i = int(open.size()) - 1; i >= 250; --i) {
        if (!open[i].closed)
            QCOMPARE(WNetCloseEnum(open[i].handle), NO_ERROR);
        open[i].closed = true;
    }
    check();
    // skip flips only for handles still open, since a closed one short-circuits first. Among the
    // open ones, the first stays open, the second is closed, and so on.
    bool skip = false;
    for (Open& o : open) {
        if (o.closed || (skip = !skip))
            continue;
        QCOMPARE(WNetCloseEnum(o.handle), NO_ERROR);
        o.closed = true;
    }
    check();
    // Closes everything: handles closed before are refused, the rest close normally, and the last
    // check sees every handle refused.
    for (Open& o : open) {
        QCOMPARE(WNetCloseEnum(o.handle), o.closed ? ERROR_INVALID_HANDLE : NO_ERROR);
        o.closed = true;
    }
    check();
}

void tst_WinNetEnumeration::nullArgumentsAreRefused() {
    DescribedNetworkFile network(kOffice);
    // Without a place to write the handle, the open fails with ERROR_INVALID_ADDRESS.
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, nullptr, nullptr), ERROR_INVALID_ADDRESS);

    HANDLE handle = nullptr;
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, nullptr, &handle), NO_ERROR);
    alignas(NETRESOURCEA) unsigned char buffer[1312];
    DWORD count = WNET_ALL_RECORDS;
    DWORD size = sizeof buffer;
    // A missing count, a missing size, or a missing buffer with a nonzero size each fails with
    // ERROR_INVALID_ADDRESS.
    QCOMPARE(WNetEnumResourceA(handle, nullptr, buffer, &size), ERROR_INVALID_ADDRESS);
    QCOMPARE(WNetEnumResourceA(handle, &count, buffer, nullptr), ERROR_INVALID_ADDRESS);
    QCOMPARE(WNetEnumResourceA(handle, &count, nullptr, &size), ERROR_INVALID_ADDRESS);
    // No buffer and a size of 0 asks for the size the next record needs.
    DWORD none = 0;
    QCOMPARE(WNetEnumResourceA(handle, &count, nullptr, &none), ERROR_MORE_DATA);
    // The provider record's size is the structure plus its remote name and its provider. Both are
    // "Described Network", 17 bytes plus a terminator each.
    QCOMPARE(none, DWORD(sizeof(NETRESOURCEA) + 2 * sizeof("Described Network")));
    QCOMPARE(count, DWORD(0));
    count = 0;
    // A count of 0 asks for no records and is an invalid parameter.
    QCOMPARE(WNetEnumResourceA(handle, &count, buffer, &size), ERROR_INVALID_PARAMETER);
    // None of that consumed a record.
    count = WNET_ALL_RECORDS;
    QCOMPARE(WNetEnumResourceA(handle, &count, buffer, &size), NO_ERROR);
    QCOMPARE(count, DWORD(1));
    QCOMPARE(WNetCloseEnum(handle), NO_ERROR);

    // A container record without a remote name cannot be opened.
    NETRESOURCEA nameless{};
    nameless.dwUsage = RESOURCEUSAGE_CONTAINER;
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, &nameless, &handle), ERROR_INVALID_PARAMETER);

    DWORD code = 0;
    char text[16];
    // WNetGetLastErrorA needs a place for the code and a text buffer with a nonzero size.
    QCOMPARE(WNetGetLastErrorA(nullptr, text, sizeof text, text, sizeof text),
             ERROR_INVALID_ADDRESS);
    QCOMPARE(WNetGetLastErrorA(&code, nullptr, 16, text, sizeof text), ERROR_INVALID_ADDRESS);
    QCOMPARE(WNetGetLastErrorA(&code, text, 0, text, sizeof text), ERROR_INVALID_ADDRESS);
}

// A provider of "-" removes the provider name from the record. opened is the expected open code,
// and records is the count listed under the disk-and-container filter.
void tst_WinNetEnumeration::containerRecordsAreOpenedByName_data() {
    QTest::addColumn<QByteArray>("remoteName");
    QTest::addColumn<QByteArray>("provider"); // "-" for none
    QTest::addColumn<DWORD>("usage");
    QTest::addColumn<DWORD>("opened");
    QTest::addColumn<int>("records");

    // ALPHA lists its two servers.
    QTest::newRow("a domain") << QByteArray("ALPHA") << QByteArray("Described Network")
                              << RESOURCEUSAGE_CONTAINER << NO_ERROR << 2;
    // \\ALPHA1 opens, but the container filter hides its share and printer.
    QTest::newRow("a server, shares hidden")
        << QByteArray("\\\\ALPHA1") << QByteArray("Described Network") << RESOURCEUSAGE_CONTAINER
        << NO_ERROR << 0;
    QTest::newRow("no provider named")
        << QByteArray("BETA") << QByteArray("-") << RESOURCEUSAGE_CONTAINER << NO_ERROR << 1;
    // Named without a provider, the provider's own name opens its top, which holds the two
    // domains.
    QTest::newRow("the provider's top") << QByteArray("Described Network") << QByteArray("-")
                                        << RESOURCEUSAGE_CONTAINER << NO_ERROR << 2;
    // A record that is only connectable is not a container.
    QTest::newRow("a share") << QByteArray("\\\\ALPHA1\\public") << QByteArray("Described Network")
                             << RESOURCEUSAGE_CONNECTABLE << ERROR_NOT_CONTAINER << 0;
    QTest::newRow("unknown container") << QByteArray("GAMMA") << QByteArray("Described Network")
                                       << RESOURCEUSAGE_CONTAINER << ERROR_BAD_NETPATH << 0;
    // Naming any provider other than the described one fails with ERROR_BAD_PROVIDER.
    QTest::newRow("inactive provider") << QByteArray("ALPHA") << QByteArray("Windows Network")
                                       << RESOURCEUSAGE_CONTAINER << ERROR_BAD_PROVIDER << 0;
    QTest::newRow("unknown provider") << QByteArray("ALPHA") << QByteArray("Elsewhere")
                                      << RESOURCEUSAGE_CONTAINER << ERROR_BAD_PROVIDER << 0;
}

void tst_WinNetEnumeration::containerRecordsAreOpenedByName() {
    QFETCH(QByteArray, remoteName);
    QFETCH(QByteArray, provider);
    QFETCH(DWORD, usage);
    QFETCH(DWORD, opened);
    QFETCH(int, records);
    DescribedNetworkFile network(kOffice);
    CopiedRecord made;
    made.scope = RESOURCE_GLOBALNET;
    made.usage = usage;
    // Only the provider's own name gets the network display type; every other record is made
    // generic.
    made.displayType = remoteName == "Described Network" ? RESOURCEDISPLAYTYPE_NETWORK
                                                         : RESOURCEDISPLAYTYPE_GENERIC;
    made.remoteName = remoteName;
    made.provider = provider;
    std::optional<ContainerRecord> container(std::in_place, made);
    if (provider == "-")
        container->forgetProvider();
    HANDLE handle = nullptr;
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, RESOURCEUSAGE_CONTAINER,
                           container->get(), &handle),
             opened);
    if (opened != NO_ERROR)
        return;
    // The caller's record is not needed once the enumeration is open.
    container.reset();
    QList<CopiedRecord> list;
    QString problem;
    QCOMPARE(readAll(handle, &list, 1312, WNET_ALL_RECORDS, &problem), ERROR_NO_MORE_ITEMS);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(list.size(), records);
    QCOMPARE(WNetCloseEnum(handle), NO_ERROR);
}

void tst_WinNetEnumeration::containerThatCannotBeOpened() {
    DescribedNetworkFile network("domain ALPHA\n"
                                 "domain BROKEN open-error=1222\n"
                                 "    server \\\\HIDDEN\n"
                                 "domain GAMMA\n"
                                 "    server \\\\GAMMA1\n");
    QList<CopiedRecord> domains;
    QString problem;
    ContainerRecord top(recordOf({}, "BROKEN"));
    HANDLE handle = reinterpret_cast<HANDLE>(0x1234);
    // open-error=1222 makes opening BROKEN fail with ERROR_NO_NETWORK, and the handle is set back
    // to null.
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, RESOURCEUSAGE_CONTAINER,
                           top.get(), &handle),
             ERROR_NO_NETWORK);
    QCOMPARE(handle, HANDLE(nullptr));
    QByteArray lines;
    // The walk still lists BROKEN, but moves past it without its server and reaches GAMMA and its
    // child.
    walkAsServerList(nullptr, 0, &lines);
    QCOMPARE(lines, QByteArray("6 Described Network\n"
                               "  1 ALPHA\n"
                               "  1 BROKEN\n"
                               "  1 GAMMA\n"
                               "    2 \\\\GAMMA1\n"));
}

void tst_WinNetEnumeration::listingThatFailsPartWay() {
    // LAB delivers two servers and then fails with 59, FIRST fails on its first listing, and
    // EXTENDED gives an extended error.
    DescribedNetworkFile network("generic LAB enum-error=59 enum-error-after=2\n"
                                 "    server \\\\LAB1\n"
                                 "    server \\\\LAB2\n"
                                 "    server \\\\LAB3\n"
                                 "domain FIRST enum-error=1222\n"
                                 "    server \\\\NEVER\n"
                                 "domain EXTENDED enum-error=1208\n"
                                 "    server \\\\UNSEEN\n");
    ContainerRecord lab(recordOf({}, "LAB"));
    HANDLE handle = nullptr;
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, lab.get(), &handle), NO_ERROR);
    alignas(NETRESOURCEA) unsigned char buffer[1312];
    DWORD count = WNET_ALL_RECORDS;
    DWORD size = sizeof buffer;
    QCOMPARE(WNetEnumResourceA(handle, &count, buffer, &size), NO_ERROR);
    QCOMPARE(count, DWORD(2)); // what came before the failure is delivered
    // After the failure, every call repeats it and delivers nothing, so \\LAB3 never comes.
    for (int i = 0; i < 3; ++i) {
        count = WNET_ALL_RECORDS;
        size = sizeof buffer;
        QCOMPARE(WNetEnumResourceA(handle, &count, buffer, &size), DWORD(59));
        QCOMPARE(count, DWORD(0));
    }
    QCOMPARE(WNetCloseEnum(handle), NO_ERROR);

    ContainerRecord first(recordOf({}, "FIRST"));
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, first.get(), &handle), NO_ERROR);
    count = WNET_ALL_RECORDS;
    size = sizeof buffer;
    // With no records before it, the configured error comes on the first call.
    QCOMPARE(WNetEnumResourceA(handle, &count, buffer, &size), ERROR_NO_NETWORK);
    QCOMPARE(WNetCloseEnum(handle), NO_ERROR);

    // ERROR_EXTENDED_ERROR comes with the error behind it.
    ContainerRecord extended(recordOf({}, "EXTENDED"));
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, extended.get(), &handle), NO_ERROR);
    count = WNET_ALL_RECORDS;
    size = sizeof buffer;
    QCOMPARE(WNetEnumResourceA(handle, &count, buffer, &size), ERROR_EXTENDED_ERROR);
    // The code behind it is ERROR_UNEXP_NET_ERR with a fixed message, and the provider is named
    // last.
    QCOMPARE(lastExtendedError(),
             QStringLiteral("%1|listing fails, as configured|Described Network")
                 .arg(ERROR_UNEXP_NET_ERR));
    QCOMPARE(WNetCloseEnum(handle), NO_ERROR);
}

// A container record may be passed only with RESOURCE_GLOBALNET. Every other scope refuses it and
// writes null back.
void tst_WinNetEnumeration::containerGoesWithTheGlobalScopeOnly() {
    DescribedNetworkFile network(kOffice);
    ContainerRecord alpha(recordOf({}, "ALPHA"));
    HANDLE handle = nullptr;
    for (const DWORD scope : {RESOURCE_CONNECTED, RESOURCE_REMEMBERED, RESOURCE_CONTEXT}) {
        handle = reinterpret_cast<HANDLE>(0x1234);
        QCOMPARE(WNetOpenEnumA(scope, 0, 0, alpha.get(), &handle), ERROR_INVALID_PARAMETER);
        QCOMPARE(handle, HANDLE(nullptr));
    }
}

void tst_WinNetEnumeration::oddShapesWalkLikeTheServerList() {
    // A 300-byte name that must come back whole.
    const QByteArray longName(300, 'L');
    DescribedNetworkFile network("domain OUTER\n"
                                 "    domain INNER\n"
                                 "        server \\\\DEEP\n"
                                 "    server \\\\OUTER1\n"
                                 "server \\\\TOPLEVEL\n"
                                 "generic \"Lab machines\" comment=\"a \"\"generic\"\" one\"\n"
                                 "    network NESTEDNET\n"
                                 "        server NOSLASHES\n"
                                 "    server \\\\" +
                                 longName +
                                 "\n"
                                 "domain EMPTY\n"
                                 "share \\\\LOOSE\\share\n");
    QByteArray lines;
    walkAsServerList(nullptr, 0, &lines);
    // Each line gives a display type and a name, indented two spaces per level: the provider is 6,
    // domains 1, servers 2 and generic 0. A network may nest, a server name need not start with
    // backslashes, and an empty domain still shows; the loose top-level share does not appear in
    // the lines.
    QCOMPARE(lines, "6 Described Network\n"
                    "  1 OUTER\n"
                    "    1 INNER\n"
                    "      2 \\\\DEEP\n"
                    "    2 \\\\OUTER1\n"
                    "  2 \\\\TOPLEVEL\n"
                    "  0 Lab machines\n"
                    "    6 NESTEDNET\n"
                    "      2 NOSLASHES\n"
                    "    2 \\\\" +
                        longName +
                        "\n"
                        "  1 EMPTY\n");
    // The doubled quotes in the comment come back as single ones.
    QCOMPARE(recordOf({}, "Lab machines").comment, QByteArray("a \"generic\" one"));
}

// Names and comments written as UTF-8 in the file come back as the same bytes through the A
// functions.
void tst_WinNetEnumeration::namesSurviveByteForByte() {
    const QByteArray domain = "Ünïcødé Ωμάδα";
    const QByteArray server = "\\\\Сервер-日本";
    DescribedNetworkFile network("domain \"" + domain + "\" comment=\"Ärger\"\n    server " +
                                 server + " comment=\"€ 😀\"\n");
    const CopiedRecord d = recordOf({}, domain);
    QCOMPARE(d.remoteName, domain);
    QCOMPARE(d.comment, QByteArray("Ärger"));
    const CopiedRecord s = recordOf(domain, server);
    QCOMPARE(s.remoteName, server);
    QCOMPARE(s.comment, QByteArray("€ 😀"));
}

// A second walk after the write sees the new file, and FIRST is gone.
void tst_WinNetEnumeration::fileIsReadAgainWhenItChanges() {
    DescribedNetworkFile network("domain FIRST\n");
    QByteArray lines;
    walkAsServerList(nullptr, 0, &lines);
    QCOMPARE(lines, QByteArray("6 Described Network\n  1 FIRST\n"));
    network.write("domain SECOND\n    server \\\\TWO\n");
    lines.clear();
    walkAsServerList(nullptr, 0, &lines);
    QCOMPARE(lines, QByteArray("6 Described Network\n  1 SECOND\n    2 \\\\TWO\n"));
}

// providers is put into WINNET_PROVIDERS or, written as VARIABLE=value, sets another variable.
// expected is code|message|provider: PATH stands for the file's path, and the provider part is
// empty where the error belongs to no provider.
void tst_WinNetEnumeration::configurationErrorsAreExtendedErrors_data() {
    QTest::addColumn<QByteArray>("providers");
    QTest::addColumn<QByteArray>(
        "file"); // "-": no file named; "missing": a path that does not exist
    QTest::addColumn<QString>("expected");

    // Every name in the list must be a known provider; the first unknown one is named.
    QTest::newRow("unknown provider")
        << QByteArray("smb,ftp") << QByteArray("domain A\n")
        << QStringLiteral("1204|WINNET_PROVIDERS: expected windows or described, found 'ftp'|");
    // Settings of the Windows network, named as VARIABLE=value in the providers column.
    QTest::newRow("unknown source")
        << QByteArray("WINNET_SOURCES=wsd,ftp") << QByteArray("domain A\n")
        << QStringLiteral("1204|WINNET_SOURCES: expected smb, wsd, dnssd or ssrp, found 'ftp'|");
    QTest::newRow("wait not a number")
        << QByteArray("WINNET_WSD_MATCH_MS=soon") << QByteArray("domain A\n")
        << QStringLiteral(
               "1204|WINNET_WSD_MATCH_MS: expected milliseconds from 0 to 60000, found 'soon'|");
    QTest::newRow("wait too long")
        << QByteArray("WINNET_SMB_TIMEOUT_MS=3600000") << QByteArray("domain A\n")
        << QStringLiteral("1204|WINNET_SMB_TIMEOUT_MS: expected milliseconds from 0 to 60000, "
                          "found '3600000'|");
    QTest::newRow("described without file")
        << QByteArray("described") << QByteArray("-")
        << QStringLiteral("1204|WINNET_PROVIDERS names described, but WINNET_DESCRIBED_NETWORK "
                          "names no file (expected the path of one)|Described Network");
    QTest::newRow("missing file")
        << QByteArray("described") << QByteArray("missing")
        << QStringLiteral(
               "2|PATH: cannot read the described network: No such file or directory (expected a "
               "readable file named by WINNET_DESCRIBED_NETWORK)|Described Network");
    QTest::newRow("malformed file")
        << QByteArray("described") << QByteArray("domain A\nserver\n")
        << QStringLiteral("11|PATH:2: expected a name after server, found the end of the "
                          "line|Described Network");
}

void tst_WinNetEnumeration::configurationErrorsAreExtendedErrors() {
    QFETCH(QByteArray, providers);
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    DescribedNetworkFile network(file);
    QByteArray setting;
    // For example, "WINNET_SOURCES=wsd,ftp" sets WINNET_SOURCES to "wsd,ftp", and "windows"
    // becomes the only provider.
    if (providers.contains('=')) {
        setting = providers.left(providers.indexOf('='));
        qputenv(setting.constData(), providers.mid(setting.size() + 1));
        providers = "windows";
    }
    // Unsets that variable when the test ends, pass or fail, so later rows and tests do not see
    // it.
    const auto restore = qScopeGuard([&] {
        if (!setting.isEmpty())
            qunsetenv(setting.constData());
    });
    qputenv("WINNET_PROVIDERS", providers);
    QString path = network.path();
    if (file == "-")
        qunsetenv("WINNET_DESCRIBED_NETWORK");
    // Builds a path in the file's own directory where no file exists.
    if (file == "missing") {
        path = network.dir() + QStringLiteral("/absent.txt");
        qputenv("WINNET_DESCRIBED_NETWORK", QFile::encodeName(path));
    }
    HANDLE handle = reinterpret_cast<HANDLE>(0x1234);
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, RESOURCEUSAGE_CONTAINER, nullptr,
                           &handle),
             ERROR_EXTENDED_ERROR);
    QCOMPARE(handle, HANDLE(nullptr));
    // PATH in the row becomes the path actually used, either the file's or the absent one.
    QCOMPARE(lastExtendedError(), QString(expected).replace(QStringLiteral("PATH"), path));
}

void tst_WinNetEnumeration::extendedErrorIsCutBetweenCharacters() {
    DescribedNetworkFile network("domain A\n  €uro\n");
    HANDLE handle = nullptr;
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, nullptr, &handle), ERROR_EXTENDED_ERROR);
    // The message must begin with the path, the line number and what was expected.
    const QByteArray full = QFile::encodeName(network.path()) + ":2: expected a kind";
    DWORD code = 0;
    // Ten bytes hold "Described" and its terminator, so the provider name also comes back cut
    // short.
    char provider[10];
    // Each size cuts inside the three bytes of the euro sign or after it.
    const QByteArray message = lastExtendedError().section(QLatin1Char('|'), 1, 1).toUtf8();
    const qsizetype euro = message.indexOf("€");
    QVERIFY(euro > 0);
    // size counts the terminator. Sizes euro + 1 to euro + 3 leave room for euro to euro + 2
    // bytes, too few for the three-byte sign, so the text stops before it; euro + 4 takes it
    // whole. No size leaves only part of the sign.
    for (qsizetype size = euro + 1; size <= euro + 4; ++size) {
        QByteArray buffer(size, 'x');
        // A cut message is not an error; the call still returns NO_ERROR.
        QCOMPARE(WNetGetLastErrorA(&code, buffer.data(), DWORD(size), provider, sizeof provider),
                 NO_ERROR);
        const QByteArray cut(buffer.constData());
        QCOMPARE(cut, message.left(size - 1 >= euro + 3 ? euro + 3 : euro));
        QCOMPARE(QByteArray(provider), QByteArray("Described"));
    }
    QVERIFY(message.startsWith(full));
}

void tst_WinNetEnumeration::nameTableKeepsWhatDiscoveryLearned() {
    using winnet::NameTable;
    // The table is shared, so the test empties it before starting and again at the end.
    NameTable::forgetAll();
    NameTable::learn("M\xc3\x9cLLER-PC", {"fe80::1%eth0", "192.0.2.7"});
    // Without regard to case, also beyond ASCII; IPv4 first (link-local IPv6
    // works on its own link only).
    QCOMPARE(NameTable::addressesOf("m\xc3\xbcller-pc"),
             (std::vector<std::string>{"192.0.2.7", "fe80::1%eth0"}));
    // Learned again in its other case, the same name gets the new address first.
    NameTable::learn("m\xc3\xbcller-pc", {"192.0.2.8"});
    QCOMPARE(NameTable::addressesOf("M\xc3\x9cLLER-PC").front(), std::string("192.0.2.8"));
    QVERIFY(NameTable::addressesOf("OTHER").empty());
    // Full, the oldest name goes: a flood cannot keep later computers out.
    for (std::size_t i = 0; i < NameTable::kMaxNames + 10; ++i)
        NameTable::learn("HOST" + std::to_string(i), {"192.0.2.9"});
    // The table holds kMaxNames names, yet the last name learned is still found after ten more
    // than fit.
    QVERIFY(!NameTable::addressesOf("HOST" + std::to_string(NameTable::kMaxNames + 9)).empty());
    NameTable::forgetAll();
}

QTEST_GUILESS_MAIN(tst_WinNetEnumeration)
#include "tst_winnet_enumeration.moc"
