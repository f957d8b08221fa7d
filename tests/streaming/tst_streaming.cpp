/*
 * These tests check the component streaming layer: reading text descriptions into components,
 * writing components back to text, and the exact round trip between the two. They also cover which
 * properties are stored, how references and event handlers resolve, how owners hold and free their
 * components, the class registry, and string-list name=value lines. TRecorder appends each
 * notification it receives to a shared QStringList, so a test can compare the whole sequence as
 * one joined string. initTestCase registers the sample classes first, because the reader and
 * FindClass look classes up by name.
 */
#include "SampleComponents.h"

#include <vcl/FormText.h>
#include <vcl/Resources.h>

#include <QPointer>
#include <QTest>

#include <climits>
#include <functional>

using namespace vcl;

// Logs every notification it gets as "Name+Other" (insert) or "Name-Other" (remove), then
// does what the test asks of it.
class TRecorder : public TComponent {
    Q_OBJECT
public:
    // The recorder is created without an owner and named right away. Recorder() then inserts it,
    // so the insert notifications already carry its name.
    TRecorder(const QString& AName, QStringList* Log) : TComponent(nullptr), FLog(Log) {
        SetName(AName);
    }
    // Called after the entry is logged. A test uses it to free, add or move components while the
    // owner is still part-way through notifying.
    std::function<void(TComponent*, TOperation)> OnTold;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        // Recorder "A" told that "E" was inserted logs "A+E"; a notification about a null
        // component logs "A-nil" or "A+nil".
        FLog->append(Name() + (Operation == opInsert ? QLatin1Char('+') : QLatin1Char('-')) +
                     (AComponent ? AComponent->Name() : QStringLiteral("nil")));
        if (OnTold)
            OnTold(AComponent, Operation);
    }

private:
    // Not owned. The list must outlive every recorder, because notifications sent while components
    // are freed still append to it.
    QStringList* FLog;
};

namespace {
TRecorder* Recorder(TComponent* Owner, const QString& Name, QStringList* Log) {
    auto* r = new TRecorder(Name, Log);
    if (Owner)
        Owner->InsertComponent(r);
    return r;
}

// Returns names in index order, so tests can check order after removals and moves.
QStringList Names(const TComponent& Owner) {
    QStringList names;
    for (int i = 0; i < Owner.ComponentCount(); ++i)
        names.append(Owner.Components(i)->Name());
    return names;
}
} // namespace

