// The example program: the main form until it is closed. With --smoke (for a machine with no
// display) it only shows that the login form and the server list come up.

#include "MainFm.h"
#include "Smoke.h"

#include <QApplication>

#include <cstring>

using namespace vcl;

int main(int argc, char** argv) {
    const bool smoke = argc == 2 && std::strcmp(argv[1], "--smoke") == 0;
    if (argc > 1 && !smoke) {
        std::fprintf(stderr, "example: unknown argument '%s' (expected --smoke or nothing)\n",
                     argv[1]);
        return 2;
    }
    if (smoke)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    TMainForm* MainForm = new TMainForm(Application);
    if (smoke)
        return RunSmoke(MainForm) ? 0 : 1;
    MainForm->ShowModal();
    return 0;
}
