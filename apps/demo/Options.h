#pragma once

// The demo's command line.

#include <QString>
#include <QStringList>

#include <optional>

struct Options {
    QString Key = QStringLiteral("Software\\Corvane\\Demo");
    bool CheckOnExec = true;
    QString Driver = QStringLiteral("MSSQL");
    QString Database;
    QString Network; // as given; empty: the demo's own without a display, else the real one
    QString Pick = QStringLiteral("LOCALHOST");
    QString User = QStringLiteral("demo");
    QString Password = QStringLiteral("demo-secret");
    QString Pictures = QStringLiteral("demo-pictures");
    bool Play = false;         // the run plays itself
    bool KeepSettings = false; // a played run uses the user's own hive
};

enum ExitCode { Connected = 0, NotConnected = 1, WrongUsage = 2, Cancelled = 3 };

// Options from the command line; none, with Exit set, when the run ends here (--help, a wrong
// argument). Headless runs always play themselves.
std::optional<Options> ParseOptions(const QStringList& Arguments, bool Headless, ExitCode* Exit);
