/*
 * Plays the user's part of a run through formdriver. The caller arms a Pending for the login form
 * that calls PlayLoginForm. Before the login form's server button is clicked, PlayLoginForm arms
 * its own Pending for the server list, so that PlayServerList runs while the list is open. Each
 * step is then checked against what the form should show next. Both Pendings take their time limit
 * from GiveUp.
 */
#include "PlayedRun.h"

#include "Console.h"
#include "Pictures.h"

#include <connection/connect.h>
#include <serverlist/ListSerFm.h>

#include <QPushButton>

using namespace vcl;

// Sixty seconds, then the form ends with mrCancel; Fail only reports the reason in the run's
// story.
formdriver::Watch TPlayedRun::GiveUp() {
    formdriver::Watch watch;
    watch.Seconds = 60;
    watch.Result = mrCancel;
    watch.Fail = [](const char* What) {
        Say(QStringLiteral("        the demo gives up: %1").arg(QLatin1String(What)));
    };
    return watch;
}

void TPlayedRun::PlayLoginForm() {
    TConnectForm* f = ConnectForm;
    Say(QStringLiteral("  2. %1: the login form \"%2\" is shown, the focus in its server field.")
            .arg(FOptions.CheckOnExec ? QStringLiteral("No stored settings to use")
                                      : QStringLiteral("CheckOnExec is False"),
                 f->Caption()));
    Picture(f, FOptions.Pictures, QStringLiteral("1-login.png"));

    // Armed before the click that opens the list, so that it is waiting when the list appears.
    formdriver::Pending list([] { return ListServerForm; }, [this](TForm*) { PlayServerList(); },
                             GiveUp());
    Say(QStringLiteral("  3. The user presses the button of the server field."));
    formdriver::Click(f->ServerName->Button());
    // A completed choice leaves three marks: the list callback ran, the server field holds text
    // and the focus moved to the user-name field. Missing any of them ends the login as cancelled.
    if (!list.Ran() || f->ServerName->Text().isEmpty() || f->ActiveControl() != f->UserName) {
        Say(QStringLiteral("        no server was chosen: the user cancels the login"));
        f->SetModalResult(mrCancel);
        return;
    }
    Say(QStringLiteral("  6. The list closes; the server field reads \"%1\", the focus is in "
                       "the user-name field.")
            .arg(f->ServerName->Text()));
    Picture(f, FOptions.Pictures, QStringLiteral("3-login-with-server.png"));

    Say(QStringLiteral("  7. The user types a user name (%1) and a password (%2 characters) "
                       "and presses OK.")
            .arg(FOptions.User)
            .arg(FOptions.Password.size()));
    formdriver::Type(f->UserName, FOptions.User);
    // Tab must carry the focus to the password field; otherwise the password would be typed into
    // the wrong field.
    formdriver::Press(f->UserName, Qt::Key_Tab);
    if (f->ActiveControl() != f->Password) {
        Say(QStringLiteral("        the focus did not reach the password field: the user cancels"));
        f->SetModalResult(mrCancel);
        return;
    }
    formdriver::Type(f->Password, FOptions.Password);
    Picture(f, FOptions.Pictures, QStringLiteral("4-login-filled.png"));
    // Return stands for the user pressing OK.
    formdriver::Press(f->Password, Qt::Key_Return);
}

void TPlayedRun::PlayServerList() {
    TListServerForm* f = ListServerForm;
    Say(QStringLiteral("  4. The list \"%1\" walked the network: %2 nodes, fully expanded.")
            .arg(f->Caption())
            .arg(f->Tree->Items->Count()));
    TTreeNode* pick = nullptr;
    // First pass: the first leaf below a parent whose text equals Pick, ignoring case; with Pick
    // empty, the first such leaf.
    for (TTreeNode* n = f->Tree->Items->GetFirstNode(); n && !pick; n = n->GetNext())
        if (!n->HasChildren() && n->Parent() &&
            (FOptions.Pick.isEmpty() || n->Text().compare(FOptions.Pick, Qt::CaseInsensitive) == 0))
            pick = n;
    // Fallback when Pick matched nothing: the first leaf anywhere, top-level nodes included.
    for (TTreeNode* n = f->Tree->Items->GetFirstNode(); n && !pick; n = n->GetNext())
        if (!n->HasChildren())
            pick = n;
    // Taken before the choice, so that the picture shows the whole walked tree.
    Picture(f, FOptions.Pictures, QStringLiteral("2-server-list.png"));
    if (!pick) {
        Say(QStringLiteral("        no server on the network: the user cancels"));
        // Escape closes the list without a choice; PlayLoginForm then finds the server field empty
        // and cancels.
        formdriver::Press(f->Tree, Qt::Key_Escape);
        return;
    }
    Say(QStringLiteral("  5. The user double-clicks %1.").arg(pick->Text()));
    // Scrolled into view first, so that the node's rectangle lies inside the viewport that
    // receives the double-click.
    pick->MakeVisible();
    formdriver::DoubleClick(formdriver::TreeViewport(f->Tree), f->Tree->NodeRect(pick).center());
}
