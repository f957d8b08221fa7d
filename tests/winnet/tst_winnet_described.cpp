// The described network's file format: what it accepts, and how it refuses
// what it does not (file, line, what was expected).

#include "DescribedNetworkFile.h"
#include "NetworkTestSupport.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// Every record below the provider, with all its fields, one line each.
void describe(LPNETRESOURCEA container, int depth, QByteArray* lines) {
    QList<CopiedRecord> records;
    QString problem;
    // A container that cannot be listed adds nothing, and the walk goes on with its siblings.
    if (listContainer(container, &records, &problem) != NO_ERROR)
        return;
    for (const CopiedRecord& r : records) {
        // Depth 0 is the root's own listing, the provider record, which is not printed. Its
        // children print at depth 1 without indent, and each level below adds two spaces.
        if (depth > 0) {
            *lines += QByteArray(2 * (depth - 1), ' ') +
                      "display=" + QByteArray::number(r.displayType) +
                      " usage=" + QByteArray::number(r.usage) +
                      " type=" + QByteArray::number(r.type) + " [" + r.remoteName + "]";
            if (r.hasComment)
                *lines += " (" + r.comment + ")";
            *lines += '\n';
        }
        // Only records with the container bit are opened and walked, one level deeper. next lives
        // until that walk returns, since the pointer it hands out is passed on as the container.
        if (r.usage & RESOURCEUSAGE_CONTAINER) {
            ContainerRecord next(r);
            describe(next.get(), depth + 1, lines);
        }
    }
}

} // namespace

class tst_WinNetDescribed : public QObject {
    Q_OBJECT

private slots:
    void acceptedForms_data();
    void acceptedForms();
    void malformedFilesAreRefused_data();
    void malformedFilesAreRefused();
    void fileLargerThanTheLimitIsNamed();
    void fileTheMemoryLeftCannotHoldIsNamed();
};

