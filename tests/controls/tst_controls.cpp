// Forms and controls on Qt's offscreen platform, driven by keys and mouse.

#include "FormDriver.h"
#include "SampleForms.h"

#include "vcl/FormText.h"
#include "vcl/QtGraphics.h"
#include "vcl/Resources.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

using namespace vcl;
using namespace formdriver;

namespace {

// "A(A1,A2),B": texts of the nodes, children in parentheses.
QString Outline(const TTreeNode* First) {
    // Recursion builds the outline one level at a time: each sibling from First on adds its text,
    // and a node with children adds its children's outline in parentheses. A null First adds
    // nothing, so an empty tree gives an empty string.
    QStringList parts;
    for (const TTreeNode* n = First; n; n = n->GetNextSibling())
        parts.append(n->HasChildren() ? n->Text() + QLatin1Char('(') + Outline(n->GetFirstChild()) +
                                            QLatin1Char(')')
                                      : n->Text());
    return parts.join(QLatin1Char(','));
}

// The cast gives null when the control's widget is not a QLineEdit, so this is only used on edit
// controls.
QLineEdit* EditOf(TControl* Control) {
    return qobject_cast<QLineEdit*>(Control->Widget());
}

// Null if the tree's widget is not a QTreeView; every caller dereferences the result at once.
QTreeView* ViewOf(TTreeView* Tree) {
    return qobject_cast<QTreeView*>(Tree->Widget());
}

// The click goes to the viewport, which is where a QTreeView takes its mouse events, at the centre
// of the node's rectangle taken as a point in that viewport.
void ClickNode(TTreeView* Tree, TTreeNode* Node) {
    Click(ViewOf(Tree)->viewport(), Tree->NodeRect(Node).center());
}

} // namespace

// Each private slot is one test; Qt Test calls init before and cleanup after each one, and a slot
// with a _data twin runs once per row of its table.
class ControlsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void formFromDescription();
    void writesBackWhatItRead();
    void savesPictures();
    void keyEndsDialog_data();
    void keyEndsDialog();
    void closingFromFrameIsNotOk_data();
    void closingFromFrameIsNotOk();
    void hidingAModalFormEndsItsLoop();
    void passwordShowsOneStarPerCharacter();
    void tabOrder();
    void activeControlOnEachShow();
    void focusComesBackWhereItWas();
    void editOnChange();
    void comboEditButton();
    void errorInHandlerEndsModalLoop_data();
    void errorInHandlerEndsModalLoop();
    void nestedModalForms();
    void bmClick_data();
    void bmClick();
    void treePlacement_data();
    void treePlacement();
    void treeEvents();
    void screenCursor_data();
    void screenCursor();
    void fontFallback_data();
    void fontFallback();
    void fontFollowsParent();
    void destroyingControls();
    void scaledToScreen();
};

void ControlsTest::init() {
    // Any message Qt logs as a warning during a test makes that test fail.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void ControlsTest::cleanup() {
    // Every form in these tests is created with Application as owner, so this keeps one test's
    // forms out of the next. Resetting the cursor drops any application-wide cursor a test left
    // behind.
    Application->DestroyComponents();
    Screen->Cursor = crDefault;
}

