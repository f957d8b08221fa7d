// SmbBrowser against stand-in helpers (small shell scripts named by
// WINNET_SMB_HELPER): whatever the helper does (crash, hang, print garbage,
// stop mid-line, flood), the call returns in time with ERROR_NO_NETWORK and
// says why, prints nothing, and leaves no process behind. No stand-in touches
// the network.

#include "SmbBrowser.h"

#include "NetworkTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <thread>

using winnet::SmbBrowser;
using namespace std::chrono_literals;

namespace {

// Children of this process that still exist, zombies included, as "PID (name) state".
QStringList childProcesses() {
    // Scans the numeric entries of /proc and keeps those whose parent PID is this process. The
    // command name in stat is in parentheses and may itself hold spaces or parentheses, so the
    // last ')' marks its end; after it come a space, the state, then the parent PID. Traced: "4321
    // (sh) Z 1000 ..." with this process as 1000 gives "4321 (sh) Z". A process that ends between
    // the listing and the open is skipped.
    QStringList found;
    const QByteArray self = QByteArray::number(::getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest[1] == self)
            found << QString::fromLatin1(text.left(close + 1) + ' ' + rest[0]);
    }
    return found;
}

// Whether a process is gone (or only a zombie of someone else's).
bool ended(const QByteArray& pid) {
    // No stat file means the process is gone and reaped. State Z, the character right after ") ",
    // means it has ended and only awaits its parent's wait.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// The generous bound for a call with `budget`; tight timing is not the point.
constexpr auto kSlack = 4500ms;

} // namespace

class tst_WinNetSmbHelper : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void failingHelper_data();
    void failingHelper();
    void helperNotThere_data();
    void helperNotThere();
    void browseAnswer_data();
    void browseAnswer();
    void shareAnswer_data();
    void shareAnswer();
    void leftoverChildIsStopped();
    void callerProcessesUndisturbed();
    void sigchldIgnoredByCaller();
    void concurrentCalls();

private:
    // Writes a stand-in helper with this shell body and names it in WINNET_SMB_HELPER.
    void useHelper(const QByteArray& body, bool executable = true);

    QTemporaryDir m_dir;
};

void tst_WinNetSmbHelper::init() {
    QVERIFY(m_dir.isValid());
    // Each test starts with no children of this process, so anything a previous test left behind
    // fails here even if that test passed.
    QVERIFY2(childProcesses().isEmpty(), qPrintable(childProcesses().join(QLatin1Char('\n'))));
}

void tst_WinNetSmbHelper::cleanup() {
    // Unset after each test, so a helper from one test is never used by the next.
    qunsetenv("WINNET_SMB_HELPER");
}

void tst_WinNetSmbHelper::useHelper(const QByteArray& body, bool executable) {
    // The serial gives each helper its own file name in the shared directory, so a later test
    // never runs an earlier test's script.
    static int serial = 0;
    const QString path = m_dir.filePath(QStringLiteral("helper-%1.sh").arg(++serial));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // No core file from the crashing one.
    file.write("#!/bin/sh\nulimit -c 0\n" + body + '\n');
    file.close();
    // Without this, the file keeps the permissions it was created with, which helperNotThere uses
    // to get a helper that cannot be run.
    if (executable)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("WINNET_SMB_HELPER", QFile::encodeName(path));
}

