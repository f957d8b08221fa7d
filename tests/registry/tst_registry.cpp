// The registry accessor over a real hive file in a temporary configuration directory.

#include "HostileHives.h"

#include <vcl/Registry.h>
#include <vcl/UserHive.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace vcl;

namespace {

// The key shared by every registry test and by both child writers. The children see the same hive
// as the test only because they also inherit the XDG_CONFIG_HOME that init set.
const QString Key = QStringLiteral("Software\\Corvane\\Test");

// Returns the permission bits of Path, setuid, setgid and sticky included (mask 07777), following
// links as stat does. A failed stat gives -1, which never equals an expected mode such as 0700, so
// a missing file fails the comparison.
int Mode(const QString& Path) {
    struct stat st {};
    if (::stat(QFile::encodeName(Path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Returns the SHA-256 of the whole file, or an empty array when the file cannot be opened. Tests
// compare a digest taken before with one taken after, to show that a refused file was not
// rewritten.
QByteArray Digest(const QString& Path) {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The value a killed writer writes in its round N: long enough that a write takes a while, and
// recognisable as whole.
QString Generation(qint64 N) {
    // Example: N = 27 gives "27:" followed by 200000 'b' characters (27 % 26 = 1). The number
    // before the colon lets the reader recover N and rebuild the exact value it should find, so a
    // torn value cannot pass.
    return QString::number(N) + QLatin1Char(':') + QString(200000, QChar(u'a' + int(N % 26)));
}

// Child modes, run by the tests in separate processes.
int ChildWriteValues(const QString& Prefix, int Count) {
    // Each round makes a fresh TRegistry and reopens the key, so every value goes through its own
    // open of the hive and interleaves with the other process. Exit 2 means stdin closed before
    // "go", exit 3 means the key could not be opened, and main turns exceptions into 4. The 8-byte
    // buffer holds "go\n" and its terminator.
    char go[8];
    if (!std::fgets(go, sizeof go, stdin)) // start together with the other writer
        return 2;
    // Names run "A 0" to "A 149" with values "A0" to "A149", and likewise for B. The parent
    // expects 2 * Count distinct names, which shows that neither process overwrote or lost the
    // other's writes.
    for (int i = 0; i < Count; ++i) {
        TRegistry reg;
        if (!reg.OpenKey(Key, true))
            return 3;
        reg.WriteString(QStringLiteral("%1 %2").arg(Prefix).arg(i), Prefix + QString::number(i));
    }
    return 0;
}

// Prints N only after WriteString for generation N has returned, so the parent counts each printed
// number as committed. The loop has no exit: the process ends by SIGKILL, or by an exception that
// main turns into exit code 4.
int ChildWriteForever() {
    TRegistry reg;
    if (!reg.OpenKey(Key, true))
        return 3;
    for (qint64 n = 1;; ++n) {
        reg.WriteString(QStringLiteral("Generation"), Generation(n));
        // stdout to a pipe is fully buffered. Without the flush, the parent could wait on numbers
        // still sitting in the child's buffer and kill the child later than it means to.
        std::printf("%lld\n", static_cast<long long>(n));
        std::fflush(stdout);
    }
}

} // namespace

// Each test function and data row runs against a fresh temporary configuration folder made in
// init, so a hive from one test never reaches the next.
class tst_Registry : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FConfig;
    // The hive location the tests expect under the temporary folder. It is the same layout that
    // hiveLivesInTheUsersConfigurationDirectory checks for UserHivePath.
    QString HivePath() const { return FConfig->path() + QStringLiteral("/vclreg/current-user.db"); }

    // Creates the parent folders first. A QVERIFY failure here returns only from this helper, so
    // the failure is recorded while the calling test keeps running.
    static void WriteFile(const QString& Path, const QByteArray& Data) {
        QDir().mkpath(QFileInfo(Path).path());
        QFile f(Path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Data);
    }

private Q_SLOTS:
    // Runs before every test function and every data row. A new temporary folder plus
    // XDG_CONFIG_HOME pointing at it make UserHivePath, and with it every TRegistry, resolve
    // inside that folder.
    void init() {
        FConfig = std::make_unique<QTemporaryDir>();
        QVERIFY(FConfig->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig->path()));
    }
    // Dropping the QTemporaryDir removes the folder and the hive in it. XDG_CONFIG_HOME is left
    // pointing at the removed folder, but the next init overwrites it.
    void cleanup() { FConfig.reset(); }

    // An absolute XDG_CONFIG_HOME is used as given. An unset or relative one falls back to
    // ~/.config under the home directory.
    void hiveLivesInTheUsersConfigurationDirectory_data() {
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_CONFIG_HOME") << "/x/conf"
                                         << "/x/conf/vclreg/current-user.db";
        QTest::newRow("unset") << QString() << QDir::homePath() + "/.config/vclreg/current-user.db";
        QTest::newRow("relative is ignored")
            << "conf" << QDir::homePath() + "/.config/vclreg/current-user.db";
    }
    void hiveLivesInTheUsersConfigurationDirectory() {
        QFETCH(QString, xdg);
        QFETCH(QString, expected);
        // A null string in the row means the variable is removed entirely. This is kept apart from
        // a set but relative value, which has its own row.
        if (xdg.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", xdg.toUtf8());
        QCOMPARE(UserHivePath(), expected);
    }

    // Each row says which keys exist beforehand, which key is open before the call, what OpenKey
    // is asked for and with which create flag, and what must hold afterwards.
    void openKey_data() {
        QTest::addColumn<QString>("existing"); // created first, from the root
        QTest::addColumn<QString>("opened");   // open key before the call, empty for none
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("canCreate");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("currentPath"); // after the call
        QTest::addColumn<QString>("mustExist");   // from the root, after the call

        QTest::newRow("missing, no create") << ""
                                            << "" << Key << false << false << ""
                                            << "";
        QTest::newRow("missing, create") << ""
                                         << "" << Key << true << true << Key << Key;
        QTest::newRow("existing") << Key << "" << Key << false << true << Key << Key;
        // The lookup ignores case, but CurrentPath keeps the spelling that was passed. mustExist
        // shows that the stored key keeps its first spelling.
        QTest::newRow("other case")
            << Key << ""
            << "SOFTWARE\\corvane\\TEST" << false << true << "SOFTWARE\\corvane\\TEST" << Key;
        // A leading backslash with no key open, and a trailing backslash, both reach the same key
        // as the plain path.
        QTest::newRow("leading backslash") << Key << ""
                                           << "\\" + Key << false << true << Key << Key;
        QTest::newRow("trailing backslash")
            << Key << "" << Key + "\\" << false << true << Key << Key;
        // Without a leading backslash the path is taken relative to the open key:
        // "Software\Corvane" plus "Test" gives Key.
        QTest::newRow("relative to open key") << Key << "Software\\Corvane"
                                              << "Test" << false << true << Key << Key;
        QTest::newRow("relative create") << "Software"
                                         << "Software"
                                         << "New\\Deep" << true << true << "Software\\New\\Deep"
                                         << "Software\\New\\Deep";
        // A leading backslash starts from the root even while a key is open. So opening
        // "\Software" with "Software" open gives "Software", not "Software\Software".
        QTest::newRow("backslash leaves the open key")
            << "Software\\Test"
            << "Software"
            << "\\Software" << false << true << "Software"
            << "Software\\Test";
        // A failed open of a missing relative key returns false and leaves the previously open key
        // current.
        QTest::newRow("failure keeps the open key") << "Software"
                                                    << "Software"
                                                    << "Missing" << false << false << "Software"
                                                    << "Software";
        // A double backslash makes an empty name in the middle of the path. It is refused even
        // with create allowed, and nothing of the path is made.
        QTest::newRow("empty name inside") << ""
                                           << ""
                                           << "Software\\\\X" << true << false << ""
                                           << "";
        // A single 256-character name is refused even with create allowed, and no key is made.
        QTest::newRow("name too long") << ""
                                       << "" << QString(256, 'k') << true << false << ""
                                       << "";
        // An empty path opens the root itself, which gives an empty CurrentPath.
        QTest::newRow("empty path is the root") << ""
                                                << ""
                                                << "" << false << true << ""
                                                << "";
    }
    void openKey() {
        QFETCH(QString, existing);
        QFETCH(QString, opened);
        QFETCH(QString, path);
        QFETCH(bool, canCreate);
        QFETCH(bool, result);
        QFETCH(QString, currentPath);
        QFETCH(QString, mustExist);

        // The keys that already exist are made by a separate accessor that is gone before reg
        // exists. So reg starts from what is stored in the hive, not from state it built itself.
        if (!existing.isEmpty()) {
            TRegistry setup;
            QVERIFY(setup.OpenKey(existing, true));
        }
        TRegistry reg;
        // A new accessor starts at HKEY_CURRENT_USER with no key open.
        QCOMPARE(reg.RootKey(), HKEY_CURRENT_USER);
        if (!opened.isEmpty())
            QVERIFY(reg.OpenKey(opened, false));
        QCOMPARE(reg.OpenKey(path, canCreate), result);
        QCOMPARE(reg.CurrentPath(), currentPath);
        // The check uses its own accessor and a leading backslash, so it looks from the root
        // whatever reg has open.
        if (!mustExist.isEmpty()) {
            TRegistry check;
            QVERIFY(check.KeyExists("\\" + mustExist));
        }
        // Only rows with no existing keys can check this, because a setup that makes a key also
        // creates the hive file.
        if (!result && !canCreate && existing.isEmpty())
            QVERIFY2(!QFile::exists(HivePath()), "looking a key up must not create the hive");
    }

    void aKeyExistsWithoutValues() {
        {
            // The accessor is destroyed at the end of this block, so the key must be stored, not
            // just held in memory.
            TRegistry reg;
            QVERIFY(reg.OpenKey(Key, true));
        }
        TRegistry reg;
        QVERIFY(reg.KeyExists(Key));
        QVERIFY(reg.OpenKey(Key, false));
        TStringList names;
        // The stale entry shows that GetValueNames clears the list before filling it rather than
        // appending to it.
        names.Add("stale");
        reg.GetValueNames(&names);
        QCOMPARE(names.Count(), 0);
        // Reading a missing value returns an empty string rather than throwing. ValueExists is
        // what tells it apart from a stored empty string (the "empty" row of
        // valuesSurviveUnchanged).
        QCOMPARE(reg.ReadString("SERVER NAME"), QString());
        QVERIFY(!reg.ValueExists("SERVER NAME"));
    }

    // The rows hold characters a text format would have to escape. "NUL inside" is built with an
    // explicit length of 3, because a plain literal would end at the NUL. "default value" uses an
    // empty name.
    void valuesSurviveUnchanged_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "SERVER NAME"
                               << "ALPHA1";
        QTest::newRow("= and ;") << "PASSWORD"
                                 << "a=b;c=d;}{";
        QTest::newRow("newlines") << "Notes"
                                  << "line one\nline two\r\n\ttab";
        QTest::newRow("non-ASCII") << "Benutzer \u00e9"
                                   << "\u00e9t\u00e9 \u20ac \u4e2d\u6587 \U0001F600";
        QTest::newRow("empty") << "LANGDRIVER"
                               << "";
        QTest::newRow("quotes and backslashes") << "a\\b"
                                                << "'\"\\\\server\\share";
        QTest::newRow("NUL inside") << "nul" << QString::fromUtf16(u"a\0b", 3);
        QTest::newRow("long") << "big" << QString(100000, 'z');
        QTest::newRow("default value") << ""
                                       << "the key's own value";
    }
    void valuesSurviveUnchanged() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(Key, true));
            // The value is written in its own block so that the read below goes through a fresh
            // accessor over the stored hive.
            reg.WriteString(name, value);
        }
        TRegistry reg;
        QVERIFY(reg.OpenKey(Key, false));
        QVERIFY(reg.ValueExists(name));
        QCOMPARE(reg.GetDataType(name), rdString);
        QCOMPARE(reg.ReadString(name), value);
        TStringList names;
        reg.GetValueNames(&names);
        // Exactly one name is listed, so the write added nothing beside the value itself.
        QCOMPARE(names.ToStringList(), QStringList{name});
    }

