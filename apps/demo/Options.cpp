/*
 * Builds the demo's command line with QCommandLineParser and turns it into an Options value. Each
 * option's default comes from a default-constructed Options, so the help shows it and an absent
 * option yields it. Errors and --help end the run here: the function writes the text, sets Exit
 * and returns nothing. Otherwise the parsed values are copied into the Options, with two
 * exceptions: Database gets a default that depends on the driver, and Play is forced on when the
 * caller found no display.
 */
#include "Options.h"

#include <QCommandLineParser>
#include <QDir>

#include <cstdio>

std::optional<Options> ParseOptions(const QStringList& Arguments, bool Headless, ExitCode* Exit) {
    QCommandLineParser args;
    args.setApplicationDescription(
        QStringLiteral("Plays the typical run of TSQLConnect and TListServerDialog.\n"
                       "Exit status: 0 the connection opened, 1 it did not, 2 wrong usage, "
                       "3 the user cancelled."));
    args.addHelpOption();
    // Read only for its defaults at first; the fields are overwritten from the parser further
    // down.
    Options o;
    QCommandLineOption key(QStringLiteral("key"),
                           QStringLiteral("settings key under HKEY_CURRENT_USER"),
                           QStringLiteral("PATH"), o.Key);
    QCommandLineOption ask(QStringLiteral("ask"),
                           QStringLiteral("CheckOnExec False: always show the login form"));
    QCommandLineOption driver(QStringLiteral("driver"), QStringLiteral("MSSQL or PGSQL"),
                              QStringLiteral("DRIVER"), o.Driver);
    QCommandLineOption database(QStringLiteral("database"), QStringLiteral("database name"),
                                QStringLiteral("NAME"));
    QCommandLineOption network(
        QStringLiteral("network"),
        QStringLiteral(
            "described (the demo's own), windows (the real Windows network: the SMB browse "
            "list, WS-Discovery, DNS-SD and SQL Server Browsers; smb is an older name for it) "
            "or a described network FILE; several, comma-separated, are listed side by side "
            "(windows,FILE)"),
        QStringLiteral("NETWORK"));
    QCommandLineOption pick(QStringLiteral("pick"),
                            QStringLiteral("server the played run double-clicks"),
                            QStringLiteral("NAME"), o.Pick);
    QCommandLineOption user(QStringLiteral("user"),
                            QStringLiteral("user name the played run types"),
                            QStringLiteral("NAME"), o.User);
    // A password can also come from the environment, so that it never shows in a process list.
    if (qEnvironmentVariableIsSet("CORVANE_DEMO_PASSWORD"))
        o.Password = qEnvironmentVariable("CORVANE_DEMO_PASSWORD");
    // The default is taken from o.Password after the environment check, so CORVANE_DEMO_PASSWORD
    // becomes the default, and --password still overrides it.
    QCommandLineOption password(
        QStringLiteral("password"),
        QStringLiteral("password the played run types (default: $CORVANE_DEMO_PASSWORD if set)"),
        QStringLiteral("TEXT"), o.Password);
    QCommandLineOption pictures(QStringLiteral("pictures"),
                                QStringLiteral("folder for the pictures"), QStringLiteral("DIR"),
                                o.Pictures);
    QCommandLineOption keep(
        QStringLiteral("keep-settings"),
        QStringLiteral(
            "played run: use the user's own settings instead of a fresh temporary hive"));
    // It is only registered here so that parsing accepts it; its effect reaches this function
    // through Headless, which the caller decides before Qt starts.
    QCommandLineOption offscreen(
        QStringLiteral("offscreen"),
        QStringLiteral("play the run by itself on the offscreen platform even with a display"));
    QCommandLineOption play(QStringLiteral("play"),
                            QStringLiteral("play the run by itself on the display"));
    for (const auto* opt : {&key, &ask, &driver, &database, &network, &pick, &user, &password,
                            &pictures, &keep, &offscreen, &play})
        args.addOption(*opt);
    // parse() rather than process(), so that an error gives the demo's own message and exit status
    // 2 instead of Qt ending the process.
    if (!args.parse(Arguments)) {
        std::fprintf(stderr, "demo: %s (see demo --help)\n", qPrintable(args.errorText()));
        *Exit = WrongUsage;
        return std::nullopt;
    }
    // Help ends the run with status 0, the value of Connected.
    if (args.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(args.helpText()), stdout);
        *Exit = Connected;
        return std::nullopt;
    }
    o.Key = args.value(key);
    o.CheckOnExec = !args.isSet(ask);
    // Upper-cased so that "pgsql" also selects the PostgreSQL default just below.
    o.Driver = args.value(driver).toUpper();
    // An explicit --database wins. Otherwise the database follows the driver: --driver pgsql gives
    // "postgres", and MSSQL or any other driver gives "master".
    o.Database = args.isSet(database)                 ? args.value(database)
                 : o.Driver == QLatin1String("PGSQL") ? QStringLiteral("postgres")
                                                      : QStringLiteral("master");
    o.Pick = args.value(pick);
    o.User = args.value(user);
    o.Password = args.value(password);
    // Made absolute against the current directory now, so the printed picture paths stay correct
    // wherever the run goes.
    o.Pictures = QDir(args.value(pictures)).absolutePath();
    // A headless run cannot be played by a person, so it plays itself whether or not --play was
    // given.
    o.Play = Headless || args.isSet(play);
    o.KeepSettings = args.isSet(keep);
    // Left empty when absent, so that the caller can choose the network by whether there is a
    // display.
    if (args.isSet(network))
        o.Network = args.value(network);
    // Checked only after parsing succeeded; parse() accepts stray words and leaves them as
    // positional arguments, which the demo rejects.
    if (!args.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "demo: unexpected argument '%s' (see demo --help)\n",
                     qPrintable(args.positionalArguments().first()));
        *Exit = WrongUsage;
        return std::nullopt;
    }
    return o;
}
