// The hive tool, run as a separate program over a hive in a temporary configuration directory.

#include "HostileHives.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Outcome of one run of the hive tool; Code stays -1 when the tool did not finish normally.
struct Result {
    int Code = -1;
    QString Out;
    QString Err;
};

// OutFile, when given, receives the standard output instead of Result::Out.
Result Hive(const QStringList& Args, const QString& OutFile = QString()) {
    QProcess p;
    if (!OutFile.isEmpty())
        p.setStandardOutputFile(OutFile);
    p.start(QStringLiteral(HIVE_TOOL), Args);
    // A run that takes more than 60 seconds or crashes returns the default Result, with Code -1
    // and empty texts, which no test expects.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

// Each test function gets a fresh temporary configuration directory, so the tool's hive starts out
// absent.
class tst_HiveTool : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FConfig;

private Q_SLOTS:
    // Runs before every test function; XDG_CONFIG_HOME is inherited by every tool process started
    // afterwards.
    void init() {
        FConfig = std::make_unique<QTemporaryDir>();
        QVERIFY(FConfig->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig->path()));
    }
    // Destroying the QTemporaryDir removes the hive and everything a test laid out.
    void cleanup() { FConfig.reset(); }

    // One session of commands; each step sees what the steps before it did.
    void session() {
        struct Step {
            QStringList args;
            int code;
            QString out;
        };
        const QString key = QStringLiteral("Software\\Corvane\\Demo");
        // As the rows show, exit 0 is success, 1 a missing key or value, and 2 bad usage. Key and
        // value names match regardless of case, and a leading HKEY_CURRENT_USER is accepted. list
        // shows subkeys with a trailing backslash before values in written order, with quotes,
        // backslashes and newlines escaped.
        const QList<Step> steps = {
            {{"path"}, 0, FConfig->path() + "/vclreg/current-user.db\n"},
            {{"list"}, 0, ""},
            {{"read", key, "SERVER NAME"}, 1, ""},
            {{"write", key, "SERVER NAME", "ALPHA1"}, 0, ""},
            {{"write", "HKEY_CURRENT_USER\\" + key, "PASSWORD", "p;w=\"}\\x"}, 0, ""},
            {{"write", key, "Note", "\u00e9t\u00e9\nzwei"}, 0, ""},
            {{"create", key + "\\Empty"}, 0, ""},
            {{"read", "software\\corvane\\demo", "server name"}, 0, "ALPHA1\n"},
            {{"read", key, "Note"}, 0, "\u00e9t\u00e9\nzwei\n"},
            {{"list", "Software"}, 0, "Corvane\\\n"},
            {{"list", key},
             0,
             "Empty\\\n\"SERVER NAME\"=\"ALPHA1\"\n\"PASSWORD\"=\"p;w=\\\"}\\\\x\"\n"
             "\"Note\"=\"\u00e9t\u00e9\\nzwei\"\n"},
            {{"export", "Software\\Corvane"},
             0,
             "[HKEY_CURRENT_USER\\Software\\Corvane]\n\n"
             "[HKEY_CURRENT_USER\\Software\\Corvane\\Demo]\n"
             "\"SERVER NAME\"=\"ALPHA1\"\n\"PASSWORD\"=\"p;w=\\\"}\\\\x\"\n"
             "\"Note\"=\"\u00e9t\u00e9\\nzwei\"\n\n"
             "[HKEY_CURRENT_USER\\Software\\Corvane\\Demo\\Empty]\n\n"},
            {{"delete", key, "PASSWORD"}, 0, ""},
            {{"delete", key, "PASSWORD"}, 1, ""},
            {{"read", key, "PASSWORD"}, 1, ""},
            {{"delete", "Software\\Corvane"}, 0, ""},
            {{"list", key}, 1, ""},
            {{"list", "Software"}, 0, ""},
            {{"delete", ""}, 2, ""},
            {{"write", key}, 2, ""},
            {{"frobnicate"}, 2, ""},
        };
        // Each step is a new process, so later steps see earlier ones only through the hive file.
        for (const Step& step : steps) {
            const Result r = Hive(step.args);
            const QByteArray where = "hive " + step.args.join(' ').toUtf8() + ": " + r.Err.toUtf8();
            QVERIFY2(r.Code == step.code, where.constData());
            QVERIFY2(r.Out == step.out, (where + "output " + r.Out.toUtf8()).constData());
            // A failing step must also explain itself on standard error.
            if (step.code != 0)
                QVERIFY2(!r.Err.isEmpty(), "a failure says why");
        }
    }

    // A name that looks like the end of a section and the start of another is quoted, so that
    // no line shows a key that does not exist; ordinary names stay as they are.
    void keyNamesCannotBeMisread() {
        const QString tricky = "A]\n\n[HKEY_CURRENT_USER"; // with its subkey "Fake"
        QCOMPARE(Hive({"create", tricky + "\\Fake"}).Code, 0);
        QCOMPARE(Hive({"create", "Plain name 2\\\u00e9t\u00e9"}).Code, 0);
        QCOMPARE(Hive({"create", "Tab\there"}).Code, 0);
        QCOMPARE(Hive({"create", "@\"q\" "}).Code, 0);

        // Subkeys appear in the order shown. Names with characters that could be misread are
        // quoted, with quotes, newlines and tabs escaped, while Plain name 2 stays bare.
        Result r = Hive({"list"});
        QCOMPARE(r.Code, 0);
        QCOMPARE(r.Out, "\"@\\\"q\\\" \"\\\n"
                        "\"A]\\n\\n[HKEY_CURRENT_USER\"\\\n"
                        "Plain name 2\\\n"
                        "\"Tab\\there\"\\\n");

        r = Hive({"export", tricky});
        QCOMPARE(r.Code, 0);
        QCOMPARE(r.Out, "[HKEY_CURRENT_USER\\\"A]\\n\\n[HKEY_CURRENT_USER\"]\n\n"
                        "[HKEY_CURRENT_USER\\\"A]\\n\\n[HKEY_CURRENT_USER\"\\Fake]\n\n");

        r = Hive({"export", "Plain name 2"});
        QCOMPARE(r.Code, 0);
        QCOMPARE(r.Out, "[HKEY_CURRENT_USER\\Plain name 2]\n\n"
                        "[HKEY_CURRENT_USER\\Plain name 2\\\u00e9t\u00e9]\n\n");
    }

    // The tool refuses a key deeper than 512 levels, and exports the deepest ones whole.
    void deepKeys() {
        // Builds a key 512 levels deep, L1 to L512, the deepest the tool takes; adding Deeper must
        // fail with exit 3.
        QStringList path;
        for (int i = 1; i <= 512; ++i)
            path << QStringLiteral("L%1").arg(i);
        QCOMPARE(Hive({"write", path.join('\\'), "a", "b"}).Code, 0);
        Result r = Hive({"create", path.join('\\') + "\\Deeper"});
        QCOMPARE(r.Code, 3);
        QVERIFY2(r.Err.contains("at most 512 levels"), qPrintable(r.Err.left(200)));
        QCOMPARE(Hive({"list", path.join('\\')}).Out, QStringLiteral("\"a\"=\"b\"\n"));

        QString expected;
        QString name = QStringLiteral("HKEY_CURRENT_USER");
        for (const QString& key : path) {
            name += '\\' + key;
            expected += '[' + name + "]\n\n";
        }
        // Places the value line before the blank line that closes the deepest section, the only
        // key holding a value.
        expected.insert(expected.size() - 1, "\"a\"=\"b\"\n");
        r = Hive({"export"});
        QCOMPARE(r.Code, 0);
        // export with no key begins at the root section.
        QCOMPARE(r.Out, "[HKEY_CURRENT_USER]\n\n" + expected);
    }

    // Output that cannot be written is a failure, not a success with the output lost.
    void unwritableOutputFails_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("path") << QStringList{"path"};
        QTest::newRow("list") << QStringList{"list", "Software"};
        QTest::newRow("read") << QStringList{"read", "Software", "a"};
        QTest::newRow("export") << QStringList{"export"};
        QTest::newRow("--help") << QStringList{"--help"};
    }
    void unwritableOutputFails() {
        QFETCH(QStringList, args);
        if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
            QSKIP("/dev/full, which fails every write, is missing or not writable here");
        // A value is written first so that list, read and export all have output to lose.
        QCOMPARE(Hive({"write", "Software", "a", "b"}).Code, 0);
        // Standard output goes to /dev/full, and the tool must report that with exit 4.
        const Result r = Hive(args, QStringLiteral("/dev/full"));
        QVERIFY2(
            r.Code == 4,
            qPrintable(
                QStringLiteral("exit status %1, expected 4; stderr: %2").arg(r.Code).arg(r.Err)));
        QVERIFY2(r.Err.contains("cannot write the output"), qPrintable(r.Err));
    }

    // What is not a hive file of our own fails with exit status 3 and the reason, and nothing
    // changes: a dangling link is no empty hive, a link is never followed.
    void aHiveThatIsNotOursFailsUntouched_data() { hostile::AddRows(); }
    // Lays one hostile case out under config and snapshots it, then runs list, read, export and
    // write. Each must exit 3, print nothing to standard output and name the hive file, the kind
    // found and untouched. The snapshot must stay unchanged.
    void aHiveThatIsNotOursFailsUntouched() {
        QFETCH(int, index);
        const THostileCase hostileCase = hostile::Cases().at(index);
        const QString config = FConfig->path() + "/config";
        QVERIFY(QDir().mkpath(config));
        // The maker writes a good hive under whichever folder a case names by running the tool
        // with XDG_CONFIG_HOME set there.
        const QString why = hostileCase.Make(config, [](const QString& Config) {
            hostile::WithConfigHome(Config, [] {
                QCOMPARE(Hive({"write", "Software", "PASSWORD", "secret"}).Code, 0);
            });
        });
        // Cases needing root, a device node or a named pipe are skipped where they cannot be made.
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        // Set only after Make, because WithConfigHome restores the previous value when it ends.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        const QByteArray before = hostile::Snapshot(config);
        for (const QStringList& args :
             {QStringList{"list"}, QStringList{"read", "Software", "PASSWORD"},
              QStringList{"export"}, QStringList{"write", "Software", "PASSWORD", "stolen"}}) {
            const Result r = Hive(args);
            const QByteArray where = "hive " + args.join(' ').toUtf8() + ": " + r.Err.toUtf8();
            QVERIFY2(r.Code == 3, where.constData());
            QVERIFY2(r.Out.isEmpty(), where.constData());
            QVERIFY2(r.Err.contains(hostile::HiveFile(config)) &&
                         r.Err.contains(hostileCase.Kind) && r.Err.contains("untouched"),
                     where.constData());
            // Compared after every command, so a change made by any one of them, even through a
            // link, shows here.
            QCOMPARE(hostile::Snapshot(config), before);
        }
    }

    // A regular file that is not a hive makes list and write fail with exit 3, and its bytes stay
    // exactly as written.
    void aBadHiveFailsAndStaysUntouched() {
        const QString path = FConfig->path() + "/vclreg/current-user.db";
        QDir().mkpath(FConfig->path() + "/vclreg");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a hive at all\n");
        f.close();
        for (const QStringList& args :
             {QStringList{"list"}, QStringList{"write", "Software", "a", "b"}}) {
            const Result r = Hive(args);
            QCOMPARE(r.Code, 3);
            QVERIFY2(r.Err.contains(path) && r.Err.contains("untouched"), qPrintable(r.Err));
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("not a hive at all\n"));
    }
};

QTEST_GUILESS_MAIN(tst_HiveTool)

#include "tst_hive_tool.moc"
