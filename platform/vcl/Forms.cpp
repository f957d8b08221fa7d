/*
 * Ties each form to a QDialog subclass, TFormWindow, which hands Escape, closing from the frame,
 * reject, moves and resizes to the owning TForm. TForm::SetVisible routes showing to ShowWindow
 * and hiding to HideWindow, or to ending the modal loop with mrCancel. The global Application and
 * Screen objects and TForm's class registration are set up during static initialization. The first
 * form constructed adds a Qt post routine that destroys the forms Application still owns before
 * QApplication is torn down.
 */
#include "Forms.h"

#include "QtControls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWindow>

namespace vcl {

TApplication* Application = new TApplication(nullptr);
TScreen* Screen = new TScreen(nullptr);

namespace {

// Makes sure the post routine is added only once; it is cleared when the routine runs, so a form
// made afterwards adds it again.
bool formsHooked = false;

// Widgets must go before the QApplication does: forms the application still owns are
// destroyed from its destructor.
void DestroyApplicationForms() {
    formsHooked = false;
    if (Application)
        Application->DestroyComponents();
}

void HookFormsToQApplication() {
    if (!formsHooked) {
        qAddPostRoutine(DestroyApplicationForms);
        formsHooked = true;
    }
}

// Runs RegisterClass<TForm> during static initialization, before any form description is read.
const bool registered = [] {
    RegisterClass<TForm>();
    return true;
}();

} // namespace

// The window of a form: a dialog, so that Enter reaches the default button.
class TFormWindow : public QDialog {
public:
    TForm* FForm = nullptr;

protected:
    void keyPressEvent(QKeyEvent* Event) override {
        // TFormWindow returns here without calling QDialog's handler, so QDialog's Escape handling
        // never runs; the form's DialogKey gets VK_ESCAPE instead.
        if (FForm && Event->matches(QKeySequence::Cancel)) {
            TForm* form = FForm;
            TControl::Dispatch([form] { form->DialogKey(VK_ESCAPE); });
            return;
        }
        QDialog::keyPressEvent(Event);
    }
    void closeEvent(QCloseEvent* Event) override {
        // The form decides: a modal one ends its loop, another one hides itself.
        Event->ignore();
        if (FForm) {
            TForm* form = FForm;
            TControl::Dispatch([form] { form->FrameClosed(); });
        }
    }
    // QDialog calls reject, for example on Escape; the form then closes by its own rules instead
    // of QDialog's hide-and-return.
    void reject() override {
        if (FForm)
            FForm->Close();
    }
    void moveEvent(QMoveEvent* Event) override {
        QDialog::moveEvent(Event);
        if (FForm)
            FForm->SyncFrameGeometry();
    }
    void resizeEvent(QResizeEvent* Event) override {
        QDialog::resizeEvent(Event);
        if (FForm)
            FForm->SyncFrameGeometry();
    }
};

TForm::TForm(TComponent* AOwner)
    : TWinControl(AOwner, NewWidget<TFormWindow>()), FWindow(static_cast<QDialog*>(Widget())),
      FPixelsPerInch(Screen->PixelsPerInch()) {
    HookFormsToQApplication();
    static_cast<TFormWindow*>(FWindow)->FForm = this;
    // Closing must never delete the window, because the form owns it.
    FWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    SetParentFont(false);
    // Records the hidden state only; nothing is shown until SetVisible(true) runs outside loading.
    TControl::SetVisible(false);
    ApplyWindowFlags();
    SetClientWidth(320);
    SetClientHeight(240);
}

TForm::~TForm() {
    // While csDestroying is set, SetVisible only records state, so tearing down controls never
    // shows or hides the window.
    SetComponentState(ComponentState() | csDestroying);
    ModalForms().removeAll(this);
    if (FModalLoop)
        FModalLoop->exit();
    // Window events that arrive later find no form to call.
    static_cast<TFormWindow*>(FWindow)->FForm = nullptr;
    // Components (and the controls among them) go while the window they sit on still exists.
    DestroyComponents();
}

void TForm::SetCaption(const String& Value) {
    FCaption = Value;
    FWindow->setWindowTitle(Value);
}

void TForm::DoShow() {
    if (FOnShow.Assigned())
        FOnShow(this);
}

void TForm::SetVisible(bool Value) {
    // While the form is being read or destroyed, or is embedded in a parent, visibility is only
    // recorded; a top-level form is shown later by Loaded.
    if (ComponentState() & (csLoading | csDestroying) || Parent()) {
        if (Parent())
            TWinControl::SetVisible(Value);
        else
            TControl::SetVisible(Value);
        return;
    }
    if (Value) {
        if (Visible() && FWindow->isVisible())
            Activate(FWindow);
        else
            ShowWindow();
    } else if (FModalLoop && FModalResult == mrNone) {
        // Hiding a modal form ends its loop: nobody could answer it any more.
        SetModalResult(mrCancel);
    } else if (Visible() || FWindow->isVisible()) {
        HideWindow();
    }
}

void TForm::ShowWindow() {
    DoShow();
    TControl::SetVisible(true);
    // Asking for winId makes the native window exist before the first ApplyPosition.
    FWindow->winId();
    ApplyPosition();
    FWindow->show();
    if (FPosition == poScreenCenter || FPosition == poDesigned)
        ApplyPosition();
    SyncFrameGeometry();
    Activate(FWindow);
    FocusFirst();
}

void TForm::HideWindow() {
    // The control that had the focus gets it again at the next showing.
    FActiveControl = ActiveControl();
    TControl::SetVisible(false);
    FWindow->hide();
    if (FOnHide.Assigned())
        FOnHide(this);
}

void TForm::Close() {
    if (FModalLoop)
        SetModalResult(mrCancel);
    else
        SetVisible(false);
}

void TForm::FrameClosed() {
    Close();
}

// WM_CLOSE follows the same path as closing from the frame and returns 0; every other message goes
// to TWinControl.
LRESULT TForm::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
    if (Msg == WM_CLOSE) {
        Close();
        return 0;
    }
    return TWinControl::Perform(Msg, WParam, LParam);
}

void TForm::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
    TWinControl::GetChildren(Proc, Root);
    if (Root != this)
        return;
    // When a form streams itself, owned components without a parent are listed after the controls,
    // so each of them is written once.
    for (int i = 0; i < ComponentCount(); ++i)
        if (!Components(i)->HasParent())
            Proc(Components(i));
}

void TForm::Loaded() {
    TWinControl::Loaded();
    ScaleToScreen();
    UpdateTabChain();
    // A form read with Visible true was only marked visible, because SetVisible is ignored during
    // csLoading; the flag is cleared and set again so the window is actually shown.
    if (Visible()) {
        TControl::SetVisible(false);
        SetVisible(true);
    }
}

TForm* GetParentForm(const TControl* Control) {
    // Null when the control's top-level window is not a TForm.
    return dynamic_cast<TForm*>(TopLevelWindow(Control));
}

} // namespace vcl
