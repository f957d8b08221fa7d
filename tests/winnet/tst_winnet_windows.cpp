// The Windows network over the namespace test network (tests/network): the
// SMB browse list and WS-Discovery merged, checked against what the network
// holds and against wsdd's own discovery; a failing source and a hostile
// neighbour leave the rest listed. Run in the network's client namespace.

#include "NetworkTestSupport.h"
#include "TestNetwork.h"

#include <NameTable.h>

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <cstdio>

namespace {

using Groups = QMap<QString, QStringList>;

// The walk's lines read back into groups; anything else goes to *stray.
Groups groupsOf(const QByteArray& lines, QStringList* order, QByteArrayList* stray) {
    Groups groups;
    QString group;
    for (const QByteArray& line : lines.split('\n')) {
        if (line.isEmpty() || line == "6 Windows Network")
            continue;
        if (line.startsWith("  1 ") && !line.startsWith("   ")) {
            group = QString::fromUtf8(line.mid(4));
            groups[group];
            order->append(group);
        } else if (line.startsWith("    2 \\\\") && !group.isEmpty()) {
            groups[group] << QString::fromUtf8(line.mid(8));
        } else {
            stray->append(line);
        }
    }
    return groups;
}

QByteArray walk() {
    QByteArray lines;
    walkAsServerList(nullptr, 0, &lines);
    return lines;
}

bool sortedByName(const QStringList& names) {
    for (qsizetype i = 1; i < names.size(); ++i)
        if (names[i - 1].compare(names[i], Qt::CaseInsensitive) > 0)
            return false;
    return true;
}

Groups sorted(Groups groups) {
    for (QStringList& names : groups)
        names.sort(Qt::CaseInsensitive);
    return groups;
}

// UDP datagrams this namespace's kernel dropped because a socket's queue was
// full (/proc/net/snmp, "Udp:" RcvbufErrors); -1 when it cannot be read.
qint64 udpQueueDrops() {
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    QByteArrayList names;
    for (const QByteArray& line : snmp.readAll().split('\n')) {
        if (!line.startsWith("Udp: "))
            continue;
        const QByteArrayList fields = line.mid(5).split(' ');
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        const qsizetype at = names.indexOf("RcvbufErrors");
        return at >= 0 && at < fields.size() ? fields[at].toLongLong() : -1;
    }
    return -1;
}

// Runs one of the network's scripts; whether it succeeded, its output in *output.
bool script(const QString& name, const QStringList& arguments, QByteArray* output) {
    return testnetwork::RunScript(QStringLiteral(TEST_NETWORK_SCRIPTS), name, arguments, output);
}

} // namespace

class tst_WinNetWindows : public QObject {
    Q_OBJECT

private slots:
    void init();
    void aProxyOfTheDesktopIsNotUsed();
    void walkListsTheMergedNetwork();
    void wsDiscoveryAgreesWithWsdd();
    void aFailingSourceLeavesTheOthersListed();
    void discoveredNamesAreKept();
    void aHostileNeighbourLeavesTheRestListed();
    void sqlServerBrowsersListTheirInstances();
    void aHostileSqlServerBrowserLeavesTheRestListed();
    void dnsSdAnnouncementsAreListed();
    void aHostileMulticastDnsResponderLeavesTheRestListed();
};

void tst_WinNetWindows::init() {
    qputenv("WINNET_PROVIDERS", "windows");
    qunsetenv("WINNET_DESCRIBED_NETWORK");
    qunsetenv("WINNET_SOURCES");
    qunsetenv("WINNET_SMB_HELPER");
}

void tst_WinNetWindows::aProxyOfTheDesktopIsNotUsed() {
    // A proxy set for the user's web traffic must not take discovery off the link.
    const QByteArray proxy("http://127.0.0.1:9");
    for (const char* variable : {"http_proxy", "HTTP_PROXY", "all_proxy"})
        qputenv(variable, proxy);
    const auto restore = qScopeGuard([] {
        for (const char* variable : {"http_proxy", "HTTP_PROXY", "all_proxy"})
            qunsetenv(variable);
    });
    qputenv("WINNET_SOURCES", "wsd");
    QStringList order;
    QByteArrayList stray;
    QCOMPARE(sorted(groupsOf(walk(), &order, &stray)), testnetwork::WsDiscovery());
}

