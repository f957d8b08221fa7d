// The server list form and TListServerDialog over described networks: the shapes of the tree,
// the selection, the edit/OK coupling, double click, and Execute's results.

#include "DescribedNetwork.h"
#include "FormDriver.h"

#include <serverlist/ListReg.h>
#include <serverlist/ListSerFm.h>
#include <vcl/FormText.h>
#include <vcl/Resources.h>

#include <QAbstractItemView>
#include <QTemporaryDir>
#include <QTest>

using namespace vcl;
using namespace formdriver;

namespace {

// Every node, one a line, indented by level; "+" marks a node that is not expanded.
QString Dump(TTreeView* Tree) {
    // Walks the tree depth first, each node before its children. "+" appears only on a node that
    // has children and is collapsed. So the expected trees in treeShapes, which have no "+", also
    // show that every parent is expanded.
    QString out;
    // A std::function is used so that the lambda can call itself.
    std::function<void(TTreeNode*, int)> walk = [&](TTreeNode* Node, int Level) {
        for (; Node; Node = Node->GetNextSibling()) {
            out += QString(Level * 2, QLatin1Char(' ')) + Node->Text() +
                   (Node->HasChildren() && !Node->Expanded() ? QStringLiteral("+") : QString()) +
                   QLatin1Char('\n');
            walk(Node->GetFirstChild(), Level + 1);
        }
    };
    walk(Tree->Items->GetFirstNode(), 0);
    return out;
}

// Returns (-1, -1) when no node has that text, so a click misses every node and a later comparison
// reports the missing node.
QPoint NodeCenter(TTreeView* Tree, const QString& Text) {
    TTreeNode* node = FindNode(Tree, Text);
    if (!node)
        return {-1, -1};
    return Tree->NodeRect(node).center();
}

} // namespace

class tst_ListServer : public QObject {
    Q_OBJECT

    DescribedNetwork FNetwork;
    void UseNetwork(const QString& Text) { FNetwork.Use(Text); }

private Q_SLOTS:
    // network describes the simulated network, one object per line, nested by two spaces. tree is
    // the expected Dump output.
    void treeShapes_data() {
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("tree");
        const QString longName = QString(298, QLatin1Char('x')) + QStringLiteral("yz");
        // The share below BETA1 adds no node, so servers are the deepest level.
        QTest::newRow("usual hierarchy")
            << "domain ALPHA\n  server \\\\ALPHA1\n  server \\\\ALPHA2\n"
               "domain BETA\n  server \\\\BETA1\n    share \\\\BETA1\\public\n"
            << "ALPHA\n  ALPHA1\n  ALPHA2\nBETA\n  BETA1\n";
        // A domain inside a domain is listed at the top level after its parent, and the parent
        // keeps only its own server.
        QTest::newRow("domain inside a domain is its sibling")
            << "domain ALPHA\n  domain INNER\n    server \\\\IN1\n  server \\\\A1\n"
            << "ALPHA\n  A1\nINNER\n  IN1\n";
        QTest::newRow("server with no parent is top-level")
            << "server \\\\LONELY\ndomain D\n  server \\\\D1\n"
            << "LONELY\nD\n  D1\n";
        // Generic containers add no node, and what they hold moves up to the top level.
        QTest::newRow("generic containers add no node")
            << "generic \"Lab machines\"\n  server \\\\LAB1\n  domain LABDOM\n    server \\\\L2\n"
            << "LAB1\nLABDOM\n  L2\n";
        // The first two characters are always dropped: XYNAME becomes NAME and Q becomes an empty
        // name.
        QTest::newRow("names without backslashes lose two characters")
            << "domain D\n  server XYNAME\n  server Q\n"
            << "D\n  NAME\n  \n";
        // After the two backslashes are dropped, the 300-character name is cut to its first 255.
        QTest::newRow("a 300-character name keeps 255")
            << "domain D\n  server " + QStringLiteral("\\\\") + longName + "\n"
            << "D\n  " + longName.left(255) + "\n";
        QTest::newRow("non-ASCII names")
            << QStringLiteral("domain \u00c9QUIPE\n  server \\\\SERVEUR-\u00dc\u20ac\n")
            << QStringLiteral("\u00c9QUIPE\n  SERVEUR-\u00dc\u20ac\n");
        // A domain that cannot be opened is still listed, with no children, and its sibling is
        // unaffected.
        QTest::newRow("a container that cannot be opened")
            << "domain A open-error=1222\n  server \\\\A1\ndomain B\n  server \\\\B1\n"
            << "A\nB\n  B1\n";
        // A failing batch ends only its own container: A lists nothing, B keeps B1 from its first
        // batch, and C is whole.
        QTest::newRow("a failing batch ends its container")
            << "domain A enum-error=59\n  server \\\\A1\ndomain B enum-error=59 "
               "enum-error-after=1\n  server \\\\B1\n  server \\\\B2\ndomain C\n  server \\\\C1\n"
            << "A\nB\n  B1\nC\n  C1\n";
        QTest::newRow("no network at all") << ""
                                           << "";
    }

