/*
 * Ties each control object to one Qt widget and keeps the control tree, bounds, font and tab order
 * in step with the widget tree. Each windowed control gets a made-up handle in a process-wide
 * table, so FindControl(HWND), IsWindow and SendMessageA can reach it; each widget carries a
 * property pointing back to its control, so FindControl(QWidget*) can go from widget to control.
 * SetParent drives InsertControl and RemoveControl, which keep each parent's child list and tab
 * list and tell the top-level window through TabOrderChanged. Font changes flow from a control's
 * TFont to its widget, then down to children that follow their parent's font.
 */
#include "Controls.h"

#include "QtControls.h"
#include "QtGraphics.h"

#include <QApplication>
#include <QHash>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vcl {

namespace {

// Name of the dynamic property set on every control's widget, holding the control as a QObject*;
// FindControl(const QWidget*) reads it back.
const char* const ControlProperty = "_vcl_control";

// A function-local static, so the table exists on first use whatever the static initialisation
// order; entries are added by RegisterHandle and removed in ~TWinControl.
QHash<HWND, TWinControl*>& Handles() {
    static QHash<HWND, TWinControl*> handles;
    return handles;
}

HWND RegisterHandle(TWinControl* Control) {
    // Handles are never reused, so a stale one never names a newer control.
    static quintptr next = 0x10000;
    // The first handle is 0x10004, the next 0x10008, and so on in steps of 4.
    next += 4;
    HWND handle = reinterpret_cast<HWND>(next);
    Handles().insert(handle, Control);
    return handle;
}

} // namespace

void RequireWidgets() {
    // A bare QCoreApplication does not pass the cast, so widgets are refused until a full
    // QApplication exists.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw EInvalidOperation(
            QStringLiteral("Controls need a running QApplication: create one before any form"));
}

int MulDiv(int A, int B, int C) {
    // A zero divisor yields -1 instead of dividing.
    if (C == 0)
        return -1;
    // Done in double so A*B cannot overflow int; lround rounds halves away from zero, so MulDiv(5,
    // 3, 2) is 8 and MulDiv(-5, 3, 2) is -8.
    return int(std::lround(double(A) * double(B) / double(C)));
}

void TControl::Dispatch(const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (...) {
        ReportEventError(std::current_exception());
    }
}

namespace {
TEventErrorHandler& EventErrorHandler() {
    static TEventErrorHandler handler;
    return handler;
}
} // namespace

void SetEventErrorHandler(TEventErrorHandler Handler) {
    EventErrorHandler() = std::move(Handler);
}

void ReportEventError(std::exception_ptr Error) {
    // An empty handler, or one answering false, falls through to the error output.
    if (const TEventErrorHandler& handler = EventErrorHandler(); handler && handler(Error))
        return;
    try {
        // Rethrown only to recover the type, so a std::exception can be printed with its what()
        // text.
        std::rethrow_exception(Error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error in an event handler: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Error in an event handler (not a class library error)\n");
    }
}

TTopLevelWindow::~TTopLevelWindow() = default;

// ---- TControl

TControl::TControl(TComponent* AOwner, QWidget* Widget)
    : TComponent(AOwner), FWidget(Widget), FFont(new TFont) {
    // Parenting the font to the control lets QObject delete it along with the control.
    FFont->setParent(this);
    Widget->setProperty(ControlProperty, QVariant::fromValue<QObject*>(this));
    connect(FFont, &TFont::Changed, this, [this] {
        // FollowParentFont sets FFollowingParent around its copy, so only a direct change of the
        // font turns ParentFont off.
        if (!FFollowingParent)
            FParentFont = false;
        FontChanged();
    });
    // Only the face and size reach the widget here; the text colour is applied on the first
    // FontChanged.
    Widget->setFont(ToQFont(*FFont));
}

TControl::~TControl() {
    // Unlinking first keeps the parent's child and tab lists from holding a pointer to this
    // control.
    if (FParent)
        FParent->RemoveControl(this);
    FParent = nullptr;
    if (FWidget) {
        // Disconnecting before the delete keeps signals sent while the widget is destroyed from
        // reaching this control. FWidget is a QPointer, so it is null when the widget was already
        // deleted elsewhere.
        QObject::disconnect(FWidget, nullptr, this, nullptr);
        delete FWidget.data();
    }
}

QWidget* TControl::Widget() const {
    return FWidget;
}

void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent)
        return;
    // Walks up from AParent; meeting this control there would make a cycle. The message falls back
    // to ClassName when Name is empty.
    for (TWinControl* p = AParent; p; p = p->FParent)
        if (p == this)
            throw EInvalidOperation(
                QStringLiteral("%1 cannot be its own parent or the parent of its parent")
                    .arg(Name().isEmpty() ? ClassName() : Name()));
    if (FParent)
        FParent->RemoveControl(this);
    FParent = AParent;
    // Without a widget only the FParent pointer changes.
    if (!FWidget)
        return;
    if (AParent) {
        // Geometry and visibility are applied again after reparenting, since Qt hides a widget
        // whose parent changes and UpdateWidgetBounds needs FParent set.
        FWidget->setParent(AParent->Widget());
        UpdateWidgetBounds();
        FWidget->setVisible(FVisible);
        AParent->InsertControl(this);
        FollowParentFont();
    } else {
        // The widget becomes a parentless window but is not shown.
        FWidget->setParent(nullptr);
    }
}