void tst_WinNetWindows::walkListsTheMergedNetwork() {
    const Groups expected = testnetwork::WindowsNetwork();
    QVERIFY2(expected.size() >= 4, "expected.txt and expected-wsd.txt name too little");
    OutputCapture output;
    const QByteArray lines = walk();
    QCOMPARE(output.restore(), QByteArray());
    QStringList order;
    QByteArrayList stray;
    const Groups found = groupsOf(lines, &order, &stray);
    QVERIFY2(stray.isEmpty(), stray.join('\n').constData());
    // Each group once, each computer once (ALPHA2 is in the browse list and
    // answers WS-Discovery too), all sorted by name.
    QCOMPARE(sorted(found), expected);
    QCOMPARE(order.size(), expected.size());
    QVERIFY2(sortedByName(order), qPrintable(order.join(' ')));
    for (const QStringList& servers : found)
        QVERIFY2(sortedByName(servers), qPrintable(servers.join(' ')));

    // The provider's own listing ends cleanly: no source failed.
    QList<CopiedRecord> root, groups;
    QString problem;
    QCOMPARE(listContainer(nullptr, &root, &problem), NO_ERROR);
    QCOMPARE(root.size(), 1);
    QCOMPARE(root[0].provider, QByteArray("Windows Network"));
    ContainerRecord provider(root[0]);
    QCOMPARE(listContainer(provider.get(), &groups, &problem), NO_ERROR);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_WinNetWindows::wsDiscoveryAgreesWithWsdd() {
    qputenv("WINNET_SOURCES", "wsd");
    QStringList order;
    QByteArrayList stray;
    const Groups found = groupsOf(walk(), &order, &stray);
    QVERIFY2(stray.isEmpty(), stray.join('\n').constData());
    QCOMPARE(sorted(found), testnetwork::WsDiscovery());

    // wsdd's client waits a random 0 to 3 s before it probes.
    QByteArray reference;
    QVERIFY(script(QStringLiteral("wsdd-discover.sh"),
                   {testnetwork::StateDir(), QStringLiteral("8")}, &reference));
    Groups logged;
    for (const QByteArray& line : reference.split('\n')) {
        const QByteArrayList words = line.simplified().split(' ');
        if (words.size() != 2)
            continue;
        const QString membership = QString::fromUtf8(words[0]);
        logged[membership.mid(membership.indexOf(QLatin1Char(':')) + 1)]
            << QString::fromUtf8(words[1]);
    }
    QCOMPARE(sorted(found), sorted(logged));
}

void tst_WinNetWindows::aFailingSourceLeavesTheOthersListed() {
    // A browse helper that ends at once with a failure, as libsmbclient does
    // when it finds no interface.
    qputenv("WINNET_SMB_HELPER", "/bin/false");
    QList<CopiedRecord> root, groups;
    QString problem;
    QCOMPARE(listContainer(nullptr, &root, &problem), NO_ERROR);
    ContainerRecord provider(root.value(0));
    HANDLE handle = nullptr;
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, RESOURCEUSAGE_CONTAINER,
                           provider.get(), &handle),
             NO_ERROR);
    const DWORD end = readAll(handle, &groups, 16384, WNET_ALL_RECORDS, &problem);
    WNetCloseEnum(handle);
    QCOMPARE(end, ERROR_EXTENDED_ERROR);
    const QString error = lastExtendedError();
    QVERIFY2(error.contains(QStringLiteral("SMB browse list")), qPrintable(error));
    QVERIFY2(error.endsWith(QStringLiteral("|Windows Network")), qPrintable(error));
    QSet<QByteArray> names;
    for (const CopiedRecord& g : groups)
        names << g.remoteName;
    for (const QString& group : testnetwork::WsDiscovery().keys())
        QVERIFY2(names.contains(group.toUtf8()), qPrintable(group));
}

void tst_WinNetWindows::discoveredNamesAreKept() {
    winnet::NameTable::forgetAll();
    qputenv("WINNET_SOURCES", "wsd");
    walk();
    const QList<QByteArrayList> hosts = testnetwork::Lines(QStringLiteral("hosts.txt"));
    const QMap<QString, QStringList> wsd = testnetwork::WsDiscovery();
    int checked = 0;
    for (const QByteArrayList& host : hosts) {
        bool announced = false;
        for (const QStringList& names : wsd)
            announced =
                announced || names.contains(QString::fromUtf8(host[0]), Qt::CaseInsensitive);
        if (!announced)
            continue;
        // Names compare without regard to case, as Windows names do.
        const std::vector<std::string> addresses =
            winnet::NameTable::addressesOf(host[0].toLower().toStdString());
        QVERIFY2(!addresses.empty(), host[0].constData());
        QCOMPARE(QByteArray::fromStdString(addresses.front()), host[1]);
        ++checked;
    }
    QVERIFY(checked >= 3);
}

