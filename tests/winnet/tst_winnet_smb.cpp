// The Windows network's SMB browse list alone against the real Samba servers
// of the test network; run inside its client namespace by run-in-network.sh.

#include "NetworkTestSupport.h"

#include <QProcess>
#include <QSet>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

namespace {

using Placement = QPair<QByteArray, QByteArray>; // workgroup, server

// Empty when the variable is unset, which main turns into a skip before any test runs.
QString stateDir() {
    return qEnvironmentVariable("SAMBA_NETWORK_STATE");
}

// "WORKGROUP SERVER" per line, as start-network.sh wrote it.
QSet<Placement> expectedServers() {
    // Lines that do not split into exactly two words after simplified() are skipped, such as the
    // empty piece after the last newline. An unreadable file gives an empty set, which
    // initTestCase reports.
    QSet<Placement> servers;
    QFile file(stateDir() + QStringLiteral("/expected.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return servers;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (const QList<QByteArray> words = line.simplified().split(' '); words.size() == 2)
            servers.insert({words[0], words[1]});
    return servers;
}

// The walk's lines, read back into where each server was found; anything not
// in the shape "provider > workgroup > server" is put into *stray.
QSet<Placement> placements(const QByteArray& lines, QByteArrayList* stray) {
    // Traced: "  1 ALPHA" makes ALPHA the current workgroup, mid(4) dropping the indent and the
    // digit. "    2 \\ALPHA2" then adds (ALPHA, ALPHA2), mid(8) dropping four spaces, the digit, a
    // space and both backslashes.
    QSet<Placement> found;
    QByteArray workgroup;
    for (const QByteArray& line : lines.split('\n')) {
        if (line.isEmpty())
            continue;
        // The provider line heads the walk and walkFindsExactlyTheServers checks it on its own, so
        // it is neither a placement nor stray.
        if (line == "6 Windows Network")
            continue;
        if (line.startsWith("  1 ") && !line.startsWith("   ")) {
            workgroup = line.mid(4);
            continue;
        }
        // A server line before any workgroup line has nowhere to go and falls through to stray.
        if (line.startsWith("    2 \\\\") && !workgroup.isEmpty()) {
            found.insert({workgroup, line.mid(8)});
            continue;
        }
        stray->append(line);
    }
    return found;
}

// Walks the whole network from the root (a null container) and returns the lines it produced,
// which the tests read instead of terminal output.
QByteArray walk() {
    QByteArray lines;
    walkAsServerList(nullptr, 0, &lines);
    return lines;
}

// Builds a container record by hand, so a test can open a workgroup or server directly without
// first walking down to it.
CopiedRecord smbRecord(DWORD displayType, DWORD usage, const QByteArray& name) {
    CopiedRecord r;
    r.scope = RESOURCE_GLOBALNET;
    r.displayType = displayType;
    r.usage = usage;
    r.remoteName = name;
    r.provider = "Windows Network";
    return r;
}

} // namespace

class tst_WinNetSmb : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void walkFindsExactlyTheServers();
    void walkAgreesWithSmbtree();
    void recordsCarryBrowseListFields();
    void sharesOnlyWhenConnectableAsked_data();
    void sharesOnlyWhenConnectableAsked();
    void smallBatchesOverTheNetwork();
    void unknownNamesFailQuietly_data();
    void unknownNamesFailQuietly();

private:
    // Pairs from expected.txt, read once in initTestCase and compared with the walks.
    QSet<Placement> m_expected;
};

void tst_WinNetSmb::initTestCase() {
    m_expected = expectedServers();
    QVERIFY2(!m_expected.isEmpty(), "no expected.txt in SAMBA_NETWORK_STATE");
    // Set before the first walk, so the tests see only the Windows provider, with the browse list
    // as its one source.
    qputenv("WINNET_PROVIDERS", "windows");
    qputenv("WINNET_SOURCES", "smb"); // the browse list alone
}

void tst_WinNetSmb::walkFindsExactlyTheServers() {
    OutputCapture output;
    const QByteArray lines = walk();
    const QByteArray printed = output.restore();
    QByteArrayList stray;
    const QSet<Placement> found = placements(lines, &stray);
    // A line of the wrong shape fails here with the lines themselves as the message, before the
    // set comparison could hide which line it was.
    QVERIFY2(stray.isEmpty(), stray.join('\n').constData());
    QCOMPARE(found, m_expected);
    // The provider line must come first, ahead of every workgroup.
    QVERIFY2(lines.startsWith("6 Windows Network\n"), lines.constData());
    // Quiet, as the server list needs it: nothing on the terminal.
    QCOMPARE(printed, QByteArray());
}

void tst_WinNetSmb::walkAgreesWithSmbtree() {
    QProcess smbtree;
    // smbtree reads its own configuration from SMBTREE_CONF and logs in as guest with an empty
    // password, giving a second view of the same browse list.
    smbtree.start(QStringLiteral("smbtree"),
                  {QStringLiteral("--configfile=") + qEnvironmentVariable("SMBTREE_CONF"),
                   QStringLiteral("-U"), QStringLiteral("guest%"), QStringLiteral("-S")});
    QVERIFY2(smbtree.waitForFinished(30000), "smbtree did not finish within 30 s");
    QCOMPARE(smbtree.exitCode(), 0);
    QSet<Placement> listed;
    QByteArray workgroup;
    // A line starting with a tab and two backslashes is a server: mid(3) drops those three
    // characters, and the first tab-separated field, trimmed, is its name. Any other non-blank
    // line starts a workgroup.
    for (const QByteArray& line : smbtree.readAllStandardOutput().split('\n')) {
        if (line.startsWith("\t\\\\"))
            listed.insert({workgroup, line.mid(3).split('\t').first().trimmed()});
        else if (!line.trimmed().isEmpty())
            workgroup = line.trimmed();
    }
    QByteArrayList stray;
    // Stray lines are not checked here; walkFindsExactlyTheServers does that.
    QCOMPARE(placements(walk(), &stray), listed);
}

void tst_WinNetSmb::recordsCarryBrowseListFields() {
    QList<CopiedRecord> root, workgroups, servers;
    QString problem;
    // The root holds exactly one provider record, which is then wrapped to be opened as a
    // container.
    QCOMPARE(listContainer(nullptr, &root, &problem), NO_ERROR);
    QCOMPARE(root.size(), 1);
    QCOMPARE(root[0].displayType, RESOURCEDISPLAYTYPE_NETWORK);
    QCOMPARE(root[0].provider, QByteArray("Windows Network"));

    ContainerRecord provider(root[0]);
    QCOMPARE(listContainer(provider.get(), &workgroups, &problem), NO_ERROR);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QSet<QByteArray> names;
    for (const CopiedRecord& w : workgroups) {
        names.insert(w.remoteName);
        QCOMPARE(w.displayType, RESOURCEDISPLAYTYPE_DOMAIN);
        QCOMPARE(w.usage, RESOURCEUSAGE_CONTAINER);
        QCOMPARE(w.scope, RESOURCE_GLOBALNET);
        QCOMPARE(w.provider, QByteArray("Windows Network"));
    }
    QCOMPARE(names, (QSet<QByteArray>{"ALPHA", "BETA"}));
    // A workgroup's comment is its master browser.
    QCOMPARE(findRecord(workgroups, "ALPHA").comment, QByteArray("ALPHA1"));

    // ALPHA is opened from the record the provider itself returned, so the fields it filled in
    // must be enough to list its servers.
    ContainerRecord alpha(findRecord(workgroups, "ALPHA"));
    QCOMPARE(listContainer(alpha.get(), &servers, &problem), NO_ERROR);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const CopiedRecord server = findRecord(servers, "\\\\ALPHA2");
    QCOMPARE(server.displayType, RESOURCEDISPLAYTYPE_SERVER);
    QCOMPARE(server.usage, RESOURCEUSAGE_CONTAINER);
    QCOMPARE(server.comment, QByteArray("ALPHA2 file server"));
}

void tst_WinNetSmb::sharesOnlyWhenConnectableAsked_data() {
    QTest::addColumn<DWORD>("usage");
    QTest::addColumn<QByteArrayList>("shares");
    // Only usage decides whether BETA1's shares are fetched: a container-only listing returns
    // nothing, while 0 or connectable both return the one browsable share.
    QTest::newRow("containers only: nothing fetched")
        << RESOURCEUSAGE_CONTAINER << QByteArrayList{};
    QTest::newRow("everything") << DWORD(0) << QByteArrayList{"\\\\BETA1\\public"};
    QTest::newRow("connectable") << RESOURCEUSAGE_CONNECTABLE
                                 << QByteArrayList{"\\\\BETA1\\public"};
}

void tst_WinNetSmb::sharesOnlyWhenConnectableAsked() {
    QFETCH(DWORD, usage);
    QFETCH(QByteArrayList, shares);
    ContainerRecord server(
        smbRecord(RESOURCEDISPLAYTYPE_SERVER, RESOURCEUSAGE_CONTAINER, "\\\\BETA1"));
    QList<CopiedRecord> records;
    QString problem;
    QCOMPARE(listContainer(server.get(), &records, &problem, RESOURCETYPE_DISK, usage), NO_ERROR);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QByteArrayList names;
    for (const CopiedRecord& r : records) {
        names << r.remoteName;
        QCOMPARE(r.displayType, RESOURCEDISPLAYTYPE_SHARE);
        QCOMPARE(r.usage, RESOURCEUSAGE_CONNECTABLE);
        QCOMPARE(r.type, RESOURCETYPE_DISK);
        QCOMPARE(r.comment, QByteArray("Public files of BETA1"));
    }
    // Hidden shares (hidden$, IPC$) are not browsed.
    QCOMPARE(names, shares);
    // A share is a leaf, so opening it as a container must be refused with ERROR_NOT_CONTAINER.
    if (!records.isEmpty()) {
        ContainerRecord share(records.first());
        HANDLE handle = nullptr;
        QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, share.get(), &handle),
                 ERROR_NOT_CONTAINER);
    }
}

