/*
 * Writes the demo's own network file and turns the --network choice into the configuration the
 * network functions read from the environment. WriteSampleNetwork runs first, so that the file
 * which "described" stands for exists before ChooseNetwork names it. ChooseNetwork splits the
 * choice on commas and maps each item to a provider. It sets WINNET_PROVIDERS, and
 * WINNET_DESCRIBED_NETWORK when a file was named, and hands back a readable description for the
 * run's story.
 */
#include "Network.h"

#include <QFile>
#include <QStringList>

namespace {

const char* SampleNetwork = "# the demo's own small network\n"
                            "domain CORVANE comment=\"Demo domain\"\n"
                            "    server \\\\LOCALHOST comment=\"This machine\"\n"
                            "    server \\\\SQLPROD comment=\"Production\"\n"
                            "    server \\\\SQLTEST comment=\"Tests\"\n"
                            "domain WORKGROUP\n"
                            "    server \\\\FILES\n"
                            "    server \\\\PRINTERS\n";

} // namespace

bool WriteSampleNetwork(const QString& Path, QString* Error) {
    QFile file(Path);
    // Opening for writing truncates any earlier file; a failed open and a failed write both report
    // QFile's own error text.
    if (!file.open(QIODevice::WriteOnly) || file.write(SampleNetwork) < 0) {
        *Error = QStringLiteral("cannot write %1: %2").arg(Path, file.errorString());
        return false;
    }
    return true;
}

bool ChooseNetwork(const QString& Choice, const QString& SampleFile, QString* Shown,
                   QString* Error) {
    QStringList providers, shown;
    QString file;
    // Items are trimmed, so "windows, described" works, and SkipEmptyParts drops the empty items
    // that ",," or a trailing comma would give.
    for (QString item : Choice.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        item = item.trimmed();
        if (item == QLatin1String("windows") || item == QLatin1String("smb")) {
            providers << QStringLiteral("windows");
            shown << QStringLiteral("the Windows network (SMB browse list, WS-Discovery, DNS-SD, "
                                    "SQL Server Browsers)");
            continue;
        }
        // Any word other than windows, smb or described is taken as a file path.
        const QString named = item == QLatin1String("described") ? SampleFile : item;
        // Only one file may be described, though naming the same one twice passes. Example:
        // "described,described" sets file to the sample both times; "described,/tmp/a.txt" fails
        // on the second item.
        if (!file.isEmpty() && file != named) {
            *Error = QStringLiteral("--network names two described networks, %1 and %2: expected "
                                    "at most one")
                         .arg(file, named);
            return false;
        }
        file = named;
        providers << QStringLiteral("described");
        shown << QStringLiteral("described in ") + file;
    }
    if (providers.isEmpty()) {
        *Error = QStringLiteral("--network names no network: expected windows, described or a "
                                "file, comma-separated");
        return false;
    }
    // Duplicates go only after the loop, so "smb,windows" gives providers "windows" and one shown
    // text.
    providers.removeDuplicates();
    shown.removeDuplicates();
    qputenv("WINNET_PROVIDERS", providers.join(QLatin1Char(',')).toUtf8());
    if (!file.isEmpty())
        qputenv("WINNET_DESCRIBED_NETWORK", QFile::encodeName(file));
    *Shown = shown.join(QStringLiteral(" and "));
    return true;
}
