// A form's window: its flags from BorderStyle and BorderIcons, the frame around the client
// area, its size and position, and the scaling to the screen.

#include "Forms.h"

#include "QtGraphics.h"

#include <QDialog>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWindow>

namespace vcl {

void TForm::SetBorderIcons(TBorderIcons Value) {
    FBorderIcons = Value;
    ApplyWindowFlags();
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
    FBorderStyle = Value;
    ApplyWindowFlags();
    // The border style also decides whether the window can be resized.
    ApplySizeConstraints();
}

void TForm::ApplyWindowFlags() {
    // bsNone replaces all flags with a frameless dialog, the tool styles use a tool window, and
    // the rest a dialog with a title.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    switch (FBorderStyle) {
    case bsNone:
        flags = Qt::Dialog | Qt::FramelessWindowHint;
        break;
    case bsToolWindow:
    case bsSizeToolWin:
        flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        break;
    default:
        flags |= Qt::WindowTitleHint;
        break;
    }
    // A framed window with a system menu always gets a close button; minimise and maximise only
    // for bsSingle and bsSizeable, help only for bsDialog.
    if (FBorderStyle != bsNone && FBorderIcons.testFlag(biSystemMenu)) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (FBorderStyle == bsSingle || FBorderStyle == bsSizeable) {
            if (FBorderIcons.testFlag(biMinimize))
                flags |= Qt::WindowMinimizeButtonHint;
            if (FBorderIcons.testFlag(biMaximize))
                flags |= Qt::WindowMaximizeButtonHint;
        }
        if (FBorderStyle == bsDialog && FBorderIcons.testFlag(biHelp))
            flags |= Qt::WindowContextHelpButtonHint;
    }
    // Skipping equal flags avoids setWindowFlags, which hides a visible window and forces the show
    // below.
    if (flags == FWindow->windowFlags())
        return;
    const bool shown = FWindow->isVisible();
    FWindow->setWindowFlags(flags);
    if (shown)
        FWindow->show();
}

void TForm::ApplySizeConstraints() {
    const bool sizeable = FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin;
    if (sizeable) {
        FWindow->setMinimumSize(0, 0);
        FWindow->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // Fixes the current client size, which SetBounds lifts before resizing.
        FWindow->setFixedSize(FWindow->size());
    }
}

QMargins TForm::FrameMargins() const {
    const QWindow* window = FWindow->windowHandle();
    // Before a native window exists the margins are zero, so outer and client sizes coincide.
    return window ? window->frameMargins() : QMargins();
}

int TForm::ClientWidth() const {
    return FWindow->width();
}

int TForm::ClientHeight() const {
    return FWindow->height();
}

void TForm::SetClientWidth(int Value) {
    const QMargins m = FrameMargins();
    // The outer width is the client width plus both side margins: client 300 with margins 8 and 8
    // gives 316.
    SetBounds(Left(), Top(), qMax(0, Value) + m.left() + m.right(), Height());
}

void TForm::SetClientHeight(int Value) {
    const QMargins m = FrameMargins();
    SetBounds(Left(), Top(), Width(), qMax(0, Value) + m.top() + m.bottom());
}

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // Margins are read first; FWindow is sized to the client area inside them, with the limits
    // lifted so a fixed form can resize and then reapplied.
    const QMargins m = FrameMargins();
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    FWindow->setMinimumSize(0, 0);
    FWindow->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    FWindow->resize(qMax(0, AWidth - m.left() - m.right()),
                    qMax(0, AHeight - m.top() - m.bottom()));
    ApplySizeConstraints();
    // A hidden window is placed by ApplyPosition.
    if (FWindow->isVisible())
        FWindow->move(ALeft, ATop);
}

void TForm::SyncFrameGeometry() {
    if (!FWindow->isVisible())
        return;
    const QRect frame = FWindow->frameGeometry();
    // Copies the real frame back into the bounds without resizing the widget.
    TControl::SetBounds(frame.x(), frame.y(), frame.width(), frame.height());
}

void TForm::ApplyPosition() {
    QPoint target;
    if (FPosition == poScreenCenter) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a screen a 640 x 480 area is assumed; a 416-pixel frame on a 1920-pixel area
        // starts at x 752.
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
        const QMargins m = FrameMargins();
        const QSize frame = FWindow->size().grownBy(m);
        target = QPoint(area.x() + (area.width() - frame.width()) / 2,
                        area.y() + (area.height() - frame.height()) / 2);
    } else if (FPosition == poDesigned) {
        target = QPoint(Left(), Top());
    } else {
        // Other positions leave placement to Qt.
        return;
    }
    if (FWindow->isVisible()) {
        FWindow->move(target);
    } else {
        // Before the window shows, Qt places its client area; the frame goes around it.
        const QMargins m = FrameMargins();
        FWindow->move(target + QPoint(m.left(), m.top()));
        TControl::SetBounds(target.x(), target.y(), Width(), Height());
    }
}

void TForm::ScaleToScreen() {
    if (!FScaled)
        return;
    const int screenPixels = Screen->PixelsPerInch();
    // The font height follows the ratio of pixel densities: 96 to 144 turns height 12 into 18.
    if (FPixelsPerInch > 0 && FPixelsPerInch != screenPixels)
        Font()->SetHeight(MulDiv(Font()->Height(), screenPixels, FPixelsPerInch));
    FPixelsPerInch = screenPixels;
    if (FTextHeight <= 0)
        return;
    const int now = TextHeightOf(*Font());
    if (now == FTextHeight)
        return;
    // Client size is computed before the controls scale, so a text height going from 13 to 16
    // turns width 260 into 320.
    const int width = MulDiv(ClientWidth(), now, FTextHeight);
    const int height = MulDiv(ClientHeight(), now, FTextHeight);
    for (int i = 0; i < ControlCount(); ++i)
        Controls(i)->ChangeScale(now, FTextHeight);
    SetClientWidth(width);
    SetClientHeight(height);
    FTextHeight = now;
}

} // namespace vcl
