/*
 * Turns a TDatabase's text parameters into TLoginSettings, and those settings into a FreeTDS ODBC
 * connection string. LoginSettingsFromParams parses the server name, maps the language driver to a
 * client charset, and checks or defaults the TDS version and the timeout. FreeTdsConnectionString
 * then checks lengths and writes each setting as Key={value}; it refuses, rather than escapes, any
 * value the connection-string readers would take differently. Each refusal is an EDatabaseError
 * naming the parameter concerned, and DriverReason keeps a driver's message from repeating the
 * password.
 */
#include "DbLogin.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace vcl {

namespace {

String Param(const TStrings& Params, const char* Name) {
    return Params.GetValue(QLatin1String(Name));
}

int PortNumber(const String& Text, const String& ServerName) {
    bool ok = false;
    // Trims before converting, so " 1433" after the comma gives 1433, while "0", "65536" or "14a"
    // throw.
    const int port = Text.trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        throw EDatabaseError(QStringLiteral("Invalid port '%1' in %2 '%3': expected a number "
                                            "from 1 to 65535")
                                 .arg(Text, QLatin1String(DbParams::ServerName), ServerName));
    return port;
}

// Raises when Value cannot be carried in the connection string at all.
void CheckCarriable(const char* Name, const String& Value) {
    if (Value.contains(QChar(0)))
        throw EDatabaseError(QStringLiteral("%1 contains a NUL character, which an ODBC "
                                            "connection string cannot carry")
                                 .arg(QLatin1String(Name)));
}

// Qt's ODBC driver reads a connection string with ".dsn" in it as "FILEDSN=<string>".
void RefuseFileDsnText(const char* Name, const String& Value) {
    // The match is case-insensitive, so ".DSN" is refused too; it is applied to every attribute,
    // the driver path included.
    if (Value.contains(QLatin1String(".dsn"), Qt::CaseInsensitive))
        throw EDatabaseError(QStringLiteral("%1 contains \".dsn\", which Qt's ODBC driver takes "
                                            "for a file data source: it cannot be passed to the "
                                            "FreeTDS ODBC driver")
                                 .arg(QLatin1String(Name)));
}

// Why is an empty string or a phrase placed straight after the quoted brace in the message; being
// noreturn, the call ends the caller's path.
[[noreturn]] void RefuseBrace(const char* Name, const char* Why) {
    throw EDatabaseError(QStringLiteral("%1 contains \"}\"%2, which cannot be passed to the "
                                        "FreeTDS ODBC driver without changing the connection")
                             .arg(QLatin1String(Name), QLatin1String(Why)));
}

// A SQL Server login carries at most 128 UTF-16 code units of a user name, password or database
// name, and FreeTDS cuts a longer one without a word: what is left may be another account.
constexpr qsizetype MaxLoginValueLength = 128;

void RefuseTooLong(const char* Name, const String& Value) {
    // Counts UTF-16 code units: 128 passes and 129 throws, and a character outside the Basic
    // Multilingual Plane counts as two.
    if (Value.size() > MaxLoginValueLength)
        throw EDatabaseError(QStringLiteral("%1 is longer than %2 characters (UTF-16 code units), "
                                            "the most a SQL Server login carries: the FreeTDS "
                                            "ODBC driver would cut it short")
                                 .arg(QLatin1String(Name))
                                 .arg(MaxLoginValueLength));
}

String Attribute(const char* Key, const String& Value) {
    // Attribute("UID", "sa") gives UID={sa}; and the braces let ; and = stand inside a value.
    return QLatin1String(Key) + QStringLiteral("={") + Value + QStringLiteral("};");
}

} // namespace

