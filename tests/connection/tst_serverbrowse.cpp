// The server field's button: the server list behind it fills the field and moves the user on;
// and, over the namespace test network when it runs, the whole typical run from the first call
// to an open connection to the computer picked by name, and the second run that needs no form.

#include "DescribedNetwork.h"
#include "FakeTdsServer.h"
#include "FormDriver.h"
#include "TestNetwork.h"

#include <connection/SQLConnect.h>
#include <connection/connect.h>
#include <serverlist/ListSerFm.h>
#include <vcl/Registry.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace vcl;
using namespace formdriver;

namespace {

// Clicks the centre of the button built into the ServerName field. Every test here opens the
// server list only through this click, the way a user does, never by creating the list form
// itself.
void PressServerButton(TConnectForm* f) {
    QPushButton* button = f->ServerName->Button();
    Click(button, button->rect().center());
}

} // namespace

// Runs only when the test network is unavailable (see main). Before each test, init gives it a
// configuration directory and the one-domain network below; only eachPressWalksTheNetworkAgain
// replaces that network.
class tst_ServerBrowse : public QObject {
    Q_OBJECT

    DescribedNetwork FNetwork;
    // Replaces the described network's text. eachPressWalksTheNetworkAgain calls it between two
    // button presses, so what the second list shows depends on this text having changed.
    void UseNetwork(const QString& Text) { FNetwork.Use(Text); }

private Q_SLOTS:
    // QTest calls init before every test function and every data row, so each row starts from the
    // same configuration directory and the same ALPHA network.
    void init() {
        // Settings the forms write go under a subdirectory of the described network's path rather
        // than the user's own configuration.
        qputenv("XDG_CONFIG_HOME", FNetwork.Path(QStringLiteral("config")).toUtf8());
        // One domain with two servers, each written with two leading backslashes. The list is
        // expected to show them as ALPHA1 and ALPHA2, since ServerNodeText drops the first two
        // characters of a server name.
        UseNetwork(QStringLiteral("domain ALPHA\n  server \\\\ALPHA1\n  server \\\\ALPHA2\n"));
    }

    // select is the node text clicked, and ok picks Return (accept) or Escape (cancel). field is
    // the ServerName text expected afterwards, and focus is the Name of the control expected to
    // hold the focus.
    void pickInTheList_data() {
        QTest::addColumn<QString>("select"); // node clicked in the list; empty: none
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("focus");
        QTest::newRow("a server, OK") << "ALPHA2" << true << "ALPHA2"
                                      << "UserName";
        // A node with children is kept by TreeChange as SelectedDomain while SelectedServer is
        // cleared. Accepting it therefore leaves the field empty, yet the focus still moves on to
        // UserName.
        QTest::newRow("a domain with servers, OK") << "ALPHA" << true << ""
                                                   << "UserName";
        // On Cancel the text typed before the press stays in the field and the focus stays on
        // ServerName.
        QTest::newRow("a server, Cancel") << "ALPHA2" << false << "typed"
                                          << "ServerName";
        QTest::newRow("nothing selected, Cancel") << "" << false << "typed"
                                                  << "ServerName";
        QTest::newRow("a domain with servers, Cancel") << "ALPHA" << false << "typed"
                                                       << "ServerName";
    }

    void pickInTheList() {
        QFETCH(QString, select);
        QFETCH(bool, ok);
        QFETCH(QString, field);
        QFETCH(QString, focus);
        TConnectForm form(Application);
        QString seenField, seenFocus;
        QString dialogServer;
        // Each Pending is built before the call that opens its form: ShowModal at 562 for the
        // connect form and the button press at 554 for the list. Ran() is checked only after that
        // call returns.
        Pending login([&] { return &form; },
                      [&](TForm*) {
                          // Typing first gives the Cancel rows a known value ("typed"), so they
                          // can prove the field was left untouched.
                          Type(form.ServerName, QStringLiteral("typed"));
                          Pending list(
                              [] { return ListServerForm; },
                              [&](TForm*) {
                                  TListServerForm* f = ListServerForm;
                                  QCOMPARE(f->Caption(), QStringLiteral("Server List"));
                                  // With an empty select nothing is clicked, so the dialog closes
                                  // with no node selected.
                                  if (!select.isEmpty())
                                      Click(TreeViewport(f->Tree),
                                            f->Tree->NodeRect(FindNode(f->Tree, select)).center());
                                  Press(f->Tree, ok ? Qt::Key_Return : Qt::Key_Escape);
                              });
                          PressServerButton(&form);
                          // Without this check, a row whose list never appeared would still see
                          // "typed" in the field and pass the Cancel rows.
                          QVERIFY(list.Ran());
                          seenField = form.ServerName->Text();
                          // The focused widget is mapped back to its control. When no control is
                          // found the name is empty, which matches no row's expected focus.
                          TControl* focused = FindControl(QApplication::focusWidget());
                          seenFocus = focused ? focused->Name() : QString();
                          // The dialog's ServerName is read after Cancel as well, to show it still
                          // holds the selection the field did not take.
                          dialogServer = form.ListServerDialog1->ServerName();
                          // Closing the connect form here lets ShowModal at 562 return, so the
                          // comparisons below can run.
                          Press(&form, Qt::Key_Escape);
                      });
        form.ShowModal();
        QVERIFY(login.Ran());
        QCOMPARE(seenField, field);
        QCOMPARE(seenFocus, focus);
        // Cancel leaves the field alone although the dialog holds the last selection.
        QCOMPARE(dialogServer, select == QLatin1String("ALPHA") ? QString() : select);
    }

