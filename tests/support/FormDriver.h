#pragma once

// Drives modal forms as a person would, for the tests and the demo's played run: steps run once
// the form is shown and active (a login form inside SetDBParams, a list form inside Execute, or
// a form shown here with RunModal), keys and mouse go through its window, and a watchdog ends
// any modal form a failed step left open, so that no failure hangs.

#include <vcl/Forms.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

namespace formdriver {

// Results that no button gives: the steps left the form open, or the watchdog ended it.
inline constexpr vcl::TModalResult LeftOpen = -100;
inline constexpr vcl::TModalResult Watchdog = -101;

// What happens when a driven form goes wrong: a modal form still open when the watchdog fires
// ends with Result (the innermost modal form, again every 200 ms until none is left); Fail is
// told once of that, and of a form whose window never became active.
struct Watch {
    int Seconds = 20;
    vcl::TModalResult Result = Watchdog;
    std::function<void(const char*)> Fail = [](const char* What) {
        QTest::qFail(What, __FILE__, __LINE__);
    };
};

// Once Form() returns a shown, active modal form, runs Steps with it (once). Keep the returned
// object alive for as long as the steps may run.
class Pending {
public:
    Pending(std::function<vcl::TForm*()> Form, std::function<void(vcl::TForm*)> Steps,
            Watch WatchdogRule = {})
        : FForm(std::move(Form)), FSteps(std::move(Steps)), FWatch(std::move(WatchdogRule)) {
        QObject::connect(&FPoll, &QTimer::timeout, [this] { Poll(); });
        FPoll.start(5);
        FDeadline.setSingleShot(false);
        QObject::connect(&FDeadline, &QTimer::timeout, [this] { Expire(); });
        FDeadline.start(FWatch.Seconds * 1000);
    }
    bool Ran() const { return FRan; }

private:
    void Poll() {
        vcl::TForm* form = FForm();
        if (FRan || !form || !form->Widget()->isVisible() ||
            QApplication::activeModalWidget() != form->Widget())
            return;
        FRan = true;
        FPoll.stop();
        if (!QTest::qWaitForWindowActive(form->Widget()))
            FWatch.Fail("the form's window did not become active");
        else
            FSteps(form);
    }
    void Expire() {
        auto* open = qobject_cast<vcl::TForm*>(vcl::FindControl(QApplication::activeModalWidget()));
        if (!open)
            return;
        if (!FReported)
            FWatch.Fail("watchdog: a modal form was left open");
        FReported = true;
        FDeadline.setInterval(200);
        open->SetModalResult(FWatch.Result);
    }

    std::function<vcl::TForm*()> FForm;
    std::function<void(vcl::TForm*)> FSteps;
    Watch FWatch;
    QTimer FPoll;
    QTimer FDeadline;
    bool FRan = false;
    bool FReported = false;
};

// Shows Form modally, runs Steps once its window is active, and returns what ShowModal
// returned; steps that leave the form open (a failed check returns early) end it with LeftOpen.
inline vcl::TModalResult RunModal(vcl::TForm* Form, const std::function<void()>& Steps) {
    const QPointer<vcl::TForm> form(Form);
    Pending steps([form] { return form.data(); },
                  [&Steps, form](vcl::TForm*) {
                      Steps();
                      if (form && form->ModalResult() == vcl::mrNone)
                          form->SetModalResult(LeftOpen);
                  });
    return Form->ShowModal();
}

inline QWindow* WindowOf(vcl::TControl* Control) {
    return Control->Widget()->window()->windowHandle();
}

inline void Press(vcl::TControl* Control, Qt::Key Key, Qt::KeyboardModifiers Modifiers = {}) {
    QTest::keyClick(WindowOf(Control), Key, Modifiers);
}

inline void Type(vcl::TControl* Control, const QString& Text) {
    for (QChar c : Text)
        QTest::keyClick(WindowOf(Control), c.toLatin1());
}

inline QPoint InWindow(QWidget* Widget, QPoint At) {
    return Widget->mapTo(Widget->window(), At);
}

inline void Click(QWidget* Widget, QPoint At) {
    QTest::mouseClick(Widget->window()->windowHandle(), Qt::LeftButton, {}, InWindow(Widget, At));
}

inline void Click(QWidget* Widget) {
    Click(Widget, Widget->rect().center());
}

// A double click on a tree node: the press of its first click selects the node first.
inline void DoubleClick(QWidget* Widget, QPoint At) {
    QWindow* window = Widget->window()->windowHandle();
    const QPoint at = InWindow(Widget, At);
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QTest::mouseDClick(window, Qt::LeftButton, {}, at);
}

// The widget that shows the nodes of a tree control.
inline QWidget* TreeViewport(vcl::TControl* Tree) {
    auto* view = qobject_cast<QAbstractItemView*>(Tree->Widget());
    return view ? view->viewport() : Tree->Widget();
}

} // namespace formdriver