    void treeShapes() {
        QFETCH(QString, network);
        QFETCH(QString, tree);
        UseNetwork(network);
        TListServerForm form(Application);
        // FormShow is called directly, with no modal loop, and builds the tree from the current
        // network.
        form.FormShow(&form);
        QCOMPARE(Dump(form.Tree), tree);
        // The cursor is the arrow again once the walk ends.
        QCOMPARE(TCursor(Screen->Cursor), crArrow);
        QCOMPARE(form.Tree->Selected(), nullptr); // made visible, not selected
    }

    void errorInTheWalkRestoresTheCursor() {
        // The tree fails while the walk adds nodes (as when memory runs out): the error reaches
        // the caller and the cursor is the arrow again, not the hourglass.
        UseNetwork(QStringLiteral("domain A\n  server \\\\A1\n  server \\\\A2\n"));
        TListServerForm form(Application);
        // rowsInserted fires as each node is added. Throwing when the second item arrives makes
        // the walk fail partway through.
        auto* view = qobject_cast<QAbstractItemView*>(form.Tree->Widget());
        QVERIFY(view && view->model());
        QObject::connect(view->model(), &QAbstractItemModel::rowsInserted, view, [&] {
            if (form.Tree->Items->Count() == 2)
                throw EInvalidOperation(QStringLiteral("the tree is full"));
        });
        try {
            form.FormShow(&form);
            QFAIL("the error did not reach the caller");
        } catch (const EInvalidOperation& e) {
            QCOMPARE(e.Message(), QStringLiteral("the tree is full"));
        }
        // The cursor is restored even though the walk ended with an exception.
        QCOMPARE(TCursor(Screen->Cursor), crArrow);
    }

    void moreRecordsThanOneBatch() {
        QString network = QStringLiteral("domain BIG\n");
        QString expected = QStringLiteral("BIG\n");
        // 500 servers named S000 to S499. The test expects all of them, in order, under one
        // domain, whatever the batch size.
        for (int i = 0; i < 500; ++i) {
            network += QStringLiteral("  server \\\\S%1\n").arg(i, 3, 10, QLatin1Char('0'));
            expected += QStringLiteral("  S%1\n").arg(i, 3, 10, QLatin1Char('0'));
        }
        UseNetwork(network);
        TListServerForm form(Application);
        form.FormShow(&form);
        QCOMPARE(Dump(form.Tree), expected);
    }

    void eachShowingWalksAgain() {
        UseNetwork(QStringLiteral("domain ONE\n  server \\\\A\n"));
        TListServerForm form(Application);
        form.FormShow(&form);
        UseNetwork(QStringLiteral("domain TWO\n  server \\\\B\n"));
        // A second FormShow walks the network again and replaces the tree instead of adding to it.
        form.FormShow(&form);
        QCOMPARE(Dump(form.Tree), QStringLiteral("TWO\n  B\n"));
    }