    // FormShow clears the tree and calls EnumNet every time the list is shown. Seeing ONE and then
    // TWO as the first node proves the second press walked the changed network instead of reusing
    // the first tree.
    void eachPressWalksTheNetworkAgain() {
        TConnectForm form(Application);
        QStringList firstNodes;
        Pending login([&] { return &form; },
                      [&](TForm*) {
                          for (const char* net :
                               {"domain ONE\n  server \\\\A\n", "domain TWO\n  server \\\\B\n"}) {
                              UseNetwork(QLatin1String(net));
                              Pending list(
                                  [] { return ListServerForm; },
                                  [&](TForm*) {
                                      firstNodes
                                          << ListServerForm->Tree->Items->GetFirstNode()->Text();
                                      Press(ListServerForm->Tree, Qt::Key_Escape);
                                  });
                              PressServerButton(&form);
                              QVERIFY(list.Ran());
                          }
                          Press(&form, Qt::Key_Escape);
                      });
        form.ShowModal();
        QCOMPARE(firstNodes, (QStringList{"ONE", "TWO"}));
    }
};

// The typical run over the test network: the list shows its computers, SQLHOST1 (found over
// WS-Discovery only, known to no DNS here) is picked with a double click, and the connection
// opens by that name to the PostgreSQL server on it.
class tst_TypicalRunNetwork : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typicalRun() {
        // The connection settings come from postgres.env. An empty PGPASSWORD stops the test with
        // a message naming the file.
        const QMap<QString, QString> pg = testnetwork::Settings(QStringLiteral("postgres.env"));
        QVERIFY2(!pg.value(QStringLiteral("PGPASSWORD")).isEmpty(), "no postgres.env");
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("WINNET_PROVIDERS", "windows");
        qunsetenv("WINNET_DESCRIBED_NETWORK");
        // The registry key under which the connection's values are stored. It is read back at 666
        // and reused by the second run in step 9.
        const QString key = QStringLiteral("Software\\Corvane\\TypicalRun");
        const QString pick = QStringLiteral("SQLHOST1");

        // db and connect are created with holder as owner, so they go when holder goes at the end
        // of the test.
        TForm holder(Application);
        auto* db = new TDatabase(&holder);
        db->SetDriverName(QStringLiteral("PGSQL"));
        auto* connect = new TSQLConnect(&holder);
        connect->SetDatabase(db);
        connect->SetCheckOnExec(true);
        connect->SetRootKey(key);

