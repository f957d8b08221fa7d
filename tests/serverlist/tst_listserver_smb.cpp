// The server list over the namespace test network (SMB1 browse list and WS-Discovery
// peers): exactly its workgroups and computers, each once, and a picture of the form as the
// user sees it.

#include "FormDriver.h"
#include "TestNetwork.h"

#include <serverlist/ListReg.h>
#include <serverlist/ListSerFm.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTest>

using namespace vcl;
using namespace formdriver;

namespace {

// Maps each top-level node's text to the texts of its children, sorted case-insensitively so the
// tree's own order does not matter. Duplicates are kept, so a server listed twice shows twice. Two
// top-level nodes with the same text share one list. A server with children of its own adds a
// marker entry, which makes the comparison fail.
QMap<QString, QStringList> TreeNetwork(TTreeView* Tree) {
    QMap<QString, QStringList> found;
    for (TTreeNode* d = Tree->Items->GetFirstNode(); d; d = d->GetNextSibling()) {
        QStringList& servers = found[d->Text()];
        for (TTreeNode* s = d->GetFirstChild(); s; s = s->GetNextSibling()) {
            servers.append(s->Text());
            if (s->HasChildren())
                servers.append(QStringLiteral("(children below %1)").arg(s->Text()));
        }
        servers.sort(Qt::CaseInsensitive);
    }
    return found;
}

} // namespace

class tst_ListServerSmb : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!testnetwork::Available())
            QSKIP("needs the namespace test network (run through CTest, as root)");
        // Set before any test creates a form, so every form in this run sees the same provider
        // settings.
        qputenv("WINNET_PROVIDERS", "windows");
        qunsetenv("WINNET_DESCRIBED_NETWORK");
    }

    void treeShowsTheWorkgroupsAndTheirServers() {
        const auto expected = testnetwork::WindowsNetwork();
        QVERIFY(!expected.isEmpty());
        TListServerForm form(Application);
        form.FormShow(&form);
        QCOMPARE(TreeNetwork(form.Tree), expected);
        // Filling the tree must leave the screen cursor back at the arrow.
        QCOMPARE(TCursor(Screen->Cursor), crArrow);
    }

    void pictureOfTheListForm() {
        const QString dir = qEnvironmentVariable("PICTURES_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        const QString file = dir + QStringLiteral("/list-servers-network.png");
        TListServerDialog dialog(nullptr);
        dialog.SetCaption(QStringLiteral("Server List"));
        // Execute blocks while the dialog is modal, so these steps run through Pending once
        // ListServerForm exists. Ran() then proves they actually happened.
        Pending steps(
            [] { return ListServerForm; },
            [&](TForm*) {
                TListServerForm* f = ListServerForm;
                // Clicks the first server of the first workgroup, so the picture shows a
                // selection.
                Click(TreeViewport(f->Tree),
                      f->Tree->NodeRect(f->Tree->Items->GetFirstNode()->GetFirstChild()).center());
                QVERIFY(f->Widget()->grab().save(file));
                Press(f->Tree, Qt::Key_Escape);
            });
        // The Escape pressed inside the steps closes the form, so Execute reports no choice.
        QVERIFY(!dialog.Execute());
        QVERIFY(steps.Ran());
        qInfo("picture: %s", qPrintable(file));
    }
};

QTEST_MAIN(tst_ListServerSmb)
#include "tst_listserver_smb.moc"
