/*
 * Fills the login parameters of an assigned TDatabase in one of two ways: from four values kept
 * under a registry key below HKEY_CURRENT_USER, or from the ConnectForm login dialog, whose
 * answers are then written back under that key. SetDBParams picks the way: the stored values when
 * the key opens and CheckOnExec is set, the dialog otherwise. Both ways close the database before
 * rewriting its Params, and both leave ServerName and UserName for callers to show. The database
 * pointer is watched through free notification, so it is cleared when that database is destroyed.
 */
#include "SQLConnect.h"

#include "connect.h"

#include <vcl/Forms.h>
#include <vcl/Packages.h>
#include <vcl/Registry.h>

#include <memory>

using namespace vcl;

namespace {

const String ServerNameValue = QStringLiteral("SERVER NAME");
const String UserNameValue = QStringLiteral("USER NAME");
const String PasswordValue = QStringLiteral("PASSWORD");
const String LangDriverValue = QStringLiteral("LANGDRIVER");
const String WestEuropeanDriver = QStringLiteral("DBWINWE0");

// Raised by both ways when FDatabase is null; an unnamed component is named by its class instead.
EComponentError NoDatabase(const TSQLConnect& Connect) {
    return EComponentError(
        QStringLiteral("%1: no Database is assigned: expected the TDatabase "
                       "whose parameters SetDBParams fills")
            .arg(Connect.Name().isEmpty() ? Connect.ClassName() : Connect.Name()));
}

} // namespace

TSQLConnect::TSQLConnect(TComponent* AOwner) : TComponent(AOwner) {}

TSQLConnect::~TSQLConnect() = default;

void TSQLConnect::SetDatabase(TDatabase* Value) {
    if (FDatabase == Value)
        return;
    // Unregisters from the old database so that its destruction no longer reaches Notification.
    if (FDatabase)
        FDatabase->RemoveFreeNotification(this);
    FDatabase = Value;
    if (FDatabase)
        FDatabase->FreeNotification(this);
}

void TSQLConnect::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // Without this, FDatabase would dangle once the database it names is freed.
    if (Operation == opRemove && AComponent == FDatabase)
        FDatabase = nullptr;
}

bool TSQLConnect::SetDBParams() {
    auto Reg = std::make_unique<TRegistry>();
    Reg->SetRootKey(HKEY_CURRENT_USER);
    // An empty RootKey names HKEY_CURRENT_USER itself, as a lone backslash does.
    const bool Opened = Reg->OpenKey(FRootKey, false);
    // The key is opened without being created. A missing key leads to the dialog, and so does
    // CheckOnExec false, even when values are stored.
    if (Opened && FCheckOnExec)
        return ApplyStoredSettings(*Reg);
    Reg->CloseKey();
    Reg.reset();
    return AskUser();
}

bool TSQLConnect::ApplyStoredSettings(TRegistry& Reg) {
    if (!FDatabase)
        throw NoDatabase(*this);
    // Closing first makes the next TDatabase::Open connect anew with these parameters, since Open
    // returns at once on a connected database.
    FDatabase->Close();
    for (const String& Name : {ServerNameValue, UserNameValue, PasswordValue, LangDriverValue})
        FDatabase->Params()->Values[Name] = Reg.ReadString(Name);
    FServerName = Reg.ReadString(ServerNameValue);
    FUserName = Reg.ReadString(UserNameValue);
    Reg.CloseKey();
    return true;
}

bool TSQLConnect::AskUser() {
    const TFormShowing<TConnectForm> Form(ConnectForm, Application);
    if (Form->ShowModal() != mrOk)
        return false;
    // Checked only now: Cancel needs no database, and it may have gone while the form was open.
    if (!FDatabase)
        throw NoDatabase(*this);

    FDatabase->Close();
    TStrings* Params = FDatabase->Params();
    Params->Values[ServerNameValue] = Form->ServerName->Text();
    Params->Values[UserNameValue] = Form->UserName->Text();
    Params->Values[PasswordValue] = Form->Password->Text();
    // The language driver is always DBWINWE0, whatever the form holds; CharsetOfLanguageDriver
    // maps it to CP1252.
    Params->Values[LangDriverValue] = WestEuropeanDriver;

    TRegistry Reg;
    Reg.SetRootKey(HKEY_CURRENT_USER);
    // The key is created when missing. A failure here throws after Params are already set, so they
    // keep the typed values although nothing is stored.
    if (!Reg.OpenKey(FRootKey, true))
        throw ERegistryException(
            QStringLiteral("Cannot store the login settings: the key HKEY_CURRENT_USER\\%1 cannot "
                           "be opened or created; expected a RootKey naming a key the current "
                           "user may write (the connection parameters are set)")
                .arg(FRootKey));
    Reg.WriteString(ServerNameValue, Form->ServerName->Text());
    Reg.WriteString(UserNameValue, Form->UserName->Text());
    Reg.WriteString(PasswordValue, Form->Password->Text());
    Reg.WriteString(LangDriverValue, WestEuropeanDriver);
    Reg.CloseKey();

    FServerName = Form->ServerName->Text();
    FUserName = Form->UserName->Text();
    return true;
}

namespace SQLConnect {
void Register() {
    RegisterComponents(QStringLiteral("System"), {&TSQLConnect::staticMetaObject});
}
} // namespace SQLConnect
