// A tree filled with many nodes reaches its view in one insertion per parent: what the view
// shows, expands, selects and places is still every node, whenever it is asked.

#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

using namespace vcl;

namespace {

// Past the nodes announced one by one as they come.
constexpr int Domains = 4;
constexpr int Servers = 50;

QTreeView* ViewOf(TTreeView* Tree) {
    return qobject_cast<QTreeView*>(Tree->Widget());
}

// "A(A1,A2),B" as the view's model has it, from the top-level row First on: what the view can
// show.
QString ModelOutline(const QAbstractItemModel* Model, const QModelIndex& Parent = {},
                     int First = 0) {
    QStringList parts;
    for (int row = First; row < Model->rowCount(Parent); ++row) {
        const QModelIndex index = Model->index(row, 0, Parent);
        const QString text = index.data().toString();
        parts.append(Model->rowCount(index) > 0
                         ? text + QLatin1Char('(') + ModelOutline(Model, index) + QLatin1Char(')')
                         : text);
    }
    return parts.join(QLatin1Char(','));
}

// The same from the nodes themselves.
QString NodeOutline(const TTreeNode* First) {
    QStringList parts;
    for (const TTreeNode* n = First; n; n = n->GetNextSibling())
        parts.append(n->HasChildren() ? n->Text() + QLatin1Char('(') +
                                            NodeOutline(n->GetFirstChild()) + QLatin1Char(')')
                                      : n->Text());
    return parts.join(QLatin1Char(','));
}

} // namespace

class TreeAnnounceTest : public QObject {
    Q_OBJECT

private:
    TForm* FForm = nullptr;
    TTreeView* FTree = nullptr;
    std::unique_ptr<QAbstractItemModelTester> FTester;

    void Fill(int DomainCount, int ServerCount, const QString& Prefix = QStringLiteral("D")) {
        for (int d = 0; d < DomainCount; ++d) {
            TTreeNode* domain = FTree->Items->Add(nullptr, Prefix + QString::number(d));
            for (int s = 0; s < ServerCount; ++s)
                FTree->Items->AddChild(domain, QStringLiteral("%1%2S%3").arg(Prefix).arg(d).arg(s));
        }
    }

private Q_SLOTS:
    void init() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        FForm = new TForm(Application);
        FForm->SetBounds(0, 0, 300, 400);
        FTree = new TTreeView(FForm);
        FTree->SetParent(FForm);
        FTree->SetBounds(0, 0, 280, 380);
        // Checks every notification against what the model answers, as Qt's views rely on.
        FTester = std::make_unique<QAbstractItemModelTester>(
            ViewOf(FTree)->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        FForm->Show();
    }

    void cleanup() {
        FTester.reset();
        Application->DestroyComponents();
        FForm = nullptr;
    }