TServerAddress ParseServerName(const String& ServerName) {
    TServerAddress address;
    // The checks use the trimmed text, while errors quote ServerName as given.
    const String text = ServerName.trimmed();
    const auto fail = [&] {
        throw EDatabaseError(QStringLiteral("Invalid %1 '%2': expected host, host,port or "
                                            "host\\instance")
                                 .arg(QLatin1String(DbParams::ServerName), ServerName));
    };
    if (text.isEmpty())
        throw EDatabaseError(QStringLiteral("%1 is empty: expected host, host,port or "
                                            "host\\instance")
                                 .arg(QLatin1String(DbParams::ServerName)));
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    const qsizetype backslash = text.indexOf(QLatin1Char('\\'));
    // A port and an instance together, as in db1\SQL,1433, are refused.
    if (comma >= 0 && backslash >= 0)
        fail();
    // db1,1433 gives Host db1 and Port 1433; the host is trimmed of blanks before the comma.
    if (comma >= 0) {
        address.Host = text.left(comma).trimmed();
        address.Port = PortNumber(text.mid(comma + 1), ServerName);
    } else if (backslash >= 0) {
        address.Host = text.left(backslash).trimmed();
        address.Instance = text.mid(backslash + 1).trimmed();
        if (address.Instance.isEmpty() || address.Instance.contains(QLatin1Char('\\')))
            fail();
    } else {
        address.Host = text;
    }
    static const QRegularExpression hostChars(QStringLiteral("^[^\\s\\x00-\\x1f,;={}\\\\]+$"));
    if (address.Host.isEmpty() || !hostChars.match(address.Host).hasMatch())
        fail();
    // The local machine's conventional name on the original platform.
    if (address.Host == QLatin1String("."))
        address.Host = QStringLiteral("localhost");
    return address;
}