int TControl::Left() const {
    return FLeft;
}
int TControl::Top() const {
    return FTop;
}
int TControl::Width() const {
    return FWidth;
}
int TControl::Height() const {
    return FHeight;
}
void TControl::SetLeft(int Value) {
    SetBounds(Value, FTop, FWidth, FHeight);
}
void TControl::SetTop(int Value) {
    SetBounds(FLeft, Value, FWidth, FHeight);
}
void TControl::SetWidth(int Value) {
    SetBounds(FLeft, FTop, Value, FHeight);
}
void TControl::SetHeight(int Value) {
    SetBounds(FLeft, FTop, FWidth, Value);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FLeft = ALeft;
    FTop = ATop;
    // Sizes are clamped to zero, so SetBounds(0, 0, -5, 10) stores 0 x 10; Left and Top are not
    // clamped.
    FWidth = qMax(0, AWidth);
    FHeight = qMax(0, AHeight);
    UpdateWidgetBounds();
}

void TControl::UpdateWidgetBounds() {
    // An unparented control keeps its bounds and hands them to the widget on SetParent.
    if (FWidget && FParent)
        FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
}

void TControl::SetEnabled(bool Value) {
    FEnabled = Value;
    if (FWidget)
        FWidget->setEnabled(Value);
}

void TControl::SetVisible(bool Value) {
    FVisible = Value;
    // Like bounds, visibility reaches the widget only once the control has a parent.
    if (FWidget && FParent)
        FWidget->setVisible(Value);
}

void TControl::SetFont(TFont* Value) {
    // A null Value is ignored; Assign fires Changed, which turns ParentFont off.
    if (Value)
        FFont->Assign(Value);
}

void TControl::SetParentFont(bool Value) {
    FParentFont = Value;
    // Setting false keeps the current font as the control's own.
    if (Value)
        FollowParentFont();
}

void TControl::FollowParentFont() {
    if (!FParentFont || !FParent)
        return;
    // The flag is cleared on the error path as well before rethrowing, so a failed copy does not
    // leave later changes treated as the parent's.
    FFollowingParent = true;
    try {
        FFont->Assign(FParent->Font());
    } catch (...) {
        FFollowingParent = false;
        throw;
    }
    FFollowingParent = false;
}

bool TControl::IsFontStored() const {
    // The font is streamed only when it is the control's own.
    return !FParentFont;
}

void TControl::FontChanged() {
    if (!FWidget)
        return;
    FWidget->setFont(ToQFont(*FFont));
    QPalette palette = FWidget->palette();
    const QPalette standard = QApplication::palette(FWidget);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            // clWindowText means the style's standard colour for that role and group; any other
            // colour is used as is. The Disabled group is left untouched.
            const QColor color = FFont->Color() == clWindowText ? standard.color(group, role)
                                                                : ToQColor(FFont->Color());
            palette.setColor(group, role, color);
        }
    }
    FWidget->setPalette(palette);
}

