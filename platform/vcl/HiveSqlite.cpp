#include "HiveSqlite.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace vcl {

namespace {

// Marks the file as ours in the SQLite header ("VREG"), so that another program's database
// is refused instead of being written into.
constexpr int HiveApplicationId = 0x56524547;
// 2: key ids are never reused, so an open key that another writer deleted is never confused
// with a key made after it.
constexpr int HiveFormatVersion = 2;
constexpr THiveKey RootKeyId = 1;

// Value types are stored with the numbers the original registry gives them.
int StoredType(TRegDataType Type) {
    switch (Type) {
    case rdString:
        return 1;
    case rdExpandString:
        return 2;
    case rdBinary:
        return 3;
    case rdInteger:
        return 4;
    case rdUnknown:
        break;
    }
    return 0;
}

TRegDataType DataType(qint64 Stored) {
    switch (Stored) {
    case 1:
        return rdString;
    case 2:
        return rdExpandString;
    case 3:
        return rdBinary;
    case 4:
        return rdInteger;
    }
    return rdUnknown;
}

String Fold(const String& Name) {
    return Name.toCaseFolded();
}

String Quoted(const String& Name) {
    return QLatin1Char('\'') + Name + QLatin1Char('\'');
}

const char* const Schema = R"sql(
CREATE TABLE key (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER REFERENCES key (id),
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    UNIQUE (parent, fold)
);
CREATE TABLE value (
    key INTEGER NOT NULL REFERENCES key (id),
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB,
    UNIQUE (key, fold)
);
INSERT INTO key (id, parent, name, fold) VALUES (1, NULL, '', '');
PRAGMA application_id = 1448232263;
PRAGMA user_version = 2;
)sql";
static_assert(HiveApplicationId == 1448232263);

String ErrorText(int Error) {
    return QString::fromLocal8Bit(std::strerror(Error));
}