void tst_WinNetWindows::aHostileNeighbourLeavesTheRestListed() {
    const testnetwork::AddedHost hostile(
        QStringLiteral(TEST_NETWORK_SCRIPTS), QStringLiteral("HOSTILE"),
        QStringLiteral("192.0.2.101"),
        {QStringLiteral("/usr/bin/python3"), QStringLiteral(TEST_NETWORK_SCRIPTS "/hostile-wsd.py"),
         QStringLiteral("--interface"), QStringLiteral("eth0"), QStringLiteral("--address"),
         QStringLiteral("192.0.2.101")});
    QVERIFY(hostile.Ready());

    qputenv("WINNET_SOURCES", "wsd");
    QElapsedTimer timer;
    timer.start();
    OutputCapture output;
    const QByteArray lines = walk();
    QCOMPARE(output.restore(), QByteArray());
    // Bounded whatever the devices do (the defaults allow about 2 s); this
    // catches a hang, not a slowness.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));

    QStringList order;
    QByteArrayList stray;
    const Groups found = groupsOf(lines, &order, &stray);
    QVERIFY2(stray.isEmpty(), stray.join('\n').constData());
    const QStringList testwg = found.value(QStringLiteral("TESTWG"));
    // The well-behaved devices among the hostile ones, and the rest of the network.
    for (const char* name : {"HOSTILEOK", "RESOLVED1", "SECONDWAY", "SQLHOST1", "FILESRV2"})
        QVERIFY2(testwg.contains(QLatin1String(name)), qPrintable(testwg.join(' ')));
    QCOMPARE(found.value(QStringLiteral("Not in a workgroup or domain")),
             QStringList{QStringLiteral("LONER")});
    for (auto it = found.begin(); it != found.end(); ++it) {
        QVERIFY(it.key().size() <= 255);
        for (const QString& name : it.value()) {
            QVERIFY2(name.size() <= 63, qPrintable(name.left(80)));
            QVERIFY2(name != QLatin1String("NOTOURS"), "an answer to another probe was taken");
            QVERIFY2(name != QLatin1String("HUGE"), "a body past the limit was read");
            for (const QChar c : name)
                QVERIFY2(c.unicode() >= 0x20 && c != QChar(0xFFFD), qPrintable(name));
        }
    }
    // A flood of devices from one host pushes no other host out.
    QVERIFY(found.value(QStringLiteral("OTHERWG")).contains(QStringLiteral("OTHER3")));
    QCOMPARE(testwg.count(QStringLiteral("HOSTILEOK")), 1); // repeats dropped
    QVERIFY(found.value(QStringLiteral("FLOODWG")).size() <= 256);
}

void tst_WinNetWindows::sqlServerBrowsersListTheirInstances() {
    // The Browsers alone: no other source places a host, so each goes under the
    // record that says where it came from, its named instances beside it.
    qputenv("WINNET_SOURCES", "ssrp");
    QStringList expected;
    for (const QByteArrayList& i : testnetwork::SqlInstances()) {
        const QString host = QString::fromUtf8(i[0]);
        if (!expected.contains(host))
            expected << host;
        if (i[1] != "MSSQLSERVER")
            expected << host + QLatin1Char('\\') + QString::fromUtf8(i[1]);
    }
    QVERIFY(expected.size() >= 4);
    expected.sort(Qt::CaseInsensitive);
    QStringList order;
    QByteArrayList stray;
    const Groups found = groupsOf(walk(), &order, &stray);
    QVERIFY2(stray.isEmpty(), stray.join('\n').constData());
    QCOMPARE(order, QStringList{testnetwork::SqlBrowserOnly});
    QCOMPARE(found.value(testnetwork::SqlBrowserOnly), expected);
    // What the walk learned lets a named instance be reached without asking again.
    for (const QByteArrayList& i : testnetwork::SqlInstances())
        if (i[2] != "-")
            QCOMPARE(winnet::NameTable::portOf(i[0].toStdString(), i[1].toStdString()),
                     std::optional<std::uint16_t>(i[2].toUShort()));
}