// An empty or blank name yields an empty charset, which leaves ClientCharset out of the connection
// string. The two names are compared case-insensitively; any other name throws, quoting the text
// as given.
String CharsetOfLanguageDriver(const String& LangDriver) {
    const String name = LangDriver.trimmed();
    if (name.isEmpty())
        return String();
    // The Windows ANSI (West European and US) language drivers.
    if (name.compare(QLatin1String("DBWINWE0"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("DBWINUS0"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("CP1252");
    throw EDatabaseError(QStringLiteral("Unknown %1 '%2': expected DBWINWE0 or DBWINUS0")
                             .arg(QLatin1String(DbParams::LangDriver), LangDriver));
}

TLoginSettings LoginSettingsFromParams(const TStrings& Params) {
    TLoginSettings s;
    // The server name is parsed first, so a bad one is reported before any other parameter.
    s.Server = ParseServerName(Param(Params, DbParams::ServerName));
    s.Database = Param(Params, DbParams::DatabaseName);
    s.User = Param(Params, DbParams::UserName);
    s.Password = Param(Params, DbParams::Password);
    // No driver can carry a NUL: each would cut the value short, or fail without naming it.
    CheckCarriable(DbParams::DatabaseName, s.Database);
    CheckCarriable(DbParams::UserName, s.User);
    CheckCarriable(DbParams::Password, s.Password);
    s.ClientCharset = CharsetOfLanguageDriver(Param(Params, DbParams::LangDriver));
    s.TdsVersion = Param(Params, DbParams::TdsVersion).trimmed();
    // A blank version takes DefaultTdsVersion, which the pattern below checks as well: 7.4 passes,
    // while 7.10, 8 or 7,4 throw.
    if (s.TdsVersion.isEmpty())
        s.TdsVersion = QLatin1String(DefaultTdsVersion);
    static const QRegularExpression version(QStringLiteral("^[0-9]\\.[0-9]$"));
    if (!version.match(s.TdsVersion).hasMatch())
        throw EDatabaseError(QStringLiteral("Invalid %1 '%2': expected a protocol version such "
                                            "as 7.4")
                                 .arg(QLatin1String(DbParams::TdsVersion), s.TdsVersion));
    const String timeout = Param(Params, DbParams::ConnectTimeout).trimmed();
    s.ConnectTimeout = DefaultConnectTimeout;
    // A blank timeout keeps DefaultConnectTimeout; 0, 3601 or 30s throw, quoting the trimmed text.
    if (!timeout.isEmpty()) {
        bool ok = false;
        s.ConnectTimeout = timeout.toInt(&ok);
        if (!ok || s.ConnectTimeout < 1 || s.ConnectTimeout > 3600)
            throw EDatabaseError(QStringLiteral("Invalid %1 '%2': expected seconds from 1 to "
                                                "3600")
                                     .arg(QLatin1String(DbParams::ConnectTimeout), timeout));
    }
    return s;
}

String FreeTdsDriver() {
    QStringList candidates;
    const String multiarch = QStringLiteral(FREETDS_MULTIARCH_DIR);
    // The multiarch path is tried only when FREETDS_MULTIARCH_DIR is a nonempty string; the first
    // candidate that is an existing file wins.
    if (!multiarch.isEmpty())
        candidates << QStringLiteral("/usr/lib/%1/odbc/libtdsodbc.so").arg(multiarch);
    candidates << QStringLiteral("/usr/lib/odbc/libtdsodbc.so")
               << QStringLiteral("/usr/lib64/libtdsodbc.so.0")
               << QStringLiteral("/usr/local/lib/libtdsodbc.so");
    for (const String& path : candidates)
        if (QFileInfo(path).isFile())
            return path;
    // With no candidate found, the bare name FreeTDS goes into the Driver attribute instead of a
    // path.
    return QStringLiteral("FreeTDS");
}

String FreeTdsConnectionString(const TLoginSettings& Settings, const String& Driver) {
    struct Item {
        const char* Key;
        const char* Param;
        String Value;
    };
    RefuseTooLong(DbParams::DatabaseName, Settings.Database);
    RefuseTooLong(DbParams::UserName, Settings.User);
    RefuseTooLong(DbParams::Password, Settings.Password);
    const TServerAddress& server = Settings.Server;
    // A named instance stays in Server as host\instance. On TDatabase's MSSQL path ReachMssql has
    // by then replaced it with a port, so there Server is the bare host and Port follows.
    const String host =
        server.Instance.isEmpty() ? server.Host : server.Host + QLatin1Char('\\') + server.Instance;
    QList<Item> items{{"Driver", "the FreeTDS driver", Driver},
                      {"Server", DbParams::ServerName, host}};
    if (server.Port)
        items.append({"Port", DbParams::ServerName, QString::number(server.Port)});
    if (!Settings.Database.isEmpty())
        items.append({"Database", DbParams::DatabaseName, Settings.Database});
    // UID is written even when empty, while Database is left out when empty.
    items.append({"UID", DbParams::UserName, Settings.User});
    items.append({"TDS_Version", DbParams::TdsVersion, Settings.TdsVersion});
    if (!Settings.ClientCharset.isEmpty())
        items.append({"ClientCharset", DbParams::LangDriver, Settings.ClientCharset});

    String text;
    for (const Item& item : items) {
        CheckCarriable(item.Param, item.Value);
        RefuseFileDsnText(item.Param, item.Value);
        // Any } is refused in these values: inside the braces it would end the value early.
        if (item.Value.contains(QLatin1Char('}')))
            RefuseBrace(item.Param, "");
        text += Attribute(item.Key, item.Value);
    }
    // Last, so that nothing of ours follows it. FreeTDS keeps a value up to the first "};";
    // the driver manager ends it at the first "}" and reads on, which is harmless only while
    // no "=" follows that "}".
    const String& password = Settings.Password;
    CheckCarriable(DbParams::Password, password);
    RefuseFileDsnText(DbParams::Password, password);
    // a};b is refused, since FreeTDS would end the password at "};".
    if (password.contains(QStringLiteral("};")))
        RefuseBrace(DbParams::Password, " followed by \";\"");
    const qsizetype brace = password.indexOf(QLatin1Char('}'));
    // a}b passes, as no = follows the brace; a}b=c is refused.
    if (brace >= 0 && password.indexOf(QLatin1Char('='), brace) >= 0)
        RefuseBrace(DbParams::Password, " before \"=\"");
    return text + Attribute("PWD", password);
}

String DriverReason(const String& Text, const String& Password) {
    // The match is an exact, case-sensitive substring match; an empty password skips the check,
    // and the text comes back unchanged.
    if (!Password.isEmpty() && Text.contains(Password))
        return QStringLiteral("(the driver's reason is withheld: it quotes the password)");
    return Text;
}

} // namespace vcl