    void selectionAndEditCoupling() {
        UseNetwork(QStringLiteral("domain ALPHA\n  server \\\\ALPHA1\ndomain EMPTY\n"));
        TListServerDialog dialog(nullptr);
        bool stillOpenWhileDisabled = false;
        // The steps run on the form that the first lambda returns, while Execute shows it.
        // steps.Ran confirms afterwards that they ran.
        Pending steps([] { return ListServerForm; },
                      [&](TForm*) {
                          TListServerForm* f = ListServerForm;
                          QWidget* view = TreeViewport(f->Tree);
                          QVERIFY(f->OKBtn->Enabled()); // OK starts enabled, Edit1 empty
                          QCOMPARE(f->Edit1->Text(), QString());

                          // Clicking a server fills Edit1 and SelectedServer and clears
                          // SelectedDomain.
                          Click(view, NodeCenter(f->Tree, QStringLiteral("ALPHA1")));
                          QCOMPARE(f->Edit1->Text(), QStringLiteral("ALPHA1"));
                          QCOMPARE(f->SelectedServer, QStringLiteral("ALPHA1"));
                          QCOMPARE(f->SelectedDomain, QString());

                          // Clicking a domain that has servers sets SelectedDomain and clears
                          // SelectedServer.
                          Click(view, NodeCenter(f->Tree, QStringLiteral("ALPHA")));
                          QCOMPARE(f->SelectedDomain, QStringLiteral("ALPHA"));
                          QCOMPARE(f->SelectedServer, QString());

                          // A domain with no servers has no children: it counts as a server.
                          Click(view, NodeCenter(f->Tree, QStringLiteral("EMPTY")));
                          QCOMPARE(f->SelectedServer, QStringLiteral("EMPTY"));
                          QCOMPARE(f->SelectedDomain, QString());

                          // Clearing the edit by hand disables OK and changes no selection.
                          Click(f->Edit1->Widget());
                          Press(f->Edit1, Qt::Key_A, Qt::ControlModifier);
                          Press(f->Edit1, Qt::Key_Delete);
                          QCOMPARE(f->Edit1->Text(), QString());
                          QVERIFY(!f->OKBtn->Enabled());
                          QCOMPARE(f->SelectedServer, QStringLiteral("EMPTY"));
                          // Typing enables OK again but does not change the selection.
                          Type(f->Edit1, QStringLiteral("typed"));
                          QVERIFY(f->OKBtn->Enabled());
                          QCOMPARE(f->SelectedServer, QStringLiteral("EMPTY"));
                          Press(f->Edit1, Qt::Key_A, Qt::ControlModifier);
                          Press(f->Edit1, Qt::Key_Delete);
                          QVERIFY(!f->OKBtn->Enabled());

                          // Selecting another node fills the edit and enables OK again.
                          Click(view, NodeCenter(f->Tree, QStringLiteral("ALPHA")));
                          QCOMPARE(f->Edit1->Text(), QStringLiteral("ALPHA"));
                          QVERIFY(f->OKBtn->Enabled());
                          Click(f->Edit1->Widget());
                          Press(f->Edit1, Qt::Key_A, Qt::ControlModifier);
                          Press(f->Edit1, Qt::Key_Delete);
                          QVERIFY(!f->OKBtn->Enabled());

                          // A double click while OK is disabled selects but does not close...
                          f->Tree->SetSelected(nullptr);
                          DoubleClick(view, NodeCenter(f->Tree, QStringLiteral("ALPHA1")));
                          // ...the first click selected ALPHA1, which enabled OK, so the double
                          // click is OK.
                          stillOpenWhileDisabled = f->ModalResult() == mrNone;
                      });
        QVERIFY(dialog.Execute());
        QVERIFY(steps.Ran());
        QVERIFY(!stillOpenWhileDisabled);
        // The name comes from the double click on ALPHA1.
        QCOMPARE(dialog.ServerName(), QStringLiteral("ALPHA1"));
        // After Execute returns, ListServerForm is null again.
        QCOMPARE(ListServerForm, nullptr);
    }

    void doubleClickActsOnlyWhileOkIsEnabled() {
        UseNetwork(QStringLiteral("domain ALPHA\n  server \\\\ALPHA1\n"));
        TListServerDialog dialog(nullptr);
        Pending steps([] { return ListServerForm; },
                      [&](TForm*) {
                          TListServerForm* f = ListServerForm;
                          Click(TreeViewport(f->Tree),
                                NodeCenter(f->Tree, QStringLiteral("ALPHA1")));
                          f->OKBtn->SetEnabled(false);
                          // TreeDblClick is called directly. With OK disabled it leaves
                          // ModalResult at mrNone, and once OK is enabled it closes the form with
                          // mrOk.
                          f->TreeDblClick(f->Tree);
                          QCOMPARE(f->ModalResult(), mrNone);
                          f->OKBtn->SetEnabled(true);
                          f->TreeDblClick(f->Tree);
                          QCOMPARE(f->ModalResult(), mrOk);
                      });
        QVERIFY(dialog.Execute());
        QCOMPARE(dialog.ServerName(), QStringLiteral("ALPHA1"));
    }