void ControlsTest::formFromDescription() {
    // Each class the sample forms use must be findable by its name; QVERIFY2 reports the missing
    // name.
    for (const char* name :
         {"TForm", "TPanel", "TLabel", "TEdit", "TButton", "TBitBtn", "TTreeView", "TComboEdit"})
        QVERIFY2(GetClass(QLatin1String(name)), name);
    auto* form = new TSampleForm(Application);
    QCOMPARE(form->Name(), QStringLiteral("SampleForm"));
    QCOMPARE(form->Caption(), QStringLiteral("Connect To Sample Server"));
    QCOMPARE(form->Widget()->windowTitle(), form->Caption());
    QCOMPARE(form->ClientWidth(), 252);
    QCOMPARE(form->ClientHeight(), 144);
    QCOMPARE(form->Position(), poScreenCenter);
    // Each field of the form must have been bound to a created control.
    for (TControl* c : std::initializer_list<TControl*>{form->Panel1, form->OKBtn, form->CancelBtn,
                                                        form->User, form->Secret, form->Label1,
                                                        form->Label2, form->Label3, form->Host})
        QVERIFY(c);
    // Host sits on the panel, while the OK button sits straight on the form.
    QCOMPARE(form->Host->Parent(), form->Panel1);
    QCOMPARE(form->OKBtn->Parent(), form);
    QCOMPARE(form->Host->Widget()->geometry(), QRect(96, 16, 121, 21));

    // bsDialog: fixed size, a close box and no minimise or maximise buttons.
    QWidget* window = form->Widget();
    // Equal minimum and maximum sizes are how a fixed-size window appears in Qt.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    // Fonts: the labels have their own bold font, the edits follow the form's.
    QVERIFY(!form->Label1->ParentFont());
    // The style set must hold bold and nothing else.
    QCOMPARE(form->Label1->Font()->Style(), TFontStyles(fsBold));
    QCOMPARE(form->Label1->Font()->Color(), clBlack);
    QVERIFY(form->Label1->Widget()->font().bold());
    QCOMPARE(form->Label1->Widget()->font().pixelSize(), 11);
    // User follows the form's font, so it is neither bold nor renamed; the name compared is the
    // TFont's, not the Qt family it maps to.
    QVERIFY(form->User->ParentFont());
    QVERIFY(!form->User->Widget()->font().bold());
    QCOMPARE(form->User->Font()->Name(), QStringLiteral("MS Sans Serif"));

    // In a caption "&" marks the next letter and "&&" stands for one "&": the QLabel shows "User &
    // Name" while Caption keeps the string as set.
    form->Label2->SetCaption(QStringLiteral("&User && Name"));
    QCOMPARE(qobject_cast<QLabel*>(form->Label2->Widget())->text(), QStringLiteral("User & Name"));
    QCOMPARE(form->Label2->Caption(), QStringLiteral("&User && Name"));

    // A password character of "*" makes the edit use Qt's password echo mode.
    QCOMPARE(form->Secret->PasswordChar(), QStringLiteral("*"));
    QCOMPARE(EditOf(form->Secret)->echoMode(), QLineEdit::Password);

    // Standard buttons take everything from their kind.
    QCOMPARE(form->OKBtn->Caption(), QStringLiteral("OK"));
    QVERIFY(form->OKBtn->Default());
    QCOMPARE(form->OKBtn->ModalResult(), mrOk);
    QCOMPARE(form->CancelBtn->Caption(), QStringLiteral("Cancel"));
    QVERIFY(form->CancelBtn->Cancel());
    QCOMPARE(form->CancelBtn->ModalResult(), mrCancel);
    // Two glyphs of 16x16 lie side by side, so each strip is 2 x 16 = 32 pixels wide and 16 high,
    // and the button's icon is built from it.
    for (TBitBtn* b : {form->OKBtn, form->CancelBtn}) {
        QCOMPARE(b->NumGlyphs(), 2);
        QCOMPARE(QSize(b->Glyph()->Width(), b->Glyph()->Height()), QSize(32, 16));
        QVERIFY(!qobject_cast<QPushButton*>(b->Widget())->icon().isNull());
    }

    // The edit's button shows the second image of its glyph when disabled.
    QCOMPARE(form->Host->NumGlyphs(), 2);
    // The glyph is stored as a 16-colour palette picture.
    QCOMPARE(form->Host->Glyph()->PaletteColors(), 16);
    const QIcon icon = form->Host->Button()->icon();
    // The strip is cut in two 16-pixel halves: the left must be the Normal icon and the right the
    // Disabled one. QImage equality also compares formats, so each pixmap is turned into ARGB32
    // first.
    const QImage strip = GlyphImage(*form->Host->Glyph());
    QCOMPARE(
        icon.pixmap(QSize(16, 16), QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32),
        strip.copy(0, 0, 16, 16));
    QCOMPARE(icon.pixmap(QSize(16, 16), QIcon::Disabled)
                 .toImage()
                 .convertToFormat(QImage::Format_ARGB32),
             strip.copy(16, 0, 16, 16));
}

void ControlsTest::writesBackWhatItRead() {
    auto* form = new TSampleForm(Application);
    // Writing each form back to text must give exactly the resource it was built from; any
    // property written in another order, or written when it should be left out, breaks the
    // comparison.
    QCOMPARE(WriteComponentText(form),
             QString::fromUtf8(FindResourceData(QStringLiteral("TSAMPLEFORM"))));
    auto* tree = new TTreeSampleForm(Application);
    QCOMPARE(WriteComponentText(tree),
             QString::fromUtf8(FindResourceData(QStringLiteral("TTREESAMPLEFORM"))));
}

void ControlsTest::savesPictures() {
    // mkpath also creates missing parent folders and succeeds if the folder already exists.
    QDir().mkpath(QStringLiteral(CONTROLS_ARTIFACTS));
    auto* form = new TSampleForm(Application);
    // RunModal shows the form modally, runs the lambda while it is up and returns the modal
    // result, so the lambda must end the loop itself, here with Escape.
    const TModalResult result = RunModal(form, [form] {
        // poScreenCenter: the frame sits in the middle of the screen, whatever Left and Top say.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = form->Widget()->frameGeometry();
        // One pixel of slack allows for rounding when an odd difference between screen and frame
        // is halved.
        QVERIFY(qAbs(frame.center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(frame.center().y() - area.center().y()) <= 1);
        // Left reports where the frame really is, not the stored design value.
        QCOMPARE(form->Left(), frame.x());
        // Host has the focus at show, then Tab moves to User and to Secret, the order tabOrder
        // checks.
        Type(form, QStringLiteral("ALPHA1"));
        Press(form, Qt::Key_Tab);
        Type(form, QStringLiteral("sa"));
        Press(form, Qt::Key_Tab);
        Type(form, QStringLiteral("secret"));
        const QString path = QStringLiteral(CONTROLS_ARTIFACTS "/sample-form.png");
        // grab renders the widget itself, which also works on the offscreen platform where nothing
        // reaches a real screen.
        QVERIFY(form->Widget()->grab().save(path));
        qInfo("picture of the sample form: %s", qPrintable(path));
        Press(form, Qt::Key_Escape);
    });
    QCOMPARE(result, mrCancel);

    auto* tree = new TTreeSampleForm(Application);
    QCOMPARE(RunModal(tree,
                      [tree] {
                          // Item(1) of the first node is ALPHA2; clicking it selects it, so the
                          // picture shows a selection.
                          ClickNode(tree->Tree, tree->Tree->Items->GetFirstNode()->Item(1));
                          const QString path = QStringLiteral(CONTROLS_ARTIFACTS "/tree-form.png");
                          QVERIFY(tree->Widget()->grab().save(path));
                          qInfo("picture of the tree form: %s", qPrintable(path));
                          Press(tree, Qt::Key_Escape);
                      }),
             mrCancel);
}

// The control is looked up by name on each row; key and expected travel as plain ints, and the
// modal results convert to int.
void ControlsTest::keyEndsDialog_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("Enter in the edit with a button") << "Host" << int(Qt::Key_Return) << mrOk;
    QTest::newRow("Enter in a plain edit") << "User" << int(Qt::Key_Return) << mrOk;
    QTest::newRow("keypad Enter in the password edit") << "Secret" << int(Qt::Key_Enter) << mrOk;
    QTest::newRow("Escape in the edit with a button") << "Host" << int(Qt::Key_Escape) << mrCancel;
    QTest::newRow("Escape in a plain edit") << "User" << int(Qt::Key_Escape) << mrCancel;
    QTest::newRow("Escape on the OK button") << "OKBtn" << int(Qt::Key_Escape) << mrCancel;
    // A focused button takes Enter itself, so Enter on Cancel gives mrCancel instead of going to
    // the default OK button.
    QTest::newRow("Enter on the focused Cancel button")
        << "CancelBtn" << int(Qt::Key_Return) << mrCancel;
    QTest::newRow("Space on the focused OK button") << "OKBtn" << int(Qt::Key_Space) << mrOk;
}