        QString chosen, inField, focus, listCaption;
        QStringList domains;
        // ConnectForm is opened by SetDBParams at 655, so this Pending must exist before that
        // call.
        Pending login(
            [] { return ConnectForm; },
            [&](TForm*) {
                TConnectForm* f = ConnectForm;
                QCOMPARE(f->ActiveControl(), static_cast<TWinControl*>(f->ServerName)); // step 2
                Pending list([] { return ListServerForm; },
                             [&](TForm*) {
                                 TListServerForm* l = ListServerForm;
                                 listCaption = l->Caption(); // step 3
                                 TTreeNode* server = nullptr;
                                 // Domains are top-level siblings and servers are their children,
                                 // matching EnumNet's Add for domains and AddChild for servers.
                                 // The loop does not stop at a match, so a later node named
                                 // SQLHOST1 replaces an earlier one.
                                 for (TTreeNode* d = l->Tree->Items->GetFirstNode(); d;
                                      d = d->GetNextSibling()) {
                                     domains << d->Text(); // step 4
                                     for (TTreeNode* s = d->GetFirstChild(); s;
                                          s = s->GetNextSibling())
                                         if (s->Text() == pick)
                                             server = s;
                                 }
                                 // If SQLHOST1 is missing, the failure message lists the domains
                                 // that were seen.
                                 QVERIFY2(server, qPrintable(domains.join(' ')));
                                 server->MakeVisible(); // the list may be longer than the view
                                 // TreeDblClick sends BM_CLICK to OKBtn, so a double click accepts
                                 // the node just as the OK button does.
                                 DoubleClick(TreeViewport(l->Tree),
                                             l->Tree->NodeRect(server).center()); // step 5
                             });
                PressServerButton(f);
                QVERIFY(list.Ran());
                inField = f->ServerName->Text(); // step 6
                TControl* focused = FindControl(QApplication::focusWidget());
                focus = focused ? focused->Name() : QString();
                // Name, Tab, password, then Return, which submits the connect form and lets
                // SetDBParams at 655 return.
                Type(f->UserName, pg.value(QStringLiteral("PGUSER"))); // step 7
                Press(f->UserName, Qt::Key_Tab);
                Type(f->Password, pg.value(QStringLiteral("PGPASSWORD")));
                Press(f->Password, Qt::Key_Return);
            });
        QVERIFY(connect->SetDBParams()); // step 8
        QVERIFY(login.Ran());
        QCOMPARE(listCaption, QStringLiteral("Server List"));
        QStringList groups = testnetwork::WindowsNetwork().keys();
        groups.sort(Qt::CaseInsensitive);
        QCOMPARE(domains, groups); // each group once, in order of name
        QCOMPARE(inField, pick);
        QCOMPARE(focus, QStringLiteral("UserName"));
        QCOMPARE(db->Params()->GetValue(QStringLiteral("SERVER NAME")), pick);
        {
            TRegistry reg;
            // The second argument false opens the key without creating it, so this fails if
            // SetDBParams wrote nothing under key.
            QVERIFY(reg.OpenKey(key, false));
            QCOMPARE(reg.ReadString(QStringLiteral("SERVER NAME")), pick);
        }

        // The application opens its connection, by the name picked.
        db->Params()->Values[QStringLiteral("DATABASE NAME")] =
            pg.value(QStringLiteral("PGDATABASE"));
        db->Open();
        QVERIFY(db->Connected());
        QSqlQuery query(db->Connection());
        // inet_server_addr()::text may carry a /mask suffix. Only the part before '/' is compared
        // with PGHOST, proving the picked name reached that host.
        QVERIFY(query.exec(QStringLiteral("select inet_server_addr()::text")) && query.next());
        QCOMPARE(query.value(0).toString().section(QLatin1Char('/'), 0, 0),
                 pg.value(QStringLiteral("PGHOST")));
        db->Close();