void tst_WinNetSmbHelper::failingHelper_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("budgetMs");
    QTest::addColumn<QString>("cause");

    QTest::newRow("crashes") << QByteArray("echo starting; kill -SEGV $$") << 500
                             << QStringLiteral("ended by signal 11 (SIGSEGV)");
    QTest::newRow("never answers")
        << QByteArray("echo waiting >&2; exec sleep 60") << 500
        << QStringLiteral("gave no answer within 500 ms and was stopped");
    QTest::newRow("never answers, its child neither")
        << QByteArray("sleep 60 & sleep 61") << 500
        << QStringLiteral("gave no answer within 500 ms and was stopped");
    // The end line is written and fd 3 is closed, so the answer is whole, and the message differs
    // from the one for no answer at all.
    QTest::newRow("answers, then does not end")
        << QByteArray("printf 'end\\tcomplete\\n' >&3; exec 3>&-; exec sleep 60") << 500
        << QStringLiteral("answered but did not end within 500 ms and was stopped");
    QTest::newRow("garbage") << QByteArray("echo garbage; echo 'not a record' >&3; exit 0") << 500
                             << QStringLiteral("gave malformed output: line 1 is not a record");
    QTest::newRow("binary garbage") << QByteArray("head -c 4096 /dev/urandom >&3; exit 0") << 500
                                    << QStringLiteral("gave malformed output");
    // The second line stops without a newline, so it is reported as cut off instead of as not a
    // record.
    QTest::newRow("cut off mid-line")
        << QByteArray("printf 'workgroup\\tALPHA\\tALPHA1\\nserver\\t0\\tAL' >&3") << 500
        << QStringLiteral("gave malformed output: line 2 is cut off");
    // A whole record without an end line fails, just as no output at all does in the next row.
    QTest::newRow("no end line") << QByteArray("printf 'workgroup\\tALPHA\\tALPHA1\\n' >&3") << 500
                                 << QStringLiteral("ends without its end line");
    QTest::newRow("nothing at all")
        << QByteArray("exit 0") << 500 << QStringLiteral("ends without its end line");
    // printf writes a backslash before q, which the reader rejects as an escape.
    QTest::newRow("bad escape") << QByteArray(
                                       "printf 'workgroup\\tA\\\\q\\tB\\nend\\tcomplete\\n' >&3")
                                << 500 << QStringLiteral("line 1 has a bad escape");
    // Nothing may follow the end line, not even a well-formed record.
    QTest::newRow("lines after the end")
        << QByteArray("printf 'end\\tcomplete\\nworkgroup\\tA\\tB\\n' >&3") << 500
        << QStringLiteral("line 2 follows the end line");
    // Status 1 is reported with a hint that no network interface may be up.
    QTest::newRow("exits as libsmbclient does without interfaces")
        << QByteArray("echo 'ERROR: Could not determine network interfaces'; exit 1") << 500
        << QStringLiteral("exited with status 1 (no network interface is up?)");
    // An answer that is complete still fails when the helper's exit status is not zero.
    QTest::newRow("answer, then a failing status")
        << QByteArray("printf 'end\\tcomplete\\n' >&3; exit 7") << 500
        << QStringLiteral("exited with status 7");
    // yes repeats a valid record without end. The larger 4000 ms budget lets it reach the 16 MiB
    // limit, so the stop is for size, not time.
    QTest::newRow("floods") << QByteArray("yes 'workgroup\tA\tB' >&3") << 4000
                            << QStringLiteral("wrote more than 16 MiB and was stopped");
}

void tst_WinNetSmbHelper::failingHelper() {
    QFETCH(QByteArray, body);
    QFETCH(int, budgetMs);
    QFETCH(QString, cause);
    useHelper(body);
    const std::chrono::milliseconds budget(budgetMs);

    // Every body is run through both calls, browse and shares, and each must fail the same way.
    for (const bool browse : {true, false}) {
        OutputCapture output;
        QElapsedTimer timer;
        timer.start();
        std::vector<SmbBrowser::Workgroup> workgroups;
        std::vector<SmbBrowser::Share> shares;
        std::string failure;
        const DWORD result = browse ? SmbBrowser::browse(budget, &workgroups, &failure)
                                    : SmbBrowser::shares("ALPHA1", budget, &shares, &failure);
        const auto elapsed = std::chrono::milliseconds(timer.elapsed());
        QCOMPARE(output.restore(), QByteArray());
        // Traced for a 500 ms budget: the call must return within 5000 ms, since kSlack is 4500
        // ms.
        QVERIFY2(elapsed < budget + kSlack, qPrintable(QString::number(elapsed.count())));
        QCOMPARE(result, ERROR_NO_NETWORK);
        const QString text = QString::fromStdString(failure);
        // The message starts with the helper's path, taken from the environment as useHelper set
        // it.
        QVERIFY2(text.startsWith(QStringLiteral("SMB browse helper ") +
                                 qEnvironmentVariable("WINNET_SMB_HELPER")),
                 qPrintable(text));
        QVERIFY2(text.contains(cause), qPrintable(text));
        // On failure nothing is handed back, not even the records read before the fault, as in the
        // cut-off row.
        QVERIFY(workgroups.empty());
        QVERIFY(shares.empty());
        // A helper stopped for its budget must also have been waited for; a zombie counts as a
        // leftover here.
        QVERIFY2(childProcesses().isEmpty(), qPrintable(childProcesses().join(QLatin1Char('\n'))));
    }
}