void tst_WinNetSmb::smallBatchesOverTheNetwork() {
    ContainerRecord alpha(smbRecord(RESOURCEDISPLAYTYPE_DOMAIN, RESOURCEUSAGE_CONTAINER, "ALPHA"));
    HANDLE handle = nullptr;
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, RESOURCEUSAGE_CONTAINER,
                           alpha.get(), &handle),
             NO_ERROR);
    QList<CopiedRecord> records;
    QString problem;
    int batches = 0;
    // Room for one server record and its strings, not two.
    QCOMPARE(readAll(handle, &records, 120, WNET_ALL_RECORDS, &problem, &batches),
             ERROR_NO_MORE_ITEMS);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(WNetCloseEnum(handle), NO_ERROR);
    // With room for one record per read, ALPHA's two servers arrive over two reads before
    // ERROR_NO_MORE_ITEMS, so a short buffer loses nothing.
    QCOMPARE(batches, 2);
    QCOMPARE(records.size(), 2);
}

void tst_WinNetSmb::unknownNamesFailQuietly_data() {
    QTest::addColumn<DWORD>("displayType");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("workgroup") << RESOURCEDISPLAYTYPE_DOMAIN << QByteArray("NOSUCHGROUP");
    QTest::newRow("server") << RESOURCEDISPLAYTYPE_SERVER << QByteArray("\\\\NOSUCHHOST");
}