void ControlsTest::keyEndsDialog() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, expected);
    auto* form = new TSampleForm(Application);
    // Rows name only windowed controls; a wrong name or a control of another kind gives null and
    // stops the row here.
    auto* target = qobject_cast<TWinControl*>(form->FindComponent(control));
    QVERIFY(target);
    // Capturing by reference works because RunModal returns only after the lambda has run.
    const TModalResult result = RunModal(form, [&] {
        form->SetActiveControl(target);
        QCOMPARE(QApplication::focusWidget(), target->FocusWidget());
        // For edits, something is typed first, so the key must still end the dialog once the edit
        // holds text.
        if (qobject_cast<TCustomEdit*>(target))
            Type(form, QStringLiteral("x"));
        Press(form, Qt::Key(key));
    });
    QCOMPARE(result, expected);
    // Enter in Host must not press the edit's own button, and no row may reach that button.
    QCOMPARE(form->ButtonClicks, 0);
    // Once the loop ends, the window is hidden as well.
    QVERIFY(!form->Widget()->isVisible());
}

void ControlsTest::closingFromFrameIsNotOk_data() {
    // Two paths: Qt's close of the window, or a WM_CLOSE message sent to the form's handle.
    QTest::addColumn<bool>("byMessage");
    QTest::newRow("close box of the frame") << false;
    QTest::newRow("WM_CLOSE") << true;
}

void ControlsTest::closingFromFrameIsNotOk() {
    QFETCH(bool, byMessage);
    auto* form = new TSampleForm(Application);
    const TModalResult result = RunModal(form, [&] {
        // Text is typed first, so closing counts as a cancel even with data entered.
        Type(form, QStringLiteral("ALPHA1"));
        if (byMessage)
            SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
        else
            WindowOf(form)->close();
    });
    QCOMPARE(result, mrCancel);
    QVERIFY(!form->Visible());
}

void ControlsTest::hidingAModalFormEndsItsLoop() {
    auto* form = new TSampleForm(Application);
    // Hiding the form from inside its own modal loop ends the loop with mrCancel.
    const TModalResult result = RunModal(form, [&] { form->Hide(); });
    QCOMPARE(result, mrCancel);
    QVERIFY(!form->Visible());
}

void ControlsTest::passwordShowsOneStarPerCharacter() {
    auto* form = new TSampleForm(Application);
    const QString typed = QStringLiteral("s3cr3t!");
    RunModal(form, [&] {
        form->SetActiveControl(form->Secret);
        // Seven characters typed give seven stars on screen, while Text returns them as typed.
        Type(form, typed);
        QCOMPARE(form->Secret->Text(), typed);
        QCOMPARE(EditOf(form->Secret)->displayText(), QString(typed.size(), QLatin1Char('*')));
        // The User edit staying empty shows that all the keys went to Secret.
        QCOMPARE(EditOf(form->User)->displayText(), QString());
        Press(form, Qt::Key_Escape);
    });
}