        // Step 9: the next run applies the stored values without any form.
        db->Params()->Clear();
        // The parameters are cleared first, so SERVER NAME at 690 can only come from the values
        // stored under key.
        TSQLConnect next(&holder);
        next.SetDatabase(db);
        next.SetCheckOnExec(true);
        next.SetRootKey(key);
        // If the connect form does appear it is cancelled, and 689 then fails because noForm ran.
        Pending noForm([] { return ConnectForm; }, [](TForm* f) { f->SetModalResult(mrCancel); });
        QVERIFY(next.SetDBParams());
        QVERIFY(!noForm.Ran());
        QCOMPARE(db->Params()->GetValue(QStringLiteral("SERVER NAME")), pick);
    }

    // A named instance that only its SQL Server Browser makes known: picked from the list, it is
    // reached at the port the Browser gave, and the server there receives the login typed.
    void aNamedInstanceIsPickedAndReached() {
        // A Port() of zero means no port was obtained. Serve() starts taking connections before
        // the instance host points at that port.
        TFakeTdsServer server(true);
        QVERIFY(server.Port());
        server.Serve();
        // Adds host SQLINST1, running the SSRP responder script. The script announces instance
        // TESTINST at 1433 and forwards 1433 to the fake server's port (%1).
        const testnetwork::AddedHost instanceHost(
            QStringLiteral(TEST_NETWORK_SCRIPTS), QStringLiteral("SQLINST1"),
            QStringLiteral("192.0.2.122"),
            {QStringLiteral("/usr/bin/python3"),
             QStringLiteral(TEST_NETWORK_SCRIPTS "/ssrp-responder.py"), QStringLiteral("--server"),
             QStringLiteral("SQLINST1"), QStringLiteral("--instance"),
             QStringLiteral("TESTINST:1433"), QStringLiteral("--forward"),
             QStringLiteral("1433:192.0.2.10:%1").arg(server.Port())});
        QVERIFY(instanceHost.Ready());

        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("WINNET_PROVIDERS", "windows");
        // An instance is expected in the list as SERVER\INSTANCE, a child node under one of the
        // domains.
        const QString pick = QStringLiteral("SQLINST1\\TESTINST");
        TForm holder(Application);
        auto* db = new TDatabase(&holder);
        db->SetDriverName(QStringLiteral("MSSQL"));
        auto* connect = new TSQLConnect(&holder);
        connect->SetDatabase(db);
        connect->SetCheckOnExec(false);
        connect->SetRootKey(QStringLiteral("Software\\Corvane\\Instance"));
        Pending login([] { return ConnectForm; },
                      [&](TForm*) {
                          TConnectForm* f = ConnectForm;
                          Pending list([] { return ListServerForm; },
                                       [&](TForm*) {
                                           TListServerForm* l = ListServerForm;
                                           TTreeNode* instance = nullptr;
                                           for (TTreeNode* d = l->Tree->Items->GetFirstNode(); d;
                                                d = d->GetNextSibling())
                                               for (TTreeNode* n = d->GetFirstChild(); n;
                                                    n = n->GetNextSibling())
                                                   if (n->Text() == pick)
                                                       instance = n;
                                           QVERIFY2(instance, "the instance is not in the list");
                                           instance->MakeVisible();
                                           DoubleClick(TreeViewport(l->Tree),
                                                       l->Tree->NodeRect(instance).center());
                                       });
                          PressServerButton(f);
                          QVERIFY(list.Ran());
                          Type(f->UserName, QStringLiteral("appuser"));
                          Press(f->UserName, Qt::Key_Tab);
                          Type(f->Password, QStringLiteral("s3cret!"));
                          Press(f->Password, Qt::Key_Return);
                      });
        QVERIFY(connect->SetDBParams());
        QVERIFY(login.Ran());
        QCOMPARE(db->Params()->GetValue(QStringLiteral("SERVER NAME")), pick);
        db->Params()->Values[QStringLiteral("DATABASE NAME")] = QStringLiteral("Sales");
        db->Params()->Values[QStringLiteral("CONNECT TIMEOUT")] = QStringLiteral("5");
        // Only one thing about the error raised when the connection ends after the login is
        // checked: the typed password does not appear in its message.
        try {
            db->Open(); // the stand-in hangs up after the login
        } catch (const EDatabaseError& e) {
            QVERIFY2(!e.Message().contains(QStringLiteral("s3cret!")), qPrintable(e.Message()));
        }
        // TakeLogin yields what the fake server received. Matching user, password and database
        // proves the typed login went through the forwarded port.
        const std::optional<TFakeTdsServer::Login> received = server.TakeLogin();
        QVERIFY2(received, "no login reached the instance's port");
        QCOMPARE(received->UserName, QStringLiteral("appuser"));
        QCOMPARE(received->Password, QStringLiteral("s3cret!"));
        QCOMPARE(received->Database, QStringLiteral("Sales"));
    }

    // An instance that no Browser answers for fails within the login timeout, not FreeTDS's
    // own 16 s, and the error names it.
    void anInstanceNothingAnswersForFailsInTime() {
        // No form is involved here: the parameters are set as text directly, with a login timeout
        // of 2 seconds.
        TDatabase db(nullptr);
        db.SetDriverName(QStringLiteral("MSSQL"));
        db.Params()->SetText(QStringLiteral("SERVER NAME=192.0.2.16\\NOSUCH\nUSER NAME=u\n"
                                            "PASSWORD=p\nCONNECT TIMEOUT=2"));
        // The timer starts just before Open, so only the connection attempt is measured.
        QElapsedTimer timer;
        timer.start();
        try {
            db.Open();
            QFAIL("opened");
        } catch (const EDatabaseError& e) {
            // The error must quote the full SERVER\INSTANCE name in single quotes.
            QVERIFY2(e.Message().contains(QStringLiteral("'192.0.2.16\\NOSUCH'")),
                     qPrintable(e.Message()));
        }
        // Bounded by the login timeout; this catches FreeTDS's 16 s, not a slowness.
        QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
    }

    // A PostgreSQL server announced over DNS-SD on a port of its own: picked from the list as
    // HOST,PORT, it opens, with no DNS entry for its host anywhere.
    void anAnnouncedDatabaseServerConnects() {
        const QMap<QString, QString> pg =
            testnetwork::Settings(QStringLiteral("postgres-announced.env"));
        QVERIFY2(!pg.value(QStringLiteral("PGPASSWORD")).isEmpty(), "no postgres-announced.env");
        QString pick;
        // Keeps a _postgresql._tcp announcement whose port field (w[3]) is not 5432, building pick
        // as the host from DnsSdHost(w[2]), a comma and that port. The last such row wins.
        for (const QByteArrayList& w : testnetwork::DnsSdServices())
            if (w[0] == "_postgresql._tcp" && w[3] != "5432")
                pick = testnetwork::DnsSdHost(w[2]) + QLatin1Char(',') + QString::fromUtf8(w[3]);
        QVERIFY2(!pick.isEmpty(), "no PostgreSQL server announced on a port of its own");
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("WINNET_PROVIDERS", "windows");
        TForm holder(Application);
        auto* db = new TDatabase(&holder);
        db->SetDriverName(QStringLiteral("PGSQL"));
        auto* connect = new TSQLConnect(&holder);
        connect->SetDatabase(db);
        connect->SetCheckOnExec(false);
        connect->SetRootKey(QStringLiteral("Software\\Corvane\\Announced"));
        Pending login(
            [] { return ConnectForm; },
            [&](TForm*) {
                TConnectForm* f = ConnectForm;
                Pending list(
                    [] { return ListServerForm; },
                    [&](TForm*) {
                        TListServerForm* l = ListServerForm;
                        TTreeNode* server = nullptr;
                        for (TTreeNode* d = l->Tree->Items->GetFirstNode(); d;
                             d = d->GetNextSibling())
                            for (TTreeNode* n = d->GetFirstChild(); n; n = n->GetNextSibling())
                                if (n->Text() == pick)
                                    server = n;
                        QVERIFY2(server, qPrintable(pick + " is not in the list"));
                        server->MakeVisible();
                        DoubleClick(TreeViewport(l->Tree), l->Tree->NodeRect(server).center());
                    });
                PressServerButton(f);
                QVERIFY(list.Ran());
                Type(f->UserName, pg.value(QStringLiteral("PGUSER")));
                Press(f->UserName, Qt::Key_Tab);
                Type(f->Password, pg.value(QStringLiteral("PGPASSWORD")));
                Press(f->Password, Qt::Key_Return);
            });
        QVERIFY(connect->SetDBParams());
        QVERIFY(login.Ran());
        QCOMPARE(db->Params()->GetValue(QStringLiteral("SERVER NAME")), pick);
        db->Params()->Values[QStringLiteral("DATABASE NAME")] =
            pg.value(QStringLiteral("PGDATABASE"));
        db->Open();
        QVERIFY(db->Connected());
        QSqlQuery query(db->Connection());
        // current_setting('port') is compared with PGPORT at 841, proving the connection used the
        // announced port from HOST,PORT and not the default.
        QVERIFY(query.exec(QStringLiteral("select inet_server_addr()::text, "
                                          "current_setting('port')")) &&
                query.next());
        QCOMPARE(query.value(0).toString().section(QLatin1Char('/'), 0, 0),
                 pg.value(QStringLiteral("PGHOST")));
        QCOMPARE(query.value(1).toString(), pg.value(QStringLiteral("PGPORT")));
        db->Close();
    }

    // A name nothing resolves must fail with the quoted name and "is not known", and the message
    // must not contain the PASSWORD parameter text.
    void aNameNothingKnowsIsNamedInTheError() {
        TDatabase db(nullptr);
        db.SetDriverName(QStringLiteral("PGSQL"));
        db.Params()->SetText(QStringLiteral("SERVER NAME=NOSUCHHOST9\nUSER NAME=u\nPASSWORD=p"));
        try {
            db.Open();
            QFAIL("opened");
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.Message().contains(QStringLiteral("'NOSUCHHOST9' is not known")),
                     qPrintable(e.Message()));
            QVERIFY(!e.Message().contains(QLatin1String("PASSWORD")));
        }
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Exactly one of the two test classes runs: the network run when the test network is
    // available, otherwise the form tests over the described network.
    if (testnetwork::Available()) {
        tst_TypicalRunNetwork run;
        return QTest::qExec(&run, argc, argv);
    }
    tst_ServerBrowse browse;
    return QTest::qExec(&browse, argc, argv);
}

#include "tst_serverbrowse.moc"
