// The typical run of the components, for a person: a database connection and a TSQLConnect
// on a small form; SetDBParams fills the connection's login parameters from the stored
// settings or from the login form (whose server field browses the network); then the
// connection is opened. Without a display (or with --play) the run plays itself, prints each
// step and writes a picture of each dialog; with a display a person plays it.
// Exit status: 0 the connection opened, 1 it did not, 2 wrong usage, 3 the user cancelled.

#include "../RuntimeFolder.h"
#include "Console.h"
#include "Network.h"
#include "Options.h"
#include "PlayedRun.h"

#include <connection/SQLConnect.h>
#include <connection/connect.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

using namespace vcl;

namespace {

// Chooses the platform before Qt starts: offscreen without a display or when asked; true then.
bool PrepareDisplay(int argc, char** argv) {
    const bool noDisplay =
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    bool offscreenAsked = false;
    for (int i = 1; i < argc; ++i)
        offscreenAsked = offscreenAsked || QByteArray(argv[i]) == "--offscreen";
    const bool headless = noDisplay || offscreenAsked;
    if (headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return headless;
}

QString Masked(TStrings* Params) {
    QStringList lines;
    for (int i = 0; i < Params->Count(); ++i) {
        const QString name = Params->Names(i);
        lines << (name.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0
                      ? name + QStringLiteral("=") +
                            QString(Params->GetValue(name).size(), QLatin1Char('*'))
                      : Params->Strings(i));
    }
    return lines.isEmpty() ? QStringLiteral("(none)") : lines.join(QStringLiteral("; "));
}

// One call of SetDBParams and the opening of the connection.
ExitCode RunOnce(TSQLConnect* Connect, TDatabase* Database, const Options& O, bool Play, int Run) {
    Say(QStringLiteral("Run %1: SetDBParams, CheckOnExec %2, key HKEY_CURRENT_USER\\%3")
            .arg(Run)
            .arg(Connect->CheckOnExec() ? QStringLiteral("True") : QStringLiteral("False"), O.Key));
    TPlayedRun player(O);
    std::optional<formdriver::Pending> login;
    if (Play)
        login.emplace([] { return ConnectForm; }, [&player](TForm*) { player.PlayLoginForm(); },
                      TPlayedRun::GiveUp());
    bool applied = false;
    try {
        applied = Connect->SetDBParams();
    } catch (const Exception& e) {
        Say(QStringLiteral("  SetDBParams failed: %1").arg(e.Message()));
        return NotConnected;
    }
    const bool formShown = login && login->Ran();
    QString how;
    if (!applied)
        how = QStringLiteral("the user cancelled the login form: nothing was changed or stored");
    else if (!Play)
        how = QStringLiteral("from the stored settings or the login form");
    else if (formShown)
        how = QStringLiteral("from the login form (entries stored for the next run)");
    else
        how = QStringLiteral("from the stored settings, without any form");
    Say(QStringLiteral("  8. SetDBParams returned %1, %2.")
            .arg(applied ? QStringLiteral("True") : QStringLiteral("False"), how));
    Say(QStringLiteral("     Parameters: %1").arg(Masked(Database->Params())));
    Say(QStringLiteral("     ServerName %1, UserName %2")
            .arg(Connect->ServerName(), Connect->UserName()));
    if (!applied) {
        Say(QStringLiteral(
            "Outcome: the user cancelled the login; the connection was not opened."));
        return Cancelled;
    }
    Say(QStringLiteral("  9. The application opens its connection (%1)...")
            .arg(Database->DriverName()));
    try {
        Database->Open();
    } catch (const Exception& e) {
        Say(QStringLiteral("Outcome: the connection to %1 did not open: %2")
                .arg(Connect->ServerName(), e.Message()));
        return NotConnected;
    }
    Say(QStringLiteral("Outcome: connected to %1 as %2.")
            .arg(Connect->ServerName(), Connect->UserName()));
    Database->Close();
    return Connected;
}

// Says how the run will go, where it looks and where it writes.
void SayWhatHappens(const Options& O, bool Headless, const QString& NetworkShown) {
    if (Headless)
        Say(QStringLiteral(
                "No display: the run plays itself on the offscreen platform; pictures go to %1.")
                .arg(O.Pictures));
    else if (O.Play)
        Say(QStringLiteral("The run plays itself on the display; pictures go to %1.")
                .arg(O.Pictures));
    Say(QStringLiteral("Network: %1").arg(NetworkShown));
    if (O.Play && !O.KeepSettings)
        Say(QStringLiteral("Settings: a fresh hive under %1")
                .arg(qEnvironmentVariable("XDG_CONFIG_HOME")));
    if (!O.Play)
        Say(QStringLiteral("Your turn: in the login form press the button of the server field, "
                           "double-click %1 in the list, type the user name %2 and the password, "
                           "and press OK (Cancel ends the run).")
                .arg(O.Pick.isEmpty() ? QStringLiteral("a server") : O.Pick, O.User));
}

// The application's side: a form holding the connection and the TSQLConnect; SetDBParams, then
// the connection opened; and, when the first run stored the settings, the next run.
ExitCode PlayTypicalRun(const Options& o) {
    TForm holder(Application);
    holder.SetName(QStringLiteral("DemoForm"));
    auto* db = new TDatabase(&holder);
    db->SetName(QStringLiteral("Database1"));
    db->SetDatabaseName(QStringLiteral("DemoDatabase"));
    db->Params()->Values[QStringLiteral("DATABASE NAME")] = o.Database;
    db->SetDriverName(o.Driver);
    auto* connect = new TSQLConnect(&holder);
    connect->SetName(QStringLiteral("SQLConnect1"));
    connect->SetDatabase(db);
    connect->SetCheckOnExec(o.CheckOnExec);
    connect->SetRootKey(o.Key);

    Say(QStringLiteral("  1. The application calls SetDBParams before it opens its %1 connection "
                       "to database %2.")
            .arg(o.Driver, o.Database));
    ExitCode outcome = RunOnce(connect, db, o, o.Play, 1);
    // The next run has something to apply only when the first one stored it.
    if (o.Play && o.CheckOnExec && !connect->ServerName().isEmpty()) {
        Say(QString());
        Say(QStringLiteral("The next run: the key exists now."));
        TSQLConnect next(&holder);
        next.SetDatabase(db);
        next.SetCheckOnExec(true);
        next.SetRootKey(o.Key);
        outcome = RunOnce(&next, db, o, true, 2);
    }
    return outcome;
}

} // namespace

int main(int argc, char** argv) {
    const bool headless = PrepareDisplay(argc, argv);
    const auto runtime = MakeRuntimeFolderIfNone();
    QApplication app(argc, argv);
    ExitCode exit = Connected;
    const std::optional<Options> o = ParseOptions(app.arguments(), headless, &exit);
    if (!o)
        return exit;

    QTemporaryDir scratch;
    const QString sample = scratch.filePath(QStringLiteral("network.txt"));
    QString networkShown, error;
    if (!WriteSampleNetwork(sample, &error) ||
        !ChooseNetwork(!o->Network.isEmpty() ? o->Network
                       : headless            ? QStringLiteral("described")
                                             : QStringLiteral("windows"),
                       sample, &networkShown, &error)) {
        std::fprintf(stderr, "demo: %s\n", qPrintable(error));
        return WrongUsage;
    }
    if (o->Play && !o->KeepSettings) {
        const QString home = scratch.filePath(QStringLiteral("config"));
        QDir().mkpath(home);
        qputenv("XDG_CONFIG_HOME", home.toUtf8());
    }
    SayWhatHappens(*o, headless, networkShown);
    return PlayTypicalRun(*o);
}
