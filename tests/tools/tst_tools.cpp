// host, hive and netwalk as a person runs them: from a console with no display, asking for
// help, and with arguments they cannot use.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What one run of a tool gave; Code stays -1 when the run timed out or crashed, so that run
// matches no expected exit status in the table.
struct Result {
    int Code = -1;
    QString Out;
    QString Err;
};

// The tool run with no display at all: no X or Wayland display and no platform named.
Result Run(const QString& Tool, const QStringList& Args, const QString& Config) {
    // Starts from the test's own environment and removes each variable that could name a display
    // or its platform, so the tool has to manage with none.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        env.remove(QLatin1String(name));
    // Points the tool's configuration folder at the test's temporary folder, so nothing is read
    // from or written to the user's own settings.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config);
    env.insert(QStringLiteral("WINNET_PROVIDERS"), QStringLiteral("described"));
    // none.txt is never created in that folder, so the described network file is always missing;
    // the last netwalk row relies on this.
    env.insert(QStringLiteral("WINNET_DESCRIBED_NETWORK"), Config + QStringLiteral("/none.txt"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(Tool, Args);
    // Waits at most 60 s; a hang or a crash returns the default Result, whose Code of -1 then
    // fails the status check with an empty stderr.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

// FConfig is one temporary folder shared by every row, made when the test object is built and
// removed with it.
class tst_Tools : public QObject {
    Q_OBJECT

    QTemporaryDir FConfig;

private Q_SLOTS:
    // Each row names a tool, its arguments, the exit status it must give, and text that stdout and
    // stderr must contain; an empty string is contained in any output, so "" means that stream is
    // not checked.
    void noDisplayHelpAndWrongArguments_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out"); // what the standard output contains
        QTest::addColumn<QString>("err"); // what the standard error contains
        // The tool paths and the package library come from compile-time macros.
        const QString host = QStringLiteral(HOST_TOOL), hive = QStringLiteral(HIVE_TOOL),
                      netwalk = QStringLiteral(NETWALK_TOOL),
                      package = QStringLiteral(PACKAGE_FILE);
        QTest::newRow("host prints the palette")
            << host << QStringList{package} << 0
            << "    TSQLConnect (image 24 x 24, 16 colours)\n"
               "    TListServerDialog (image 24 x 24, 16 colours)\n"
            << "";
        // The picture goes into the temporary folder; only the start of the confirmation line is
        // checked, because the path that follows it changes from run to run.
        QTest::newRow("host draws the palette")
            << host << QStringList{package, "--palette", FConfig.filePath("system.png")} << 0
            << "Palette picture: "
            << "";
        QTest::newRow("host writes a new component")
            << host << QStringList{package, "--new", "TSQLConnect"} << 0
            << "  object SQLConnect1: TSQLConnect\n"
            << "";
        QTest::newRow("host --help") << host << QStringList{"--help"} << 0 << "--palette <FILE.png>"
                                     << "";
        // Exit statuses follow one rule in this table: 0 for success or help, 2 for arguments the
        // tool cannot use, and 1 for an error met while running, such as a missing package or
        // class.
        QTest::newRow("host without a package")
            << host << QStringList{} << 2 << ""
            << "host: expected one package library, got 0 arguments: (none) (see host --help)\n";
        QTest::newRow("host with two packages")
            << host << QStringList{package, package} << 2 << ""
            << "host: expected one package library, got 2 arguments";
        QTest::newRow("host with an unknown option")
            << host << QStringList{package, "--pallete", "x.png"} << 2 << ""
            << "host: Unknown option 'pallete'. (see host --help)\n";
        QTest::newRow("host with a missing package")
            << host << QStringList{FConfig.filePath("missing.so")} << 1 << ""
            << "host: Cannot load package missing.so: ";
        QTest::newRow("host with an unknown class")
            << host << QStringList{package, "--new", "TNoSuchThing"} << 1 << ""
            << "host: Class TNoSuchThing not found";
        QTest::newRow("hive --help") << hive << QStringList{"--help"} << 0 << "Usage: hive COMMAND"
                                     << "";
        QTest::newRow("hive without a command") << hive << QStringList{} << 2 << ""
                                                << "hive: no command given (see hive --help)\n";
        QTest::newRow("hive with an unknown command")
            << hive << QStringList{"remove", "Software"} << 2 << ""
            << "hive: unknown command \"remove\" (expected path, list, read, write, create, "
               "delete or export) (see hive --help)\n";
        QTest::newRow("hive with too few arguments")
            << hive << QStringList{"write", "Software", "Name"} << 2 << ""
            << "hive: write takes KEY NAME VALUE, not 2 arguments (see hive --help)\n";
        QTest::newRow("netwalk --help")
            << netwalk << QStringList{"--help"} << 0 << "Usage: netwalk [--all] [--quiet]"
            << "";
        QTest::newRow("netwalk with an unknown argument")
            << netwalk << QStringList{"--deep"} << 2 << ""
            << "netwalk: unknown argument '--deep' (expected --all, --quiet or --help)\n";
        // Exits with 1 because none.txt does not exist; the text after the colon is left
        // unchecked.
        QTest::newRow("netwalk over a network file that is missing")
            << netwalk << QStringList{"--quiet"} << 1 << ""
            << "netwalk: cannot open the network: ";
    }

    void noDisplayHelpAndWrongArguments() {
        QFETCH(QString, tool);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QVERIFY(FConfig.isValid());
        const Result r = Run(tool, args, FConfig.path());
        // Compared first, so a wrong status is reported together with stderr, which usually says
        // why.
        QVERIFY2(r.Code == code,
                 qPrintable(QStringLiteral("exit status %1, expected %2; stderr: %3")
                                .arg(r.Code)
                                .arg(code)
                                .arg(r.Err)));
        // Matched as substrings, so tools may print more than the expected text.
        QVERIFY2(r.Out.contains(out), qPrintable(r.Out));
        QVERIFY2(r.Err.contains(err), qPrintable(r.Err));
        // Nothing about a display or its platform, whatever the outcome.
        QVERIFY2(!r.Err.contains(QLatin1String("connect to display")) &&
                     !r.Err.contains(QLatin1String("qt.qpa")),
                 qPrintable(r.Err));
        // An error is one clear line, not the whole help.
        if (code != 0)
            QVERIFY2(!r.Err.contains(QLatin1String("Usage:")), qPrintable(r.Err));
    }
};

// Runs the tests with a core application only, so the test itself needs no display either.
QTEST_GUILESS_MAIN(tst_Tools)
#include "tst_tools.moc"