void tst_WinNetSmb::unknownNamesFailQuietly() {
    QFETCH(DWORD, displayType);
    QFETCH(QByteArray, name);
    ContainerRecord container(smbRecord(displayType, RESOURCEUSAGE_CONTAINER, name));
    OutputCapture output;
    // A non-null starting value proves that the failing open writes null into the handle instead
    // of leaving it as it was.
    HANDLE handle = reinterpret_cast<HANDLE>(0x1234);
    const DWORD opened =
        WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, 0, container.get(), &handle);
    QCOMPARE(output.restore(), QByteArray());
    // Either error is accepted for a name the network does not know.
    QVERIFY2(opened == ERROR_BAD_NETPATH || opened == ERROR_BAD_NET_NAME,
             qPrintable(QString::number(opened)));
    QCOMPARE(handle, HANDLE(nullptr));
}

int main(int argc, char** argv) {
    // Without the test network nothing can be checked, so the run ends before QtTest starts, with
    // 77, the status test runners conventionally read as skipped.
    if (qEnvironmentVariableIsEmpty("SAMBA_NETWORK_STATE")) {
        std::fputs("SKIPPED: no test network (run through tests/network/run-in-network.sh)\n",
                   stderr);
        return 77;
    }
    QCoreApplication app(argc, argv);
    tst_WinNetSmb test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_winnet_smb.moc"
