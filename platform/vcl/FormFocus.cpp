// Where the keyboard goes on a form: the active control, the focus chain that Tab follows, the
// first control focused at a showing, and the keys the form answers as a whole (Escape).

#include "Forms.h"

#include <QApplication>
#include <QDialog>
#include <QWindow>

namespace vcl {

namespace {

// Whether Tab stops at Control (its widget takes the focus by Tab).
bool TabStopsAt(const TWinControl* Control) {
    const QWidget* w = Control->FocusWidget();
    return Control->TabStop() && w && (w->focusPolicy() & Qt::TabFocus);
}

bool Usable(const TControl* Control) {
    return Control->Visible() && Control->Enabled();
}

// The windowed controls below Parent in tab order, depth first, until Stop answers true for
// one; that one is returned. Controls that cannot be used, and what they hold, are skipped
// when UsableOnly.
template <class StopAt>
TWinControl* WalkTabOrder(const TWinControl* Parent, bool UsableOnly, const StopAt& Stop) {
    for (TWinControl* c : Parent->TabList()) {
        if (UsableOnly && !Usable(c))
            continue;
        if (Stop(c))
            return c;
        if (TWinControl* inner = WalkTabOrder(c, UsableOnly, Stop))
            return inner;
    }
    return nullptr;
}

} // namespace

// Makes Window the active window, also where the platform still counts it as focused from an
// earlier showing (the offscreen platform does) and so would not tell the widgets again.
void TForm::Activate(QWidget* Window) {
    Window->activateWindow();
    if (QGuiApplication::focusWindow() == Window->windowHandle() &&
        QApplication::activeWindow() != Window) {
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
        QApplication::setActiveWindow(Window);
#else
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(Window);
        QT_WARNING_POP
#endif
    }
}

void TForm::FocusFirst() {
    TWinControl* target = FActiveControl;
    if (!target || !target->CanFocus())
        target = WalkTabOrder(this, true, TabStopsAt);
    if (target) {
        FActiveControl = target;
        target->FocusWidget()->setFocus(Qt::ActiveWindowFocusReason);
    }
}

TWinControl* TForm::ActiveControl() const {
    if (FWindow->isVisible())
        if (QWidget* focus = FWindow->focusWidget())
            if (auto* c = qobject_cast<TWinControl*>(FindControl(focus)); c && c != this)
                return c;
    return FActiveControl;
}

void TForm::SetActiveControl(TWinControl* Control) {
    if (Control && GetParentForm(Control) != this)
        throw EInvalidOperation(QStringLiteral("%1 cannot be the active control of %2: it is "
                                               "not on that form")
                                    .arg(Control->Name(), Name()));
    FActiveControl = Control;
    if (!Control || (ComponentState() & csLoading) || !FWindow->isVisible())
        return;
    if (!Control->CanFocus())
        throw EInvalidOperation(
            QStringLiteral("Cannot focus %1: it is disabled or invisible").arg(Control->Name()));
    Control->FocusWidget()->setFocus(Qt::OtherFocusReason);
}

void TForm::SetFocus() {
    if (FWindow->isVisible())
        Activate(FWindow);
}

void TForm::TabChainChanged() {
    if (!(ComponentState() & (csLoading | csDestroying)))
        UpdateTabChain();
}

void TForm::UpdateTabChain() {
    QList<QWidget*> chain;
    WalkTabOrder(this, false, [&chain](const TWinControl* c) {
        if (TabStopsAt(c))
            chain.append(c->FocusWidget());
        return false;
    });
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TForm::DialogKey(WPARAM Key) {
    // Asked in the order the controls were placed, not in tab order.
    const auto ask = [Key](const auto& self, const TWinControl* Parent) -> bool {
        for (int i = 0; i < Parent->ControlCount(); ++i) {
            auto* c = qobject_cast<TWinControl*>(Parent->Controls(i));
            if (!c || !Usable(c))
                continue;
            if (c->Perform(CM_DIALOGKEY, Key, 0) != 0 || self(self, c))
                return true;
        }
        return false;
    };
    ask(ask, this);
}

} // namespace vcl