    void namesIgnoreCaseAndKeepIt() {
        TRegistry reg;
        QVERIFY(reg.OpenKey("Software\\MixedCase", true));
        reg.WriteString("Server Name", "one");
        reg.WriteString("SERVER NAME", "two"); // the same value
        reg.WriteString("User", "u");
        // The lookup ignores case. GetValueNames below shows that the stored name keeps its first
        // spelling, "Server Name", while the second write replaced only the data.
        QCOMPARE(reg.ReadString("server name"), QStringLiteral("two"));
        TStringList names;
        reg.GetValueNames(&names);
        QCOMPARE(names.ToStringList(), (QStringList{"Server Name", "User"}));

        // Creating a path in other case reuses the existing keys instead of making case variants,
        // so Software still lists one child spelled MixedCase.
        QVERIFY(reg.OpenKey("\\SOFTWARE\\mixedcase\\Sub", true));
        QVERIFY(reg.OpenKey("\\software", false));
        reg.GetKeyNames(&names);
        QCOMPARE(names.ToStringList(), QStringList{"MixedCase"});
        QVERIFY(reg.HasSubKeys());
        // Non-ASCII names fold too.
        QVERIFY(reg.OpenKey("\u00c9T\u00c9", true));
        // The key created as "ÉTÉ" is found under "été", so case is folded beyond ASCII.
        QVERIFY(reg.KeyExists("\\software\\\u00e9t\u00e9"));
    }

