// The login form built from its description and shown, beside the same widgets built directly
// in code with Qt and shown (the floor).
//
//   bench_loginform described|direct [REPEATS]
// Prints one line: mode, the first build in the process (cold) and the median of the REPEATS
// after it (warm), each as wall and CPU milliseconds. Both pay Qt's one-time start-up (the
// first window, fonts, style) before the clock starts.

#include "BenchClock.h"

#include <connection/connect.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using bench::Measured;

// Builds, shows and paints a form; destroys it after the clock stops.
Measured Time(const std::function<QWidget*()>& Build, const std::function<void()>& Destroy) {
    bench::Clocks clock;
    clock.Start();
    QWidget* shown = Build();
    QApplication::processEvents();
    const Measured m = clock.Now();
    if (!shown->isVisible())
        std::fprintf(stderr, "bench: the form is not shown\n");
    Destroy();
    QApplication::processEvents();
    return m;
}

QWidget* BuildDescribed() {
    auto* form = new TConnectForm(vcl::Application);
    form->Show();
    return form->Widget();
}

// The login form's widgets, placed and labelled as its description has them.
QDialog* BuildDirect() {
    auto* dialog = new QDialog;
    dialog->setWindowTitle(QStringLiteral("Connect To SQL Server"));
    dialog->setFixedSize(252, 144);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    dialog->setFont(font);
    auto* panel = new QFrame(dialog);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setGeometry(8, 8, 233, 97);
    QFont bold = font;
    bold.setBold(true);
    const struct {
        const char* text;
        int left, top, width;
    } labels[] = {{"Server Name", 16, 18, 74}, {"User Name", 24, 42, 63}, {"Password", 32, 66, 55}};
    for (const auto& l : labels) {
        auto* label = new QLabel(QString::fromLatin1(l.text), panel);
        label->setFont(bold);
        label->setGeometry(l.left, l.top, l.width, 13);
    }
    auto* server = new QLineEdit(panel);
    server->setGeometry(96, 16, 121, 21);
    auto* browse = new QToolButton(server);
    browse->setIcon(dialog->style()->standardIcon(QStyle::SP_ComputerIcon));
    browse->setGeometry(121 - 21, 0, 21, 21);
    auto* user = new QLineEdit(panel);
    user->setGeometry(96, 40, 121, 21);
    auto* password = new QLineEdit(panel);
    password->setEchoMode(QLineEdit::Password);
    password->setGeometry(96, 64, 121, 21);
    auto* ok = new QPushButton(dialog->style()->standardIcon(QStyle::SP_DialogOkButton),
                               QStringLiteral("OK"), dialog);
    ok->setDefault(true);
    ok->setGeometry(24, 112, 89, 25);
    auto* cancel = new QPushButton(dialog->style()->standardIcon(QStyle::SP_DialogCancelButton),
                                   QStringLiteral("Cancel"), dialog);
    cancel->setGeometry(136, 112, 89, 25);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->show();
    server->setFocus();
    return dialog;
}

// What both pay before the clock starts: Qt's first window, its fonts and its style.
void WarmUp() {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    edit->setText(QStringLiteral("WARM"));
    window.show();
    QApplication::processEvents();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 21;
    if ((mode != QLatin1String("described") && mode != QLatin1String("direct")) || repeats < 1) {
        std::fprintf(stderr, "usage: bench_loginform described|direct [REPEATS]\n");
        return 2;
    }
    WarmUp();
    QDialog* direct = nullptr;
    const auto build = [&]() -> QWidget* {
        if (mode == QLatin1String("described"))
            return BuildDescribed();
        direct = BuildDirect();
        return direct;
    };
    const auto destroy = [&] {
        if (mode == QLatin1String("described"))
            vcl::Application->DestroyComponents();
        else
            delete direct;
    };
    const Measured cold = Time(build, destroy);
    std::vector<double> wall, cpu;
    for (int i = 0; i < repeats; ++i) {
        const Measured m = Time(build, destroy);
        wall.push_back(m.WallMs);
        cpu.push_back(m.CpuMs);
    }
    std::printf("%s %.3f %.3f %.3f %.3f\n", argv[1], cold.WallMs, cold.CpuMs, Median(wall),
                Median(cpu));
    return 0;
}
