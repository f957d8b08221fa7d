#include "DBTables.h"

#include "DbLogin.h"
#include "HostNames.h"

#include <QSqlError>

#include <atomic>

namespace vcl {

namespace {

String ServerText(const TServerAddress& Server) {
    if (!Server.Instance.isEmpty())
        return Server.Host + QLatin1Char('\\') + Server.Instance;
    if (Server.Port)
        return Server.Host + QLatin1Char(',') + QString::number(Server.Port);
    return Server.Host;
}

// PostgreSQL has no named instances: the host is all there is to find.
void ReachPgsql(TLoginSettings& Login) {
    if (!Login.Server.Instance.isEmpty())
        throw EDatabaseError(
            QStringLiteral("%1 '%2' names an instance, which PostgreSQL "
                           "does not have: expected host or host,port")
                .arg(QLatin1String(DbParams::ServerName), ServerText(Login.Server)));
    Login.Server.Host = ReachableHost(Login.Server.Host);
}

void ReachMssql(TLoginSettings& Login) {
    const String host = Login.Server.Host;
    Login.Server.Host = ReachableHost(host);
    // A named instance is reached at its port, found within the login timeout: FreeTDS itself
    // would wait its own 16 s for a Browser that does not answer.
    if (!Login.Server.Instance.isEmpty()) {
        Login.Server.Port =
            InstancePort(host, Login.Server.Host, Login.Server.Instance, Login.ConnectTimeout);
        Login.Server.Instance.clear();
    }
}

void SetUpPgsql(QSqlDatabase& Db, const TLoginSettings& Login) {
    Db.setHostName(Login.Server.Host);
    if (Login.Server.Port)
        Db.setPort(Login.Server.Port);
    Db.setDatabaseName(Login.Database);
    Db.setUserName(Login.User);
    Db.setPassword(Login.Password);
    Db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(Login.ConnectTimeout));
}

void SetUpMssql(QSqlDatabase& Db, const TLoginSettings& Login) {
    Db.setDatabaseName(FreeTdsConnectionString(Login, FreeTdsDriver()));
    // FreeTDS waits forever on a server that accepts and never answers without it.
    Db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(Login.ConnectTimeout));
}

// A driver DriverName can name: the Qt SQL plugin it works through, how it finds the server
// a login names, and how it sets up a connection for that login.
struct TDriver {
    const char* Name;
    const char* Plugin;
    void (*Reach)(TLoginSettings& Login);
    void (*SetUp)(QSqlDatabase& Db, const TLoginSettings& Login);
};

constexpr TDriver Drivers[] = {
    {"MSSQL", "QODBC", ReachMssql, SetUpMssql},
    {"PGSQL", "QPSQL", ReachPgsql, SetUpPgsql},
};

// The message for whatever stops an opening before the server has answered.
String CannotOpen(const String& What, const String& Reason) {
    return QStringLiteral("Cannot open %1: %2").arg(What, Reason);
}

const TDriver& ChooseDriver(const String& DriverName, const String& What) {
    for (const TDriver& driver : Drivers)
        if (DriverName.compare(QLatin1String(driver.Name), Qt::CaseInsensitive) == 0)
            return driver;
    throw EDatabaseError(CannotOpen(
        What, QStringLiteral("unknown DriverName '%1', expected MSSQL or PGSQL").arg(DriverName)));
}

TLoginSettings ReadLogin(const TStrings& Params, const String& What) {
    try {
        return LoginSettingsFromParams(Params);
    } catch (const EDatabaseError& e) {
        throw EDatabaseError(CannotOpen(What, e.Message()));
    }
}

void CheckPlugin(const TDriver& Driver, const String& What) {
    const String plugin = QLatin1String(Driver.Plugin);
    if (!QSqlDatabase::isDriverAvailable(plugin))
        throw EDatabaseError(
            CannotOpen(What, QStringLiteral("the Qt SQL driver %1 is not installed (available: %2)")
                                 .arg(plugin, QSqlDatabase::drivers().join(QStringLiteral(", ")))));
}

// Qt keeps its connections by name, so every opening takes a name of its own.
String NewConnectionName() {
    static std::atomic<quint64> serial{0};
    return QStringLiteral("vcl.TDatabase.%1").arg(++serial);
}

