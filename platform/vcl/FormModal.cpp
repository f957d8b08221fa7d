// A form shown modally: its own event loop until ModalResult is set, and the errors of event
// handlers relayed to the innermost modal form, which raises them from ShowModal.

#include "Forms.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>

namespace vcl {

QList<TForm*>& TForm::ModalForms() {
    static QList<TForm*> forms;
    return forms;
}

TModalResult TForm::ShowModal() {
    if (FModalLoop || (Visible() && FWindow->isVisible()))
        throw EInvalidOperation(
            QStringLiteral("Cannot show %1 modally: it is already shown").arg(Name()));
    FModalResult = mrNone;
    FModalError = nullptr;
    // The window that was active gets the activation back when this one closes.
    const QPointer<QWidget> previous = QApplication::activeWindow();
    FWindow->setWindowModality(Qt::ApplicationModal);
    ModalForms().append(this);
    QEventLoop loop;
    QPointer<TForm> self(this);
    // Qt forgets a modal window only if it is still modal when it hides.
    const auto leaveModal = [&] {
        ModalForms().removeAll(this);
        FModalLoop = nullptr;
        FWindow->hide();
        TControl::SetVisible(false);
        FWindow->setWindowModality(Qt::NonModal);
        if (previous && previous != FWindow && previous->isVisible())
            Activate(previous);
    };
    try {
        SetVisible(true);
        FModalLoop = &loop;
        loop.exec(QEventLoop::DialogExec);
        if (!self)
            return mrCancel;
        // The loop ends with a result or an error; without either the application is quitting.
        if (FModalResult == mrNone && !FModalError)
            FModalResult = mrCancel;
        FModalLoop = nullptr;
        if (const std::exception_ptr error = std::exchange(FModalError, nullptr))
            std::rethrow_exception(error);
        SetVisible(false);
    } catch (...) {
        if (self)
            leaveModal();
        throw;
    }
    leaveModal();
    return FModalResult;
}

void TForm::SetModalResult(TModalResult Value) {
    FModalResult = Value;
    if (Value != mrNone && FModalLoop)
        FModalLoop->exit();
}

void TForm::HandleError(std::exception_ptr Error) {
    if (!FModalError)
        FModalError = std::move(Error);
    if (FModalLoop)
        FModalLoop->exit();
}

// ---- TApplication

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
    SetEventErrorHandler([](std::exception_ptr Error) {
        if (TForm::ModalForms().isEmpty())
            return false;
        TForm::ModalForms().last()->HandleError(std::move(Error));
        return true;
    });
}

TApplication::~TApplication() = default;

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TApplication::HandleException(std::exception_ptr Error) {
    ReportEventError(std::move(Error));
}

} // namespace vcl
