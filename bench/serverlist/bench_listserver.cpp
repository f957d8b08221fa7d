// How long the server list takes from Execute to its filled, expanded tree, beside the same
// number of nodes added to a bare Qt tree widget (the floor), with each one's peak memory.
//
//   bench_listserver list DOMAINS SERVERS    the list form over a described network
//   bench_listserver floor DOMAINS SERVERS   a QTreeWidget with the same nodes
//   ... list-again / floor-again             the same, measured the second time in the process
// Each run prints one line: mode, nodes, wall milliseconds, CPU milliseconds (every thread of
// the process), peak resident kilobytes. Both pay Qt's one-time start-up (the first window,
// fonts, style) before the clock starts: the floor's own tree is shown before it is filled.

#include "BenchClock.h"

#include <serverlist/ListReg.h>
#include <serverlist/ListSerFm.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

using bench::Clocks;
using bench::Measured;

// What the floor does before its clock starts: Qt's first window, its fonts and its style.
void WarmUp() {
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    new QTreeWidgetItem(&tree, QStringList(QStringLiteral("WARM")));
    tree.show();
    QApplication::processEvents();
}

Measured RunList(int Domains, int Servers) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("network.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    for (int d = 0; d < Domains; ++d) {
        file.write(QStringLiteral("domain DOMAIN%1\n").arg(d).toUtf8());
        for (int s = 0; s < Servers; ++s)
            file.write(QStringLiteral("  server \\\\D%1SERVER%2\n").arg(d).arg(s).toUtf8());
    }
    file.close();
    qputenv("WINNET_PROVIDERS", "described");
    qputenv("WINNET_DESCRIBED_NETWORK", path.toUtf8());

    TListServerDialog dialog(nullptr);
    Clocks clock;
    Measured elapsed;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (ListServerForm && ListServerForm->Widget()->isVisible()) {
            elapsed = clock.Now();
            const int nodes = ListServerForm->Tree->Items->Count();
            if (nodes != Domains * (Servers + 1))
                std::fprintf(stderr, "bench: expected %d nodes, the tree has %d\n",
                             Domains * (Servers + 1), nodes);
            ListServerForm->SetModalResult(vcl::mrCancel);
        }
    });
    poll.start(0);
    clock.Start();
    dialog.Execute();
    return elapsed;
}

Measured RunFloor(int Domains, int Servers) {
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.setUniformRowHeights(true);
    tree.resize(225, 193);
    tree.show();
    Clocks clock;
    clock.Start();
    for (int d = 0; d < Domains; ++d) {
        auto* domain = new QTreeWidgetItem(&tree, QStringList(QStringLiteral("DOMAIN%1").arg(d)));
        for (int s = 0; s < Servers; ++s)
            new QTreeWidgetItem(domain, QStringList(QStringLiteral("D%1SERVER%2").arg(d).arg(s)));
    }
    tree.expandAll();
    tree.scrollToItem(tree.topLevelItem(0));
    QApplication::processEvents();
    return clock.Now();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_listserver list|floor DOMAINS SERVERS\n");
        return 2;
    }
    QString mode = QString::fromLatin1(argv[1]);
    const int domains = std::atoi(argv[2]);
    const int servers = std::atoi(argv[3]);
    WarmUp();
    // Again: what every opening after the first costs, once the process has resolved the
    // form's fonts and read its resources.
    const bool again = mode.endsWith(QLatin1String("-again"));
    if (again)
        mode.chop(6);
    const auto run = [&] {
        return mode == QLatin1String("list") ? RunList(domains, servers)
                                             : RunFloor(domains, servers);
    };
    if (again)
        run();
    const Measured ms = run();
    std::printf("%s %d %.2f %.2f %ld\n", argv[1], domains * (servers + 1), ms.WallMs, ms.CpuMs,
                bench::PeakKilobytes());
    return ms.WallMs < 0 ? 1 : 0;
}