void tst_WinNetWindows::aHostileSqlServerBrowserLeavesTheRestListed() {
    const testnetwork::AddedHost hostile(QStringLiteral(TEST_NETWORK_SCRIPTS),
                                         QStringLiteral("BADSQL"), QStringLiteral("192.0.2.103"),
                                         {QStringLiteral("/usr/bin/python3"),
                                          QStringLiteral(TEST_NETWORK_SCRIPTS "/ssrp-responder.py"),
                                          QStringLiteral("--server"), QStringLiteral("BADSQL"),
                                          QStringLiteral("--instance"), QStringLiteral("GOOD:1500"),
                                          QStringLiteral("--hostile"), QStringLiteral("all")});
    QVERIFY(hostile.Ready());

    qputenv("WINNET_SOURCES", "ssrp");
    const qint64 dropsBefore = udpQueueDrops();
    QVERIFY(dropsBefore >= 0);
    QElapsedTimer timer;
    timer.start();
    QStringList order;
    QByteArrayList stray;
    const Groups found = groupsOf(walk(), &order, &stray);
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    // The flood arrives in one burst: had the kernel dropped part of it, the
    // other Browsers' answers could have been among what it dropped.
    QCOMPARE(udpQueueDrops(), dropsBefore);
    QVERIFY2(stray.isEmpty(), stray.join('\n').left(400).constData());
    const QStringList listed = found.value(testnetwork::SqlBrowserOnly);
    for (const char* name : {"BADSQL", "BADSQL\\GOOD", "SQLHOST1\\SQLEXPRESS", "SQLONLY\\INST1"})
        QVERIFY2(listed.count(QLatin1String(name)) == 1, name); // once, repeats dropped
    int fromBadHost = 0;
    for (const QString& name : listed) {
        // Cut, mislabelled or non-ASCII answers are left out whole.
        QVERIFY2(!name.contains(QLatin1String("TRUNCATED")) &&
                     !name.contains(QLatin1String("BADLENGTH")) &&
                     !name.contains(QLatin1String("CAF")),
                 qPrintable(name));
        fromBadHost += name.startsWith(QLatin1String("BADSQL\\")) ? 1 : 0;
    }
    QVERIFY2(fromBadHost <= 64, qPrintable(QString::number(fromBadHost))); // a flood is bounded
}

void tst_WinNetWindows::dnsSdAnnouncementsAreListed() {
    qputenv("WINNET_SOURCES", "dnssd");
    Groups expected;
    testnetwork::AddDnsSd(&expected);
    QVERIFY(!expected.isEmpty());
    QStringList order;
    QByteArrayList stray;
    const Groups found = groupsOf(walk(), &order, &stray);
    QVERIFY2(stray.isEmpty(), stray.join('\n').constData());
    QCOMPARE(sorted(found), sorted(expected));

    // The same services as avahi-browse resolves on the same network.
    QByteArray reference;
    QVERIFY(script(QStringLiteral("dnssd-browse.sh"),
                   {testnetwork::StateDir(), QStringLiteral("5")}, &reference));
    QStringList browsed, announced;
    for (const QByteArray& line : reference.split('\n'))
        if (const QByteArrayList w = line.simplified().split(' '); w.size() == 4)
            browsed << QString::fromUtf8(w.join(' '));
    for (const QByteArrayList& w : testnetwork::DnsSdServices())
        announced << QString::fromUtf8(w.join(' '));
    browsed.sort();
    announced.sort();
    QCOMPARE(browsed, announced);
    // A host picked from the list is reached at the address its announcement gave.
    for (const QByteArrayList& w : testnetwork::DnsSdServices())
        QVERIFY2(
            !winnet::NameTable::addressesOf(testnetwork::DnsSdHost(w[2]).toStdString()).empty(),
            w[2].constData());
}

void tst_WinNetWindows::aHostileMulticastDnsResponderLeavesTheRestListed() {
    const testnetwork::AddedHost hostile(
        QStringLiteral(TEST_NETWORK_SCRIPTS), QStringLiteral("BADMDNS"),
        QStringLiteral("192.0.2.104"),
        {QStringLiteral("/usr/bin/python3"),
         QStringLiteral(TEST_NETWORK_SCRIPTS "/hostile-mdns.py"), QStringLiteral("--interface"),
         QStringLiteral("eth0"), QStringLiteral("--address"), QStringLiteral("192.0.2.104")});
    QVERIFY(hostile.Ready());

    qputenv("WINNET_SOURCES", "dnssd");
    QElapsedTimer timer;
    timer.start();
    QStringList order;
    QByteArrayList stray;
    const Groups found = groupsOf(walk(), &order, &stray);
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(stray.isEmpty(), stray.join('\n').left(400).constData());
    const QStringList local = found.value(QStringLiteral("local"));
    QVERIFY2(local.contains(QStringLiteral("hostileok")), qPrintable(local.join(' ')));
    Groups expected;
    testnetwork::AddDnsSd(&expected);
    for (const QString& name : expected.value(QStringLiteral("local")))
        QVERIFY2(local.contains(name), qPrintable(name));
    for (auto it = found.begin(); it != found.end(); ++it)
        for (const QString& name : it.value()) {
            QVERIFY2(name.size() <= 63 + 6, qPrintable(name.left(80)));
            for (const QChar c : name)
                QVERIFY2(c.unicode() >= 0x20 && c != QChar(0xFFFD), qPrintable(name));
        }
    QVERIFY(local.size() <= 64 + expected.value(QStringLiteral("local")).size() + 1);
}

int main(int argc, char** argv) {
    if (!testnetwork::Available()) {
        std::fputs("SKIPPED: no test network (run through tests/network/run-in-network.sh)\n",
                   stderr);
        return 77;
    }
    QCoreApplication app(argc, argv);
    tst_WinNetWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_winnet_windows.moc"