void ControlsTest::tabOrder() {
    auto* form = new TSampleForm(Application);
    RunModal(form, [&] {
        // Host starts with the focus; Tab then runs through User, Secret, OK and Cancel and wraps
        // back to Host.
        QCOMPARE(form->ActiveControl(), form->Host);
        const QList<TWinControl*> forward{form->User, form->Secret, form->OKBtn, form->CancelBtn,
                                          form->Host};
        for (TWinControl* expected : forward) {
            Press(form, Qt::Key_Tab);
            QCOMPARE(form->ActiveControl(), expected);
            // The Qt focus must move with ActiveControl, not just the recorded value.
            QCOMPARE(QApplication::focusWidget(), expected->FocusWidget());
        }
        // From Host, Shift+Tab goes back to Cancel, the last control in the order.
        Press(form, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(form->ActiveControl(), form->CancelBtn);
        Press(form, Qt::Key_Escape);
    });
    // Tab orders count within each parent: Panel1 is first on the form and Host first on the
    // panel, so both are 0, and Secret comes after Host and User on the panel, giving 2.
    QCOMPARE(form->Panel1->TabOrder(), 0);
    QCOMPARE(form->Host->TabOrder(), 0);
    QCOMPARE(form->Secret->TabOrder(), 2);
}

void ControlsTest::activeControlOnEachShow() {
    auto* form = new TSampleForm(Application);
    // The same form is shown twice; OnShow runs on each showing and Shows counts those runs.
    for (int show = 1; show <= 2; ++show) {
        RunModal(form, [&] {
            // OnShow ran before anyone could act, and put the focus in the edit with a button.
            QCOMPARE(form->Shows, show);
            QCOMPARE(QApplication::focusWidget(), form->Host->FocusWidget());
            Type(form, QStringLiteral("abc"));
            // Host keeps its text between showings, so after the second showing it holds "abcabc";
            // only the last three characters are compared.
            QCOMPARE(form->Host->Text().right(3), QStringLiteral("abc"));
            form->SetActiveControl(form->User);
            QCOMPARE(QApplication::focusWidget(), form->User->FocusWidget());
            QCOMPARE(form->ActiveControl(), form->User);
            Press(form, Qt::Key_Escape);
        });
    }
}

void ControlsTest::focusComesBackWhereItWas() {
    // Without an OnShow that moves it, the focus starts in the first control of the tab order
    // and, at the next showing, is where the user left it.
    auto* form = new TTreeSampleForm(Application);
    RunModal(form, [&] {
        // Edit1 is first in this form's tab order and OK comes next.
        QCOMPARE(form->ActiveControl(), form->Edit1);
        Press(form, Qt::Key_Tab);
        QCOMPARE(form->ActiveControl(), form->OKBtn);
        Press(form, Qt::Key_Escape);
    });
    // Hiding the form keeps the active control it had.
    QCOMPARE(form->ActiveControl(), form->OKBtn);
    RunModal(form, [&] {
        // At the next showing the Qt focus goes back to that control.
        QCOMPARE(QApplication::focusWidget(), form->OKBtn->FocusWidget());
        Press(form, Qt::Key_Escape);
    });
}

void ControlsTest::editOnChange() {
    auto* form = new TSampleForm(Application);
    RunModal(form, [&] {
        form->SetActiveControl(form->User);
        // UserChanges records the text at each OnChange: "a" and "ab" come from typing, "xyz" from
        // the first SetText, nothing from the second because the text is unchanged, "xy" from
        // Backspace and "" from Clear.
        Type(form, QStringLiteral("ab"));
        form->User->SetText(QStringLiteral("xyz"));
        form->User->SetText(QStringLiteral("xyz"));
        Press(form, Qt::Key_Backspace);
        form->User->Clear();
        Press(form, Qt::Key_Escape);
    });
    QCOMPARE(form->UserChanges, (QStringList{"a", "ab", "xyz", "xy", ""}));
}

void ControlsTest::comboEditButton() {
    auto* form = new TSampleForm(Application);
    QPushButton* button = form->Host->Button();
    // Without autoDefault the button does not take Enter, and NoFocus keeps the focus in the field
    // when it is clicked.
    QVERIFY(!button->autoDefault());
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    // The button sits inside the field, at its right end.
    const QRect field = form->Host->Widget()->rect();
    QVERIFY(field.contains(button->geometry()));
    // Up to three pixels of frame may separate the button's right edge from the field's.
    QVERIFY(qAbs(button->geometry().right() - field.right()) <= 3);
    const TModalResult result = RunModal(form, [&] {
        Click(button, button->rect().center());
        // The click runs the button's handler exactly once and leaves the focus in Host.
        QCOMPARE(form->ButtonClicks, 1);
        QCOMPARE(QApplication::focusWidget(), form->Host->FocusWidget());
        Press(form, Qt::Key_Return);
    });
    // Enter after the click goes to the default OK button and does not press the edit's button
    // again, so ButtonClicks stays 1.
    QCOMPARE(result, mrOk);
    QCOMPARE(form->ButtonClicks, 1);
}

void ControlsTest::errorInHandlerEndsModalLoop_data() {
    QTest::addColumn<bool>("inOnShow");
    QTest::newRow("error raised by OnShow") << true;
    QTest::newRow("error raised by a click handler") << false;
}

void ControlsTest::errorInHandlerEndsModalLoop() {
    QFETCH(bool, inOnShow);
    auto* form = new TSampleForm(Application);
    QPushButton* button = form->Host->Button();
    // The form's own OnShow is saved so it can be put back for the second run.
    const TNotifyEvent formShow = form->OnShow();
    if (inOnShow)
        form->SetOnShow(TNotifyEvent(
            [](TObject*) { throw EInvalidOperation(QStringLiteral("OnShow failed")); }));
    else
        form->ThrowOnButton = true;
    // The exception must leave RunModal rather than be swallowed by the loop.
    QVERIFY_THROWS_EXCEPTION(EInvalidOperation,
                             RunModal(form, [&] { Click(button, button->rect().center()); }));
    // Both the Qt window and the form's own Visible flag must be off after the throw.
    QVERIFY(!form->Widget()->isVisible());
    QVERIFY(!form->Visible());
    // The form is usable again.
    form->ThrowOnButton = false;
    form->SetOnShow(formShow);
    // A clean second run that ends with mrOk shows that the failed loop left no modal state
    // behind.
    QCOMPARE(RunModal(form, [&] { Press(form, Qt::Key_Return); }), mrOk);
}

// The button of one modal form shows another; when it closes, the first is active again and
// the focus goes where its handler put it.
void ControlsTest::nestedModalForms() {
    // Host's button runs OnButton, which opens a second modal form and copies its choice back.
    auto* form = new TSampleForm(Application);
    // Set from inside the handler, read by the outer lambda after the click returns.
    TModalResult inner = mrNone;
    form->OnButton = [&] {
        auto* list = new TTreeSampleForm(Application);
        inner = RunModal(list, [list] {
            // The first child of the second top-level node is BETA1; a double click on it ends the
            // tree form with mrOk, as treeEvents checks.
            TTreeNode* beta1 = list->Tree->Items->GetFirstNode()->GetNextSibling()->GetFirstChild();
            DoubleClick(ViewOf(list->Tree)->viewport(), list->Tree->NodeRect(beta1).center());
        });
        if (inner == mrOk) {
            // Edit1 is read before the form is deleted; after mrOk it holds the chosen node's
            // text.
            form->Host->SetText(list->Edit1->Text());
            form->SetActiveControl(form->User);
        }
        // Deleting the inner form once its result is read gives the window back to the outer form.
        delete list;
    };
    const TModalResult result = RunModal(form, [&] {
        Click(form->Host->Button(), form->Host->Button()->rect().center());
        QCOMPARE(inner, mrOk);
        // The outer form is the active window again, and the focus is where the handler put it,
        // not on Host whose button was clicked.
        QCOMPARE(QApplication::activeWindow(), form->Widget());
        QCOMPARE(QApplication::focusWidget(), form->User->FocusWidget());
        Type(form, QStringLiteral("sa"));
        Press(form, Qt::Key_Return);
    });
    QCOMPARE(result, mrOk);
    // Host took BETA1 from the inner form and User kept the typed "sa".
    QCOMPARE(form->Host->Text(), QStringLiteral("BETA1"));
    QCOMPARE(form->User->Text(), QStringLiteral("sa"));
}

void ControlsTest::bmClick_data() {
    QTest::addColumn<bool>("enabled");
    QTest::newRow("enabled button") << true;
    QTest::newRow("disabled button") << false;
}

void ControlsTest::bmClick() {
    QFETCH(bool, enabled);
    auto* form = new TSampleForm(Application);
    int clicks = 0;
    // clicks counts the Cancel button's OnClick calls.
    form->CancelBtn->SetOnClick(TNotifyEvent([&](TObject*) { ++clicks; }));
    const TModalResult result = RunModal(form, [&] {
        form->CancelBtn->SetEnabled(enabled);
        // BM_CLICK sent through the message layer returns 0 whether or not the button acts.
        QCOMPARE(SendMessageA(form->CancelBtn->Handle(), BM_CLICK, 1, 0), LRESULT(0));
        // A disabled button ignores the message: no modal result and the form stays up, so the
        // test ends the loop itself with mrOk, which tells the two rows apart.
        if (!enabled) {
            QCOMPARE(form->ModalResult(), mrNone);
            QVERIFY(form->Widget()->isVisible());
            form->SetModalResult(mrOk);
        }
    });
    QCOMPARE(result, enabled ? mrCancel : mrOk);
    QCOMPARE(clicks, enabled ? 1 : 0);
}

void ControlsTest::treePlacement_data() {
    // Each step is "Op:Node:Text", the node named by its text; Clear and Delete use empty fields,
    // as in "Clear::", which still splits into three parts.
    QTest::addColumn<QStringList>("operations"); // "Op:Node:Text", "-" for no node
    QTest::addColumn<QString>("outline");
    QTest::newRow("Add without a node: last top-level")
        << QStringList{"Add:-:A", "Add:-:B"} << "A,B";
    QTest::newRow("AddChild without a node: last top-level")
        << QStringList{"AddChild:-:A", "AddChild:-:B"} << "A,B";
    QTest::newRow("AddChild: last child of the node")
        << QStringList{"Add:-:D", "AddChild:D:S1", "AddChild:D:S2"} << "D(S1,S2)";
    QTest::newRow("Add: last sibling of the node")
        << QStringList{"Add:-:D", "AddChild:D:S1", "AddChild:D:S2", "Add:S1:S3"} << "D(S1,S2,S3)";
    QTest::newRow("Add beside a node that has children")
        << QStringList{"Add:-:D1", "AddChild:D1:S", "Add:D1:D2"} << "D1(S),D2";
    // Add with a node appends at the end of that node's siblings, not right after it: A,B then
    // Add:A:C gives A,B,C.
    QTest::newRow("Add after the first of several: still last")
        << QStringList{"Add:-:A", "Add:-:B", "Add:A:C"} << "A,B,C";
    QTest::newRow("deeper levels")
        << QStringList{"Add:-:A", "AddChild:A:B", "AddChild:B:C", "Add:B:D", "AddChild:-:E"}
        << "A(B(C),D),E";
    QTest::newRow("Clear empties the tree")
        << QStringList{"Add:-:A", "AddChild:A:B", "Clear::", "Add:-:C"} << "C";
    QTest::newRow("Delete takes the children too")
        << QStringList{"Add:-:A", "AddChild:A:B", "Add:-:C", "Delete:A:"} << "C";
}

void ControlsTest::treePlacement() {
    QFETCH(QStringList, operations);
    QFETCH(QString, outline);
    // A bare form and tree, never shown, are enough for placement.
    auto* form = new TForm(Application);
    auto* tree = new TTreeView(form);
    tree->SetParent(form);
    QHash<QString, TTreeNode*> nodes;
    for (const QString& op : operations) {
        const QStringList p = op.split(QLatin1Char(':'));
        // Nodes are found by text in the hash; an empty or unknown name gives nullptr, the hash's
        // default value.
        TTreeNode* node = p[1] == QLatin1String("-") ? nullptr : nodes.value(p[1]);
        if (p[0] == QLatin1String("Add"))
            nodes.insert(p[2], tree->Items->Add(node, p[2]));
        else if (p[0] == QLatin1String("AddChild"))
            nodes.insert(p[2], tree->Items->AddChild(node, p[2]));
        else if (p[0] == QLatin1String("Clear"))
            tree->Items->Clear();
        else if (p[0] == QLatin1String("Delete"))
            node->Delete();
    }
    QCOMPARE(Outline(tree->Items->GetFirstNode()), outline);

    // The depth-first walk meets every node once, in outline order; counts agree.
    QStringList walked;
    // GetNext walks depth first, so it must meet the nodes in outline order.
    for (TTreeNode* n = tree->Items->GetFirstNode(); n; n = n->GetNext()) {
        walked.append(n->Text());
        // HasChildren must agree with Count, and each node must be found again at its own Index in
        // its parent.
        QCOMPARE(n->HasChildren(), n->Count() > 0);
        if (n->Parent())
            QCOMPARE(n->Parent()->Item(n->Index()), n);
    }
    QString flat = outline;
    // The outline is flattened for the walk: "A(B(C),D),E" becomes "A,B,C),D),E" when "(" turns
    // into ",", then "A,B,C,D,E" once ")" is removed.
    flat.replace(QLatin1Char('('), QLatin1Char(',')).remove(QLatin1Char(')'));
    QCOMPARE(walked.join(QLatin1Char(',')), flat);
    // Items->Count counts nodes at every depth, not only the top level.
    QCOMPARE(tree->Items->Count(), int(walked.size()));
    int topLevel = 0;
    for (TTreeNode* n = tree->Items->GetFirstNode(); n; n = n->GetNextSibling())
        ++topLevel;
    // The view's model has one top-level row per top-level node.
    QCOMPARE(ViewOf(tree)->model()->rowCount(), topLevel);
}

void ControlsTest::treeEvents() {
    auto* form = new TTreeSampleForm(Application);
    TTreeView* tree = form->Tree;
    // The tree's Indent is passed to the view's indentation unchanged.
    QCOMPARE(tree->Indent(), 19);
    QCOMPARE(ViewOf(tree)->indentation(), 19);
    // BorderIcons [biSystemMenu]: a close box only.
    const Qt::WindowFlags flags = form->Widget()->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    const TModalResult result = RunModal(form, [&] {
        // While the tree was filled the cursor was the hourglass; then the arrow, not default.
        QCOMPARE(form->CursorsDuringShow, QList<TCursor>{crHourGlass});
        QCOMPARE(TCursor(Screen->Cursor), crArrow);
        // crArrow keeps an application-wide cursor of arrow shape, unlike crDefault, which removes
        // it.
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);

        QCOMPARE(Outline(tree->Items->GetFirstNode()),
                 QStringLiteral("ALPHA(ALPHA1,ALPHA2,ALPHA3),BETA(BETA1,BETA2,BETA3),EMPTY"));
        TTreeNode* alpha = tree->Items->GetFirstNode();
        // Both nodes with children are expanded; EMPTY has none to show.
        QVERIFY(alpha->Expanded());
        QVERIFY(alpha->GetNextSibling()->Expanded());
        // Making the first node visible selected nothing.
        QCOMPARE(tree->Selected(), nullptr);
        QVERIFY(form->Changes.isEmpty());
        QVERIFY(form->OKBtn->Enabled());

        // Clicking ALPHA2 selects it, records it in Changes and copies its text into Edit1.
        ClickNode(tree, alpha->Item(1));
        QCOMPARE(form->Changes, QStringList{"ALPHA2"});
        QCOMPARE(tree->Selected(), alpha->Item(1));
        QCOMPARE(form->Edit1->Text(), QStringLiteral("ALPHA2"));

        // Clearing the edit by hand disables OK, and BM_CLICK then does nothing.
        form->SetActiveControl(form->Edit1);
        // Ctrl+A selects all the text and Delete removes it; an empty edit disables OK.
        Press(form, Qt::Key_A, Qt::ControlModifier);
        Press(form, Qt::Key_Delete);
        QVERIFY(!form->OKBtn->Enabled());
        // The disabled OK ignores BM_CLICK, so no modal result is set.
        SendMessageA(form->OKBtn->Handle(), BM_CLICK, 1, 0);
        QCOMPARE(form->ModalResult(), mrNone);

        // A node without children, then a double click on a server: the first click selects
        // it, the double click acts as OK.
        TTreeNode* empty = alpha->GetNextSibling()->GetNextSibling();
        ClickNode(tree, empty);
        QCOMPARE(form->Changes.last(), QStringLiteral("EMPTY"));
        QVERIFY(form->OKBtn->Enabled());
        TTreeNode* beta1 = alpha->GetNextSibling()->GetFirstChild();
        // The first click of the double click selects BETA1, adding it to Changes, and the double
        // click ends the form with mrOk.
        DoubleClick(ViewOf(tree)->viewport(), tree->NodeRect(beta1).center());
    });
    QCOMPARE(result, mrOk);
    QCOMPARE(form->DoubleClicks, 1);
    QCOMPARE(form->Changes, (QStringList{"ALPHA2", "EMPTY", "BETA1"}));
}

