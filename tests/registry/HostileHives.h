#pragma once

// Hive files and folders that the hive did not make: links, devices, pipes, a folder in the
// file's place, another user's file. Each case is laid out in a configuration directory of its
// own, so that a snapshot of that directory shows anything a refused hive changed.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTest>

#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

struct THostileCase {
    const char* Name;
    // What the error must call the file or folder found.
    const char* Kind;
    // Lays the case out under Config; returns why it cannot be made here, or an empty string.
    // MakeHive makes a good hive under the configuration directory it is given.
    std::function<QString(const QString& Config,
                          const std::function<void(const QString&)>& MakeHive)>
        Make;
};

namespace hostile {

// A user that is not the current one, for files that belong to someone else.
inline constexpr uid_t OtherUser = 65534;

inline QByteArray Path8(const QString& Path) {
    return QFile::encodeName(Path);
}

inline QString HiveDir(const QString& Config) {
    return Config + QStringLiteral("/vclreg");
}

inline QString HiveFile(const QString& Config) {
    return HiveDir(Config) + QStringLiteral("/current-user.db");
}

inline bool Write(const QString& Path, const QByteArray& Data, mode_t Mode) {
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly) || f.write(Data) != Data.size())
        return false;
    f.close();
    return ::chmod(Path8(Path).constData(), Mode) == 0;
}

inline bool MakeDir(const QString& Path, mode_t Mode) {
    return QDir().mkpath(Path) && ::chmod(Path8(Path).constData(), Mode) == 0;
}

inline bool Link(const QString& Target, const QString& Link) {
    return ::symlink(Path8(Target).constData(), Path8(Link).constData()) == 0;
}