// Each row's records value is the text describe prints for the file. The rows also show the
// mapping: usage 2 is container, 1 connectable and 3 both; type 1 is disk, 2 print and 0 any.
void tst_WinNetDescribed::acceptedForms_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("records");

    // An empty file is a valid network with nothing under the provider.
    QTest::newRow("empty file") << QByteArray() << QByteArray();
    // A leading UTF-8 byte order mark is skipped before the first kind.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "domain A\n")
                                     << QByteArray("display=1 usage=2 type=0 [A]\n");
    // Lines that start with '#' after any spaces are ignored, as are blank lines and a carriage
    // return before each newline.
    QTest::newRow("comments, blank lines, CRLF")
        << QByteArray(
               "# a network\r\n\r\n   # indented comment\r\ndomain A\r\n    server \\\\A1\r\n")
        << QByteArray("display=1 usage=2 type=0 [A]\n"
                      "  display=2 usage=2 type=0 [\\\\A1]\n");
    // Inside quotes, a doubled quote stands for one quote, and spaces and '=' are kept. In an
    // unquoted name, a '#' is part of the name.
    QTest::newRow("quoted names and values")
        << QByteArray("generic \"Lab \"\"North\"\" wing\" comment=\"x = y\"\n"
                      "domain A#1 comment=plain\n")
        << QByteArray("display=0 usage=2 type=0 [Lab \"North\" wing] (x = y)\n"
                      "display=1 usage=2 type=0 [A#1] (plain)\n");
    // Each kind brings its own display, usage and type. A server with nothing inside is still a
    // container, while a directory is both container and connectable.
    QTest::newRow("kinds and their defaults")
        << QByteArray("server \\\\S\n"
                      "    share \\\\S\\disk\n"
                      "    printer \\\\S\\laser\n"
                      "    directory \\\\S\\dir\n"
                      "    file \\\\S\\f\n"
                      "group G\n"
                      "tree T\n")
        << QByteArray("display=2 usage=2 type=0 [\\\\S]\n"
                      "  display=3 usage=1 type=1 [\\\\S\\disk]\n"
                      "  display=3 usage=1 type=2 [\\\\S\\laser]\n"
                      "  display=9 usage=3 type=1 [\\\\S\\dir]\n"
                      "  display=4 usage=1 type=1 [\\\\S\\f]\n"
                      "display=5 usage=2 type=0 [G]\n"
                      "display=10 usage=2 type=0 [T]\n");
    // Attribute values override the kind's defaults, whether given by name or by number.
    QTest::newRow("attributes override the kind")
        << QByteArray("domain D display=7 type=print usage=container+connectable\n"
                      "share \\\\X\\y type=any usage=3\n")
        << QByteArray("display=7 usage=3 type=2 [D]\n"
                      "display=3 usage=3 type=0 [\\\\X\\y]\n");
    // Indented lines under a share add the container bit to its usage, turning 1 into 3.
    QTest::newRow("a share with lines inside is a container")
        << QByteArray("share \\\\S\\deep\n    share \\\\S\\deep\\inner\n")
        << QByteArray("display=3 usage=3 type=1 [\\\\S\\deep]\n"
                      "  display=3 usage=1 type=1 [\\\\S\\deep\\inner]\n");
    // Levels can be any width (0, 2 and 6 here), and one line can close several levels at once.
    QTest::newRow("back out of several levels")
        << QByteArray("domain A\n  domain B\n      server \\\\C\ndomain D\n")
        << QByteArray("display=1 usage=2 type=0 [A]\n"
                      "  display=1 usage=2 type=0 [B]\n"
                      "    display=2 usage=2 type=0 [\\\\C]\n"
                      "display=1 usage=2 type=0 [D]\n");
    // Each container's records come in file order, right after the container's own line; quoted
    // comments and names with spaces come back unquoted.
    QTest::newRow("each container's records in their order")
        << QByteArray("domain A comment=\"say \"\"hi\"\"\"\n"
                      "    server \\\\A1\n"
                      "        share \\\\A1\\x comment=\"\"\"\"\n"
                      "    server \\\\A2 comment=two\n"
                      "generic G\n"
                      "domain B\n"
                      "    server \"\\\\B \"\"1\"\"\"\n")
        << QByteArray("display=1 usage=2 type=0 [A] (say \"hi\")\n"
                      "  display=2 usage=2 type=0 [\\\\A1]\n"
                      "    display=3 usage=1 type=1 [\\\\A1\\x] (\")\n"
                      "  display=2 usage=2 type=0 [\\\\A2] (two)\n"
                      "display=0 usage=2 type=0 [G]\n"
                      "display=1 usage=2 type=0 [B]\n"
                      "  display=2 usage=2 type=0 [\\\\B \"1\"]\n");
    // Leaf names may repeat under different containers, unlike container names.
    QTest::newRow("same leaf name twice")
        << QByteArray("domain A\n    share \\\\S\\x\ndomain B\n    share \\\\S\\x\n")
        << QByteArray("display=1 usage=2 type=0 [A]\n"
                      "  display=3 usage=1 type=1 [\\\\S\\x]\n"
                      "display=1 usage=2 type=0 [B]\n"
                      "  display=3 usage=1 type=1 [\\\\S\\x]\n");
}

void tst_WinNetDescribed::acceptedForms() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, records);
    // network holds the row's text as the file the provider reads.
    DescribedNetworkFile network(text);
    HANDLE handle = nullptr;
    // Opening the root first confirms the file was accepted, since a refused file fails the open.
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, nullptr, &handle), NO_ERROR);
    QCOMPARE(WNetCloseEnum(handle), NO_ERROR);
    QByteArray lines;
    // Walks from the root; a null container is where every listing starts.
    describe(nullptr, 0, &lines);
    QCOMPARE(lines, records);
}