void ControlsTest::screenCursor_data() {
    QTest::addColumn<TCursor>("cursor");
    // -1 stands for no application-wide cursor.
    QTest::addColumn<int>("shape"); // -1: no application-wide cursor
    QTest::newRow("crHourGlass") << crHourGlass << int(Qt::WaitCursor);
    QTest::newRow("crArrow") << crArrow << int(Qt::ArrowCursor);
    QTest::newRow("crDefault") << crDefault << -1;
    QTest::newRow("crHandPoint") << crHandPoint << int(Qt::PointingHandCursor);
}

void ControlsTest::screenCursor() {
    QFETCH(TCursor, cursor);
    QFETCH(int, shape);
    // Set over another cursor: changing never stacks cursors.
    Screen->Cursor = crHourGlass;
    Screen->Cursor = cursor;
    // The conversion, the call and GetCursor must all read back the same cursor.
    QCOMPARE(TCursor(Screen->Cursor), cursor);
    QCOMPARE(Screen->Cursor(), cursor);
    QCOMPARE(Screen->GetCursor(), cursor);
    if (shape < 0) {
        QVERIFY(!QGuiApplication::overrideCursor());
    } else {
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(int(QGuiApplication::overrideCursor()->shape()), shape);
    }
    Screen->Cursor = crDefault;
    // One assignment of crDefault must remove the override entirely.
    QVERIFY(!QGuiApplication::overrideCursor());
}

