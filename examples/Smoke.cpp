#include "Smoke.h"

#include "MainFm.h"

#include <connection/connect.h>
#include <serverlist/ListSerFm.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace vcl;

namespace {

void Say(const QString& Text) {
    std::fputs(qPrintable(Text + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Waits (in the form's own modal loop) for Form() to be shown, lets Look describe it, then
// cancels it; a form that does not come up within 30 s counts as not seen, and whatever modal
// form is open then is cancelled, so that the run always ends.
bool SeeAndCancel(TButton* Button, std::function<TForm*()> Form, std::function<void(TForm*)> Look) {
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TForm* form = Form();
        if (!form || !form->Visible())
            return;
        poll.stop();
        seen = true;
        Look(form);
        form->SetModalResult(mrCancel);
    });
    poll.start(20);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        poll.stop();
        if (auto* open = qobject_cast<TForm*>(FindControl(QApplication::activeModalWidget())))
            open->SetModalResult(mrCancel);
    });
    deadline.start(30000);
    Button->Click();
    return seen;
}

} // namespace

bool RunSmoke(TMainForm* Form) {
    Form->SetVisible(true);
    Say(QStringLiteral("Main form \"%1\" is shown.").arg(Form->Caption()));

    const bool login = SeeAndCancel(
        Form->ConnectBtn, [] { return ConnectForm; },
        [](TForm* F) {
            Say(QStringLiteral("Connect: the login form \"%1\" came up; server field \"%2\".")
                    .arg(F->Caption(), ConnectForm->ServerName->Text()));
        });
    Say(QStringLiteral("  status: %1").arg(Form->StatusLabel->Caption()));

    const bool list = SeeAndCancel(
        Form->BrowseBtn, [] { return ListServerForm; },
        [](TForm* F) {
            QStringList nodes;
            for (TTreeNode* n = ListServerForm->Tree->Items->GetFirstNode(); n; n = n->GetNext())
                nodes << n->Text();
            Say(QStringLiteral("Browse: the list \"%1\" came up with %2 nodes: %3")
                    .arg(F->Caption())
                    .arg(nodes.size())
                    .arg(nodes.join(QStringLiteral(", "))));
        });
    if (!login)
        Say(QStringLiteral("FAILED: the login form did not come up"));
    if (!list)
        Say(QStringLiteral("FAILED: the server list did not come up"));
    return login && list;
}
