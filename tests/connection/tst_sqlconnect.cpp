// TSQLConnect and the login form: the stored path, the prompt path with keys as a person types
// them, the form's behaviour, the mended faults, and what the components stream.

#include "FormDriver.h"

#include <connection/SQLConnect.h>
#include <connection/connect.h>
#include <vcl/FormText.h>
#include <vcl/Registry.h>
#include <vcl/Resources.h>
#include <vcl/Windows.h>

#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace vcl;
using namespace formdriver;

namespace {

// Registry path that init gives the connector as RootKey. The helpers below read and write it
// directly, to prepare what the connector finds or to check what it stored.
const QString Key = QStringLiteral("Software\\Corvane\\Tests");
using Values = QMap<QString, QString>;

// Opens the key with creation allowed and writes each pair as a string value. If the open fails,
// QVERIFY marks the test failed but returns from this helper only, so the calling test goes on.
void WriteKey(const QString& Path, const Values& V) {
    TRegistry reg;
    QVERIFY(reg.OpenKey(Path, true));
    for (auto it = V.begin(); it != V.end(); ++it)
        reg.WriteString(it.key(), it.value());
}

// Opens without creating, so a key that does not exist gives an empty map; tests compare against
// Values{} to show nothing was stored. Values is a QMap, so comparisons ignore the order in which
// names were written.
Values ReadKey(const QString& Path) {
    Values v;
    TRegistry reg;
    if (!reg.OpenKey(Path, false))
        return v;
    TStringList names;
    reg.GetValueNames(&names);
    for (int i = 0; i < names.Count(); ++i)
        v[names[i]] = reg.ReadString(names[i]);
    return v;
}

// Used where a cancelled or failed run must leave no key behind at all, which an empty ReadKey
// result cannot tell apart from an empty key.
bool KeyExists(const QString& Path) {
    TRegistry reg;
    return reg.KeyExists(Path);
}

// What the user does in the login form.
struct Entry {
    // Text for the form's three fields in tab order. Entry{} leaves all three empty, and the
    // stored-path tests pass it because the form is not expected to appear.
    QString server, user, password;
    Qt::Key close = Qt::Key_Return; // Return: OK; Escape: Cancel
};

// Types as a person does: text into the focused field, then Tab to the next. It relies on the form
// opening with focus on ServerName and on the tab order checked in tabOrderOfTheForm. It leaves
// the form open, and callers close it with a key or a click.
void TypeInto(TConnectForm* f, const Entry& e) {
    Type(f->ServerName, e.server);
    Press(f->ServerName, Qt::Key_Tab);
    Type(f->UserName, e.user);
    Press(f->UserName, Qt::Key_Tab);
    Type(f->Password, e.password);
}

} // namespace

// Each test gets a fresh holder form owning one TDatabase and one TSQLConnect wired together.
// Cleanup frees the holder and checks that no login form is left alive.
class tst_SQLConnect : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FConfig;
    // Owner of the database and connector. Resetting it destroys both, so the raw pointers below
    // are valid only between init and cleanup, or until a test deletes FDatabase itself.
    std::unique_ptr<TForm> FHolder;
    TDatabase* FDatabase = nullptr;
    TSQLConnect* FConnect = nullptr;

    // Plays Entry in the login form when SetDBParams shows it; counts the showings.
    bool Run(const Entry& e, int* shown = nullptr) {
        // Counts how often the step ran. It is copied out on both the normal and the exception
        // path, so callers can see whether the form appeared even when SetDBParams throws.
        int showings = 0;
        // The step runs when ConnectForm is set, while SetDBParams shows the login form. It first
        // asserts that all three fields are empty and that ServerName has focus, so neither stored
        // nor earlier values are prefilled.
        Pending steps([] { return ConnectForm; },
                      [&](TForm*) {
                          ++showings;
                          TConnectForm* f = ConnectForm;
                          QCOMPARE(f->ServerName->Text(), QString());
                          QCOMPARE(f->UserName->Text(), QString());
                          QCOMPARE(f->Password->Text(), QString());
                          QCOMPARE(f->ActiveControl(), static_cast<TWinControl*>(f->ServerName));
                          TypeInto(f, e);
                          Press(f->Password, e.close);
                      });
        bool result = false;
        try {
            result = FConnect->SetDBParams();
        } catch (...) {
            if (shown)
                *shown = showings;
            // Rethrown unchanged, so tests expecting EComponentError or ERegistryException see the
            // original type and message.
            throw;
        }
        if (shown)
            *shown = showings;
        return result;
    }