    void executeResults_data() {
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("select"); // empty: no selection
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("domain");
        const QString alpha = QStringLiteral("domain ALPHA\n  server \\\\ALPHA1\n");
        // Cancel still reports the selected server, so Execute fills ServerName from the selection
        // even when it returns false.
        QTest::newRow("cancel after selecting a server")
            << alpha << "ALPHA1" << false << false << "ALPHA1"
            << "";
        QTest::newRow("OK on a domain with servers") << alpha << "ALPHA" << true << true << ""
                                                     << "ALPHA";
        QTest::newRow("OK on a server") << alpha << "ALPHA1" << true << true << "ALPHA1"
                                        << "";
        // With OK and no selection, both outputs come back empty rather than keeping their earlier
        // values.
        QTest::newRow("OK without a selection") << alpha << "" << true << true << ""
                                                << "";
        QTest::newRow("cancel without a selection") << alpha << "" << false << false << ""
                                                    << "";
        QTest::newRow("OK with no network at all") << QString() << "" << true << true << ""
                                                   << "";
    }

    void executeResults() {
        QFETCH(QString, network);
        QFETCH(QString, select);
        QFETCH(bool, ok);
        QFETCH(bool, result);
        QFETCH(QString, server);
        QFETCH(QString, domain);
        UseNetwork(network);
        TListServerDialog dialog(nullptr);
        // The stale values show that every row, cancel included, overwrites both outputs.
        dialog.SetServerName(QStringLiteral("stale"));
        dialog.SetDomain(QStringLiteral("stale"));
        Pending steps([] { return ListServerForm; },
                      [&](TForm*) {
                          TListServerForm* f = ListServerForm;
                          QVERIFY(f->OKBtn->Enabled());
                          if (!select.isEmpty())
                              Click(TreeViewport(f->Tree), NodeCenter(f->Tree, select));
                          // Return in the tree acts as OK and Escape as Cancel.
                          Press(f->Tree, ok ? Qt::Key_Return : Qt::Key_Escape);
                      });
        QCOMPARE(dialog.Execute(), result);
        QVERIFY(steps.Ran());
        QCOMPARE(dialog.ServerName(), server);
        QCOMPARE(dialog.Domain(), domain);
    }

    void sqlServerOnlyReachesTheFormAndListsTheSame_data() {
        QTest::addColumn<bool>("only");
        QTest::newRow("False") << false;
        QTest::newRow("True") << true;
    }

    void sqlServerOnlyReachesTheFormAndListsTheSame() {
        QFETCH(bool, only);
        UseNetwork(QStringLiteral("domain ALPHA\n  server \\\\ALPHA1\nserver \\\\LONELY\n"));
        TListServerDialog dialog(nullptr);
        dialog.SetSQLServerOnly(only);
        // seen starts at the opposite value, so the comparison fails if the step never ran.
        bool seen = !only;
        QString tree;
        Pending steps([] { return ListServerForm; },
                      [&](TForm*) {
                          seen = ListServerForm->OnlySQLServers;
                          tree = Dump(ListServerForm->Tree);
                          Press(ListServerForm->Tree, Qt::Key_Escape);
                      });
        QVERIFY(!dialog.Execute());
        QVERIFY(steps.Ran());
        QCOMPARE(seen, only);
        // The tree is the same for both rows: the flag reaches the form but does not filter the
        // listing.
        QCOMPARE(tree, QStringLiteral("ALPHA\n  ALPHA1\nLONELY\n"));
    }

    void tabOrderOfTheForm() {
        UseNetwork(QStringLiteral("domain ALPHA\n  server \\\\ALPHA1\n"));
        TListServerDialog dialog(nullptr);
        QStringList declared, visited;
        Pending steps([] { return ListServerForm; },
                      [&](TForm*) {
                          TListServerForm* f = ListServerForm;
                          // Records each control's declared TabOrder, then compares it with where
                          // focus actually goes.
                          for (TWinControl* c : std::initializer_list<TWinControl*>{
                                   f->Edit1, f->OKBtn, f->CancelBtn, f->Tree})
                              declared << QStringLiteral("%1 %2").arg(c->Name()).arg(c->TabOrder());
                          Click(f->Edit1->Widget());
                          // Five Tab presses starting at Edit1 visit all four controls and wrap
                          // back to Edit1.
                          for (int i = 0; i < 5; ++i) {
                              // "?" marks focus on a widget that belongs to no control.
                              TControl* c = FindControl(QApplication::focusWidget());
                              visited << (c ? c->Name() : QStringLiteral("?"));
                              Press(f, Qt::Key_Tab);
                          }
                          Press(f, Qt::Key_Escape);
                      });
        dialog.Execute();
        QVERIFY(steps.Ran());
        QCOMPARE(declared, (QStringList{"Edit1 0", "OKBtn 1", "CancelBtn 2", "Tree 3"}));
        QCOMPARE(visited, (QStringList{"Edit1", "OKBtn", "CancelBtn", "Tree", "Edit1"}));
    }