void tst_WinNetSmbHelper::helperNotThere_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("cause");
    QTest::newRow("missing") << false << QStringLiteral(" is missing (expected it at ");
    QTest::newRow("not executable")
        << true << QStringLiteral(" cannot be run (Permission denied) (expected it at ");
}

void tst_WinNetSmbHelper::helperNotThere() {
    QFETCH(bool, exists);
    QFETCH(QString, cause);
    // The helper is written without execute permission, and the missing row then deletes it, so in
    // both rows the browser gets a path it cannot run.
    useHelper("printf 'end\\tcomplete\\n' >&3", false);
    const QByteArray path = qgetenv("WINNET_SMB_HELPER");
    if (!exists)
        QVERIFY(QFile::remove(QFile::decodeName(path)));
    std::vector<SmbBrowser::Workgroup> workgroups;
    std::string failure;
    QCOMPARE(SmbBrowser::browse(500ms, &workgroups, &failure), ERROR_NO_NETWORK);
    // The whole message is compared. Traced for the missing row with a helper at /d/helper-5.sh:
    // "SMB browse helper /d/helper-5.sh is missing (expected it at /d/helper-5.sh, as
    // WINNET_SMB_HELPER names it)".
    QCOMPARE(QString::fromStdString(failure),
             QStringLiteral("SMB browse helper ") + QFile::decodeName(path) + cause +
                 QFile::decodeName(path) + QStringLiteral(", as WINNET_SMB_HELPER names it)"));
    QVERIFY(childProcesses().isEmpty());
}

void tst_WinNetSmbHelper::browseAnswer_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("expected"); // "WORKGROUP(comment): SERVER(comment) ..." per line

    // A server line's number is the position of its workgroup among the workgroup lines: 0 for
    // ALPHA and 1 for BETA here.
    QTest::newRow("two workgroups")
        << QByteArray("workgroup\tALPHA\tALPHA1\nworkgroup\tBETA\tBETA1\n"
                      "server\t0\tALPHA1\tfirst\nserver\t0\tALPHA2\t\nserver\t1\tBETA1\tthird\n"
                      "end\tcomplete\n")
        << QStringLiteral("ALPHA(ALPHA1): ALPHA1(first) ALPHA2()\nBETA(BETA1): BETA1(third)\n");
    // Escapes are decoded in names and comments alike: \t, \\, \n and \x01 become a tab, one
    // backslash, a newline and the byte 1.
    QTest::newRow("escaped fields")
        << QByteArray("workgroup\tA\\tB\tback\\\\slash\\nnew\\x01line\nend\tcomplete\n")
        << QStringLiteral("A\tB(back\\slash\nnew\x01line):\n");
    // An end line of deadline still counts as success and keeps what came before it, including
    // BETA with no servers.
    QTest::newRow("stopped at its own deadline after the workgroups")
        << QByteArray("workgroup\tALPHA\tALPHA1\nworkgroup\tBETA\tBETA1\n"
                      "server\t0\tALPHA1\tfirst\nend\tdeadline\n")
        << QStringLiteral("ALPHA(ALPHA1): ALPHA1(first)\nBETA(BETA1):\n");
    // An error record in a browse answer gives no workgroups, but no failure either, the same as
    // an empty list.
    QTest::newRow("no browse master answered")
        << QByteArray("error\t2\tNo such file or directory\nend\tcomplete\n") << QString();
    QTest::newRow("empty list") << QByteArray("end\tcomplete\n") << QString();
}