void ControlsTest::fontFallback_data() {
    QTest::addColumn<QString>("name");
    // fixedPitch says whether the family chosen in place of the requested one must be monospaced.
    QTest::addColumn<bool>("fixedPitch");
    QTest::newRow("MS Sans Serif") << "MS Sans Serif" << false;
    QTest::newRow("Courier New") << "Courier New" << true;
    QTest::newRow("a family nobody has") << "No Such Family 42" << false;
    QTest::newRow("an installed family") << "DejaVu Sans" << false;
}

void ControlsTest::fontFallback() {
    QFETCH(QString, name);
    QFETCH(bool, fixedPitch);
    TFont font;
    font.SetName(name);
    // A negative height is a pixel size: -11 gives pixelSize 11, checked below.
    font.SetHeight(-11);
    const QFont q = ToQFont(font);
    // Whatever the requested name, the family used must be one the font database has; a name
    // nobody has must still land on an installed family.
    QVERIFY(QFontDatabase::families().contains(q.family(), Qt::CaseInsensitive));
    // QFontInfo reports the family really used; it must be the one chosen, so Qt made no further
    // substitution.
    QCOMPARE(QFontInfo(q).family(), q.family());
    QCOMPARE(QFontInfo(q).fixedPitch(), fixedPitch);
    QCOMPARE(q.pixelSize(), 11);
    // TextHeightOf must agree with Qt's own line height for the same font.
    QCOMPARE(TextHeightOf(font), QFontMetrics(q).height());
}