class tst_Streaming : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Without registration the reader cannot turn "object X: TSampleItem" into an instance.
        RegisterClass<TSampleRoot>();
        RegisterClass<TSampleItem>();
        RegisterClass<TSampleLink>();
    }

    void everyKindOfValueIsRead() {
        TComponent owner(nullptr);
        auto* root = new TSampleRoot(&owner);
        // Fills the root from its stored description; every value checked below comes from that
        // text.
        InitInheritedComponent(root);

        QCOMPARE(root->Name(), QStringLiteral("Sample"));
        QCOMPARE(root->FCount, -42);
        QCOMPARE(root->FTag, 7);
        // The caption covers a quote, characters beyond Latin-1 and an embedded newline, all of
        // which must survive reading.
        QCOMPARE(root->FCaption, QStringLiteral("It's \u00e9t\u00e9 \u20ac\nnext"));
        QCOMPARE(root->FColor, clWindowText);
        QCOMPARE(root->FKind, bkOK);
        QCOMPARE(root->FStyles, TFontStyles(fsBold | fsItalic));
        QCOMPARE(int(root->FFont.Color()), 0x123456);
        QCOMPARE(root->FFont.Name(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(root->FLines.ToStringList(),
                 (QStringList{"SERVER NAME=alpha", "", "PASSWORD=a;b}c=d"}));
        // Binary data is read from hex digits into raw bytes.
        QCOMPARE(root->FBlob, QByteArray::fromHex("00FF10203040"));

        // Fields bound by name, references resolved after the whole text (Item1 comes later).
        QVERIFY(root->Item1 && root->Link1);
        QCOMPARE(root->Link1->Target(), root->Item1);
        QCOMPARE(root->Link1->FEnabled, false);
        // Left and Top of a non-visual component come back as its design position.
        QCOMPARE(root->Link1->DesignLeft(), 16);
        QCOMPARE(root->Link1->DesignTop(), 72);
        QCOMPARE(root->Item1->Owner(), root);

        // The handler was bound to the root's method by name.
        root->FOnFire(root->Item1);
        // Calling the bound handler once must update the root's own fields, which shows the
        // handler is bound to this root instance.
        QCOMPARE(root->FFiredCount, 1);
        QCOMPARE(root->FFiredBy, root->Item1);
    }

    void writingWhatWasReadGivesTheSameText() {
        // The comparison is character for character, so indentation, property order, quoting and
        // line breaks must all match the stored text.
        const QString text = QString::fromUtf8(FindResourceData(QStringLiteral("TSAMPLEROOT")));
        TComponent owner(nullptr);
        TComponent* root = ReadComponentText(text, QStringLiteral("sample"), nullptr, &owner);
        const QString written = WriteComponentText(root);
        // Prints the full written text so a mismatch can be seen whole.
        if (written != text)
            qWarning("%s", qPrintable(written));
        QCOMPARE(written, text);
    }

    void readingWhatWasWrittenGivesEqualComponents() {
        TSampleRoot original(nullptr);
        original.SetName(QStringLiteral("Built"));
        original.FActive = true;
        original.FVisible = false;
        // The tab, single quotes and a character outside the Basic Multilingual Plane all have to
        // be escaped on writing and restored on reading.
        original.FCaption = QStringLiteral("tab\there 'quoted' \U0001F600");
        original.FColor = TColor(0x00ABCDEF);
        original.FStyles = fsUnderline;
        original.FFont.SetStyle(fsBold | fsStrikeOut);
        original.FLines.Add(QStringLiteral("one"));
        original.FBlob = QByteArray(100, '\x5a');
        auto* item = new TSampleItem(&original);
        item->SetName(QStringLiteral("Item1"));
        item->FLabel = QStringLiteral("x");
        auto* link = new TSampleLink(&original);
        link->SetName(QStringLiteral("Link1"));
        link->SetTarget(item);
        link->SetDesignPosition(5, 6);
        // The handler is stored by its method name, "Fired", and bound again by that name on
        // reading.
        original.FOnFire = TNotifyEvent(&original, "Fired");

        const QString text = WriteComponentText(&original);
        TSampleRoot copy(nullptr);
        // Reads into an existing instance rather than creating one.
        ReadComponentText(text, QStringLiteral("written"), &copy);
        QCOMPARE(copy.FActive, true);
        QCOMPARE(copy.FVisible, false);
        QCOMPARE(copy.FCaption, original.FCaption);
        QCOMPARE(copy.FColor, original.FColor);
        QCOMPARE(copy.FStyles, original.FStyles);
        QVERIFY(copy.FFont == original.FFont);
        QCOMPARE(copy.FLines.ToStringList(), original.FLines.ToStringList());
        QCOMPARE(copy.FBlob, original.FBlob);
        QVERIFY(copy.Link1 && copy.Item1);
        QCOMPARE(copy.Link1->Target(), copy.Item1);
        QCOMPARE(copy.Link1->DesignLeft(), 5);
        QVERIFY(copy.FOnFire.Assigned());
        // Writing the copy reproduces the text exactly, so reading lost or added nothing.
        QCOMPARE(WriteComponentText(&copy), text);
    }

    // Components may have no name; their text must still read back.
    void unnamedComponentsRoundTrip() {
        TSampleRoot original(nullptr);
        new TSampleItem(&original);
        auto* second = new TSampleItem(&original);
        second->FWeight = 3;
        const QString text = WriteComponentText(&original);
        // An unnamed root is written with no ": Name" part. Active is written even though it is
        // False.
        QVERIFY2(text.startsWith(QLatin1String("object TSampleRoot\n  Active = False\n")),
                 qPrintable(text));
        QCOMPARE(text.count(QLatin1String("\n  object TSampleItem\n")), 2);

        TComponent owner(nullptr);
        TComponent* copy = ReadComponentText(text, QStringLiteral("written"), nullptr, &owner);
        // The read-back root has no name, and its children keep their order: index 1 is the second
        // item, with weight 3.
        QCOMPARE(copy->Name(), QString());
        QCOMPARE(copy->ComponentCount(), 2);
        QCOMPARE(qobject_cast<TSampleItem*>(copy->Components(1))->FWeight, 3);
        QCOMPARE(WriteComponentText(copy), text);

        // A name cleared by the description itself.
        TComponent other(nullptr);
        // The Name = '' line clears the "S" given in the header. Writing and reading that result
        // again must give the same text.
        TComponent* renamed =
            ReadComponentText(QStringLiteral("object S: TSampleRoot\n  Name = ''\nend\n"),
                              QStringLiteral("renamed"), nullptr, &other);
        const QString written = WriteComponentText(renamed);
        TComponent again(nullptr);
        QCOMPARE(WriteComponentText(
                     ReadComponentText(written, QStringLiteral("again"), nullptr, &again)),
                 written);
    }

    // Point sizes and pixel heights convert both ways without overflow, even at the limits.
    void fontSizeAndNameAtTheLimits() {
        TFont font;
        font.SetSize(8);
        // A point size is stored as a negative pixel height; size 8 gives -11.
        QCOMPARE(font.Height(), -11);
        font.SetSize(INT_MAX);
        QCOMPARE(font.Height(), -INT_MAX);
        font.SetSize(INT_MIN);
        // Negating INT_MIN would overflow, so the height saturates at INT_MAX instead.
        QCOMPARE(font.Height(), INT_MAX);
        font.SetHeight(INT_MIN);
        // Converting the most negative height back must also give a finite positive size, not a
        // wrapped value.
        QCOMPARE(font.Size(), 1610612736);

        // No name is the default face, so the font reads back as it was written.
        font.SetName(QStringLiteral("Arial"));
        font.SetName(QString());
        QCOMPARE(font.Name(), QStringLiteral("MS Sans Serif"));
    }

    void persistenceRules() {
        // Only the name is set, so every other property still holds its default.
        TSampleRoot root(nullptr);
        root.SetName(QStringLiteral("R"));
        const QString text = WriteComponentText(&root);
        // Booleans without a default are written even when False; defaults and empty strings
        // are not; nothing unassigned is written.
        QVERIFY(text.contains(QLatin1String("  Active = False\n")));
        QVERIFY(!text.contains(QLatin1String("Visible")));
        QVERIFY(!text.contains(QLatin1String("Tag")));
        QVERIFY(!text.contains(QLatin1String("Kind")));
        QVERIFY(!text.contains(QLatin1String("Caption")));
        QVERIFY(!text.contains(QLatin1String("Lines")));
        QVERIFY(!text.contains(QLatin1String("OnFire")));
        // The font's style is written even as an empty set, while its pitch at its default is not.
        QVERIFY(text.contains(QLatin1String("  Font.Style = []\n")));
        QVERIFY(!text.contains(QLatin1String("Font.Pitch")));
        // Inherited-first declaration order: the root's own properties in their order.
        QVERIFY(text.indexOf(QLatin1String("Active")) < text.indexOf(QLatin1String("Count")));
        QVERIFY(text.indexOf(QLatin1String("Count")) < text.indexOf(QLatin1String("Font.Charset")));
    }

    void referencesNeverDangle() {
        TSampleRoot root(nullptr);
        // The root's Item1 field is bound as soon as the item takes that name; the link has no
        // owner at all.
        auto* item = new TSampleItem(&root);
        item->SetName(QStringLiteral("Item1"));
        auto* link = new TSampleLink(nullptr);
        link->SetTarget(item);
        QCOMPARE(root.Item1, item);
        delete item;
        // Freeing the item clears the link's target, the root's field and the root's component
        // list.
        QCOMPARE(link->Target(), nullptr);
        QCOMPARE(root.Item1, nullptr); // the owner's field is cleared too
        QCOMPARE(root.ComponentCount(), 0);

        // Requests both ways; taking back one keeps the other.
        auto* other = new TSampleItem(nullptr);
        link->SetTarget(other);        // the link is told when the item goes
        link->FreeNotification(other); // and the item when the link goes
        link->RemoveFreeNotification(other);
        delete other;
        // The item's request to tell the link still stands, so the target is cleared. The link is
        // then deleted without touching the freed item.
        QCOMPARE(link->Target(), nullptr);
        delete link;
    }

    // A reference names a component the reader can find again: its own, the root (also once
    // renamed), or Owner.Name of another root with the same owner; anything else is not written.
    void referencesReadBackToTheSameComponent() {
        // Both roots share the owner app, so a reference from R2 into R1 can be written as
        // "R1.Item1".
        TComponent app(nullptr);
        auto* first = new TSampleRoot(&app);
        first->SetName(QStringLiteral("R1"));
        auto* item = new TSampleItem(first);
        item->SetName(QStringLiteral("Item1"));
        auto* second = new TSampleRoot(&app);
        second->SetName(QStringLiteral("R2"));
        auto* link = new TSampleLink(second);
        link->SetName(QStringLiteral("Link1"));
        link->SetTarget(item);
        const QString text = WriteComponentText(second);
        QVERIFY2(text.contains(QLatin1String("    Target = R1.Item1\n")), qPrintable(text));
        auto* copy = qobject_cast<TSampleRoot*>(
            ReadComponentText(text, QStringLiteral("R2"), nullptr, &app));
        // app already owns R2, so the copy is renamed R2_1. Its reference still reaches the
        // original item inside R1.
        QCOMPARE(copy->Name(), QStringLiteral("R2_1"));
        QCOMPARE(copy->Link1->Target(), item);

        TSampleItem loose(nullptr);
        loose.SetName(QStringLiteral("Loose"));
        link->SetTarget(&loose);
        // The loose item cannot be reached from the root or its owner, so the Target line is left
        // out.
        QVERIFY(!WriteComponentText(second).contains(QLatin1String("Target")));
        // Clears the reference to the stack object before it goes out of scope.
        link->SetTarget(nullptr);

        // A second instance of a description that names its own root.
        const QString selfText = QStringLiteral(
            "object Item9: TSampleItem\n  object L: TSampleLink\n    Target = Item9\n  end\nend\n");
        ReadComponentText(selfText, QStringLiteral("self"), nullptr, &app);
        TComponent* again = ReadComponentText(selfText, QStringLiteral("self"), nullptr, &app);
        // The second instance is renamed Item9_1. Its self-reference resolves to this new root,
        // not to the first Item9.
        QCOMPARE(again->Name(), QStringLiteral("Item9_1"));
        QCOMPARE(qobject_cast<TSampleLink*>(again->FindComponent(QStringLiteral("L")))->Target(),
                 again);

        // The root and one of its components of the same name: a reference would be ambiguous.
        TSampleItem same(nullptr);
        same.SetName(QStringLiteral("Same"));
        (new TSampleItem(&same))->SetName(QStringLiteral("Same"));
        auto* toRoot = new TSampleLink(&same);
        toRoot->SetTarget(&same);
        // "Same" could mean either the root or its child, so writing refuses with EWriteError.
        QVERIFY_THROWS_EXCEPTION(EWriteError, WriteComponentText(&same));

        // Error locations survive a source name with "%1" in it.
        try {
            ReadComponentText(QStringLiteral("object S: TSampleRoot\n"), QStringLiteral("f%1%2"),
                              nullptr, &app);
            QFAIL("accepted");
        } catch (const EReadError& e) {
            QVERIFY2(e.Message().startsWith(QLatin1String("f%1%2, line 2, column 1: ")),
                     qPrintable(e.Message()));
        }
    }

    void ownerFreesWhatItOwns() {
        // QPointer turns null when its object is freed. Leaving the scope frees owner, which frees
        // a, which frees b.
        QPointer<TSampleItem> a, b;
        {
            TComponent owner(nullptr);
            a = new TSampleItem(&owner);
            b = new TSampleItem(a);
            a->SetName(QStringLiteral("A"));
            // FindComponent matches names case-insensitively, so "a" finds "A".
            QCOMPARE(owner.FindComponent(QStringLiteral("a")), a.data());
            QVERIFY_THROWS_EXCEPTION(EComponentError,
                                     (new TSampleItem(&owner))->SetName(QStringLiteral("A")));
        }
        QVERIFY(!a && !b);

        // Moving a component to an owner that has its name refuses and keeps the old owner.
        TComponent first(nullptr), second(nullptr);
        auto* item = new TSampleItem(&first);
        item->SetName(QStringLiteral("Item1"));
        (new TSampleItem(&second))->SetName(QStringLiteral("Item1"));
        QVERIFY_THROWS_EXCEPTION(EComponentError, second.InsertComponent(item));
        QCOMPARE(item->Owner(), &first);
        QCOMPARE(first.ComponentCount(), 1);
    }

    void classRegistry() {
        // Class lookup ignores case. GetClass answers null for an unknown name, while FindClass
        // throws.
        QCOMPARE(FindClass(QStringLiteral("tsampleitem")), &TSampleItem::staticMetaObject);
        QCOMPARE(GetClass(QStringLiteral("TNothing")), nullptr);
        QVERIFY_THROWS_EXCEPTION(EClassNotFound, FindClass(QStringLiteral("TNothing")));
        TComponent owner(nullptr);
        // Builds an instance from its meta-object and gives it the owner passed in.
        TComponent* c = CreateComponent(&TSampleLink::staticMetaObject, &owner);
        QVERIFY(qobject_cast<TSampleLink*>(c));
        QCOMPARE(c->Owner(), &owner);
    }

    void badInputIsRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("what");
        // Lines and columns start at 1. In "  Count 3", "Count" spans columns 3 to 7, so the "3"
        // found where '=' belongs is at column 9.
        const QString head = QStringLiteral("object S: TSampleRoot\n");
        QTest::newRow("not an object") << "thing S: TSampleRoot\nend\n"
                                       << "line 1, column 1"
                                       << "expected 'object'";
        QTest::newRow("no class after colon") << "object S: 3\nend\n"
                                              << "line 1, column 11"
                                              << "expected a class name after ':'";
        QTest::newRow("missing equals") << head + "  Count 3\nend\n"
                                        << "line 2, column 9"
                                        << "expected '='";
        // "  Caption = 'abc" opens its quote at column 13, so the line ends at column 17 with no
        // closing quote.
        QTest::newRow("unclosed string") << head + "  Caption = 'abc\nend\n"
                                         << "line 2, column 17"
                                         << "closing quote";
        // Running out of text reports the position just past the last newline.
        QTest::newRow("missing end") << head + "  Count = 3\n"
                                     << "line 3, column 1"
                                     << "expected 'end'";
        QTest::newRow("odd hex") << head + "  Blob = {ABC}\nend\n"
                                 << "line 2, column 10"
                                 << "even number";
        // 99999999999 does not fit in 32 bits; the error points at its first digit, column 11.
        QTest::newRow("huge integer") << head + "  Count = 99999999999\nend\n"
                                      << "line 2, column 11"
                                      << "32 bits";
        QTest::newRow("unknown class") << head + "  object X: TNoSuchThing\n  end\nend\n"
                                       << "line 2, column 3"
                                       << "unknown class TNoSuchThing";
        QTest::newRow("unknown property") << head + "  Colour = clRed\nend\n"
                                          << "line 2, column 3"
                                          << "unknown property Colour";
        QTest::newRow("unknown nested") << head + "  Font.Size2 = 3\nend\n"
                                        << "line 2, column 3"
                                        << "unknown property Font.Size2";
        QTest::newRow("string for integer") << head + "  Count = 'three'\nend\n"
                                            << "line 2, column 11"
                                            << "expected an integer";
        QTest::newRow("integer for Boolean") << head + "  Active = 1\nend\n"
                                             << "line 2, column 12"
                                             << "True or False";
        QTest::newRow("unknown enum name") << head + "  Kind = bkMaybe\nend\n"
                                           << "line 2, column 10"
                                           << "unknown value bkMaybe";
        QTest::newRow("number for plain enum") << head + "  Kind = 1\nend\n"
                                               << "line 2, column 10"
                                               << "one of the names";
        QTest::newRow("ident for set") << head + "  Styles = fsBold\nend\n"
                                       << "line 2, column 12"
                                       << "a set in brackets";
        QTest::newRow("missing component")
            << head + "  object L: TSampleLink\n    Target = Nobody\n  end\nend\n"
            << "line 3, column 14"
            << "no component named Nobody";
        QTest::newRow("reference of wrong class")
            << head + "  object L: TSampleLink\n    Target = L\n  end\nend\n"
            << "line 3, column 14"
            << "expected a TSampleItem";
        QTest::newRow("missing handler") << head + "  OnFire = NoSuchMethod\nend\n"
                                         << "line 2, column 12"
                                         << "no handler NoSuchMethod";
        // A handler of the wrong shape gets the same message as a name that does not exist.
        QTest::newRow("handler of wrong shape") << head + "  OnFire = WrongShape\nend\n"
                                                << "line 2, column 12"
                                                << "no handler WrongShape";
        // "a" clashes with "A" because names are compared without case; the error points at the
        // second object.
        QTest::newRow("duplicate name")
            << head + "  object A: TSampleItem\n  end\n  object a: TSampleItem\n  end\nend\n"
            << "line 4, column 3"
            << "already exists";
        QTest::newRow("string for a design position")
            << head + "  object L: TSampleLink\n    Left = 'abc'\n  end\nend\n"
            << "line 3, column 12"
            << "value of Left: expected an integer";
        // Any text after the root's closing "end" is refused.
        QTest::newRow("trailing text") << head + "end\nobject"
                                       << "line 3, column 1"
                                       << "end of the description";
    }

    void badInputIsRefused() {
        QFETCH(QString, text);
        QFETCH(QString, where);
        QFETCH(QString, what);
        TComponent owner(nullptr);
        try {
            // Every message has the form "<source>, line L, column C: <what>", which the checks
            // below split apart.
            ReadComponentText(text, QStringLiteral("TESTRES"), nullptr, &owner);
            QFAIL("the description was accepted");
        } catch (const EReadError& e) {
            QVERIFY2(e.Message().startsWith(QStringLiteral("TESTRES, ") + where + ": "),
                     qPrintable(e.Message()));
            QVERIFY2(e.Message().contains(what), qPrintable(e.Message()));
        }
        // Nothing half-built survives.
        QCOMPARE(owner.ComponentCount(), 0);
    }

    void errorInsideAnExistingRootLeavesNoChildren() {
        TSampleRoot root(nullptr);
        // Item1 is read and bound before the unresolved Zed fails the read.
        const QString text = QStringLiteral("object S: TSampleRoot\n  object Item1: TSampleItem\n"
                                            "  end\n  object L: TSampleLink\n    Target = Zed\n"
                                            "  end\nend\n");
        QVERIFY_THROWS_EXCEPTION(EReadError, ReadComponentText(text, QStringLiteral("x"), &root));
        // Reading into an existing root must undo the partial work: the created item is gone and
        // the bound field is cleared.
        QCOMPARE(root.ComponentCount(), 0);
        QCOMPARE(root.Item1, nullptr);
    }

    void rootOfAnotherClassIsRefused() {
        TSampleRoot root(nullptr);
        try {
            // The description's root class has to match the class of the root it is read into.
            ReadComponentText(QStringLiteral("object S: TSampleItem\nend\n"), QStringLiteral("R"),
                              &root);
            QFAIL("accepted");
        } catch (const EReadError& e) {
            QVERIFY2(e.Message().contains(QLatin1String("expected the class TSampleRoot")),
                     qPrintable(e.Message()));
        }
    }

    // Every owned component is told of an insert or a removal, in their order, the one
    // inserted or removed too; a component taken out while they are told is not told, one
    // added is not told of what was already under way.
    void notificationsReachOwnedComponentsInOrder() {
        QStringList log;
        TComponent owner(nullptr);
        for (const char* name : {"A", "B", "C", "D"})
            Recorder(&owner, QLatin1String(name), &log);
        // Clears the log so that only E's insertion is checked: A to D in index order, then E
        // itself.
        log.clear();
        Recorder(&owner, QStringLiteral("E"), &log);
        QCOMPARE(log.join(QLatin1Char(' ')), QStringLiteral("A+E B+E C+E D+E E+E"));

        log.clear();
        delete owner.FindComponent(QStringLiteral("B"));
        // The remaining four are told of B's removal in order; B adds nothing to the log.
        QCOMPARE(log.join(QLatin1Char(' ')), QStringLiteral("A-B C-B D-B E-B"));
        QCOMPARE(Names(owner), (QStringList{"A", "C", "D", "E"}));

        // A component told frees one that comes after it, and looks at the list meanwhile.
        auto* a = qobject_cast<TRecorder*>(owner.FindComponent(QStringLiteral("A")));
        QStringList seen;
        a->OnTold = [&](TComponent* c, TOperation op) {
            if (op != opInsert || c->Name() != QLatin1String("F"))
                return;
            delete owner.FindComponent(QStringLiteral("C"));
            seen = Names(owner);
        };
        log.clear();
        Recorder(&owner, QStringLiteral("F"), &log);
        // A is told of F first. Freeing C inside that call tells A, D, E and F of C's going, since
        // F is already in the list. The insert then carries on with D, skipping the freed C.
        QCOMPARE(log.join(QLatin1Char(' ')), QStringLiteral("A+F A-C D-C E-C F-C D+F E+F F+F"));
        QCOMPARE(seen, (QStringList{"A", "D", "E", "F"}));
        a->OnTold = nullptr;

        // One told frees one that came before it, and adds a component.
        auto* e = qobject_cast<TRecorder*>(owner.FindComponent(QStringLiteral("E")));
        e->OnTold = [&](TComponent* c, TOperation op) {
            if (op != opInsert || c->Name() != QLatin1String("G"))
                return;
            delete owner.FindComponent(QStringLiteral("A"));
            Recorder(&owner, QStringLiteral("H"), &log);
        };
        log.clear();
        Recorder(&owner, QStringLiteral("G"), &log);
        // E frees A and adds H while G's insert is under way. The insert resumes with F and G: A
        // is no longer told, and H is not told of G.
        QCOMPARE(log.join(QLatin1Char(' ')),
                 QStringLiteral("A+G D+G E+G D-A E-A F-A G-A D+H E+H F+H G+H H+H F+G G+G"));
        QCOMPARE(Names(owner), (QStringList{"D", "E", "F", "G", "H"}));
        e->OnTold = nullptr;

        // One told moves another away and back: it is told where it was, and comes last.
        TComponent other(nullptr);
        auto* d = qobject_cast<TRecorder*>(owner.FindComponent(QStringLiteral("D")));
        d->OnTold = [&](TComponent* c, TOperation op) {
            if (op != opInsert || c->Name() != QLatin1String("I"))
                return;
            TComponent* f = owner.FindComponent(QStringLiteral("F"));
            other.InsertComponent(f);
            owner.InsertComponent(f);
        };
        log.clear();
        Recorder(&owner, QStringLiteral("I"), &log);
        QCOMPARE(
            log.join(QLatin1Char(' ')),
            QStringLiteral(
                "D+I D-F E-F F-F G-F H-F I-F F+F F-F D+F E+F G+F H+F I+F F+F E+I F+I G+I H+I I+I"));
        QCOMPARE(Names(owner), (QStringList{"D", "E", "G", "H", "I", "F"}));
        d->OnTold = nullptr;

        // Freeing what it owns, the last first, tells each one going too.
        log.clear();
        // Components are freed from the last to the first. The one going is told too ("F-F"), so
        // the final entry is "D-D".
        owner.DestroyComponents();
        QCOMPARE(log.join(QLatin1Char(' ')),
                 QStringLiteral("D-F E-F G-F H-F I-F F-F D-I E-I G-I H-I I-I D-H E-H G-H H-H D-G "
                                "E-G G-G D-E E-E D-D"));
        QCOMPARE(owner.ComponentCount(), 0);
    }

    // Many components under one owner: order, names and indexes stay right through removals
    // anywhere in the list and renames.
    void manyComponentsKeepOrderAndNames() {
        TComponent owner(nullptr);
        QList<TComponent*> items;
        for (int i = 0; i < 60; ++i) {
            auto* item = new TSampleItem(&owner);
            item->SetName(QStringLiteral("X%1").arg(i));
            items.append(item);
        }
        QStringList expected;
        for (int i = 0; i < 60; ++i) {
            // Removes every third item, X0, X3, ... X57, which is 20 of the 60, leaving 40 in
            // their original order.
            if (i % 3 == 0)
                delete items[i];
            else
                expected.append(QStringLiteral("X%1").arg(i));
        }
        QCOMPARE(Names(owner), expected);
        QCOMPARE(owner.ComponentCount(), 40);
        // Index 40 is past the end and throws instead of returning null.
        QVERIFY_THROWS_EXCEPTION(EComponentError, owner.Components(40));
        QCOMPARE(owner.FindComponent(QStringLiteral("x3")), nullptr);
        QCOMPARE(owner.FindComponent(QStringLiteral("x4")), items[4]);

        // A freed component's name is free again; a renamed one is found by its new name only.
        (new TSampleItem(&owner))->SetName(QStringLiteral("X3"));
        items[4]->SetName(QStringLiteral("Renamed"));
        QCOMPARE(owner.FindComponent(QStringLiteral("RENAMED")), items[4]);
        QCOMPARE(owner.FindComponent(QStringLiteral("X4")), nullptr);
        // Renaming to the same name in another case is allowed, because the only clash is with the
        // component itself.
        items[4]->SetName(QStringLiteral("renamed"));
        QCOMPARE(owner.FindComponent(QStringLiteral("Renamed")), items[4]);
        QVERIFY_THROWS_EXCEPTION(EComponentError, items[5]->SetName(QStringLiteral("RENAMED")));
        (new TSampleItem(&owner))->SetName(QStringLiteral("X4"));
        // At this point the list holds 42: X58 and X59 end the surviving 40, followed by the new
        // X3 and X4.
        QCOMPARE(Names(owner).mid(38), (QStringList{"X58", "X59", "X3", "X4"}));

        // Moving one to another owner takes its name along.
        TComponent other(nullptr);
        // Moving items[5] drops it from owner, leaving 41, and makes it other's first component.
        other.InsertComponent(items[5]);
        QCOMPARE(owner.FindComponent(QStringLiteral("X5")), nullptr);
        QCOMPARE(other.FindComponent(QStringLiteral("X5")), items[5]);
        QCOMPARE(other.Components(0), items[5]);
        QCOMPARE(owner.ComponentCount(), 41);
    }

    // A component that many asked to be told of its going tells each of them once, the last
    // request first; requests taken back are not told.
    void manyFreeNotificationRequests() {
        QStringList log;
        auto* target = new TRecorder(QStringLiteral("T"), &log);
        QList<TRecorder*> links;
        for (int i = 0; i < 20; ++i) {
            links.append(new TRecorder(QStringLiteral("L%1").arg(i), &log));
            target->FreeNotification(links[i]);
            // Asking twice still gets only one notification.
            target->FreeNotification(links[i]);
        }
        target->RemoveFreeNotification(links[5]);
        target->RemoveFreeNotification(links[19]);
        // Removing and then asking again moves L19 to the latest request, so it is told early.
        target->FreeNotification(links[19]);
        links[7]->FreeNotification(target); // both ways
        links[3]->FreeNotification(target);
        // Taking back L3's request on target leaves target's own request to tell L3.
        links[3]->RemoveFreeNotification(target);
        for (int i = 8; i <= 16; ++i)
            target->RemoveFreeNotification(links[i]);
        target->FreeNotification(links[12]);
        delete target;
        // L12 and L19 come first as the latest requests, then the rest in reverse order. L5 and L8
        // to L16 are missing, and L7 appears once although the requests run both ways.
        QCOMPARE(log.join(QLatin1Char(' ')),
                 QStringLiteral("L12-T L19-T L18-T L17-T L7-T L6-T L4-T L3-T L2-T L1-T L0-T"));

        log.clear();
        links[7]->FreeNotification(links[8]);
        links[8]->FreeNotification(links[7]);
        delete links[8];
        // Only L7 is told, and only once, although the two asked both ways.
        QCOMPARE(log, QStringList{"L7-L8"});
        log.clear();
        for (TRecorder* link : std::as_const(links))
            if (link != links[8])
                delete link;
        // Nothing is logged now, because no link still holds a request from another live link.
        QCOMPARE(log, QStringList());
    }

    void stringListValues() {
        TStringList params;
        params.Values[QStringLiteral("SERVER NAME")] = QStringLiteral("alpha");
        params.Values[QStringLiteral("USER NAME")] = QStringLiteral("sa");
        // Names match without case: this replaces the first line in place, and the line takes the
        // new spelling of the name.
        params.Values[QStringLiteral("server name")] = QStringLiteral("beta");
        QCOMPARE(params.ToStringList(), (QStringList{"server name=beta", "USER NAME=sa"}));
        params.Values[QStringLiteral("Server Name")] = QString();
        // Assigning an empty value deletes the line.
        QCOMPARE(params.ToStringList(), QStringList{"USER NAME=sa"});
        QCOMPARE(String(params.Values[QStringLiteral("USER NAME")]), QStringLiteral("sa"));
        QCOMPARE(String(params.Values[QStringLiteral("PASSWORD")]), QString());

        // A line without "=" has no name, not even an empty one.
        TStringList lines;
        lines.Add(QStringLiteral("hello"));
        lines.Add(QStringLiteral("K=v"));
        QCOMPARE(String(lines.Values[QString()]), QString());
        lines.Values[QString()] = QStringLiteral("x");
        // Assigning to the empty name appends a new "=x" line instead of touching "hello".
        QCOMPARE(lines.ToStringList(), (QStringList{"hello", "K=v", "=x"}));
    }
};

// This test needs no GUI application object.
QTEST_GUILESS_MAIN(tst_Streaming)
#include "tst_streaming.moc"