void tst_WinNetSmbHelper::browseAnswer() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, expected);
    QTemporaryFile file(m_dir.filePath(QStringLiteral("answer-XXXXXX")));
    QVERIFY(file.open());
    file.write(answer);
    file.close();
    // Checks what it is asked, as the real helper takes it.
    useHelper("[ \"$1\" = --timeout-ms ] && [ \"$2\" -gt 0 ] && [ \"$3\" = browse ] && [ $# = 3 ] "
              "|| exit 9\ncat '" +
              QFile::encodeName(file.fileName()) + "' >&3");
    // A workgroup already in the vector must survive: the call appends after it, and the listing
    // below starts at index 1.
    std::vector<SmbBrowser::Workgroup> workgroups{{"KEPT", "", {}}};
    std::string failure;
    QCOMPARE(SmbBrowser::browse(2000ms, &workgroups, &failure), NO_ERROR);
    QVERIFY2(failure.empty(), failure.c_str());
    QCOMPARE(workgroups.front().name, std::string("KEPT")); // appended to, not replaced
    QString listed;
    for (std::size_t i = 1; i < workgroups.size(); ++i) {
        const SmbBrowser::Workgroup& w = workgroups[i];
        listed += QString::fromStdString(w.name + "(" + w.comment + "):");
        for (const SmbBrowser::Server& s : w.servers)
            listed += QString::fromStdString(" " + s.name + "(" + s.comment + ")");
        listed += QLatin1Char('\n');
    }
    QCOMPARE(listed, expected);
}

void tst_WinNetSmbHelper::shareAnswer_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<DWORD>("result");
    QTest::addColumn<QString>("expected"); // "name(comment)" or "name(comment,printer)" each

    // Disk and printer shares are kept and the printer is flagged. The ipc and comms shares are
    // dropped, and so is hidden$, although it is a disk share.
    QTest::newRow("disk and printer shares, hidden ones left out")
        << QByteArray("share\tdisk\tpublic\tPublic files\nshare\tdisk\thidden$\tNot browsed\n"
                      "share\tipc\tIPC$\tIPC Service\nshare\tprinter\tlaser\tFloor 2\n"
                      "share\tcomms\tmodem\t\nend\tcomplete\n")
        << NO_ERROR << QStringLiteral("public(Public files) laser(Floor 2,printer)");
    // The error number in an error record picks the result: 2 gives ERROR_BAD_NET_NAME, 111 gives
    // ERROR_BAD_NETPATH and 13 gives ERROR_ACCESS_DENIED, each with no shares.
    QTest::newRow("no such server") << QByteArray("error\t2\tNo such file or directory\n"
                                                  "end\tcomplete\n")
                                    << ERROR_BAD_NET_NAME << QString();
    QTest::newRow("refused") << QByteArray("error\t111\tConnection refused\nend\tcomplete\n")
                             << ERROR_BAD_NETPATH << QString();
    QTest::newRow("access denied") << QByteArray("error\t13\tPermission denied\nend\tcomplete\n")
                                   << ERROR_ACCESS_DENIED << QString();
}

void tst_WinNetSmbHelper::shareAnswer() {
    QFETCH(QByteArray, answer);
    QFETCH(DWORD, result);
    QFETCH(QString, expected);
    QTemporaryFile file(m_dir.filePath(QStringLiteral("answer-XXXXXX")));
    QVERIFY(file.open());
    file.write(answer);
    file.close();
    useHelper("[ \"$3\" = shares ] && [ \"$4\" = 'odd name\\' ] && [ $# = 4 ] || exit 9\ncat '" +
              QFile::encodeName(file.fileName()) + "' >&3");
    std::vector<SmbBrowser::Share> shares;
    std::string failure;
    QCOMPARE(SmbBrowser::shares("odd name\\", 2000ms, &shares, &failure), result);
    QStringList listed;
    for (const SmbBrowser::Share& s : shares)
        listed << QString::fromStdString(s.name + "(" + s.comment + (s.printer ? ",printer" : "") +
                                         ")");
    QCOMPARE(listed.join(QLatin1Char(' ')), expected);
    // A failed listing names the server as given, ahead of the cause.
    if (result != NO_ERROR)
        QVERIFY2(QString::fromStdString(failure).startsWith(
                     QStringLiteral("the shares of odd name\\ cannot be listed: ")),
                 failure.c_str());
}