    void valueOperationsNeedAnOpenKey() {
        TRegistry reg;
        try {
            // With no key open, a write throws instead of falling back to the root. The message
            // must name the value and mention OpenKey.
            reg.WriteString("SERVER NAME", "x");
            QFAIL("writing with no open key was accepted");
        } catch (const ERegistryException& e) {
            QVERIFY2(e.Message().contains("no key is open") && e.Message().contains("OpenKey"),
                     qPrintable(e.Message()));
            QVERIFY(e.Message().contains("SERVER NAME"));
        }
        QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.ReadString("x"));
        QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.DeleteValue("x"));
        QVERIFY(reg.OpenKey(Key, true));
        // CloseKey returns to the no-key state, so the same refusal applies again after an open
        // that succeeded.
        reg.CloseKey();
        QCOMPARE(reg.CurrentPath(), QString());
        QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.WriteString("x", "y"));
        // Nothing was written at the root either.
        QVERIFY(reg.OpenKey("\\", false));
        TStringList names;
        reg.GetValueNames(&names);
        QCOMPARE(names.Count(), 0);
    }

    void deleting() {
        TRegistry reg;
        QVERIFY(reg.OpenKey(Key + "\\Child\\Grandchild", true));
        reg.WriteString("deep", "1");
        QVERIFY(reg.OpenKey("\\" + Key, false));
        reg.WriteString("a", "1");
        reg.WriteString("b", "2");
        // Deleting a value ignores case, so "A" removes "a". The second delete finds nothing and
        // returns false.
        QVERIFY(reg.DeleteValue("A"));
        QVERIFY(!reg.DeleteValue("a"));
        QVERIFY(!reg.ValueExists("a"));
        QCOMPARE(reg.ReadString("b"), QStringLiteral("2"));

        // DeleteKey is relative to the open key and removes the whole subtree, Grandchild and its
        // value included. A repeated delete returns false.
        QVERIFY(reg.DeleteKey("Child"));
        QVERIFY(!reg.KeyExists("Child"));
        QVERIFY(!reg.KeyExists("\\" + Key + "\\Child\\Grandchild"));
        QVERIFY(!reg.DeleteKey("Child"));
        // Deleting the root is refused with false.
        QVERIFY(!reg.DeleteKey("\\"));

        // The open key itself removed by another accessor: writes into it are refused.
        TRegistry other;
        QVERIFY(other.DeleteKey(Key));
        // Reading from an open key that was deleted elsewhere gives an empty string, but writing
        // throws with a message that mentions "deleted".
        QCOMPARE(reg.ReadString("b"), QString());
        try {
            reg.WriteString("b", "3");
            QFAIL("writing into a deleted key was accepted");
        } catch (const ERegistryException& e) {
            QVERIFY2(e.Message().contains("deleted"), qPrintable(e.Message()));
        }
        QVERIFY(!other.KeyExists(Key));

        // A key made after the deletion is not the deleted one, whatever the hive reuses.
        QVERIFY(reg.OpenKey("\\" + Key + "\\Again", true));
        QVERIFY(other.DeleteKey(Key + "\\Again"));
        QVERIFY(other.OpenKey(Key + "\\Newcomer", true));
        // reg's open key is Again, which other has deleted. The write must throw, and the check on
        // other shows that Newcomer did not receive Password.
        QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.WriteString("Password", "secret"));
        QVERIFY(!other.ValueExists("Password"));
    }

    // Keys nest 512 levels deep at most, as in the original registry: a deeper one is refused
    // with the reason, and nothing of its path is made.
    void keysNestAtMost512Deep() {
        // Builds L1\L2\…\LMaxKeyDepth, a path exactly at the limit, which must be accepted.
        QStringList path;
        for (int i = 1; i <= MaxKeyDepth; ++i)
            path << QStringLiteral("L%1").arg(i);
        TRegistry reg;
        QVERIFY(reg.OpenKey(path.join('\\'), true));
        reg.WriteString("deepest", "here");
        QVERIFY(TRegistry().KeyExists("\\" + path.join('\\')));

        // Returns an empty string only when Create throws with the depth message. Otherwise it
        // returns the other message or "accepted", which QVERIFY2 then prints.
        auto refused = [](const std::function<void()>& Create) {
            try {
                Create();
            } catch (const ERegistryException& e) {
                return e.Message().contains("at most 512 levels") ? QString() : e.Message();
            }
            return QStringLiteral("accepted");
        };
        // Below the deepest key, from the root and from the open key.
        QString r = refused([&] { TRegistry().OpenKey(path.join('\\') + "\\Deeper", true); });
        QVERIFY2(r.isEmpty(), qPrintable(r));
        // The refused relative create must leave reg on its deepest key with its value readable,
        // as the next two checks show.
        r = refused([&] { reg.OpenKey("Deeper", true); });
        QVERIFY2(r.isEmpty(), qPrintable(r));
        QCOMPARE(reg.CurrentPath(), path.join('\\'));
        QCOMPARE(reg.ReadString("deepest"), QStringLiteral("here"));
        // A new path too deep as a whole.
        QStringList other = path;
        // Changing only the first level gives a path that shares no existing key, so every level
        // would be new. The check below shows that not even "Other" was made.
        other[0] = QStringLiteral("Other");
        r = refused([&] { TRegistry().OpenKey(other.join('\\') + "\\Deeper", true); });
        QVERIFY2(r.isEmpty(), qPrintable(r));
        QVERIFY(!TRegistry().KeyExists("Other"));
        // Deep keys are still found, and opening what exists creates nothing.
        QVERIFY(!TRegistry().KeyExists(path.join('\\') + "\\Deeper"));
        // Opening the existing deepest path with create allowed succeeds, because no new level is
        // needed.
        QVERIFY(TRegistry().OpenKey(path.join('\\'), true));
    }

    void onlyTheCurrentUsersRootHasAHive() {
        TRegistry reg;
        // Another root can be selected and is reported back by RootKey, but the test expects any
        // open under it to throw with a message naming the root.
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        QCOMPARE(reg.RootKey(), HKEY_LOCAL_MACHINE);
        try {
            reg.OpenKey("Software", false);
            QFAIL("HKEY_LOCAL_MACHINE was opened");
        } catch (const ERegistryException& e) {
            QVERIFY2(e.Message().contains("HKEY_LOCAL_MACHINE"), qPrintable(e.Message()));
        }
    }

    // 000 lets every permission through, and 0277 would take away the owner's write and search
    // bits. The expected modes below are the same for every row, so the hive must not depend on
    // the umask.
    void aNewHiveIsPrivate_data() {
        QTest::addColumn<int>("umask");
        QTest::newRow("022") << 022;
        QTest::newRow("000") << 0;
        QTest::newRow("277") << 0277;
    }
    void aNewHiveIsPrivate() {
        QFETCH(int, umask);
        // Points at a configuration folder that does not exist yet, so the accessor has to create
        // missing/config and vclreg. Both are expected to be 0700.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig->path() + "/missing/config"));
        const mode_t old = ::umask(mode_t(umask));
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(Key, true));
            reg.WriteString("PASSWORD", "secret");
        }
        ::umask(old);
        const QString dir = FConfig->path() + "/missing/config/vclreg";
        QCOMPARE(Mode(dir), 0700);
        QCOMPARE(Mode(FConfig->path() + "/missing/config"), 0700);
        QCOMPARE(Mode(dir + "/current-user.db"), 0600);
    }

    // A hive folder or file that others may read is made private as soon as the hive is used,
    // even only for reading; a stricter mode is kept, and the folders above are left alone.
    void aLooseHiveIsMadePrivate() {
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(Key, true));
            reg.WriteString("PASSWORD", "secret");
        }
        const QString dir = QFileInfo(HivePath()).path();
        // The temporary folder above is loosened as well, so the last check can show that folders
        // above vclreg keep their mode.
        QCOMPARE(::chmod(QFile::encodeName(FConfig->path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(HivePath()).constData(), 0644), 0);
        // Only a lookup, no write: the tightening must happen even then.
        QVERIFY(TRegistry().KeyExists(Key));
        QCOMPARE(Mode(dir), 0700);
        QCOMPARE(Mode(HivePath()), 0600);
        QCOMPARE(Mode(FConfig->path()), 0755);

        // 0400 is stricter than 0600, and the test expects it kept rather than raised to 0600.
        QCOMPARE(::chmod(QFile::encodeName(HivePath()).constData(), 0400), 0);
        QVERIFY(TRegistry().KeyExists(Key));
        QCOMPARE(Mode(HivePath()), 0400);
    }

    // Folders above the hive's may be links (a configuration folder kept elsewhere): the hive
    // is used through them as ever.
    void aHiveBelowALinkedFolderWorks() {
        const QString real = FConfig->path() + "/real-config";
        QVERIFY(QDir().mkpath(real));
        const QString linked = FConfig->path() + "/linked-config";
        QCOMPARE(
            ::symlink(QFile::encodeName(real).constData(), QFile::encodeName(linked).constData()),
            0);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(linked));
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(Key, true));
            reg.WriteString("PASSWORD", "secret");
        }
        TRegistry reg;
        QVERIFY(reg.OpenKey(Key, false));
        QCOMPARE(reg.ReadString("PASSWORD"), QStringLiteral("secret"));
        // The mode is checked on the real path that the link resolves to.
        QCOMPARE(Mode(real + "/vclreg/current-user.db"), 0600);
    }

    // A hive that cannot be reached is reported with the reason, never taken for one that does
    // not exist yet. A regular file as XDG_CONFIG_HOME makes the path fail with ENOTDIR, which
    // holds for root too, where permission bits would not stop the lookup.
    void anUnreachableHiveIsReported() {
        const QString file = FConfig->path() + "/not-a-folder";
        WriteFile(file, "text\n");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(file));
        // The strerror text depends on the locale, so it is computed here instead of written into
        // the test.
        const QString reason = QString::fromLocal8Bit(std::strerror(ENOTDIR));
        // The rounds cover a read-only open, a bare existence check and a create. Each must throw,
        // name the hive path and give the ENOTDIR reason, and none may mention creating anything.
        for (int round = 0; round < 3; ++round) { // opening, asking, creating
            TRegistry reg;
            try {
                if (round == 0)
                    reg.OpenKey(Key, false);
                else if (round == 1)
                    reg.KeyExists(Key);
                else
                    reg.OpenKey(Key, true);
                QFAIL(qPrintable(QStringLiteral("round %1: an unreachable hive passed for a "
                                                "missing one")
                                     .arg(round)));
            } catch (const ERegistryException& e) {
                QVERIFY2(e.Message().contains(file + "/vclreg/current-user.db") &&
                             e.Message().contains(reason) && !e.Message().contains("create"),
                         qPrintable(e.Message()));
            }
        }
        // The file standing in for a folder must keep its content.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("text\n"));
    }

    void aBadHiveIsReportedAndLeftAlone_data() {
        QTest::addColumn<QByteArray>("content");
        // Text that looks like a registry export, not a database.
        QTest::newRow("text") << QByteArray("[HKEY_CURRENT_USER\\Software]\n\"a\"=\"b\"\n");
        QByteArray noise(8192, '\0');
        // Each byte is computed from its index, so the content is the same on every run.
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("binary") << noise;
        QTest::newRow("damaged header")
            << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xff');
        // The empty row is a marker: the test builds a valid SQLite database with an unrelated
        // table.
        QTest::newRow("another program's database") << QByteArray(); // made below
    }
    void aBadHiveIsReportedAndLeftAlone() {
        QFETCH(QByteArray, content);
        if (content.isEmpty()) {
            QDir().mkpath(QFileInfo(HivePath()).path());
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(HivePath()).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db,
                                  "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES "
                                  "('mine')",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        } else {
            WriteFile(HivePath(), content);
        }
        // Loose modes, which a hive would lose: what is not a hive keeps them.
        const QString dir = QFileInfo(HivePath()).path();
        QCOMPARE(::chmod(QFile::encodeName(HivePath()).constData(), 0644), 0);
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
        // The digest and size are taken once and compared after both rounds. Any write, truncation
        // or added page would change one of them.
        const QByteArray before = Digest(HivePath());
        const qint64 size = QFileInfo(HivePath()).size();
        QVERIFY(!before.isEmpty());

        // Both a read-only open and a create must throw with a message naming the file and saying
        // it was left "untouched".
        for (int round = 0; round < 2; ++round) { // reading, then writing
            TRegistry reg;
            try {
                if (round == 0)
                    reg.OpenKey(Key, false);
                else
                    reg.OpenKey(Key, true);
                QFAIL("a bad hive was accepted");
            } catch (const ERegistryException& e) {
                QVERIFY2(e.Message().contains(HivePath()), qPrintable(e.Message()));
                QVERIFY2(e.Message().contains("untouched"), qPrintable(e.Message()));
            }
        }
        QCOMPARE(QFileInfo(HivePath()).size(), size);
        QCOMPARE(Digest(HivePath()), before);
        QCOMPARE(Mode(HivePath()), 0644);
        QCOMPARE(Mode(dir), 0755);
        // Only current-user.db may remain in the folder, so no journal or other side file was left
        // behind by either attempt.
        QCOMPARE(QDir(QFileInfo(HivePath()).path()).entryList(QDir::Files),
                 QStringList{"current-user.db"});
    }

    // A hive file or folder that the hive did not make is refused, named for what it is, and
    // nothing in or around it changes: not what a link points to, not its mode, and no journal
    // appears beside it.
    void aHiveThatIsNotOursIsRefusedUntouched_data() { hostile::AddRows(); }
    void aHiveThatIsNotOursIsRefusedUntouched() {
        QFETCH(int, index);
        const THostileCase hostileCase = hostile::Cases().at(index);
        const QString config = FConfig->path() + "/config";
        QVERIFY(QDir().mkpath(config));
        // Make builds the case under config and is given a callback that writes a real hive under
        // a given configuration home. A non-empty result is used as the reason to skip.
        const QString why = hostileCase.Make(config, [](const QString& Config) {
            hostile::WithConfigHome(Config, [] {
                TRegistry reg;
                QVERIFY(reg.OpenKey(Key, true));
                reg.WriteString("PASSWORD", "secret");
            });
        });
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        // The snapshot is taken once and compared after every round, so the round that changed
        // something is the one that fails.
        const QByteArray before = hostile::Snapshot(config);
        for (int round = 0; round < 3; ++round) { // looking a key up, asking, writing
            try {
                TRegistry reg;
                if (round == 0)
                    reg.OpenKey(Key, false);
                else if (round == 1)
                    reg.KeyExists(Key);
                else if (reg.OpenKey(Key, true))
                    reg.WriteString("PASSWORD", "stolen");
                QFAIL(qPrintable(QStringLiteral("round %1: accepted").arg(round)));
            } catch (const ERegistryException& e) {
                QVERIFY2(e.Message().contains(hostile::HiveFile(config)) &&
                             e.Message().contains(hostileCase.Kind) &&
                             e.Message().contains("untouched"),
                         qPrintable(e.Message()));
            }
            QCOMPARE(hostile::Snapshot(config), before);
        }
    }

    // The database kept open from one use to the next: what another program wrote meanwhile is
    // read, and a file put in the hive's place meanwhile is checked anew and refused.
    void aHiveChangedBetweenUsesIsReadAnew() {
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(Key, true));
            reg.WriteString("SERVER NAME", "ALPHA1");
        }
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(HivePath()).constData(), &db), SQLITE_OK);
        // The direct update assumes a table named value whose fold column holds the lowercased
        // name, here "server name".
        QCOMPARE(sqlite3_exec(db, "UPDATE value SET data = 'BRAVO1' WHERE fold = 'server name'",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(Key, false));
            // A fresh accessor must see BRAVO1, written behind the registry's back, and not the
            // ALPHA1 it wrote itself.
            QCOMPARE(reg.ReadString("SERVER NAME"), QStringLiteral("BRAVO1"));
        }
        const QString other = HivePath() + ".other";
        WriteFile(other, "[HKEY_CURRENT_USER\\Software]\n");
        // rename swaps a text file into the hive's place in one step. The next use must check the
        // file again and refuse it.
        QCOMPARE(::rename(QFile::encodeName(other).constData(),
                          QFile::encodeName(HivePath()).constData()),
                 0);
        try {
            TRegistry reg;
            reg.OpenKey(Key, false);
            QFAIL("a file put in the hive's place was taken for the hive");
        } catch (const ERegistryException& e) {
            QVERIFY2(e.Message().contains("untouched"), qPrintable(e.Message()));
        }
    }

    // What happens to the hive's file while a hive still has it open counts at the next use:
    // a file renamed into its place is read, a link put beside it as a journal is refused.
    void aHiveReplacedWhileOpenIsReadAnew() {
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(Key, true));
            reg.WriteString("SERVER NAME", "OLD");
        }
        const QString other = HivePath() + ".other";
        // The copy is changed through SQLite directly, so the two files differ only in this value.
        QVERIFY(QFile::copy(HivePath(), other));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(other).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "UPDATE value SET data = 'NEW' WHERE fold = 'server name'",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(Key, false));
            // The rename happens while this accessor still has the old file open, after it has
            // read OLD.
            QCOMPARE(reg.ReadString("SERVER NAME"), QStringLiteral("OLD"));
            QCOMPARE(::rename(QFile::encodeName(other).constData(),
                              QFile::encodeName(HivePath()).constData()),
                     0);
        }
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(Key, false));
            // The next accessor must read NEW from the file that was renamed in. It then writes,
            // which must also work.
            QCOMPARE(reg.ReadString("SERVER NAME"), QStringLiteral("NEW"));
            reg.WriteString("USER NAME", "sa");
            // A dangling link named as SQLite's rollback journal is put beside the hive. The next
            // open must refuse it as "not a journal" rather than follow it.
            QCOMPARE(
                ::symlink("/nonexistent", QFile::encodeName(HivePath() + "-journal").constData()),
                0);
        }
        try {
            TRegistry reg;
            reg.OpenKey(Key, false);
            QFAIL("a link beside the hive was taken for its journal");
        } catch (const ERegistryException& e) {
            QVERIFY2(e.Message().contains("not a journal"), qPrintable(e.Message()));
        }
    }

    void twoProcessesWritingAtOnceLoseNothing() {
        const int count = 150;
        QProcess a, b;
        // Both children start and block on stdin. Writing "go" to each only once both are running
        // makes them begin at nearly the same time.
        for (auto [p, prefix] : {std::pair{&a, "A"}, std::pair{&b, "B"}}) {
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QCoreApplication::applicationFilePath(),
                     {"--child-write-values", prefix, QString::number(count)});
            QVERIFY(p->waitForStarted());
        }
        a.write("go\n");
        b.write("go\n");
        for (QProcess* p : {&a, &b}) {
            // Each child gets two minutes and must exit normally with code 0.
            QVERIFY(p->waitForFinished(120000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }
        TRegistry reg;
        QVERIFY(reg.OpenKey(Key, false));
        TStringList names;
        reg.GetValueNames(&names);
        // 2 × 150 = 300 names, so every write from both processes survived.
        QCOMPARE(names.Count(), 2 * count);
        for (const char* prefix : {"A", "B"})
            for (int i = 0; i < count; ++i)
                QCOMPARE(reg.ReadString(QStringLiteral("%1 %2").arg(prefix).arg(i)),
                         prefix + QString::number(i));
    }

    void aWriterKilledMidWriteLeavesOldOrNewValue() {
        // Each round lets the writer commit a different number of values before the kill.
        for (int round = 1; round <= 6; ++round) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(QCoreApplication::applicationFilePath(), {"--child-write-forever"});
            QVERIFY(writer.waitForStarted());
            qint64 seen = 0;
            // Reads lines until the child has reported at least round × 3 commits: 3, 6, … 18.
            // Only the last line matters, because the numbers only grow.
            while (seen < round * 3) {
                if (!writer.canReadLine())
                    QVERIFY2(writer.waitForReadyRead(60000), "the writer reported nothing");
                while (writer.canReadLine())
                    seen = writer.readLine().trimmed().toLongLong();
            }
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(30000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            TRegistry reg;
            QVERIFY(reg.OpenKey(Key, false));
            const QString value = reg.ReadString("Generation");
            const qint64 n = value.section(QLatin1Char(':'), 0, 0).toLongLong();
            // n may be larger than seen, because the child can commit more before the kill than
            // the parent has read. A smaller n would mean a reported commit was lost.
            QVERIFY2(n >= seen, qPrintable(QStringLiteral("round %1: generation %2 after %3 "
                                                          "were committed")
                                               .arg(round)
                                               .arg(n)
                                               .arg(seen)));
            // Rebuilding Generation(n) and comparing the whole string catches a value that is only
            // partly written.
            QVERIFY2(value == Generation(n), "the value is not a whole generation");
        }
    }
};

int main(int argc, char** argv) {
    try {
        // The child modes are checked before QCoreApplication and QTest start, so the same binary
        // also serves as the writer process. The argument counts must match exactly, or the run
        // falls through to the tests.
        if (argc == 4 && qstrcmp(argv[1], "--child-write-values") == 0)
            return ChildWriteValues(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
        if (argc == 2 && qstrcmp(argv[1], "--child-write-forever") == 0)
            return ChildWriteForever();
    } catch (const Exception& e) {
        // Errors from the library in a child are written to stderr, which the parent forwards, and
        // give exit code 4. The parent's exit-code check then fails.
        std::fprintf(stderr, "writer: %s\n", e.what());
        return 4;
    }
    QCoreApplication app(argc, argv);
    tst_Registry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_registry.moc"