// error is the text that follows "PATH:", starting with the line number. The code, the path and
// the provider name are added around it.
void tst_WinNetDescribed::malformedFilesAreRefused_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // after "PATH:"

    // Lists every kind the parser accepts, in the order its messages give them.
    const QString kinds =
        QStringLiteral("generic, domain, server, share, printer, file, group, "
                       "network, root, shareadmin, directory, tree, ndscontainer");
    QTest::newRow("unknown kind")
        << QByteArray("domain A\nmachine B\n")
        << QStringLiteral("2: expected a kind (%1), found 'machine'").arg(kinds);
    // A kind with nothing after it reports the end of the line as what was found.
    QTest::newRow("no name") << QByteArray("server\n")
                             << QStringLiteral(
                                    "1: expected a name after server, found the end of the line");
    // A quoted empty name counts as no name and is reported as found "".
    QTest::newRow("empty name") << QByteArray("server \"\"\n")
                                << QStringLiteral("1: expected a name after server, found \"\"");
    QTest::newRow("unterminated quote")
        << QByteArray("domain \"A B\n")
        << QStringLiteral("1: expected a closing double quote to end a name after domain, found "
                          "the end of the line");
    // A closing quote must be followed by a space or the end of the line.
    QTest::newRow("text after a quote")
        << QByteArray("domain \"A\"B\n")
        << QStringLiteral("1: expected a space after the closing double quote, found 'B'");
    QTest::newRow("attribute without value")
        << QByteArray("domain A comment\n")
        << QStringLiteral("1: expected an attribute of the form KEY=VALUE, found 'comment'");
    QTest::newRow("empty value")
        << QByteArray("domain A comment=\n")
        << QStringLiteral("1: expected a value for comment, found the end of the line");
    // The message lists every attribute a line may carry.
    QTest::newRow("unknown attribute")
        << QByteArray("domain A colour=red\n")
        << QStringLiteral("1: expected one of the attributes comment, display, type, usage, "
                          "open-error, enum-error, enum-error-after, found 'colour'");
    QTest::newRow("not a number")
        << QByteArray("domain A open-error=lots\n")
        << QStringLiteral("1: expected a number from 0 to 4294967295 for open-error, found 'lots'");
    // 4294967296 is one above the largest 32-bit value, so it is refused rather than wrapped.
    QTest::newRow("number too large") << QByteArray("domain A enum-error-after=4294967296\n")
                                      << QStringLiteral("1: expected a number from 0 to 4294967295 "
                                                        "for enum-error-after, found '4294967296'");
    // A minus sign is not accepted in a number here.
    QTest::newRow("negative number")
        << QByteArray("domain A enum-error=-1\n")
        << QStringLiteral("1: expected a number from 0 to 4294967295 for enum-error, found '-1'");
    // type takes one of its names or a number; any other word is refused.
    QTest::newRow("unknown type")
        << QByteArray("share \\\\S\\x type=tape\n")
        << QStringLiteral("1: expected any, disk, print or a number for type, found 'tape'");
    // usage likewise takes one of its names or a number.
    QTest::newRow("unknown usage")
        << QByteArray("share \\\\S\\x usage=sometimes\n")
        << QStringLiteral("1: expected container, connectable, container+connectable or a number "
                          "for usage, found 'sometimes'");
    // Tabs are refused outright rather than counted as some number of spaces.
    QTest::newRow("tab") << QByteArray("domain A\n\tserver \\\\A1\n")
                         << QStringLiteral("2: expected spaces for indentation, found a tab");
    QTest::newRow("uneven siblings")
        << QByteArray("domain A\n    server \\\\A1\n  server \\\\A2\n")
        << QStringLiteral("3: expected an indentation of 4 spaces, like the lines before it at "
                          "this level, found 2");
    // The first line sets the top level at 2 spaces, so 0 then matches no open level.
    QTest::newRow("uneven top level")
        << QByteArray("  domain A\ndomain B\n")
        << QStringLiteral("2: expected an indentation of 2 spaces, like the lines before it at "
                          "this level, found 0");
    // Containers are opened by name, so a name may belong to one container only; the message gives
    // the line that first used it.
    QTest::newRow("same container twice")
        << QByteArray("domain A\n    server \\\\S\ndomain B\n    server \\\\S\n")
        << QStringLiteral("4: expected a container name not used before, found '\\\\S' (a "
                          "container on line 2)");
    // A line whose usage leaves out container may have nothing indented under it.
    QTest::newRow("inside a connectable-only line")
        << QByteArray("share \\\\S\\x usage=connectable\n    server \\\\Y\n")
        << QStringLiteral("2: expected no lines inside line 1, whose usage is not container, found "
                          "an indented line");
    // 0xC3 begins a two-byte sequence, but 0x28 cannot continue it. Columns count bytes from 1,
    // and "domain B" takes the first 8.
    QTest::newRow("not UTF-8") << QByteArray("domain A\ndomain B\xC3\x28\n")
                               << QStringLiteral(
                                      "2: expected UTF-8 text, found an invalid byte at column 9");
    // These three bytes encode a UTF-16 surrogate, which UTF-8 may not carry; column 8 is their
    // first byte.
    QTest::newRow("encoded surrogate")
        << QByteArray("domain \xED\xA0\x80\n")
        << QStringLiteral("1: expected UTF-8 text, found an invalid byte at column 8");
    // The character after the quote is decoded and shown whole, not as its first byte.
    QTest::newRow("text after a quote, not ASCII")
        << QByteArray("domain \"A\"\xC3\xA9 comment=x\n")
        << QStringLiteral("1: expected a space after the closing double quote, found '\u00e9'");
    // A control character in a name is reported by its code.
    QTest::newRow("NUL in a name")
        << QByteArray("domain \"A") + '\0' + QByteArray("B\"\n    server \\\\X\n")
        << QStringLiteral("1: expected no control characters in a name after domain, found "
                          "character #0");
    // In the first word, the NUL is shown escaped as \x00 inside the quoted word.
    QTest::newRow("NUL in the first word")
        << QByteArray("dom") + '\0' + QByteArray("ain A\n")
        << QStringLiteral("1: expected a kind (generic, domain, server, share, printer, file, "
                          "group, network, root, shareadmin, directory, tree, ndscontainer), "
                          "found 'dom\\x00ain'");
    QTest::newRow("control character in a value")
        << QByteArray("domain A comment=a\x1b[2J\n")
        << QStringLiteral("1: expected no control characters in a value for comment, found "
                          "character #27");
    // As the message says, ERROR_MORE_DATA comes only from a record too large for the caller's
    // buffer, so configuring it is refused.
    QTest::newRow("listing fails with ERROR_MORE_DATA")
        << QByteArray("domain A enum-error=234\n")
        << QStringLiteral("1: expected an enum-error other than 234 (ERROR_MORE_DATA), which "
                          "only a record too large for the caller's buffer gives");
    // Opened by name, such a container would list the provider's top again, without end.
    QTest::newRow("container named after the provider")
        << QByteArray("network \"Described Network\"\n    server \\\\X\n")
        << QStringLiteral("1: expected a container name other than the provider's 'Described "
                          "Network'");
    QByteArray deep;
    for (int level = 0; level < 65; ++level)
        deep += QByteArray(level, ' ') + "generic G" + QByteArray::number(level) + "\n";
    QTest::newRow("nested too deep")
        << deep << QStringLiteral("65: expected lines nested at most 64 deep");
}

