// The login read from a parameter list and the FreeTDS connection string built from it.

#include <db/DbLogin.h>

#include <QTest>

using namespace vcl;

namespace {

// Builds a parameter list that fixes the user as sa and the language driver as DBWINWE0, so
// connectionStrings rows vary only the server and password. The DBWINWE0 entry is why every
// expected string there carries ClientCharset={CP1252}, the mapping that languageDrivers checks.
TLoginSettings Settings(const QString& Server, const QString& Password) {
    TStringList params;
    params.Values["SERVER NAME"] = Server;
    params.Values["USER NAME"] = QStringLiteral("sa");
    params.Values["PASSWORD"] = Password;
    params.Values["LANGDRIVER"] = QStringLiteral("DBWINWE0");
    return LoginSettingsFromParams(params);
}

// The expected connection strings embed this path verbatim inside Driver={...}, so the exact text
// matters here.
const QString Driver = QStringLiteral("/usr/lib/odbc/libtdsodbc.so");

} // namespace

// Exercises parsing and string building directly through the DbLogin functions; no test in this
// class opens a connection.
class tst_DbLogin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Port 0 and an empty instance mean that none was given. Blanks around the host and port are
    // trimmed (" alpha1 , 1500 " gives alpha1 and 1500), the host's case is kept, and "." before a
    // backslash becomes localhost.
    void serverNames_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("instance");
        QTest::newRow("host") << "ALPHA1"
                              << "ALPHA1" << 0 << "";
        QTest::newRow("host,port") << "alpha1,1433"
                                   << "alpha1" << 1433 << "";
        QTest::newRow("blanks") << " alpha1 , 1500 "
                                << "alpha1" << 1500 << "";
        QTest::newRow("address,port") << "10.0.0.5,49152"
                                      << "10.0.0.5" << 49152 << "";
        QTest::newRow("host\\instance") << "ALPHA1\\SQLEXPRESS"
                                        << "ALPHA1" << 0 << "SQLEXPRESS";
        QTest::newRow("dot is this machine") << ".\\SQLEXPRESS"
                                             << "localhost" << 0 << "SQLEXPRESS";
        QTest::newRow("dns name") << "db-1.example.org"
                                  << "db-1.example.org" << 0 << "";
    }
    void serverNames() {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, instance);
        // The extra parentheses keep the commas of the braced TServerAddress from splitting
        // QCOMPARE's arguments; all three fields are compared at once.
        QCOMPARE(ParseServerName(text), (TServerAddress{host, port, instance}));
    }

    // There are three families of failure: empty after trimming; a port that is missing, 0, above
    // 65535 or not numeric; and any other shape. The last family includes a blank inside the host,
    // an empty host, a second backslash, a port followed by an instance, and the characters ; } =
    // that a connection string treats specially.
    void badServerNames_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // part of the message
        for (const char* text : {"", "   "})
            QTest::newRow(text) << text << "SERVER NAME is empty";
        for (const char* text : {"a,", "a,0", "a,65536", "a,x1"})
            QTest::newRow(text) << text << "Invalid port";
        for (const char* text : {"a\\", "a\\b\\c", "a,1\\b", "a b", ",1433", "a;b", "a}b", "a=b"})
            QTest::newRow(text) << text << "expected host, host,port or host\\instance";
    }
    void badServerNames() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Only EDatabaseError is caught. A normal return reaches QFAIL, and an exception of any
        // other type escapes this catch.
        try {
            ParseServerName(text);
            QFAIL("accepted");
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.Message().contains(expected), qPrintable(e.Message()));
        }
    }

    // The expected layout is Driver, Server, an optional Port, then UID, TDS_Version and
    // ClientCharset, with PWD last and every value in braces. An instance stays inside Server with
    // no Port. The rows with ; = and braces show that accepted values are copied unchanged and
    // braces are not doubled: "{p}w}" gives PWD={{p}w}}; and "k=v}" gives PWD={k=v}};.
    void connectionStrings_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        const QString head = "Driver={" + Driver + "};";
        const QString tail = "UID={sa};TDS_Version={7.4};ClientCharset={CP1252};";
        QTest::newRow("host") << "ALPHA1"
                              << "pw" << head + "Server={ALPHA1};" + tail + "PWD={pw};";
        QTest::newRow("host,port")
            << "ALPHA1,1500"
            << "pw" << head + "Server={ALPHA1};Port={1500};" + tail + "PWD={pw};";
        QTest::newRow("host\\instance")
            << "ALPHA1\\SQLEXPRESS"
            << "pw" << head + "Server={ALPHA1\\SQLEXPRESS};" + tail + "PWD={pw};";
        QTest::newRow("empty password") << "ALPHA1"
                                        << "" << head + "Server={ALPHA1};" + tail + "PWD={};";
        QTest::newRow("; and =") << "ALPHA1"
                                 << "a;PWD=b;Server=evil"
                                 << head + "Server={ALPHA1};" + tail + "PWD={a;PWD=b;Server=evil};";
        QTest::newRow("braces without =")
            << "ALPHA1"
            << "{p}w}" << head + "Server={ALPHA1};" + tail + "PWD={{p}w}};";
        QTest::newRow("= before brace")
            << "ALPHA1"
            << "k=v}" << head + "Server={ALPHA1};" + tail + "PWD={k=v}};";
        // 128 is the longest accepted password; the 129-character row in
        // unusableValuesAreRefusedWithoutShowingThem is refused.
        QTest::newRow("password of 128 characters")
            << "ALPHA1" << QString(128, 'p')
            << head + "Server={ALPHA1};" + tail + "PWD={" + QString(128, 'p') + "};";
        QTest::newRow("non-ASCII")
            << "ALPHA1"
            << "\u00e9t\u00e9 \u20ac"
            << head + "Server={ALPHA1};" + tail + "PWD={\u00e9t\u00e9 \u20ac};";
    }
    void connectionStrings() {
        QFETCH(QString, server);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        QCOMPARE(FreeTdsConnectionString(Settings(server, password), Driver), expected);
    }

    // Database appears between Server and UID only when it is given, with its ";" kept inside the
    // braces. TDS VERSION replaces the 7.4 default. ClientCharset is absent because no LANGDRIVER
    // is set. CONNECT TIMEOUT reaches ConnectTimeout but not the string.
    void databaseAndOptionsAppearWhenGiven() {
        TStringList params;
        params.SetText("SERVER NAME=db1\nDATABASE NAME=Sales; 2024\nUSER NAME=u\nPASSWORD=p\n"
                       "TDS VERSION=7.1\nCONNECT TIMEOUT=5\n");
        const TLoginSettings s = LoginSettingsFromParams(params);
        QCOMPARE(s.ConnectTimeout, 5);
        QCOMPARE(FreeTdsConnectionString(s, "FreeTDS"),
                 QStringLiteral("Driver={FreeTDS};Server={db1};Database={Sales; 2024};UID={u};"
                                "TDS_Version={7.1};PWD={p};"));
    }

    // With only a server given, the protocol is 7.4 and the charset is a null QString, which the
    // previous test shows leaves ClientCharset out of the string entirely.
    void defaults() {
        TStringList params;
        params.Values["SERVER NAME"] = QStringLiteral("db1");
        const TLoginSettings s = LoginSettingsFromParams(params);
        QCOMPARE(s.ConnectTimeout, DefaultConnectTimeout);
        QCOMPARE(s.TdsVersion, QStringLiteral("7.4"));
        QCOMPARE(s.ClientCharset, QString());
    }

    // Each row sets one parameter beside a valid server, and expected is a fragment of the message
    // naming the parameter and the rule. In a password, "}" is refused only before "=" or before
    // ";", while the user and database names refuse any "}". The ".dsn" check ignores case
    // ("my.DSNsecret"). Length is counted in UTF-16 code units, so 65 emoji (130 units) fail.
    void unusableValuesAreRefusedWithoutShowingThem_data() {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("brace before =") << "PASSWORD"
                                        << "x}DRIVER={/evil.so"
                                        << "PASSWORD contains \"}\" before \"=\"";
        QTest::newRow("brace then ;") << "PASSWORD"
                                      << "x};Port=1"
                                      << "PASSWORD contains \"}\" followed by \";\"";
        QTest::newRow("NUL") << "PASSWORD" << QString::fromUtf16(u"a\0b", 3)
                             << "PASSWORD contains a NUL";
        QTest::newRow("brace in user") << "USER NAME"
                                       << "u}"
                                       << "USER NAME contains \"}\"";
        QTest::newRow("brace in database") << "DATABASE NAME"
                                           << "{db}"
                                           << "DATABASE NAME contains \"}\"";
        // Zero and non-numeric text are both refused with the same message.
        QTest::newRow("timeout") << "CONNECT TIMEOUT"
                                 << "0"
                                 << "expected seconds";
        QTest::newRow("timeout text") << "CONNECT TIMEOUT"
                                      << "soon"
                                      << "expected seconds";
        // A TDS VERSION that carries "};" is refused rather than copied into the string.
        QTest::newRow("tds version") << "TDS VERSION"
                                     << "7.4};x"
                                     << "expected a protocol";
        QTest::newRow(".dsn in the password") << "PASSWORD"
                                              << "my.DSNsecret"
                                              << "PASSWORD contains \".dsn\"";
        QTest::newRow(".dsn in the database") << "DATABASE NAME"
                                              << "acct.dsn"
                                              << "DATABASE NAME contains \".dsn\"";
        QTest::newRow("NUL in the user name")
            << "USER NAME" << QString::fromUtf16(u"s\0a", 3) << "USER NAME contains a NUL";
        // A login carries 128 UTF-16 code units of each; FreeTDS would cut a longer value,
        // which may be another account.
        QTest::newRow("long user name")
            << "USER NAME" << QString(129, 'u') << "USER NAME is longer than 128 characters";
        QTest::newRow("long password")
            << "PASSWORD" << QString(129, 'p') << "PASSWORD is longer than 128 characters";
        QTest::newRow("long database name") << "DATABASE NAME" << QString(129, 'd')
                                            << "DATABASE NAME is longer than 128 characters";
        QTest::newRow("user name of 130 UTF-16 code units")
            << "USER NAME" << QString("\U0001F600").repeated(65)
            << "USER NAME is longer than 128 characters";
        // Only DBWINWE0 and DBWINUS0 are accepted; any other language driver is refused.
        QTest::newRow("language driver") << "LANGDRIVER"
                                         << "DBCYRIL0"
                                         << "expected DBWINWE0 or DBWINUS0";
    }
    void unusableValuesAreRefusedWithoutShowingThem() {
        QFETCH(QString, param);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        TStringList params;
        params.Values["SERVER NAME"] = QStringLiteral("db1");
        params.Values[param] = value;
        try {
            // Both calls sit inside the try, so the refusal may come from either reading the
            // parameters or building the string; the test accepts either.
            FreeTdsConnectionString(LoginSettingsFromParams(params), Driver);
            QFAIL("accepted");
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.Message().contains(expected), qPrintable(e.Message()));
            // For passwords and over-long values, the message must not contain the value's first
            // 16 characters (for example, 16 "u" from 129). Short user and database values may
            // still be quoted back.
            if (param == QLatin1String("PASSWORD") || value.size() > 128)
                QVERIFY(!e.Message().contains(value.left(16)));
        }
    }

    // Matching ignores case ("dbwinus0"), and an empty name yields a null QString, the same value
    // the defaults test expects for ClientCharset.
    void languageDrivers() {
        QCOMPARE(CharsetOfLanguageDriver("DBWINWE0"), QStringLiteral("CP1252"));
        QCOMPARE(CharsetOfLanguageDriver("dbwinus0"), QStringLiteral("CP1252"));
        QCOMPARE(CharsetOfLanguageDriver(""), QString());
    }

    // A driver's text that quotes the password is withheld whole: masking the password where
    // it stands ("SQL ********" for "Server") would tell it from the text around it.
    void driverReasonsNeverQuoteThePassword() {
        // DriverReason returns the driver's text unchanged unless that text contains the password,
        // in which case this fixed sentence replaces it whole.
        const QString withheld =
            QStringLiteral("(the driver's reason is withheld: it quotes the password)");
        QCOMPARE(DriverReason("login as sa with s3cr;t failed", "s3cr;t"), withheld);
        // A password that is an ordinary word ("Server") still withholds any text containing it,
        // even when the word is not the password there.
        QCOMPARE(DriverReason("[FreeTDS][SQL Server]Unable to connect", "Server"), withheld);
        QCOMPARE(DriverReason("Unable to connect", "s3cr;t"), QStringLiteral("Unable to connect"));
        // An empty password never causes withholding.
        QCOMPARE(DriverReason("nothing to hide", ""), QStringLiteral("nothing to hide"));
    }

    // The result depends on the machine's FreeTDS installation: a library path ending in
    // libtdsodbc.so or libtdsodbc.so.0, or the driver name FreeTDS.
    void theInstalledDriverIsFound() {
        const QString driver = FreeTdsDriver();
        QVERIFY2(driver.endsWith("libtdsodbc.so") || driver.endsWith("libtdsodbc.so.0") ||
                     driver == "FreeTDS",
                 qPrintable(driver));
    }
};

// Runs the slots without a GUI application. The .moc include below supplies the Q_OBJECT code for
// a class declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_DbLogin)

#include "tst_db_login.moc"
