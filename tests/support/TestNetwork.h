#pragma once

// What the namespace test network (tests/network) holds, as its state folder
// describes it: the SMB browse list, the computers WS-Discovery must find,
// the PostgreSQL server on one of its hosts.

#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QThread>

namespace testnetwork {

inline QString StateDir() {
    return qEnvironmentVariable("TEST_NETWORK_STATE", qEnvironmentVariable("SAMBA_NETWORK_STATE"));
}

inline bool Available() {
    return !StateDir().isEmpty();
}

inline QList<QByteArrayList> Lines(const QString& Name) {
    QList<QByteArrayList> lines;
    QFile file(StateDir() + QLatin1Char('/') + Name);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (const QByteArrayList words = line.simplified().split(' '); words.size() >= 2)
            lines << words;
    return lines;
}

// Group -> its computers, sorted: what the SMB browse list holds.
inline QMap<QString, QStringList> BrowseList() {
    QMap<QString, QStringList> groups;
    for (const QByteArrayList& w : Lines(QStringLiteral("expected.txt")))
        groups[QString::fromUtf8(w[0])] << QString::fromUtf8(w[1]);
    for (QStringList& servers : groups)
        servers.sort(Qt::CaseInsensitive);
    return groups;
}

// Group -> its computers, sorted: what WS-Discovery finds ("Workgroup:WG NAME" lines).
inline QMap<QString, QStringList> WsDiscovery() {
    QMap<QString, QStringList> groups;
    for (const QByteArrayList& w : Lines(QStringLiteral("expected-wsd.txt"))) {
        const QString membership = QString::fromUtf8(w[0]);
        groups[membership.mid(membership.indexOf(QLatin1Char(':')) + 1)] << QString::fromUtf8(w[1]);
    }
    for (QStringList& servers : groups)
        servers.sort(Qt::CaseInsensitive);
    return groups;
}

// "TYPE INSTANCE HOST PORT" lines: the services announced over DNS-SD.
inline QList<QByteArrayList> DnsSdServices() {
    QList<QByteArrayList> lines;
    for (const QByteArrayList& w : Lines(QStringLiteral("expected-dnssd.txt")))
        if (w.size() == 4)
            lines << w;
    return lines;
}

// A DNS-SD host's computer name: the first label of "host.local".
inline QString DnsSdHost(const QByteArray& Host) {
    return QString::fromUtf8(Host.left(Host.indexOf('.') < 0 ? Host.size() : Host.indexOf('.')));
}

// What DNS-SD adds to groups found so far: hosts no one placed under "local", and each
// PostgreSQL server on a port of its own as "HOST,PORT" beside its host.
inline void AddDnsSd(QMap<QString, QStringList>* Groups) {
    for (const QByteArrayList& s : DnsSdServices()) {
        const QString host = DnsSdHost(s[2]);
        QString group = QStringLiteral("local");
        bool placed = false;
        for (auto it = Groups->begin(); it != Groups->end(); ++it)
            if (it.value().contains(host, Qt::CaseInsensitive)) {
                group = it.key();
                placed = true;
            }
        if (!placed)
            (*Groups)[group] << host;
        const QString endpoint = host + QLatin1Char(',') + QString::fromUtf8(s[3]);
        if (s[0] == "_postgresql._tcp" && s[3] != "5432" &&
            !(*Groups)[group].contains(endpoint, Qt::CaseInsensitive))
            (*Groups)[group] << endpoint;
    }
}

// The group of the hosts that only their SQL Server Browser made known.
inline const QString SqlBrowserOnly = QStringLiteral("Found by the SQL Server Browser");

// "HOST INSTANCE PORT" lines: the SQL Server instances the Browsers list.
inline QList<QByteArrayList> SqlInstances() {
    QList<QByteArrayList> lines;
    for (const QByteArrayList& w : Lines(QStringLiteral("expected-ssrp.txt")))
        if (w.size() == 3)
            lines << w;
    return lines;
}

// The whole Windows network: each computer once, in the group the browse list gives it first;
// each named SQL Server instance as "HOST\INSTANCE" beside its computer.
inline QMap<QString, QStringList> WindowsNetwork() {
    QMap<QString, QStringList> groups = BrowseList();
    QStringList placed;
    for (const QStringList& servers : groups)
        for (const QString& s : servers)
            placed << s.toUpper();
    const QMap<QString, QStringList> wsd = WsDiscovery();
    for (auto it = wsd.begin(); it != wsd.end(); ++it)
        for (const QString& s : it.value())
            if (!placed.contains(s.toUpper())) {
                groups[it.key()] << s;
                placed << s.toUpper();
            }
    AddDnsSd(&groups);
    for (const QByteArrayList& i : SqlInstances()) {
        const QString host = QString::fromUtf8(i[0]);
        QString group = SqlBrowserOnly;
        for (auto it = groups.begin(); it != groups.end(); ++it)
            if (it.value().contains(host, Qt::CaseInsensitive))
                group = it.key();
        if (!groups[group].contains(host, Qt::CaseInsensitive))
            groups[group] << host;
        if (i[1] != "MSSQLSERVER")
            groups[group] << host + QLatin1Char('\\') + QString::fromUtf8(i[1]);
    }
    for (QStringList& servers : groups)
        servers.sort(Qt::CaseInsensitive);
    return groups;
}

// NAME=value lines of a state file (postgres.env).
inline QMap<QString, QString> Settings(const QString& Name) {
    QMap<QString, QString> values;
    QFile file(StateDir() + QLatin1Char('/') + Name);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (const qsizetype eq = line.indexOf('='); eq > 0)
            values[QString::fromUtf8(line.left(eq))] =
                QString::fromUtf8(line.mid(eq + 1)).remove(QLatin1Char('\''));
    return values;
}

// Runs one of the network's scripts (tests/network); whether it succeeded, and what it
// printed into *Output when given.
inline bool RunScript(const QString& Scripts, const QString& Name, const QStringList& Arguments,
                      QByteArray* Output = nullptr) {
    QProcess p;
    p.start(Scripts + QLatin1Char('/') + Name, Arguments);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (p.exitCode() != 0)
        qWarning("%s: %s", qPrintable(Name), p.readAllStandardError().constData());
    if (Output)
        *Output = p.readAllStandardOutput();
    return p.exitCode() == 0;
}

// A peer of the test's own on a host added to the network for a while (add-host.sh): its
// program gets "--log FILE" and is ready once that file says "ready udp"; the host goes again
// (remove-host.sh) with this object. Every other test running meanwhile sees it.
class AddedHost {
public:
    AddedHost(const QString& Scripts, const QString& Name, const QString& Address,
              const QStringList& Program)
        : FScripts(Scripts), FName(Name),
          FLog(StateDir() + QLatin1Char('/') + Name.toLower() + QStringLiteral(".log")) {
        QFile::remove(FLog); // "ready" must come from this run
        FAdded = RunScript(FScripts, QStringLiteral("add-host.sh"),
                           QStringList{StateDir(), Name, Address, QStringLiteral("--")} + Program +
                               QStringList{QStringLiteral("--log"), FLog});
    }
    ~AddedHost() {
        if (FAdded)
            RunScript(FScripts, QStringLiteral("remove-host.sh"), {StateDir(), FName});
    }
    AddedHost(const AddedHost&) = delete;
    AddedHost& operator=(const AddedHost&) = delete;

    // Added, and its program listening, within 10 s.
    bool Ready() const {
        const QDeadlineTimer deadline(10000);
        while (FAdded && !deadline.hasExpired()) {
            QFile f(FLog);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("ready udp"))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

private:
    QString FScripts, FName, FLog;
    bool FAdded = false;
};

} // namespace testnetwork