void tst_WinNetDescribed::malformedFilesAreRefused() {
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    DescribedNetworkFile network(text);
    // The preset value shows that a failed open writes null back.
    HANDLE handle = reinterpret_cast<HANDLE>(0x1234);
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, RESOURCEUSAGE_CONTAINER, nullptr,
                           &handle),
             ERROR_EXTENDED_ERROR);
    QCOMPARE(handle, HANDLE(nullptr));
    // The extended error reads code|path:message|provider, and every malformed file gives
    // ERROR_BAD_FORMAT as the code.
    QCOMPARE(lastExtendedError(), QStringLiteral("%1|%2:%3|Described Network")
                                      .arg(ERROR_BAD_FORMAT)
                                      .arg(network.path(), error));

    // Fixing the file is enough for the next walk.
    network.write("domain FIXED\n");
    // The next open sees the rewritten file, so a refusal is not kept once the file changes.
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, nullptr, &handle), NO_ERROR);
    QCOMPARE(WNetCloseEnum(handle), NO_ERROR);
}

// A file the provider would have to hold whole, beyond the documented limit, is refused
// from its size alone, naming the file and the limit (not a bare ERROR_NOT_ENOUGH_MEMORY).
void tst_WinNetDescribed::fileLargerThanTheLimitIsNamed() {
    DescribedNetworkFile network;
    // One byte over the limit. The message shows the limit is 1073741824 bytes, and 1073741825
    // still prints as 1024.0 MiB.
    const qint64 size = qint64(winnet::kMaxDescribedNetworkSize) + 1;
    // Sparse: it takes no room on the disk, and is never read.
    QVERIFY(::truncate(QFile::encodeName(network.path()).constData(), size) == 0);
    HANDLE handle = reinterpret_cast<HANDLE>(0x1234);
    // The size alone decides here: the provider refuses before reading, with
    // ERROR_NOT_ENOUGH_MEMORY behind ERROR_EXTENDED_ERROR.
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, nullptr, &handle), ERROR_EXTENDED_ERROR);
    QCOMPARE(handle, HANDLE(nullptr));
    QCOMPARE(lastExtendedError(),
             QStringLiteral("%1|%2: cannot read the described network: the file of 1024.0 MiB "
                            "(1073741825 bytes) is too large to hold in memory (expected at most "
                            "1024.0 MiB)|Described Network")
                 .arg(ERROR_NOT_ENOUGH_MEMORY)
                 .arg(network.path()));

    // After a refusal for size, a small file is read on the next open.
    network.write("domain FIXED\n");
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, nullptr, &handle), NO_ERROR);
    QCOMPARE(WNetCloseEnum(handle), NO_ERROR);
}