private Q_SLOTS:
    // A new temporary directory as XDG_CONFIG_HOME gives every test its own empty settings, so the
    // Key starts absent and nothing stored by one test reaches the next.
    void init() {
        FConfig = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", FConfig->path().toUtf8());
        FHolder = std::make_unique<TForm>(Application);
        FDatabase = new TDatabase(FHolder.get());
        FDatabase->SetName(QStringLiteral("Database1"));
        FDatabase->SetDriverName(QStringLiteral("MSSQL"));
        FConnect = new TSQLConnect(FHolder.get());
        FConnect->SetName(QStringLiteral("SQLConnect1"));
        FConnect->SetDatabase(FDatabase);
        FConnect->SetRootKey(Key);
        // With CheckOnExec true, a stored key is used without showing the form. Tests that need
        // the form over a stored key set it to false.
        FConnect->SetCheckOnExec(true);
    }
    // Destroying the holder destroys the connector and the database. ConnectForm must then be
    // null, showing that every login form was freed after its showing.
    void cleanup() {
        FHolder.reset();
        QCOMPARE(ConnectForm, nullptr);
    }

    // Shows how the stored path merges the key into Params. Names already present are updated in
    // place and SERVER NAME is appended. USER NAME, PASSWORD and LANGDRIVER lines missing from the
    // key are removed, while unrelated lines such as OLD=kept stay. Values containing ';', '}' and
    // '=' come through as written.
    void storedPath_data() {
        QTest::addColumn<Values>("stored");
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::newRow("complete key, its own language driver")
            << Values{{"SERVER NAME", "ALPHA1"},
                      {"USER NAME", "sa"},
                      {"PASSWORD", "p;w}d="},
                      {"LANGDRIVER", "OTHER"}}
            << QStringList{"OLD=kept", "USER NAME=sa", "PASSWORD=p;w}d=", "LANGDRIVER=OTHER",
                           "SERVER NAME=ALPHA1"}
            << "ALPHA1"
            << "sa";
        QTest::newRow("only SERVER NAME: the other lines go")
            << Values{{"SERVER NAME", "BETA1"}} << QStringList{"OLD=kept", "SERVER NAME=BETA1"}
            << "BETA1"
            << "";
    }

    // Params holds stale values and UserName holds "stale" beforehand. With a stored key and
    // CheckOnExec true, the form must not appear. ServerName and UserName then take the stored
    // values, so UserName becomes empty in the second row.
    void storedPath() {
        QFETCH(Values, stored);
        QFETCH(QStringList, params);
        QFETCH(QString, server);
        QFETCH(QString, user);
        WriteKey(Key, stored);
        FDatabase->Params()->SetStringList(
            {"OLD=kept", "USER NAME=before", "PASSWORD=before", "LANGDRIVER=before"});
        FConnect->SetUserName(QStringLiteral("stale"));
        int shown = -1;
        QVERIFY(Run(Entry{}, &shown));
        QCOMPARE(shown, 0);
        QCOMPARE(FDatabase->Params()->ToStringList(), params);
        QCOMPARE(FConnect->ServerName(), server);
        QCOMPARE(FConnect->UserName(), user);
        QCOMPARE(ReadKey(Key), stored); // read, never written
    }

    // Both rows must show the form: one because no key exists, the other because CheckOnExec false
    // ignores even a complete key.
    void promptPathStoresWhatWasTyped_data() {
        QTest::addColumn<bool>("keyBefore");
        QTest::addColumn<bool>("checkOnExec");
        QTest::newRow("no key") << false << true;
        QTest::newRow("CheckOnExec False over a complete key") << true << false;
    }

    void promptPathStoresWhatWasTyped() {
        QFETCH(bool, keyBefore);
        QFETCH(bool, checkOnExec);
        if (keyBefore)
            WriteKey(Key, {{"SERVER NAME", "OLD"},
                           {"USER NAME", "old"},
                           {"PASSWORD", "old"},
                           {"LANGDRIVER", "OLD"}});
        FConnect->SetCheckOnExec(checkOnExec);
        int shown = 0;
        // After OK, Params is replaced outright by four lines in a fixed order, with LANGDRIVER
        // set to DBWINWE0. The same four values are written to the key, overwriting the OLD values
        // of the second row.
        QVERIFY(Run({"ALPHA1", "sa", "s3cr;et"}, &shown));
        QCOMPARE(shown, 1);
        const QStringList params{"SERVER NAME=ALPHA1", "USER NAME=sa", "PASSWORD=s3cr;et",
                                 "LANGDRIVER=DBWINWE0"};
        QCOMPARE(FDatabase->Params()->ToStringList(), params);
        QCOMPARE(ReadKey(Key), (Values{{"SERVER NAME", "ALPHA1"},
                                       {"USER NAME", "sa"},
                                       {"PASSWORD", "s3cr;et"},
                                       {"LANGDRIVER", "DBWINWE0"}}));
        QCOMPARE(FConnect->ServerName(), QStringLiteral("ALPHA1"));
        QCOMPARE(FConnect->UserName(), QStringLiteral("sa"));

        // The next call uses the key without a form (when it may).
        FDatabase->Params()->Clear();
        FConnect->SetCheckOnExec(true);
        QVERIFY(Run(Entry{}, &shown));
        QCOMPARE(shown, 0);
        QCOMPARE(FDatabase->Params()->ToStringList(), params);
    }

    // With three empty fields, Params gets only the LANGDRIVER line because empty values give no
    // lines there. The key still records all four names, three of them as empty strings.
    void emptyEntriesAreStoredUnchanged() {
        QVERIFY(Run({"", "", ""}));
        QCOMPARE(FDatabase->Params()->ToStringList(), QStringList{"LANGDRIVER=DBWINWE0"});
        QCOMPARE(ReadKey(Key), (Values{{"SERVER NAME", ""},
                                       {"USER NAME", ""},
                                       {"PASSWORD", ""},
                                       {"LANGDRIVER", "DBWINWE0"}}));
    }

    // The three ways to dismiss without OK: Escape in a field, a click on CancelBtn, and closing
    // the window itself.
    void cancelChangesNothing_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("Escape") << 0;
        QTest::newRow("Cancel button") << 1;
        QTest::newRow("closed from the frame") << 2;
    }

    // Whichever way follows the typing, SetDBParams returns false, Params and ServerName keep
    // their earlier values, and no key is created.
    void cancelChangesNothing() {
        QFETCH(int, how);
        const QStringList before{"SERVER NAME=keep", "PASSWORD=keep"};
        FDatabase->Params()->SetStringList(before);
        FConnect->SetServerName(QStringLiteral("keep"));
        Pending steps([] { return ConnectForm; },
                      [&](TForm*) {
                          TConnectForm* f = ConnectForm;
                          TypeInto(f, {"typed", "typed", "typed"});
                          if (how == 0)
                              Press(f->Password, Qt::Key_Escape);
                          else if (how == 1)
                              Click(f->CancelBtn->Widget());
                          else
                              f->Widget()->close();
                      });
        QVERIFY(!FConnect->SetDBParams());
        QVERIFY(steps.Ran());
        QCOMPARE(FDatabase->Params()->ToStringList(), before);
        QCOMPARE(FConnect->ServerName(), QStringLiteral("keep"));
        QVERIFY(!KeyExists(Key));
    }

    // CheckOnExec false forces the form over the stored key. After the first showing is cancelled,
    // the second must still open empty.
    void everyShowingStartsEmpty() {
        // Stored values are never offered for editing; a cancelled entry does not come back.
        WriteKey(Key, {{"SERVER NAME", "STORED"}});
        FConnect->SetCheckOnExec(false);
        QVERIFY(!Run({"first", "x", "y", Qt::Key_Escape}));
        QVERIFY(Run({"second", "u", "p"})); // Run checks the fields are empty and focused
        QCOMPARE(FConnect->ServerName(), QStringLiteral("second"));
    }

    // Five typed characters display as five stars, while Text returns the real characters, ';'
    // included.
    void passwordShowsOneStarPerCharacter() {
        QString shown;
        Pending steps([] { return ConnectForm; },
                      [&](TForm*) {
                          TConnectForm* f = ConnectForm;
                          Click(f->Password->Widget());
                          Type(f->Password, QStringLiteral("abc;1"));
                          shown = qobject_cast<QLineEdit*>(f->Password->Widget())->displayText();
                          QCOMPARE(f->Password->Text(), QStringLiteral("abc;1"));
                          Press(f->Password, Qt::Key_Escape);
                      });
        QVERIFY(!FConnect->SetDBParams());
        QCOMPARE(shown, QStringLiteral("*****"));
    }

    // Records the focused control's name before each of five Tab presses; "?" marks a focus widget
    // that maps to no control. The return of SetDBParams is ignored because Escape ends the form.
    void tabOrderOfTheForm() {
        QStringList order;
        Pending steps([] { return ConnectForm; },
                      [&](TForm*) {
                          TConnectForm* f = ConnectForm;
                          for (int i = 0; i < 5; ++i) {
                              TControl* c = FindControl(QApplication::focusWidget());
                              order << (c ? c->Name() : QStringLiteral("?"));
                              Press(f, Qt::Key_Tab);
                          }
                          Press(f, Qt::Key_Escape);
                      });
        FConnect->SetDBParams();
        QCOMPARE(order, (QStringList{"ServerName", "UserName", "Password", "OKBtn", "CancelBtn"}));
    }

    // The OK handler is swapped for one that throws. The exception must leave SetDBParams with its
    // type and message intact, the form must be freed (QPointer cleared) and ConnectForm reset,
    // and Params must not change.
    void errorInsideTheFormFreesIt() {
        FDatabase->Params()->SetStringList({"SERVER NAME=keep"});
        QPointer<TConnectForm> seen;
        Pending steps([] { return ConnectForm; },
                      [&](TForm*) {
                          seen = ConnectForm;
                          ConnectForm->OKBtn->SetOnClick(TNotifyEvent(
                              [](TObject*) { throw EInvalidOperation(QStringLiteral("boom")); }));
                          Click(ConnectForm->OKBtn->Widget());
                      });
        try {
            FConnect->SetDBParams();
            QFAIL("the error did not reach the caller");
        } catch (const EInvalidOperation& e) {
            QCOMPARE(e.Message(), QStringLiteral("boom"));
        }
        QVERIFY(steps.Ran());
        QVERIFY(!seen); // freed
        QCOMPARE(ConnectForm, nullptr);
        QCOMPARE(FDatabase->Params()->ToStringList(), QStringList{"SERVER NAME=keep"});
    }

    // With no Database, the paths that apply parameters fail clearly; Cancel needs none.
    void noDatabase_data() {
        QTest::addColumn<bool>("keyStored");
        QTest::addColumn<Qt::Key>("close");
        QTest::addColumn<bool>("formShown");
        QTest::addColumn<bool>("refused");
        // Rows: the stored path refuses before any form; OK refuses after the form was shown;
        // Cancel needs no Database and only returns false.
        QTest::newRow("stored path") << true << Qt::Key_Return << false << true;
        QTest::newRow("OK on the form") << false << Qt::Key_Return << true << true;
        QTest::newRow("Cancel on the form") << false << Qt::Key_Escape << true << false;
    }

    void noDatabase() {
        QFETCH(bool, keyStored);
        QFETCH(Qt::Key, close);
        QFETCH(bool, formShown);
        QFETCH(bool, refused);
        const Values stored{{"SERVER NAME", "STORED"}};
        if (keyStored)
            WriteKey(Key, stored);
        FConnect->SetDatabase(nullptr);
        FConnect->SetUserName(QStringLiteral("keep"));
        int shown = -1;
        // If Run throws, the QVERIFY2 below is skipped, and the catch checks that a refusal was
        // expected and that the message names the component. Either way the key and UserName must
        // stay as they were.
        try {
            QVERIFY(!Run({"ALPHA1", "sa", "pw", close}, &shown));
            QVERIFY2(!refused, "accepted with no Database");
        } catch (const EComponentError& e) {
            QVERIFY2(refused, qPrintable(e.Message()));
            QVERIFY2(e.Message().contains(QLatin1String("SQLConnect1: no Database is assigned")),
                     qPrintable(e.Message()));
        }
        QCOMPARE(shown, formShown ? 1 : 0);
        QCOMPARE(ReadKey(Key), keyStored ? stored : Values{});
        QCOMPARE(FConnect->UserName(), QStringLiteral("keep"));
    }

    // Deleting the database must clear the connector's reference. With a stored key present, the
    // stored path then throws as in the no-Database case.
    void destroyedDatabaseIsForgotten() {
        WriteKey(Key, {{"SERVER NAME", "STORED"}});
        delete FDatabase;
        QCOMPARE(FConnect->Database(), nullptr);
        QVERIFY_THROWS_EXCEPTION(EComponentError, FConnect->SetDBParams());
    }

    // The database is deleted while the form is open. OK must then throw, the form must still be
    // freed, and no key may be created.
    void databaseDestroyedWhileTheFormIsOpen() {
        QPointer<TConnectForm> seen;
        Pending steps([] { return ConnectForm; },
                      [&](TForm*) {
                          seen = ConnectForm;
                          delete FDatabase;
                          Press(ConnectForm->Password, Qt::Key_Return);
                      });
        QVERIFY_THROWS_EXCEPTION(EComponentError, FConnect->SetDBParams());
        QVERIFY(steps.Ran());
        QVERIFY(!seen);
        QVERIFY(!KeyExists(Key));
    }

    // Root keys that cannot be created: a doubled backslash makes an empty name inside the path,
    // and a name of 256 characters is past the 255 limit.
    void keyThatCannotBeCreated_data() {
        QTest::addColumn<QString>("rootKey");
        QTest::newRow("empty name inside the path") << "Software\\\\Empty part";
        QTest::newRow("name past 255 characters") << "Software\\" + QString(256, QLatin1Char('k'));
    }

    // Run must throw ERegistryException describing the failure without the typed password. Params
    // already holds SERVER NAME=ALPHA1, so parameters are applied before the key is written.
    void keyThatCannotBeCreated() {
        QFETCH(QString, rootKey);
        FConnect->SetRootKey(rootKey);
        try {
            Run({"ALPHA1", "sa", "hidden-pw"});
            QFAIL("a key that cannot be written was reported as success");
        } catch (const ERegistryException& e) {
            QVERIFY2(e.Message().contains(QLatin1String("cannot be opened or created")),
                     qPrintable(e.Message()));
            QVERIFY(!e.Message().contains(QLatin1String("hidden-pw")));
        }
        // The parameters stay set; nothing was written anywhere.
        QCOMPARE(FDatabase->Params()->GetValue(QStringLiteral("SERVER NAME")),
                 QStringLiteral("ALPHA1"));
        // The hive root has no values, so the failed write left nothing at the top level either.
        TRegistry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("\\"), false));
        TStringList names;
        reg.GetValueNames(&names);
        QCOMPARE(names.Count(), 0);
    }

    // An empty RootKey names HKEY_CURRENT_USER itself, as a lone backslash does: the prompt
    // path stores there and the stored path reads from there.
    void rootOfTheUsersHive_data() {
        QTest::addColumn<QString>("rootKey");
        QTest::newRow("empty RootKey") << "";
        QTest::newRow("backslash") << "\\";
    }

    // The first run uses CheckOnExec false to force the form, and the four values land in the hive
    // root. The second run clears Params and ServerName and sets CheckOnExec true, so the values
    // can only come back from the root without a form.
    void rootOfTheUsersHive() {
        QFETCH(QString, rootKey);
        FConnect->SetRootKey(rootKey);
        FConnect->SetCheckOnExec(false);
        int shown = 0;
        QVERIFY(Run({"ALPHA1", "sa", "pw"}, &shown));
        QCOMPARE(shown, 1);
        const Values stored{{"SERVER NAME", "ALPHA1"},
                            {"USER NAME", "sa"},
                            {"PASSWORD", "pw"},
                            {"LANGDRIVER", "DBWINWE0"}};
        QCOMPARE(ReadKey(QStringLiteral("\\")), stored);

        FDatabase->Params()->Clear();
        FConnect->SetServerName(QString());
        FConnect->SetCheckOnExec(true);
        QVERIFY(Run(Entry{}, &shown));
        QCOMPARE(shown, 0);
        QCOMPARE(FDatabase->Params()->ToStringList(),
                 (QStringList{"SERVER NAME=ALPHA1", "USER NAME=sa", "PASSWORD=pw",
                              "LANGDRIVER=DBWINWE0"}));
        QCOMPARE(FConnect->ServerName(), QStringLiteral("ALPHA1"));
    }

    // The form as it streams must equal the TCONNECTFORM resource it is built from. On mismatch,
    // the full text is printed to make the difference findable.
    void loginFormWritesBackAsItsResource() {
        TConnectForm form(Application);
        const QString resource =
            QString::fromUtf8(FindResourceData(QStringLiteral("TCONNECTFORM")));
        const QString written = WriteComponentText(&form);
        if (written != resource)
            qWarning("%s", qPrintable(written));
        QCOMPARE(written, resource);
    }

    // Checks design values: a 252 by 144 client area and a '*' PasswordChar. ServerName has a 32
    // by 16 bitmap holding two glyphs, so each glyph is 16 pixels wide.
    void loginFormLayout() {
        TConnectForm form(Application);
        QCOMPARE(form.Caption(), QStringLiteral("Connect To SQL Server"));
        QCOMPARE(form.ClientWidth(), 252);
        QCOMPARE(form.ClientHeight(), 144);
        QCOMPARE(form.BorderStyle(), bsDialog);
        QCOMPARE(form.Position(), poScreenCenter);
        QCOMPARE(form.Password->PasswordChar(), QStringLiteral("*"));
        QCOMPARE(form.ServerName->NumGlyphs(), 2);
        QCOMPARE(form.ServerName->Glyph()->Width(), 32);
        QCOMPARE(form.ServerName->Glyph()->Height(), 16);
        QCOMPARE(form.ServerName->Glyph()->PaletteColors(), 16);
        QCOMPARE(form.Label1->Font()->Style(), TFontStyles(fsBold));
        QCOMPARE(form.Label1->Font()->Color(), clBlack);
        QCOMPARE(form.OKBtn->Kind(), bkOK);
        QCOMPARE(form.CancelBtn->Kind(), bkCancel);
        QCOMPARE(form.ListServerDialog1->Caption(), QStringLiteral("Server List"));
        QCOMPARE(form.ListServerDialog1->SQLServerOnly(), false);
        QCOMPARE(form.ListServerDialog1->DesignLeft(), 16);
        QCOMPARE(form.ListServerDialog1->DesignTop(), 72);
        QVERIFY(!form.ListServerDialog1->Domain().isEmpty());
    }

    // With CheckOnExec False and RootKey empty, the connector's block starts with the Database
    // reference by name, then CheckOnExec, then Left. An empty RootKey, ServerName and UserName
    // are therefore not written.
    void streamedSettings() {
        FConnect->SetCheckOnExec(false);
        FConnect->SetRootKey(QString());
        FHolder->SetName(QStringLiteral("Holder"));
        const QString text = WriteComponentText(FHolder.get());
        const QString own =
            text.mid(text.indexOf(QLatin1String("object SQLConnect1: TSQLConnect")));
        QVERIFY2(own.startsWith(QLatin1String("object SQLConnect1: TSQLConnect\n"
                                              "    Database = Database1\n"
                                              "    CheckOnExec = False\n"
                                              "    Left = 0\n")),
                 qPrintable(own));
        // Once set, RootKey, ServerName and UserName follow CheckOnExec in that order, each quoted
        // as a string.
        FConnect->SetRootKey(QStringLiteral("Software\\A"));
        FConnect->SetServerName(QStringLiteral("S"));
        FConnect->SetUserName(QStringLiteral("U"));
        const QString full = WriteComponentText(FHolder.get());
        QVERIFY2(
            full.contains(QLatin1String("    CheckOnExec = False\n    RootKey = 'Software\\A'\n"
                                        "    ServerName = 'S'\n    UserName = 'U'\n")),
            qPrintable(full));
        // Read back (an application registers the classes its plain forms hold), the reference
        // is resolved to the holder's own database.
        RegisterClass<TSQLConnect>();
        // Reading into a new form, the Database reference is written as the name Database1. It
        // must resolve to the copy's own database, not to FDatabase.
        TForm copy(Application);
        ReadComponentText(full, QStringLiteral("holder"), &copy);
        auto* connect =
            qobject_cast<TSQLConnect*>(copy.FindComponent(QStringLiteral("SQLConnect1")));
        QVERIFY(connect);
        QCOMPARE(connect->Database(), copy.FindComponent(QStringLiteral("Database1")));
        QCOMPARE(connect->RootKey(), QStringLiteral("Software\\A"));
    }
};

QTEST_MAIN(tst_SQLConnect)
#include "tst_sqlconnect.moc"