    // The view is told once per parent it knows, within the same event-loop turn.
    void oneInsertionPerParentBeforeTheNextEvent() {
        QSignalSpy inserted(ViewOf(FTree)->model(), &QAbstractItemModel::rowsInserted);
        Fill(Domains, Servers);
        const int afterFill = int(inserted.count());
        QCoreApplication::processEvents();
        // The first 64 nodes one by one (D0, its 50 servers, D1 and 12 of its servers); then
        // one insertion for the rest of D1's servers and one for D2 and D3, which arrive with
        // theirs.
        QCOMPARE(afterFill, 64);
        QCOMPARE(inserted.count(), afterFill + 2);
        QCOMPARE(ModelOutline(ViewOf(FTree)->model()), NodeOutline(FTree->Items->GetFirstNode()));
        QCOMPARE(FTree->Items->Count(), Domains * (Servers + 1));

        // More servers for a domain the view knows, expanded: one insertion for that domain.
        TTreeNode* last = FTree->Items->GetFirstNode()->GetNextSibling()->GetNextSibling();
        last->Expand(false);
        inserted.clear();
        for (int s = 0; s < 100; ++s)
            FTree->Items->AddChild(last, QStringLiteral("NEW%1").arg(s));
        QCoreApplication::processEvents();
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), Servers);
        QCOMPARE(inserted.first().at(2).toInt(), Servers + 99);
        QCOMPARE(ModelOutline(ViewOf(FTree)->model()), NodeOutline(FTree->Items->GetFirstNode()));
    }

    // Whatever is asked of the tree right after a fill sees every node, without an event loop.
    void askedAtOnceSeesEveryNode() {
        Fill(Domains, Servers);
        TTreeNode* domain = FTree->Items->GetFirstNode()->GetNextSibling()->GetNextSibling();
        TTreeNode* server = domain->Item(Servers - 1);
        QVERIFY(!domain->Expanded());
        server->MakeVisible();
        QVERIFY(domain->Expanded());
        FTree->SetSelected(server);
        QCOMPARE(FTree->Selected(), server);
        QVERIFY(server->Selected());
        const QRect place = FTree->NodeRect(server);
        QVERIFY(!place.isEmpty());
        QCOMPARE(FTree->GetNodeAt(place.center().x(), place.center().y()), server);

        FTree->FullExpand();
        for (TTreeNode* n = FTree->Items->GetFirstNode(); n; n = n->GetNextSibling())
            QVERIFY(n->Expanded());
        QCOMPARE(ModelOutline(ViewOf(FTree)->model()), NodeOutline(FTree->Items->GetFirstNode()));
        FTree->FullCollapse();
        QVERIFY(!domain->Expanded());
    }

    // Changes to nodes the view has not met yet: texts, deletions and clearing.
    void changesBeforeTheViewIsTold_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("outline");
        QTest::newRow("a new node's text") << "SetText"
                                           << "D0(D0S0,D0S1),D1(RENAMED,D1S1)";
        QTest::newRow("a new node deleted") << "Delete"
                                            << "D0(D0S0,D0S1),D1(D1S1)";
        QTest::newRow("a new domain deleted") << "DeleteDomain"
                                              << "D0(D0S0,D0S1)";
        QTest::newRow("cleared, then filled again") << "Clear"
                                                    << "C0(C0S0,C0S1),C1(C1S0,C1S1)";
    }
    void changesBeforeTheViewIsTold() {
        QFETCH(QString, change);
        QFETCH(QString, outline);
        // Enough nodes first (one domain, left out of the outlines) that the ones below wait
        // for the view.
        Fill(1, 70, QStringLiteral("X"));
        QCoreApplication::processEvents();
        Fill(2, 2);
        TTreeNode* domain = FTree->Items->GetFirstNode()->GetNextSibling()->GetNextSibling();
        if (change == QLatin1String("SetText"))
            domain->GetFirstChild()->SetText(QStringLiteral("RENAMED"));
        else if (change == QLatin1String("Delete"))
            domain->GetFirstChild()->Delete();
        else if (change == QLatin1String("DeleteDomain"))
            domain->Delete();
        else if (change == QLatin1String("Clear")) {
            FTree->Items->Clear();
            Fill(1, 70, QStringLiteral("X"));
            Fill(2, 2, QStringLiteral("C"));
        }
        QCoreApplication::processEvents();
        QCOMPARE(NodeOutline(FTree->Items->GetFirstNode()->GetNextSibling()), outline);
        QCOMPARE(ModelOutline(ViewOf(FTree)->model(), {}, 1), outline);
        FTree->FullExpand();
        QCOMPARE(ModelOutline(ViewOf(FTree)->model(), {}, 1), outline);
    }

    // A tree that goes before its view was told tells it nothing more.
    void destroyedBeforeTheViewIsTold() {
        Fill(Domains, Servers);
        QSignalSpy inserted(ViewOf(FTree)->model(), &QAbstractItemModel::rowsInserted);
        FTester.reset();
        delete FForm;
        FForm = nullptr;
        QCoreApplication::processEvents();
        QCOMPARE(inserted.count(), 0);
    }

    // Removing nodes from a handler of the view's insertion is refused, and the tree and the
    // view still agree afterwards.
    void removingWhileTheViewIsToldIsRefused_data() {
        QTest::addColumn<bool>("clear");
        QTest::newRow("Delete") << false;
        QTest::newRow("Clear") << true;
    }
    void removingWhileTheViewIsToldIsRefused() {
        QFETCH(bool, clear);
        Fill(Domains, Servers);
        QString refused;
        const QMetaObject::Connection c =
            QObject::connect(ViewOf(FTree)->model(), &QAbstractItemModel::rowsInserted, [&] {
                try {
                    if (clear)
                        FTree->Items->Clear();
                    else
                        FTree->Items->GetFirstNode()->Delete();
                } catch (const EInvalidOperation& e) {
                    refused = e.Message();
                }
            });
        QCoreApplication::processEvents();
        QObject::disconnect(c);
        QVERIFY2(refused.contains(QLatin1String("being told about new nodes")),
                 qPrintable(refused));
        QCOMPARE(FTree->Items->Count(), Domains * (Servers + 1));
        QCOMPARE(ModelOutline(ViewOf(FTree)->model()), NodeOutline(FTree->Items->GetFirstNode()));
    }
};

QTEST_MAIN(TreeAnnounceTest)
#include "tst_tree_announce.moc"