void TControl::ChangeScale(int M, int D) {
    const int left = MulDiv(FLeft, M, D);
    const int top = MulDiv(FTop, M, D);
    // Width is the scaled right edge minus the scaled left, so adjacent controls stay adjacent:
    // left 1, width 1, M 3, D 2 gives left 2 and right 3, width 1, where scaling the width alone
    // would give 2.
    const int width = MulDiv(FLeft + FWidth, M, D) - left;
    const int height = MulDiv(FTop + FHeight, M, D) - top;
    SetBounds(left, top, width, height);
    // Controls following their parent get the scaled font through the parent's FontChanged
    // instead.
    if (!FParentFont)
        FFont->SetHeight(MulDiv(FFont->Height(), M, D));
}

bool TControl::HasParent() const {
    // Every control reports a parent for streaming; GetParentComponent supplies it.
    return true;
}

TComponent* TControl::GetParentComponent() const {
    return FParent;
}

void TControl::SetParentComponent(TComponent* Value) {
    auto* parent = qobject_cast<TWinControl*>(Value);
    // A null Value detaches the control; a non-windowed component throws.
    if (Value && !parent)
        throw EInvalidOperation(QStringLiteral("%1 cannot hold the control %2: expected a "
                                               "windowed control (a form, a panel)")
                                    .arg(Value->ClassName(), Name()));
    SetParent(parent);
}

void TControl::DefineProperties(TFiler& Filer) {
    // Calls TPersistent's version directly, skipping any override in TComponent.
    TPersistent::DefineProperties(Filer);
}

// ---- TWinControl

TWinControl::TWinControl(TComponent* AOwner, QWidget* Widget)
    : TControl(AOwner, Widget), FHandle(RegisterHandle(this)) {
    // ApplyFocusPolicy later sets the real policy from AcceptsFocus and TabStop.
    Widget->setFocusPolicy(Qt::NoFocus);
}

TWinControl::~TWinControl() {
    // Flagging destruction first makes RemoveFromTabList skip TabOrderChanged while the held
    // controls delete themselves.
    SetComponentState(ComponentState() | csDestroying);
    // The controls held here go before this widget does, whoever owns them.
    while (!FControls.isEmpty())
        delete FControls.last();
    // Past this point the control no longer counts as a windowed one for its parent.
    if (TWinControl* parent = Parent())
        parent->RemoveFromTabList(this);
    // Removed last, so FindControl and IsWindow answer null from here on.
    Handles().remove(FHandle);
}

TControl* TWinControl::Controls(int Index) const {
    // On an empty list the message reads (0..-1).
    if (Index < 0 || Index >= FControls.size())
        throw EInvalidOperation(QStringLiteral("Control index %1 out of bounds (0..%2)")
                                    .arg(Index)
                                    .arg(FControls.size() - 1));
    return FControls[Index];
}

void TWinControl::InsertControl(TControl* AControl) {
    FControls.append(AControl);
    if (auto* w = qobject_cast<TWinControl*>(AControl)) {
        FTabList.append(w);
        // While loading, the streamed TabOrder is kept for FixupTabList; otherwise the control
        // goes last, so a third windowed child gets 2.
        if (!(w->ComponentState() & csLoading))
            w->FTabOrder = int(FTabList.size()) - 1;
        w->TabOrderChanged();
    }
}

void TWinControl::RemoveControl(TControl* AControl) {
    FControls.removeAll(AControl);
    if (auto* w = qobject_cast<TWinControl*>(AControl))
        RemoveFromTabList(w);
}

void TWinControl::RemoveFromTabList(TWinControl* AControl) {
    // Nothing to renumber when the control was not in the list.
    if (FTabList.removeAll(AControl) == 0)
        return;
    for (int i = 0; i < FTabList.size(); ++i)
        if (!(FTabList[i]->ComponentState() & csLoading))
            FTabList[i]->FTabOrder = i;
    if (!(ComponentState() & csDestroying))
        TabOrderChanged();
}

int TWinControl::TabOrder() const {
    return FTabOrder;
}

void TWinControl::SetTabOrder(int Value) {
    // While loading or without a parent the raw value is stored unchecked.
    if ((ComponentState() & csLoading) || !FParent) {
        FTabOrder = Value;
        return;
    }
    QList<TWinControl*>& list = FParent->FTabList;
    const int current = int(list.indexOf(this));
    // Clamped into the list: with three entries, 10 becomes 2 and -1 becomes 0.
    const int target = qBound(0, Value, int(list.size()) - 1);
    if (current < 0 || target == current)
        return;
    list.move(current, target);
    for (int i = 0; i < list.size(); ++i)
        list[i]->FTabOrder = i;
    TabOrderChanged();
}