void ControlsTest::fontFollowsParent() {
    auto* form = new TSampleForm(Application);
    // The spy counts change notifications from User's font.
    QSignalSpy changed(form->User->Font(), &TFont::Changed);
    TFont bigger;
    // Copying the form's font and changing only the height gives one real change.
    bigger.Assign(form->Font());
    bigger.SetHeight(-15);
    // The new height reaches every control that follows the form's font, with a single
    // notification.
    form->SetFont(&bigger);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(form->User->Font()->Height(), -15);
    QVERIFY(form->User->ParentFont());
    QCOMPARE(form->User->Widget()->font().pixelSize(), 15);
    QCOMPARE(form->Host->Widget()->font().pixelSize(), 15);
    // A label with its own font keeps it; assigning an equal font changes nothing.
    QCOMPARE(form->Label1->Widget()->font().pixelSize(), 11);
    // Assigning an equal font sends no notification, so the count stays 1.
    form->SetFont(&bigger);
    QCOMPARE(changed.count(), 1);
    // Giving a control a font of its own stops it following.
    form->User->Font()->SetStyle(fsItalic);
    QVERIFY(!form->User->ParentFont());
    QVERIFY(form->User->Widget()->font().italic());
    // With ParentFont off, User keeps -15 when the form goes back to -11.
    form->Font()->SetHeight(-11);
    QCOMPARE(form->User->Font()->Height(), -15);
    // Turning ParentFont back on copies the form's font again: -11 and no italic.
    form->User->SetParentFont(true);
    QCOMPARE(form->User->Font()->Height(), -11);
    QVERIFY(!form->User->Widget()->font().italic());
}

