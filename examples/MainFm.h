/*
 * Each component is a public pointer, null until set, and is exposed as a Q_PROPERTY of the same
 * name with STORED false. The meta-object system can therefore reach it by name, while it is not
 * written out when the form is stored. The constructor and both click handlers are Q_INVOKABLE, so
 * they too can be called through the meta-object system.
 */
#pragma once

// The example's main form: a database connection whose login parameters TSQLConnect fills
// ("Connect..."), and the network's servers behind "Browse...".

#include <connection/SQLConnect.h>
#include <serverlist/ListReg.h>
#include <vcl/Forms.h>
#include <vcl/StdCtrls.h>

class TMainForm : public vcl::TForm {
    Q_OBJECT
    Q_PROPERTY(vcl::TLabel* ServerLabel MEMBER ServerLabel STORED false)
    Q_PROPERTY(vcl::TLabel* StatusLabel MEMBER StatusLabel STORED false)
    Q_PROPERTY(vcl::TButton* ConnectBtn MEMBER ConnectBtn STORED false)
    Q_PROPERTY(vcl::TButton* BrowseBtn MEMBER BrowseBtn STORED false)
    Q_PROPERTY(vcl::TDatabase* Database1 MEMBER Database1 STORED false)
    Q_PROPERTY(TSQLConnect* SQLConnect1 MEMBER SQLConnect1 STORED false)
    Q_PROPERTY(TListServerDialog* ListServerDialog1 MEMBER ListServerDialog1 STORED false)
public:
    Q_INVOKABLE explicit TMainForm(vcl::TComponent* AOwner);

    vcl::TLabel* ServerLabel = nullptr;
    vcl::TLabel* StatusLabel = nullptr;
    vcl::TButton* ConnectBtn = nullptr;
    vcl::TButton* BrowseBtn = nullptr;
    vcl::TDatabase* Database1 = nullptr;
    TSQLConnect* SQLConnect1 = nullptr;
    TListServerDialog* ListServerDialog1 = nullptr;

    Q_INVOKABLE void ConnectBtnClick(vcl::TObject* Sender);
    Q_INVOKABLE void BrowseBtnClick(vcl::TObject* Sender);
};