// The driver's connection for Login under Name, set up and not yet open.
QSqlDatabase BuildConnection(const TDriver& Driver, TLoginSettings Login, const String& Name) {
    Driver.Reach(Login);
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(Driver.Plugin), Name);
    Driver.SetUp(db, Login);
    return db;
}

// The error for a login the server did not take. The driver's reason is withheld when it
// quotes the password.
EDatabaseError ConnectFailure(const String& What, const String& DriverName,
                              const TLoginSettings& Login, const String& DriverText) {
    // A message is one line; drivers write several. The password is looked for before the
    // blanks change.
    String reason = DriverReason(DriverText, Login.Password).simplified();
    if (reason.isEmpty())
        reason = QStringLiteral("the driver gave no reason");
    QStringList login;
    if (!Login.Database.isEmpty())
        login << QStringLiteral("database '%1'").arg(Login.Database);
    if (!Login.User.isEmpty())
        login << QStringLiteral("user '%1'").arg(Login.User);
    const String as =
        login.isEmpty() ? String() : QStringLiteral(" (%1)").arg(login.join(QStringLiteral(", ")));
    // The server as the user gave it, not the address it was reached at.
    return EDatabaseError(
        QStringLiteral("Cannot connect %1 to the %2 server %3%4: %5")
            .arg(What, DriverName.toUpper(), ServerText(Login.Server), as, reason));
}

// Form descriptions create a TDatabase by class name.
const bool Registered = [] {
    RegisterClass<TDatabase>();
    return true;
}();

} // namespace

TDatabase::TDatabase(TComponent* AOwner) : TComponent(AOwner), FParams(new TStringList) {
    Q_UNUSED(Registered);
}

TDatabase::~TDatabase() {
    Close();
}

void TDatabase::CheckInactive(const char* Property) const {
    if (Connected())
        throw EDatabaseError(QStringLiteral("Cannot change %1 of %2 while it is connected")
                                 .arg(QLatin1String(Property), DisplayName()));
}

String TDatabase::DisplayName() const {
    if (!FDatabaseName.isEmpty())
        return QStringLiteral("database '%1'").arg(FDatabaseName);
    if (!Name().isEmpty())
        return Name();
    return QStringLiteral("the database");
}

void TDatabase::SetDatabaseName(const String& Value) {
    if (Value == FDatabaseName)
        return;
    CheckInactive("DatabaseName");
    FDatabaseName = Value;
}

void TDatabase::SetDriverName(const String& Value) {
    if (Value == FDriverName)
        return;
    CheckInactive("DriverName");
    FDriverName = Value;
}

void TDatabase::SetParams(TStrings* Value) {
    FParams->Assign(Value);
}

void TDatabase::SetConnected(bool Value) {
    if (ComponentState() & csLoading) {
        FStreamedConnected = Value; // opened once every property has been read
        return;
    }
    if (Value)
        Open();
    else
        Close();
}

void TDatabase::Loaded() {
    TComponent::Loaded();
    if (FStreamedConnected) {
        FStreamedConnected = false;
        Open();
    }
}

void TDatabase::Open() {
    if (Connected())
        return;
    const String what = DisplayName();
    const TDriver& driver = ChooseDriver(FDriverName, what);
    const TLoginSettings login = ReadLogin(*FParams, what);
    CheckPlugin(driver, what);
    const String name = NewConnectionName();
    String failure;
    try {
        QSqlDatabase db = BuildConnection(driver, login, name);
        if (db.open()) {
            FConnection = db;
            FConnectionName = name;
            return;
        }
        failure = db.lastError().text().trimmed();
    } catch (const EDatabaseError& e) {
        QSqlDatabase::removeDatabase(name);
        throw EDatabaseError(CannotOpen(what, e.Message()));
    } catch (...) {
        QSqlDatabase::removeDatabase(name);
        throw;
    }
    // Qt would warn of a connection still in use while db lived: it is gone by here.
    QSqlDatabase::removeDatabase(name);
    throw ConnectFailure(what, FDriverName, login, failure);
}

void TDatabase::Close() {
    if (FConnectionName.isEmpty())
        return;
    FConnection.close();
    FConnection = QSqlDatabase();
    QSqlDatabase::removeDatabase(FConnectionName);
    FConnectionName.clear();
}

} // namespace vcl