void ControlsTest::destroyingControls() {
    auto* form = new TSampleForm(Application);
    // QPointer becomes null when the widget is destroyed, so it can be read after the delete.
    QPointer<QWidget> hostWidget = form->Host->Widget();
    const HWND hostHandle = form->Host->Handle();
    QVERIFY(IsWindow(hostHandle));
    // A control owned by nobody but placed on the panel goes with the panel.
    QPointer<TEdit> stray = new TEdit(nullptr);
    stray->SetParent(form->Panel1);

    // Deleting the panel takes its children, clears the form's fields that pointed to them, and
    // destroys the stray edit.
    delete form->Panel1;
    QVERIFY(!form->Panel1);
    QVERIFY(!form->Host);
    QVERIFY(!form->Label1);
    QVERIFY(!form->Secret);
    QVERIFY(!stray);
    QVERIFY(!hostWidget);
    QVERIFY(!IsWindow(hostHandle));
    // A message to a destroyed handle does nothing and returns 0.
    QCOMPARE(SendMessageA(hostHandle, BM_CLICK, 1, 0), LRESULT(0));
    // The form's component count drops to 2.
    QCOMPARE(form->ComponentCount(), 2);
    // With Panel1, which was first, gone, OK moves to the front of the form's tab order.
    QCOMPARE(form->OKBtn->TabOrder(), 0);

    // The rest still works, and the form takes everything with it.
    QCOMPARE(RunModal(form, [&] { Press(form, Qt::Key_Return); }), mrOk);
    QPointer<QWidget> window = form->Widget();
    delete form;
    QVERIFY(!window);
    // A deleted form leaves its owner's component list.
    QCOMPARE(Application->ComponentCount(), 0);
}

// Run also on screens of other resolutions (see CMakeLists.txt): the form keeps its
// proportions, and its captions keep fitting.
void ControlsTest::scaledToScreen() {
    auto* form = new TSampleForm(Application);
    // PixelsPerInch and the device pixel ratio come from the screen the test runs on; the optional
    // environment variables check the screen is the one intended.
    const int ppi = Screen->PixelsPerInch();
    const qreal dpr = form->Widget()->devicePixelRatioF();
    qInfo("screen: %d pixels per inch, device pixel ratio %.2f; form %dx%d", ppi, dpr,
          form->ClientWidth(), form->ClientHeight());
    if (qEnvironmentVariableIsSet("EXPECT_PIXELS_PER_INCH"))
        QCOMPARE(ppi, qEnvironmentVariableIntValue("EXPECT_PIXELS_PER_INCH"));
    if (qEnvironmentVariableIsSet("EXPECT_DEVICE_PIXEL_RATIO"))
        QCOMPARE(dpr, qreal(qEnvironmentVariableIntValue("EXPECT_DEVICE_PIXEL_RATIO")));
    QCOMPARE(form->PixelsPerInch(), ppi);
    // The font height scales with the screen: at 192 pixels per inch, -11 becomes -22.
    QCOMPARE(form->Font()->Height(), MulDiv(-11, ppi, 96));
    // Controls that follow the form's font show it.
    for (TControl* c : std::initializer_list<TControl*>{form->User, form->Host, form->OKBtn})
        QCOMPARE(c->Widget()->font().pixelSize(), -form->Font()->Height());

    // f is the scale the form took, from its design width of 252; at f = 2 the height must be 288
    // and the text height 26, each within 1.5 pixels.
    const double f = form->ClientWidth() / 252.0;
    QVERIFY(qAbs(form->ClientHeight() - 144 * f) <= 1.5);
    QVERIFY(qAbs(f * 13 - form->TextHeight()) <= 1.5);
    // Designed rectangles as left, top, width, height; Host at f = 2 should come to 192, 32, 242,
    // 42.
    const struct {
        TControl* control;
        QRect designed;
    } layout[] = {
        {form->Panel1, {8, 8, 233, 97}},       {form->Label1, {16, 18, 74, 13}},
        {form->Label3, {32, 66, 55, 13}},      {form->Host, {96, 16, 121, 21}},
        {form->Secret, {96, 64, 121, 21}},     {form->OKBtn, {24, 112, 89, 25}},
        {form->CancelBtn, {136, 112, 89, 25}},
    };
    for (const auto& item : layout) {
        const QRect now(item.control->Left(), item.control->Top(), item.control->Width(),
                        item.control->Height());
        // Each control's Left, Top, Width and Height must match its widget's geometry, and each
        // value must be within 1.5 pixels of its design value times f.
        QCOMPARE(item.control->Widget()->geometry(), now);
        QVERIFY2(qAbs(now.left() - item.designed.left() * f) <= 1.5 &&
                     qAbs(now.top() - item.designed.top() * f) <= 1.5 &&
                     qAbs(now.width() - item.designed.width() * f) <= 1.5 &&
                     qAbs(now.height() - item.designed.height() * f) <= 1.5,
                 qPrintable(item.control->Name()));
    }
    for (TLabel* label : {form->Label1, form->Label2, form->Label3}) {
        // The caption's width in the label's own font must fit in the label.
        const int text = QFontMetrics(label->Widget()->font()).horizontalAdvance(label->Caption());
        QVERIFY2(text <= label->Width(), qPrintable(QStringLiteral("%1: %2 px of text in %3 px")
                                                        .arg(label->Caption())
                                                        .arg(text)
                                                        .arg(label->Width())));
    }
    RunModal(form, [&] {
        const QImage picture = form->Widget()->grab().toImage();
        // The grabbed picture is in device pixels: the widget size times the device pixel ratio.
        QCOMPARE(picture.size(), form->Widget()->size() * dpr);
        QDir().mkpath(QStringLiteral(CONTROLS_ARTIFACTS));
        const QString path =
            QStringLiteral(CONTROLS_ARTIFACTS "/sample-form-%1dpi-x%2.png").arg(ppi).arg(dpr);
        QVERIFY(picture.save(path));
        qInfo("picture of the scaled form: %s", qPrintable(path));
        Press(form, Qt::Key_Escape);
    });
}

// QTEST_MAIN creates the application and runs the test slots; the moc include is needed because
// the Q_OBJECT class is declared in this file.
QTEST_MAIN(ControlsTest)
#include "tst_controls.moc"