// A character device like /dev/null, made here so that nothing outside the test can change.
inline QString MakeNullDevice(const QString& Path) {
    if (::mknod(Path8(Path).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::chmod(Path8(Path).constData(), 0666) != 0)
        return QStringLiteral("cannot make a character device here (needs CAP_MKNOD)");
    return QString();
}

inline QString MakeFifo(const QString& Path) {
    if (::mkfifo(Path8(Path).constData(), 0644) != 0 || ::chmod(Path8(Path).constData(), 0644))
        return QStringLiteral("cannot make a named pipe here");
    return QString();
}

inline QString GiveAway(const QString& Path) {
    if (::lchown(Path8(Path).constData(), OtherUser, OtherUser) != 0)
        return QStringLiteral("cannot give a file to another user (needs root)");
    return QString();
}

// Type, mode, owner and content of Path and of everything below it, links not followed and
// devices and pipes never opened.
inline QByteArray Snapshot(const QString& Path) {
    struct stat st {};
    if (::lstat(Path8(Path).constData(), &st) != 0)
        return Path8(Path) + " missing\n";
    QByteArray s = Path8(Path) + ' ' + QByteArray::number(st.st_mode, 8) + ' ' +
                   QByteArray::number(st.st_uid) + ' ' + QByteArray::number(st.st_rdev) + ' ';
    if (S_ISREG(st.st_mode)) {
        QFile f(Path);
        if (f.open(QIODevice::ReadOnly))
            s += QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
        else
            s += "unreadable";
    } else if (S_ISLNK(st.st_mode)) {
        s += Path8(QFile::symLinkTarget(Path));
    }
    s += '\n';
    if (S_ISDIR(st.st_mode))
        for (const QString& entry : QDir(Path).entryList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
            s += Snapshot(Path + QLatin1Char('/') + entry);
    return s;
}

inline QList<THostileCase> Cases() {
    using Maker = std::function<void(const QString&)>;
    // The folder the hive's link points into.
    auto elsewhere = [](const QString& Config) { return Config + QStringLiteral("/elsewhere"); };
    auto setUp = [elsewhere](const QString& Config) {
        return MakeDir(HiveDir(Config), 0700) && MakeDir(elsewhere(Config), 0755);
    };
    const QString cannot = QStringLiteral("cannot lay the case out");
    return {
        {"link to a file", "a symbolic link",
         [=](const QString& C, const Maker&) {
             const QString target = elsewhere(C) + QStringLiteral("/notes.txt");
             return setUp(C) && Write(target, "precious\n", 0644) && Link(target, HiveFile(C))
                        ? QString()
                        : cannot;
         }},
        {"link to a good hive", "a symbolic link",
         [=](const QString& C, const Maker& MakeHive) {
             const QString other = elsewhere(C) + QStringLiteral("/config");
             MakeHive(other);
             const QString target = elsewhere(C) + QStringLiteral("/other.db");
             return setUp(C) && QFile::rename(HiveFile(other), target) &&
                            ::chmod(Path8(target).constData(), 0644) == 0 &&
                            Link(target, HiveFile(C))
                        ? QString()
                        : cannot;
         }},
        {"link to a character device", "a symbolic link",
         [=](const QString& C, const Maker&) {
             if (!setUp(C))
                 return cannot;
             const QString device = elsewhere(C) + QStringLiteral("/null");
             const QString why = MakeNullDevice(device);
             return why.isEmpty() && !Link(device, HiveFile(C)) ? cannot : why;
         }},
        {"link to a named pipe", "a symbolic link",
         [=](const QString& C, const Maker&) {
             if (!setUp(C))
                 return cannot;
             const QString fifo = elsewhere(C) + QStringLiteral("/pipe");
             const QString why = MakeFifo(fifo);
             return why.isEmpty() && !Link(fifo, HiveFile(C)) ? cannot : why;
         }},
        {"dangling link", "a symbolic link",
         [=](const QString& C, const Maker&) {
             return setUp(C) && Link(elsewhere(C) + QStringLiteral("/missing.db"), HiveFile(C))
                        ? QString()
                        : cannot;
         }},
        {"directory in place", "a directory",
         [=](const QString& C, const Maker&) {
             return setUp(C) && MakeDir(HiveFile(C), 0755) &&
                            Write(HiveFile(C) + QStringLiteral("/inside"), "x\n", 0644)
                        ? QString()
                        : cannot;
         }},
        {"named pipe in place", "a named pipe",
         [=](const QString& C, const Maker&) { return setUp(C) ? MakeFifo(HiveFile(C)) : cannot; }},
        {"character device in place", "a character device",
         [=](const QString& C, const Maker&) {
             return setUp(C) ? MakeNullDevice(HiveFile(C)) : cannot;
         }},
        {"linked folder", "a symbolic link",
         [=](const QString& C, const Maker& MakeHive) {
             // The folder linked to is shared, like /tmp: sticky and open to all.
             const QString other = elsewhere(C) + QStringLiteral("/config");
             MakeHive(other);
             const QString target = elsewhere(C) + QStringLiteral("/shared");
             return MakeDir(elsewhere(C), 0755) && QFile::rename(HiveDir(other), target) &&
                            ::chmod(Path8(target).constData(), 01777) == 0 &&
                            Link(target, HiveDir(C))
                        ? QString()
                        : cannot;
         }},
        {"link as the journal", "a symbolic link",
         [=](const QString& C, const Maker& MakeHive) {
             MakeHive(C);
             const QString target = elsewhere(C) + QStringLiteral("/notes.txt");
             return MakeDir(elsewhere(C), 0755) && Write(target, "precious\n", 0644) &&
                            Link(target, HiveFile(C) + QStringLiteral("-journal"))
                        ? QString()
                        : cannot;
         }},
        {"another user's hive", "owned by user 65534",
         [=](const QString& C, const Maker& MakeHive) {
             MakeHive(C);
             if (::chmod(Path8(HiveFile(C)).constData(), 0644) != 0)
                 return cannot;
             return GiveAway(HiveFile(C));
         }},
        {"another user's folder", "owned by user 65534",
         [=](const QString& C, const Maker& MakeHive) {
             MakeHive(C);
             if (::chmod(Path8(HiveDir(C)).constData(), 0755) != 0)
                 return cannot;
             return GiveAway(HiveDir(C));
         }},
    };
}

// One row per case, named after it, holding its index in Cases().
inline void AddRows() {
    QTest::addColumn<int>("index");
    const QList<THostileCase> cases = Cases();
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].Name) << i;
}

// Runs Fill with XDG_CONFIG_HOME naming Config, as a case makes its good hive there.
inline void WithConfigHome(const QString& Config, const std::function<void()>& Fill) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config));
    Fill();
    qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace hostile