// What a file found in the hive's place is, for messages.
String KindOf(mode_t Mode) {
    if (S_ISREG(Mode))
        return QStringLiteral("a regular file");
    if (S_ISDIR(Mode))
        return QStringLiteral("a directory");
    if (S_ISLNK(Mode))
        return QStringLiteral("a symbolic link");
    if (S_ISCHR(Mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(Mode))
        return QStringLiteral("a block device");
    if (S_ISFIFO(Mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISSOCK(Mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a special file");
}

bool SameFile(const struct stat& A, const struct stat& B) {
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

// A file descriptor closed when it goes out of scope.
class TFd {
public:
    explicit TFd(int Fd = -1) : FFd(Fd) {}
    ~TFd() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd& operator=(TFd&& Other) noexcept {
        std::swap(FFd, Other.FFd);
        return *this;
    }
    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }

private:
    int FFd;
};

// Creates the missing folders of Path's directory as private ones (0700). Only folders made
// here get their mode set: one that appeared meanwhile may be anything, and is checked later.
void MakePrivateDirs(const String& Dir) {
    const QByteArray path = QFile::encodeName(Dir);
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            throw ERegistryException(
                QStringLiteral("Cannot create the hive: %1 is not a directory").arg(Dir));
        return;
    }
    const String parent = QFileInfo(Dir).path();
    if (parent != Dir)
        MakePrivateDirs(parent);
    if (::mkdir(path.constData(), 0700) != 0) {
        if (errno == EEXIST)
            return;
        throw ERegistryException(
            QStringLiteral("Cannot create the hive's directory %1: %2").arg(Dir, ErrorText(errno)));
    }
    // mkdir's mode is narrowed by the umask; set it on what was made, never through a link.
    const TFd made(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.Valid())
        ::fchmod(made.Get(), 0700);
}

bool SameState(const struct stat& A, const struct stat& B) {
    return SameFile(A, B) && A.st_mode == B.st_mode && A.st_uid == B.st_uid &&
           A.st_gid == B.st_gid && A.st_nlink == B.st_nlink && A.st_size == B.st_size &&
           A.st_mtim.tv_sec == B.st_mtim.tv_sec && A.st_mtim.tv_nsec == B.st_mtim.tv_nsec &&
           A.st_ctim.tv_sec == B.st_ctim.tv_sec && A.st_ctim.tv_nsec == B.st_ctim.tv_nsec;
}

// SQLite opens its journals by name beside the file: the first of them that is not a regular
// file of this user's, as a suffix with what lies there; none when all are (or there are none).
struct TForeignJournal {
    const char* Suffix;
    struct stat St;
};
std::optional<TForeignJournal> ForeignJournal(int Folder, const QByteArray& Name) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        struct stat st {};
        const QByteArray side = Name + suffix;
        if (::fstatat(Folder, side.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            return TForeignJournal{suffix, st};
    }
    return std::nullopt;
}

} // namespace

// An open hive database, where it was opened, and the statements prepared on it.
struct TSqliteConnection {
    sqlite3* Db = nullptr;
    QByteArray Dir;     // the folder as the hive's path names it (links and all)
    QByteArray RealDir; // the same without links
    QByteArray File;    // RealDir and the file's name
    // The real folder and the file SQLite opened.
    struct stat OpenedDir {};
    struct stat OpenedFile {};
    // When it was last put aside: the folder as named, the real folder and the file.
    struct stat DirStat {};
    struct stat RealDirStat {};
    struct stat FileStat {};
    struct TPrepared {
        sqlite3_stmt* Stmt = nullptr;
        bool InUse = false;
    };
    // By the address of their SQL text, which is always a literal.
    std::unordered_map<const char*, TPrepared> Statements;

    ~TSqliteConnection() {
        for (auto& entry : Statements)
            sqlite3_finalize(entry.second.Stmt);
        sqlite3_close_v2(Db);
    }

    // Records the state of the folder and file; false when they cannot be looked at, or when
    // the path no longer names what SQLite has open (the file was replaced while in use).
    bool Snapshot() {
        return ::stat(Dir.constData(), &DirStat) == 0 &&
               ::lstat(RealDir.constData(), &RealDirStat) == 0 &&
               ::lstat(File.constData(), &FileStat) == 0 && SameFile(RealDirStat, OpenedDir) &&
               SameFile(FileStat, OpenedFile);
    }
    // Whether neither the folder nor the file has changed in any way since the snapshot, and
    // nothing but this user's own journals lies beside the file.
    bool Unchanged() const {
        struct stat dir {
        }, realDir{}, file{};
        return ::stat(Dir.constData(), &dir) == 0 && SameFile(dir, DirStat) &&
               ::lstat(RealDir.constData(), &realDir) == 0 && SameState(realDir, RealDirStat) &&
               ::lstat(File.constData(), &file) == 0 && SameState(file, FileStat) &&
               !ForeignJournal(AT_FDCWD, File);
    }
};

namespace {
// The one connection put aside, for the next hive of its path.
std::mutex IdleMutex;
String IdlePath;
std::unique_ptr<TSqliteConnection> Idle;

void PutAside(const String& Path, std::unique_ptr<TSqliteConnection> Connection) {
    if (!Connection->Snapshot())
        return;
    std::unique_ptr<TSqliteConnection> previous;
    std::lock_guard lock(IdleMutex);
    previous = std::move(Idle); // closed after the lock is let go
    Idle = std::move(Connection);
    IdlePath = Path;
}

std::unique_ptr<TSqliteConnection> TakeAside(const String& Path) {
    std::lock_guard lock(IdleMutex);
    if (!Idle || IdlePath != Path)
        return nullptr;
    return std::move(Idle);
}
} // namespace

class TSqliteHive::Statement {
public:
    // Sql is a literal, prepared once per connection and kept with it; Kept false prepares it
    // for this use only.
    Statement(const TSqliteHive& Hive, sqlite3* Db, const char* Sql, String What, bool Kept = true)
        : FHive(Hive), FDb(Db), FWhat(std::move(What)) {
        TSqliteConnection* connection = Hive.FConnection.get();
        if (Kept && connection && connection->Db == Db) {
            auto [it, added] = connection->Statements.try_emplace(Sql);
            if (!it->second.InUse) {
                if (added && sqlite3_prepare_v3(FDb, Sql, -1, SQLITE_PREPARE_PERSISTENT,
                                                &it->second.Stmt, nullptr) != SQLITE_OK) {
                    connection->Statements.erase(it);
                    FHive.Fail(FWhat, FDb);
                }
                it->second.InUse = true;
                FKept = &it->second;
                FStmt = it->second.Stmt;
                return;
            }
        }
        if (sqlite3_prepare_v2(FDb, Sql, -1, &FStmt, nullptr) != SQLITE_OK)
            FHive.Fail(FWhat, FDb);
    }
    ~Statement() {
        if (!FKept) {
            sqlite3_finalize(FStmt);
            return;
        }
        sqlite3_reset(FStmt);
        sqlite3_clear_bindings(FStmt);
        FKept->InUse = false;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int Index, qint64 Value) {
        Check(sqlite3_bind_int64(FStmt, Index, Value));
        return *this;
    }
    Statement& Bind(int Index, const String& Value) {
        const QByteArray utf8 = Value.toUtf8();
        Check(
            sqlite3_bind_text(FStmt, Index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True for a row, false when done.
    bool Step() {
        const int rc = sqlite3_step(FStmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        FHive.Fail(FWhat, FDb);
    }
    void Run() {
        while (Step()) {
        }
    }
    qint64 Int(int Column) const { return sqlite3_column_int64(FStmt, Column); }
    String Text(int Column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, Column));
        return QString::fromUtf8(text, sqlite3_column_bytes(FStmt, Column));
    }

private:
    void Check(int rc) const {
        if (rc != SQLITE_OK)
            FHive.Fail(FWhat, FDb);
    }

    const TSqliteHive& FHive;
    sqlite3* FDb;
    sqlite3_stmt* FStmt = nullptr;
    TSqliteConnection::TPrepared* FKept = nullptr;
    String FWhat;
};

// One read (deferred) or change (immediate: takes the write lock at once, so two writers
// queue instead of deadlocking) transaction; rolled back unless committed.
class TSqliteHive::Transaction {
public:
    Transaction(const TSqliteHive& Hive, sqlite3* Db, Access Kind, String What)
        : FHive(Hive), FDb(Db), FWhat(std::move(What)) {
        Exec(Kind == Access::Write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction() {
        if (!FDone)
            sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit() {
        Exec("COMMIT");
        FDone = true;
    }

private:
    void Exec(const char* Sql) { Statement(FHive, FDb, Sql, FWhat).Run(); }

    const TSqliteHive& FHive;
    sqlite3* FDb;
    String FWhat;
    bool FDone = false;
};

TSqliteHive::TSqliteHive(String Path) : FPath(std::move(Path)) {}

TSqliteHive::~TSqliteHive() {
    // Kept for the next hive of this path, unless a transaction was left open.
    if (FConnection && sqlite3_get_autocommit(FDb))
        PutAside(FPath, std::move(FConnection));
}

bool TSqliteHive::Reopen() {
    std::unique_ptr<TSqliteConnection> connection = TakeAside(FPath);
    if (!connection || !connection->Unchanged())
        return false;
    FConnection = std::move(connection);
    FDb = FConnection->Db;
    return true;
}

void TSqliteHive::Fail(const String& What, sqlite3* Db) const {
    const int code = Db ? sqlite3_extended_errcode(Db) : SQLITE_ERROR;
    String reason = Db ? QString::fromUtf8(sqlite3_errmsg(Db)) : QStringLiteral("out of memory");
    if ((code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT)
        reason += QStringLiteral("; the hive is damaged or not a hive, and was left untouched");
    else if ((code & 0xff) == SQLITE_BUSY)
        reason += QStringLiteral("; another program kept the hive locked for more than %1 s")
                      .arg(BusyTimeoutMs / 1000);
    Fail(What, reason);
}

void TSqliteHive::Fail(const String& What, const String& Reason) const {
    throw ERegistryException(QStringLiteral("Hive %1: %2: %3").arg(FPath, What, Reason));
}

// The hive's folder, opened without following a link in its place; -1 when it does not exist.
int TSqliteHive::OpenFolder(const String& Dir) const {
    const QByteArray path = QFile::encodeName(Dir);
    const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0)
        return folder;
    const int error = errno;
    if (error == ENOENT)
        return -1;
    struct stat st {};
    if ((error == ELOOP || error == ENOTDIR) && ::lstat(path.constData(), &st) == 0 &&
        !S_ISDIR(st.st_mode))
        Fail(QStringLiteral("cannot open the hive"),
             QStringLiteral("its directory %1 is %2, not a directory; it was left untouched")
                 .arg(Dir, KindOf(st.st_mode)));
    Fail(QStringLiteral("cannot reach the hive file"), ErrorText(error));
}

void TSqliteHive::CreateFile(int Folder, const QByteArray& Name) const {
    const TFd file(::openat(Folder, Name.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.Valid()) {
        if (errno == EEXIST) // another process was quicker; its file is checked like any other
            return;
        Fail(QStringLiteral("cannot create the hive file"), ErrorText(errno));
    }
    ::fchmod(file.Get(), 0600); // the stored password is plain text
}

// Only a regular file of this user's, in a real folder of this user's, is taken for the hive:
// a link is never followed, and nothing else is opened, written or has its mode changed.
sqlite3* TSqliteHive::Db(Access Need) {
    if (FDb || Reopen())
        return FDb;
    const String what = QStringLiteral("cannot open the hive");
    const String untouched = QStringLiteral("; it was left untouched");
    const uid_t user = ::geteuid();
    const String dir = QFileInfo(FPath).path();
    const QByteArray name = QFile::encodeName(QFileInfo(FPath).fileName());

    TFd folder(OpenFolder(dir));
    if (!folder.Valid()) {
        if (Need == Access::Read) // no folder, no hive yet
            return nullptr;
        MakePrivateDirs(dir);
        folder = TFd(OpenFolder(dir));
        if (!folder.Valid())
            Fail(QStringLiteral("cannot create the hive's directory %1").arg(dir),
                 ErrorText(ENOENT));
    }
    struct stat folderStat {};
    if (::fstat(folder.Get(), &folderStat) != 0)
        Fail(QStringLiteral("cannot reach the hive file"), ErrorText(errno));
    if (folderStat.st_uid != user)
        Fail(what, QStringLiteral("its directory %1 is owned by user %2, not by this user (%3)")
                           .arg(dir)
                           .arg(folderStat.st_uid)
                           .arg(user) +
                       untouched);

    // O_PATH: a device or pipe in the file's place is looked at, never opened.
    TFd probe(::openat(folder.Get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!probe.Valid()) {
        // Only a missing file is a hive not made yet; one that cannot be reached is no empty hive.
        const int error = errno;
        if (error != ENOENT)
            Fail(QStringLiteral("cannot reach the hive file"), ErrorText(error));
        if (Need == Access::Read)
            return nullptr;
        CreateFile(folder.Get(), name);
        probe = TFd(::openat(folder.Get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!probe.Valid())
            Fail(what, ErrorText(errno));
    }
    struct stat fileStat {};
    if (::fstat(probe.Get(), &fileStat) != 0)
        Fail(what, ErrorText(errno));
    if (!S_ISREG(fileStat.st_mode))
        Fail(what, QStringLiteral("the hive file is %1, not a regular file")
                           .arg(KindOf(fileStat.st_mode)) +
                       untouched);
    if (fileStat.st_uid != user)
        Fail(what, QStringLiteral("the hive file is owned by user %1, not by this user (%2)")
                           .arg(fileStat.st_uid)
                           .arg(user) +
                       untouched);
    const TFd file(::openat(folder.Get(), name.constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat openedStat {};
    if (!file.Valid())
        Fail(what, ErrorText(errno));
    if (::fstat(file.Get(), &openedStat) != 0 || !SameFile(openedStat, fileStat))
        Fail(what, QStringLiteral("the hive file was replaced while it was being opened"));
    // The journals SQLite opens by name beside the file must not lead elsewhere either.
    if (const std::optional<TForeignJournal> foreign = ForeignJournal(folder.Get(), name)) {
        const struct stat& st = foreign->St;
        Fail(what,
             QStringLiteral("%1 beside it is %2%3, not a journal of this user's")
                     .arg(QFile::decodeName(name + foreign->Suffix), KindOf(st.st_mode),
                          st.st_uid != user ? QStringLiteral(" owned by user %1").arg(st.st_uid)
                                            : String()) +
                 untouched);
    }

    // SQLite opens the file by name. It gets a name without links (SQLITE_OPEN_NOFOLLOW refuses
    // a link anywhere in it, and folders above the hive's may well be links), and what it opened
    // is checked to be what was checked above.
    char* real = ::realpath(QFile::encodeName(dir).constData(), nullptr);
    if (!real)
        Fail(QStringLiteral("cannot reach the hive file"), ErrorText(errno));
    const QByteArray realDir(real);
    std::free(real);
    const QByteArray sqlitePath = realDir + '/' + name;
    auto unchanged = [&] {
        struct stat st {};
        return ::lstat(realDir.constData(), &st) == 0 && SameFile(st, folderStat) &&
               ::lstat(sqlitePath.constData(), &st) == 0 && SameFile(st, fileStat);
    };
    if (!unchanged())
        Fail(what, QStringLiteral("the hive file was replaced while it was being opened"));
    sqlite3* db = nullptr;
    // Never SQLITE_OPEN_CREATE: a file that vanished is not silently replaced by an empty one.
    const int rc = sqlite3_open_v2(sqlitePath.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        const String reason =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        Fail(what, reason);
    }
    FConnection = std::make_unique<TSqliteConnection>();
    FConnection->Db = FDb = db;
    FConnection->Dir = QFile::encodeName(dir);
    FConnection->RealDir = realDir;
    FConnection->File = sqlitePath;
    FConnection->OpenedDir = folderStat;
    FConnection->OpenedFile = fileStat;
    try {
        if (!unchanged())
            Fail(what, QStringLiteral("the hive file was replaced while it was being opened"));
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, BusyTimeoutMs);
        CheckFormat();
        // The stored password is plain text: a hive's folder or file that others can read (left
        // so by hand or by an older version) is made private again before it is used. Only a
        // hive is: a file refused above keeps its mode.
        MakePrivate(folder.Get(), folderStat, 0700,
                    QStringLiteral("cannot make the hive's directory %1 private (0700)").arg(dir));
        MakePrivate(file.Get(), fileStat, 0600,
                    QStringLiteral("cannot make the hive file private (0600)"));
    } catch (...) {
        FConnection.reset();
        FDb = nullptr;
        throw;
    }
    return FDb;
}

// Takes every permission bit outside Allowed from the file Fd refers to, as checked in St.
void TSqliteHive::MakePrivate(int Fd, const struct stat& St, mode_t Allowed,
                              const String& What) const {
    if ((St.st_mode & 07777 & ~Allowed) != 0 && ::fchmod(Fd, St.st_mode & Allowed) != 0)
        Fail(What, ErrorText(errno));
}

// Accepts our own hive, turns an empty file into one, and refuses anything else without
// writing to it.
void TSqliteHive::CheckFormat() {
    const String what = QStringLiteral("cannot read the hive");
    if (sqlite3_exec(FDb, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(what, FDb);
    auto pragma = [&](const char* Sql) {
        Statement s(*this, FDb, Sql, what);
        return s.Step() ? s.Int(0) : 0;
    };
    auto tableCount = [&] {
        Statement s(*this, FDb, "SELECT count(*) FROM sqlite_schema", what);
        s.Step();
        return s.Int(0);
    };
    qint64 id = pragma("PRAGMA application_id");
    if (id == 0 && tableCount() == 0) {
        Transaction t(*this, FDb, Access::Write, QStringLiteral("cannot set up the new hive"));
        // Another process may have set it up while we waited for the lock.
        if (pragma("PRAGMA application_id") == 0 && tableCount() == 0) {
            char* error = nullptr;
            if (sqlite3_exec(FDb, Schema, nullptr, nullptr, &error) != SQLITE_OK) {
                const String reason = QString::fromUtf8(error);
                sqlite3_free(error);
                Fail(QStringLiteral("cannot set up the new hive"), reason);
            }
        }
        t.Commit();
        id = pragma("PRAGMA application_id");
    }
    if (id != HiveApplicationId)
        Fail(what, QStringLiteral("the file is an SQLite database of another program, not a "
                                  "hive; it was left untouched"));
    const qint64 version = pragma("PRAGMA user_version");
    if (version != HiveFormatVersion)
        Fail(what, QStringLiteral("the hive has format %1, this program reads format %2; it was "
                                  "left untouched")
                       .arg(version)
                       .arg(HiveFormatVersion));
    Statement check(*this, FDb, "PRAGMA quick_check", what);
    if (check.Step() && check.Text(0) != QLatin1String("ok"))
        Fail(what,
             QStringLiteral("the hive is damaged (%1); it was left untouched").arg(check.Text(0)));
}

THiveKey TSqliteHive::Root() {
    return RootKeyId;
}

std::optional<THiveKey> TSqliteHive::Walk(sqlite3* Db, THiveKey Base, const QStringList& Path,
                                          const String& What) {
    {
        Statement alive(*this, Db, "SELECT 1 FROM key WHERE id = ?1", What);
        if (!alive.Bind(1, Base).Step())
            return std::nullopt;
    }
    THiveKey key = Base;
    for (const String& name : Path) {
        Statement child(*this, Db, "SELECT id FROM key WHERE parent = ?1 AND fold = ?2", What);
        if (!child.Bind(1, key).Bind(2, Fold(name)).Step())
            return std::nullopt;
        key = child.Int(0);
    }
    return key;
}

// How many levels below the root Key lies; the count stops past MaxKeyDepth, so that a damaged
// hive whose keys form a ring cannot keep it going.
qint64 TSqliteHive::Depth(sqlite3* Db, THiveKey Key, const String& What) {
    Statement s(*this, Db,
                "WITH RECURSIVE up (id, depth) AS (SELECT parent, 0 FROM key WHERE id = ?1 "
                "UNION ALL SELECT key.parent, up.depth + 1 FROM key JOIN up ON key.id = up.id "
                "WHERE up.depth <= ?2) SELECT max(depth) FROM up",
                What);
    s.Bind(1, Key).Bind(2, qint64(MaxKeyDepth));
    return s.Step() ? s.Int(0) : 0;
}

std::optional<THiveKey> TSqliteHive::FindKey(THiveKey Base, const QStringList& Path) {
    sqlite3* db = Db(Access::Read);
    if (!db)
        return Base == RootKeyId && Path.isEmpty() ? std::optional<THiveKey>(Base) : std::nullopt;
    const String what =
        QStringLiteral("cannot look up key %1").arg(Quoted(Path.join(QLatin1Char('\\'))));
    Transaction t(*this, db, Access::Read, what);
    const std::optional<THiveKey> key = Walk(db, Base, Path, what);
    t.Commit();
    return key;
}

std::optional<THiveKey> TSqliteHive::CreateKey(THiveKey Base, const QStringList& Path) {
    sqlite3* db = Db(Access::Write);
    const String what =
        QStringLiteral("cannot create key %1").arg(Quoted(Path.join(QLatin1Char('\\'))));
    Transaction t(*this, db, Access::Write, what);
    if (!Walk(db, Base, {}, what))
        return std::nullopt;
    THiveKey key = Base;
    std::optional<qint64> baseDepth; // looked up only when a key is to be made
    for (qsizetype i = 0; i < Path.size(); ++i) {
        const String& name = Path[i];
        Statement child(*this, db, "SELECT id FROM key WHERE parent = ?1 AND fold = ?2", what);
        if (child.Bind(1, key).Bind(2, Fold(name)).Step()) {
            key = child.Int(0);
            continue;
        }
        if (!baseDepth)
            baseDepth = Depth(db, Base, what);
        if (*baseDepth + i + 1 > MaxKeyDepth)
            Fail(what, QStringLiteral("keys nest at most %1 levels deep, and this one would be "
                                      "at level %2; nothing was created")
                           .arg(MaxKeyDepth)
                           .arg(*baseDepth + Path.size()));
        Statement insert(*this, db, "INSERT INTO key (parent, name, fold) VALUES (?1, ?2, ?3)",
                         what);
        insert.Bind(1, key).Bind(2, name).Bind(3, Fold(name)).Run();
        key = sqlite3_last_insert_rowid(db);
    }
    t.Commit();
    return key;
}

bool TSqliteHive::DeleteKey(THiveKey Base, const QStringList& Path) {
    if (!Db(Access::Read))
        return false;
    sqlite3* db = Db(Access::Write);
    const String what =
        QStringLiteral("cannot delete key %1").arg(Quoted(Path.join(QLatin1Char('\\'))));
    Transaction t(*this, db, Access::Write, what);
    const std::optional<THiveKey> key = Walk(db, Base, Path, what);
    if (!key || *key == RootKeyId)
        return false;
    static const char* const Subtree = "WITH RECURSIVE subtree (id) AS (SELECT ?1 UNION ALL "
                                       "SELECT key.id FROM key JOIN subtree ON key.parent = "
                                       "subtree.id) ";
    const QByteArray deleteValues = QByteArray(Subtree) + "DELETE FROM value WHERE key IN subtree";
    Statement values(*this, db, deleteValues.constData(), what, false);
    values.Bind(1, *key).Run();
    const QByteArray deleteKeys = QByteArray(Subtree) + "DELETE FROM key WHERE id IN subtree";
    Statement keys(*this, db, deleteKeys.constData(), what, false);
    keys.Bind(1, *key).Run();
    t.Commit();
    return true;
}

QStringList TSqliteHive::SubKeyNames(THiveKey Key) {
    QStringList names;
    sqlite3* db = Db(Access::Read);
    if (!db)
        return names;
    Statement s(*this, db, "SELECT name FROM key WHERE parent = ?1 ORDER BY fold",
                QStringLiteral("cannot list subkeys"));
    s.Bind(1, Key);
    while (s.Step())
        names.append(s.Text(0));
    return names;
}

QStringList TSqliteHive::ValueNames(THiveKey Key) {
    QStringList names;
    sqlite3* db = Db(Access::Read);
    if (!db)
        return names;
    Statement s(*this, db, "SELECT name FROM value WHERE key = ?1 ORDER BY rowid",
                QStringLiteral("cannot list values"));
    s.Bind(1, Key);
    while (s.Step())
        names.append(s.Text(0));
    return names;
}

std::optional<THiveValue> TSqliteHive::ReadValue(THiveKey Key, const String& Name) {
    sqlite3* db = Db(Access::Read);
    if (!db)
        return std::nullopt;
    Statement s(*this, db, "SELECT type, data FROM value WHERE key = ?1 AND fold = ?2",
                QStringLiteral("cannot read value %1").arg(Quoted(Name)));
    if (!s.Bind(1, Key).Bind(2, Fold(Name)).Step())
        return std::nullopt;
    return THiveValue{DataType(s.Int(0)), s.Text(1)};
}

bool TSqliteHive::WriteValue(THiveKey Key, const String& Name, const THiveValue& Value) {
    sqlite3* db = Db(Access::Write);
    const String what = QStringLiteral("cannot write value %1").arg(Quoted(Name));
    Transaction t(*this, db, Access::Write, what);
    if (!Walk(db, Key, {}, what))
        return false;
    // An existing value keeps its name's case and its place in the value list.
    Statement s(*this, db,
                "INSERT INTO value (key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT (key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
                what);
    s.Bind(1, Key).Bind(2, Name).Bind(3, Fold(Name)).Bind(4, qint64(StoredType(Value.Type)));
    s.Bind(5, Value.Data).Run();
    t.Commit();
    return true;
}

bool TSqliteHive::DeleteValue(THiveKey Key, const String& Name) {
    if (!Db(Access::Read))
        return false;
    sqlite3* db = Db(Access::Write);
    const String what = QStringLiteral("cannot delete value %1").arg(Quoted(Name));
    Transaction t(*this, db, Access::Write, what);
    Statement s(*this, db, "DELETE FROM value WHERE key = ?1 AND fold = ?2", what);
    s.Bind(1, Key).Bind(2, Fold(Name)).Run();
    const bool deleted = sqlite3_changes(db) > 0;
    t.Commit();
    return deleted;
}

} // namespace vcl