// Within the limit, but more than the memory left: the same report, from running out of memory
// while reading. The address space is cut short in a child process.
void tst_WinNetDescribed::fileTheMemoryLeftCannotHoldIsNamed() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves more address space than any limit leaves");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
    QSKIP("the sanitizer reserves more address space than any limit leaves");
#endif
#endif
    DescribedNetworkFile network;
    // 256 MiB is 268435456 bytes, under the 1024 MiB limit, so only the memory left can refuse it.
    const qint64 size = qint64(256) << 20;
    QVERIFY(::truncate(QFile::encodeName(network.path()).constData(), size) == 0);
    // The child reports through a pipe because the limit it sets must not touch this process, and
    // its result still has to reach the parent.
    int report[2];
    QVERIFY(::pipe(report) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(report[0]);
        // What is mapped now, and 64 MiB more: far less than the file.
        unsigned long long mappedKiB = 0;
        // VmSize in /proc/self/status is the mapped size in KiB; mappedKiB stays 0 if that line is
        // missing.
        if (FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, status))
                if (std::sscanf(line, "VmSize: %llu kB", &mappedKiB) == 1)
                    break;
            std::fclose(status);
        }
        // Sets the limit to that size plus 65536 KiB, in bytes. With a VmSize of 200000 kB, the
        // limit is (200000 + 65536) * 1024 = 271908864, leaving 64 MiB, too little for the 256 MiB
        // file.
        const rlim_t limit = rlim_t(mappedKiB + (64 << 10)) * 1024;
        const rlimit addressSpace{limit, limit};
        // Exit code 3 means no limit was set, so the parent fails on the status instead of passing
        // a run without a limit.
        if (mappedKiB == 0 || ::setrlimit(RLIMIT_AS, &addressSpace) != 0)
            ::_exit(3);
        HANDLE handle = nullptr;
        const DWORD result = WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, nullptr, &handle);
        // Reports the open's code, a space, then the extended error, all in one write.
        const QByteArray text = QByteArray::number(result) + ' ' + lastExtendedError().toUtf8();
        // _exit skips atexit handlers and stdio flushing, so the child leaves the parent's state
        // and buffered output alone; exit code 4 marks a short write.
        const bool written =
            ::write(report[1], text.constData(), size_t(text.size())) == ssize_t(text.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(report[1]);
    // The write end was closed just before this: read returns 0 only once no process holds it
    // open, and the parent otherwise would.
    QByteArray text;
    char chunk[512];
    // Reads until end of file, retrying after a signal interrupts the read and giving up on any
    // other error.
    for (ssize_t got; (got = ::read(report[0], chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(chunk, got);
    }
    ::close(report[0]);
    int status = 0;
    // Polls every 20 ms for at most a minute. A child still running is killed and reaped before
    // the test fails, so no process outlives it.
    QDeadlineTimer deadline(60000);
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        QFAIL("the child did not end within a minute");
    }
    // Exit code 0 means the child set its limit and wrote its whole report.
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
             qPrintable(QStringLiteral("child status %1").arg(status)));
    // The child's open fails with ERROR_EXTENDED_ERROR, with ERROR_NOT_ENOUGH_MEMORY behind it.
    // Unlike the size check, the message speaks of the memory left.
    QCOMPARE(QString::fromUtf8(text),
             QStringLiteral("%1 %2|%3: cannot read the described network: the file of 256.0 MiB "
                            "(268435456 bytes) is too large to hold in the memory left (expected "
                            "a smaller file, at most 1024.0 MiB)|Described Network")
                 .arg(ERROR_EXTENDED_ERROR)
                 .arg(ERROR_NOT_ENOUGH_MEMORY)
                 .arg(network.path()));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_WinNetDescribed)
#include "tst_winnet_described.moc"