    void captionAndFontReachTheForm() {
        UseNetwork(QString());
        TForm owner(Application);
        // The dialog takes its font from an owner that is a form.
        owner.Font()->SetName(QStringLiteral("DejaVu Serif"));
        owner.Font()->SetHeight(-15);
        TListServerDialog dialog(&owner);
        QCOMPARE(dialog.Font()->Name(), QStringLiteral("DejaVu Serif"));
        TFont given;
        given.SetName(QStringLiteral("DejaVu Sans Mono"));
        given.SetStyle(fsItalic);
        dialog.SetFont(&given);
        // Changing given after SetFont leaves the dialog's font unchanged, and the next check
        // shows it is a separate object, so SetFont copies.
        given.SetName(QStringLiteral("changed afterwards"));
        QCOMPARE(dialog.Font()->Name(), QStringLiteral("DejaVu Sans Mono"));
        QVERIFY(dialog.Font() != &given);

        // An empty caption is also passed through: the window title is then empty rather than a
        // default.
        for (const QString& caption : {QStringLiteral("Pick one"), QString()}) {
            dialog.SetCaption(caption);
            Pending steps([] { return ListServerForm; },
                          [&](TForm*) {
                              TListServerForm* f = ListServerForm;
                              QCOMPARE(f->Caption(), caption);
                              QCOMPARE(f->Widget()->windowTitle(), caption);
                              for (TControl* c :
                                   {static_cast<TControl*>(f), static_cast<TControl*>(f->Tree),
                                    static_cast<TControl*>(f->Edit1)}) {
                                  // The form, the tree and the edit all use the font given to the
                                  // dialog, style included.
                                  QCOMPARE(c->Font()->Name(), QStringLiteral("DejaVu Sans Mono"));
                                  QCOMPARE(c->Font()->Style(), TFontStyles(fsItalic));
                              }
                              // OnlySQLServers is false unless SetSQLServerOnly was called.
                              QCOMPARE(f->OnlySQLServers, false);
                              Press(f->Tree, Qt::Key_Escape);
                          });
            QVERIFY(!dialog.Execute());
            QVERIFY(steps.Ran());
        }
    }

    void ownerThatIsNotAFormGivesTheDefaultFont() {
        TComponent module(nullptr);
        // An owner that is not a form, and no owner at all, both leave the dialog with a
        // default-constructed TFont.
        TListServerDialog dialog(&module);
        TFont defaults;
        QVERIFY(*dialog.Font() == defaults);
        TListServerDialog orphan(nullptr);
        QVERIFY(*orphan.Font() == defaults);
    }

    void formDescriptionWritesBackAsItsResource() {
        TListServerForm form(Application);
        const QString resource =
            QString::fromUtf8(FindResourceData(QStringLiteral("TLISTSERVERFORM")));
        // The form's component text must equal the TLISTSERVERFORM resource exactly. On a mismatch
        // the written text is printed so it can be compared with the resource.
        const QString written = WriteComponentText(&form);
        if (written != resource)
            qWarning("%s", qPrintable(written));
        QCOMPARE(written, resource);
    }

    void streamedSettings() {
        TForm holder(Application);
        holder.SetName(QStringLiteral("Holder"));
        auto* dialog = new TListServerDialog(&holder);
        dialog->SetName(QStringLiteral("ListServerDialog1"));
        const QString text = WriteComponentText(&holder);
        // The dialog's own block starts at its object line. Its properties are indented by four
        // spaces because the dialog is nested in Holder.
        const int at = text.indexOf(QLatin1String("object ListServerDialog1: TListServerDialog"));
        QVERIFY(at > 0);
        const QString own = text.mid(at);
        // SQLServerOnly is written even when it is False. Caption, ServerName and Domain are left
        // out when empty, and SQLServerOnly comes before the Font properties.
        QVERIFY2(own.contains(QLatin1String("\n    SQLServerOnly = False\n")), qPrintable(own));
        QVERIFY(!own.contains(QLatin1String("Caption")));
        QVERIFY(!own.contains(QLatin1String("ServerName")));
        QVERIFY(!own.contains(QLatin1String("Domain")));
        QVERIFY(own.indexOf(QLatin1String("SQLServerOnly")) < own.indexOf(QLatin1String("Font.")));
    }
};

QTEST_MAIN(tst_ListServer)
#include "tst_listserver.moc"
