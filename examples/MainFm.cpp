/*
 * Handles the main form's two buttons. Connect has SQLConnect1 fill Database1's parameters, opens
 * it and reports the outcome in StatusLabel; Browse runs the server list dialog and shows the
 * chosen server.
 */
#include "MainFm.h"

using namespace vcl;

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner) {
    InitInheritedComponent(this);
}

void TMainForm::ConnectBtnClick(TObject*) {
    Database1->Close();
    // The stored settings, else the login form; false when the user cancelled it.
    if (!SQLConnect1->SetDBParams()) {
        StatusLabel->SetCaption(QStringLiteral("Not connected: the login was cancelled"));
        return;
    }
    // Only exceptions from Open are turned into a status here; those SetDBParams raises pass on to
    // the caller.
    try {
        Database1->Open();
        StatusLabel->SetCaption(QStringLiteral("Connected to %1 as %2")
                                    .arg(SQLConnect1->ServerName(), SQLConnect1->UserName()));
    } catch (const Exception& E) {
        StatusLabel->SetCaption(QStringLiteral("Not connected: ") + E.Message());
    }
}

void TMainForm::BrowseBtnClick(TObject*) {
    if (ListServerDialog1->Execute())
        ServerLabel->SetCaption(QStringLiteral("Server: ") + ListServerDialog1->ServerName());
}
