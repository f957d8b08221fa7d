// How long the component model takes with many components under one owner: reading a form
// description whose root holds them all, creating them in code, and freeing them again.
//
//   bench_component_model [RUNS] [CASE...]
// prints one row per case: the median milliseconds of RUNS runs (default 5) to build the
// components and to free them. A case is read:N, links:N (half of them referring to one
// component), create:N or unorder:N (created, then freed one by one in creation order).

#include "SampleComponents.h"

#include <vcl/Classes.h>
#include <vcl/FormText.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// These are the milliseconds one run spends building the components and freeing them.
struct Times {
    double build = 0;
    double free = 0;
};

// The elapsed nanoseconds are converted to milliseconds.
double Ms(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

// Item0 is always a plain item, because the links fill only odd indices, so every Target resolves.
// For example, Count 3 with Links gives Item0, Link1 (Target = Item0) and Item2, each Weight equal
// to its index.
QString Description(int Count, bool Links) {
    QString text = QStringLiteral("object Root: TSampleRoot\n");
    for (int i = 0; i < Count; ++i) {
        if (Links && i % 2 == 1)
            text +=
                QStringLiteral("  object Link%1: TSampleLink\n    Target = Item0\n  end\n").arg(i);
        else
            text += QStringLiteral("  object Item%1: TSampleItem\n    Weight = %1\n  end\n").arg(i);
    }
    return text + QStringLiteral("end\n");
}

Times Read(int Count, bool Links) {
    const QString text = Description(Count, Links);
    vcl::TComponent owner(nullptr);
    QElapsedTimer clock;
    // The clock starts after the text is built, so only reading is timed.
    clock.start();
    vcl::TComponent* root = vcl::ReadComponentText(text, QStringLiteral("bench"), nullptr, &owner);
    Times t;
    t.build = Ms(clock);
    // A wrong count is reported, but the run's times are still kept.
    if (root->ComponentCount() != Count)
        std::fprintf(stderr, "bench: expected %d components, read %d\n", Count,
                     root->ComponentCount());
    clock.restart();
    delete root;
    t.free = Ms(clock);
    return t;
}

Times Create(int Count, bool FreeInCreationOrder) {
    auto* owner = new vcl::TComponent(nullptr);
    std::vector<TSampleItem*> items;
    // The vector is reserved before the clock starts, so its growth is not timed.
    items.reserve(std::size_t(Count));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Count; ++i) {
        auto* item = new TSampleItem(owner);
        item->SetName(QStringLiteral("Item%1").arg(i));
        items.push_back(item);
    }
    Times t;
    t.build = Ms(clock);
    clock.restart();
    // For unorder, each item is deleted itself, first to last, before the owner. Otherwise only
    // the owner is deleted, leaving the items to it.
    if (FreeInCreationOrder)
        for (TSampleItem* item : items)
            delete item;
    delete owner;
    t.free = Ms(clock);
    return t;
}

// The median takes a copy and sorts it. An even count averages the two middle values, so {1, 2, 3,
// 4} gives 2.5. runs is never below 1, so v is never empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The three sample classes are registered before any case runs, because the descriptions name
    // them by class.
    vcl::RegisterClass<TSampleRoot>();
    vcl::RegisterClass<TSampleItem>();
    vcl::RegisterClass<TSampleLink>();

    int runs = 5;
    QStringList cases{"read:1000",   "read:4000",   "read:10000",   "links:4000",
                      "links:10000", "create:4000", "create:10000", "unorder:10000"};
    QStringList args = app.arguments().mid(1);
    // The first argument is taken as the run count only if it is a positive integer. So "3
    // read:500" runs read:500 three times, while "read:500" (toInt 0) stays a case.
    if (!args.isEmpty() && args.first().toInt() > 0)
        runs = args.takeFirst().toInt();
    if (!args.isEmpty())
        cases = args;

    std::printf("Component model benchmark, median of %d runs (ms)\n", runs);
    std::printf("%-58s %10s %10s\n", "case", "build", "free");
    for (const QString& c : cases) {
        // The kind is the text before the colon and the count the text after it. A missing or
        // non-numeric count gives 0 and is rejected below.
        const QString kind = c.section(QLatin1Char(':'), 0, 0);
        const int count = c.section(QLatin1Char(':'), 1).toInt();
        QString label;
        if (kind == QLatin1String("read"))
            label = QStringLiteral("read a form whose root holds %1 components");
        else if (kind == QLatin1String("links"))
            label = QStringLiteral("read %1 components, half referring to one");
        else if (kind == QLatin1String("create"))
            label = QStringLiteral("create %1 components with one owner");
        else if (kind == QLatin1String("unorder"))
            label = QStringLiteral("create %1, free them in creation order");
        // The program stops with exit status 2 at the first bad case; rows already printed stay.
        if (label.isEmpty() || count <= 0) {
            std::fprintf(stderr, "bench: unknown case %s\n", qPrintable(c));
            return 2;
        }
        std::vector<double> build, free;
        for (int r = 0; r < runs; ++r) {
            const Times t = kind == QLatin1String("read")    ? Read(count, false)
                            : kind == QLatin1String("links") ? Read(count, true)
                                                             : Create(count, kind == "unorder");
            build.push_back(t.build);
            free.push_back(t.free);
        }
        // The count is printed with English digit grouping, so 10000 appears as "10,000".
        std::printf("%-58s %10.1f %10.1f\n",
                    qPrintable(label.arg(QLocale(QLocale::English).toString(count))), Median(build),
                    Median(free));
        // Each row is flushed as soon as its case finishes.
        std::fflush(stdout);
    }
    return 0;
}