void TWinControl::FixupTabList() {
    // Stable, so equal orders keep insertion order: streamed orders 2, 0, 0 end up as the second,
    // third, then first control, renumbered 0, 1, 2.
    std::stable_sort(
        FTabList.begin(), FTabList.end(),
        [](const TWinControl* a, const TWinControl* b) { return a->FTabOrder < b->FTabOrder; });
    for (int i = 0; i < FTabList.size(); ++i)
        FTabList[i]->FTabOrder = i;
}

void TWinControl::SetTabStop(bool Value) {
    FTabStop = Value;
    ApplyFocusPolicy();
    TabOrderChanged();
}

void TWinControl::ApplyFocusPolicy() {
    // StrongFocus takes both Tab and click; ClickFocus only clicks.
    if (QWidget* w = FocusWidget())
        w->setFocusPolicy(!AcceptsFocus() ? Qt::NoFocus
                          : FTabStop      ? Qt::StrongFocus
                                          : Qt::ClickFocus);
}

void TWinControl::TabOrderChanged() {
    if (TTopLevelWindow* window = TopLevelWindow(this))
        window->TabChainChanged();
}

QWidget* TWinControl::FocusWidget() const {
    return Widget();
}

bool TWinControl::Focused() const {
    QWidget* w = FocusWidget();
    return w && w->hasFocus();
}

bool TWinControl::CanFocus() const {
    // Every control up the chain, this one included, must be visible and enabled.
    const TControl* c = this;
    for (; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled())
            return false;
    return TopLevelWindow(this) != nullptr;
}

void TWinControl::SetFocus() {
    // On a top-level window the window decides when focus is given; otherwise the widget is
    // focused at once.
    if (TTopLevelWindow* window = TopLevelWindow(this)) {
        window->SetActiveControl(this);
        return;
    }
    if (QWidget* w = FocusWidget())
        w->setFocus(Qt::OtherFocusReason);
}

LRESULT TWinControl::Perform(UINT, WPARAM, LPARAM) {
    // The base control answers 0 to every message.
    return 0;
}

void TWinControl::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
    for (TControl* c : std::as_const(FControls))
        if (c->Owner() == Root)
            Proc(c);
}

void TWinControl::Loaded() {
    TControl::Loaded();
    FixupTabList();
}

// Each held control scales relative to its parent, and windowed ones recurse into their own.
void TWinControl::ChangeScale(int M, int D) {
    TControl::ChangeScale(M, D);
    for (TControl* c : std::as_const(FControls))
        c->ChangeScale(M, D);
}

void TWinControl::FontChanged() {
    TControl::FontChanged();
    // Children with ParentFont off return early from FollowParentFont.
    for (TControl* c : std::as_const(FControls))
        c->FollowParentFont();
}

// ---- lookups

TWinControl* FindControl(HWND Handle) {
    // Unknown or removed handles yield null.
    return Handles().value(Handle);
}

TControl* FindControl(const QWidget* Widget) {
    // A widget without the property yields a null QObject, so the climb goes on to its parent.
    for (const QWidget* w = Widget; w; w = w->parentWidget())
        if (auto* c = qobject_cast<TControl*>(w->property(ControlProperty).value<QObject*>()))
            return c;
    return nullptr;
}

TTopLevelWindow* TopLevelWindow(const TControl* Control) {
    const TControl* top = Control;
    while (top && top->Parent())
        top = top->Parent();
    // dynamic_cast because TTopLevelWindow is a separate interface; a top that does not implement
    // it gives null.
    return dynamic_cast<TTopLevelWindow*>(const_cast<TControl*>(top));
}

// Messages go to controls, so they are delivered here rather than below the controls.
LRESULT SendMessageA(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
    TWinControl* control = FindControl(Window);
    // An unknown handle yields 0 without reaching any control.
    return control ? control->Perform(Msg, WParam, LParam) : 0;
}

bool IsWindow(HWND Window) {
    return FindControl(Window) != nullptr;
}

} // namespace vcl
