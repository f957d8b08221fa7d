#pragma once

// The current user's hive on Linux: one SQLite file. Keys are rows (a key exists without any
// value), every change is one transaction, and concurrent writers wait for each other instead
// of failing. A file that is not a hive is reported and never written, and only a regular file
// of the user's own, in a folder of the user's own, is ever opened: links are not followed.
// The last hive closed in the process keeps its database open, with its prepared statements,
// for the next one of the same path: taken again only when neither the file nor its folder
// has changed in any way since, else opened and checked anew.

#include "Hive.h"

#include <memory>
#include <sys/types.h>

struct sqlite3;
struct sqlite3_stmt;
struct stat;

namespace vcl {

struct TSqliteConnection;

class VCL_EXPORT TSqliteHive final : public THive {
public:
    explicit TSqliteHive(String Path);
    ~TSqliteHive() override;
    TSqliteHive(const TSqliteHive&) = delete;
    TSqliteHive& operator=(const TSqliteHive&) = delete;

    THiveKey Root() override;
    std::optional<THiveKey> FindKey(THiveKey Base, const QStringList& Path) override;
    std::optional<THiveKey> CreateKey(THiveKey Base, const QStringList& Path) override;
    bool DeleteKey(THiveKey Base, const QStringList& Path) override;
    QStringList SubKeyNames(THiveKey Key) override;
    QStringList ValueNames(THiveKey Key) override;
    std::optional<THiveValue> ReadValue(THiveKey Key, const String& Name) override;
    bool WriteValue(THiveKey Key, const String& Name, const THiveValue& Value) override;
    bool DeleteValue(THiveKey Key, const String& Name) override;
    String Location() const override { return FPath; }

    // How long a change waits for another process's change to finish.
    static constexpr int BusyTimeoutMs = 10000;

private:
    class Statement;
    class Transaction;
    enum class Access { Read, Write };

    // The open database; nullptr for reading when the hive file does not exist yet.
    sqlite3* Db(Access Need);
    // The database opened for this path before, if nothing about it has changed since.
    bool Reopen();
    int OpenFolder(const String& Dir) const;
    void CreateFile(int Folder, const QByteArray& Name) const;
    void MakePrivate(int Fd, const struct stat& St, mode_t Allowed, const String& What) const;
    void CheckFormat();
    std::optional<THiveKey> Walk(sqlite3* Db, THiveKey Base, const QStringList& Path,
                                 const String& What);
    qint64 Depth(sqlite3* Db, THiveKey Key, const String& What);
    [[noreturn]] void Fail(const String& What, sqlite3* Db) const;
    [[noreturn]] void Fail(const String& What, const String& Reason) const;

    String FPath;
    sqlite3* FDb = nullptr;
    // FDb with where it was opened and its prepared statements.
    std::unique_ptr<TSqliteConnection> FConnection;
};

} // namespace vcl