void tst_WinNetSmbHelper::leftoverChildIsStopped() {
    // Its answer is whole, but a child it left holds the pipe open: the end
    // line is enough, and the child goes with the helper's process group.
    const QString pidFile = m_dir.filePath(QStringLiteral("leftover.pid"));
    // The background sleep's PID is saved so the test can watch it end after the call.
    useHelper("sleep 60 & echo $! > '" + QFile::encodeName(pidFile) +
              "'\nprintf 'workgroup\\tALPHA\\t\\nend\\tcomplete\\n' >&3");
    QElapsedTimer timer;
    timer.start();
    std::vector<SmbBrowser::Workgroup> workgroups;
    std::string failure;
    QCOMPARE(SmbBrowser::browse(3000ms, &workgroups, &failure), NO_ERROR);
    // Returning within 2500 ms under a 3000 ms budget shows the call did not wait for the pipe to
    // close, which the 60 s sleep would hold open.
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(workgroups.size(), std::size_t(1));
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray pid = file.readAll().trimmed();
    QVERIFY(!pid.isEmpty());
    // The leftover is polled for up to 5 s, since it may end just after the call returns.
    QTRY_VERIFY2_WITH_TIMEOUT(ended(pid), pid.constData(), 5000);
    QVERIFY(childProcesses().isEmpty());
}

void tst_WinNetSmbHelper::callerProcessesUndisturbed() {
    // A QProcess of the caller, ending while a browse runs, is still seen to
    // end, with its status: only the helper's own PID is waited for.
    useHelper("sleep 0.3; printf 'end\\tcomplete\\n' >&3");
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")});
    QVERIFY(process.waitForStarted());
    std::vector<SmbBrowser::Workgroup> workgroups;
    std::string failure;
    QCOMPARE(SmbBrowser::browse(3000ms, &workgroups, &failure), NO_ERROR);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Exit code 3 reaching QProcess shows the browser's waiting did not take this child's status.
    QCOMPARE(process.exitCode(), 3);
}

void tst_WinNetSmbHelper::sigchldIgnoredByCaller() {
    // Children of a process that ignores SIGCHLD are reaped by the system:
    // the call must neither wait for ever nor fail for that.
    useHelper("printf 'workgroup\\tALPHA\\t\\nend\\tcomplete\\n' >&3");
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // SIGCHLD is ignored only around the call and restored before any check, so a failing QCOMPARE
    // cannot leave it ignored for later tests.
    QCOMPARE(sigaction(SIGCHLD, &ignore, &previous), 0);
    std::vector<SmbBrowser::Workgroup> workgroups;
    std::string failure;
    QElapsedTimer timer;
    timer.start();
    const DWORD result = SmbBrowser::browse(3000ms, &workgroups, &failure);
    sigaction(SIGCHLD, &previous, nullptr);
    QCOMPARE(result, NO_ERROR);
    QCOMPARE(workgroups.size(), std::size_t(1));
    // Returning well within the 3000 ms budget shows the call neither waited for a child the
    // system had already reaped nor ran to its deadline.
    QVERIFY(timer.elapsed() < 2500);
}

void tst_WinNetSmbHelper::concurrentCalls() {
    useHelper("printf 'workgroup\\tALPHA\\t\\nserver\\t0\\tALPHA1\\t\\nend\\tcomplete\\n' >&3");
    // Each thread writes only its own slot of results and servers, which are read after every
    // join. servers starts at zero, so a failed or unexpected answer fails the check.
    constexpr int kThreads = 6;
    DWORD results[kThreads];
    std::size_t servers[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            std::vector<SmbBrowser::Workgroup> workgroups;
            std::string failure;
            results[i] = SmbBrowser::browse(5000ms, &workgroups, &failure);
            if (results[i] == NO_ERROR && workgroups.size() == 1)
                servers[i] = workgroups[0].servers.size();
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        QCOMPARE(results[i], NO_ERROR);
        QCOMPARE(servers[i], std::size_t(1));
    }
    // All six helpers must have been waited for, with none left behind.
    QVERIFY(childProcesses().isEmpty());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tst_WinNetSmbHelper test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_winnet_smb_helper.moc"
