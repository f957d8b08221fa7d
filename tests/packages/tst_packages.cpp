/*
 * Tests LoadPackage against libraries built into PACKAGE_DIR. It checks that a package declaration
 * survives a round trip through its text form. It also follows one package from loading, through
 * Register, to unloading, where its units' start-up and finalisation are undone. Then it checks
 * that libraries that are not packages, lack an entry point, need a package the host lacks, are
 * cut short or are built for another kind of process are refused with an EPackageError naming the
 * file and the reason. Cut or altered copies go into temporary directories, so the built libraries
 * are never changed. Several tests end by checking the palette is empty, because a refused load
 * must register nothing, and the last test runs the host program as a child process.
 */
#include <vcl/Packages.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

using namespace vcl;

namespace {
// Path of a built library: PACKAGE_DIR, then /lib, the name and .so. For example, samplepkg gives
// $PACKAGE_DIR/libsamplepkg.so.
QString Library(const char* name) {
    return qEnvironmentVariable("PACKAGE_DIR") + QStringLiteral("/lib") + QLatin1String(name) +
           QStringLiteral(".so");
}
// The packages this host provides; a package requiring any other package is refused, as the
// needypkg row below shows.
const QStringList Host{QStringLiteral("vcl30")};

// Whole contents of Path, or an empty array when it cannot be opened; callers that need real bytes
// check the size themselves.
QByteArray ReadAll(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opened for writing and every byte of Data was written; WriteOnly
// truncates an existing file.
bool WriteAll(const QString& Path, const QByteArray& Data) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Data) == Data.size();
}

// Where the parts of a built library lie in its file.
struct TLayout {
    // Offset just past the last program header entry: e_phoff plus e_phnum entries of
    // sizeof(ElfW(Phdr)).
    qint64 ProgramHeadersEnd = 0;
    // Offset plus file size of the first PT_LOAD segment in program-header order; stays 0 when
    // there is none.
    qint64 FirstLoadEnd = 0;
    // Start of the last PT_LOAD segment in program-header order, since the loop overwrites it for
    // each one.
    qint64 LastLoadStart = 0;
    qint64 LastLoadEnd = 0;
    // Offset of the section header table, which the truncation rows expect after every load
    // segment.
    qint64 SectionHeaders = 0;
};

// Copies the ELF header and each program header straight out of the bytes in this process's own
// ElfW layout. It therefore expects a whole library of this process's class and byte order, which
// is why it is only given the untouched samplepkg.
TLayout LayoutOf(const QByteArray& File) {
    TLayout l;
    ElfW(Ehdr) eh;
    std::memcpy(&eh, File.constData(), sizeof eh);
    // For example, e_phoff 64 with 9 entries of 56 bytes gives 64 + 504 = 568.
    l.ProgramHeadersEnd = qint64(eh.e_phoff + eh.e_phnum * sizeof(ElfW(Phdr)));
    l.SectionHeaders = qint64(eh.e_shoff);
    for (int i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph;
        std::memcpy(&ph, File.constData() + eh.e_phoff + i * sizeof ph, sizeof ph);
        if (ph.p_type != PT_LOAD)
            continue;
        // The zero test means only the first PT_LOAD sets this, provided that segment does not end
        // at offset 0.
        if (!l.FirstLoadEnd)
            l.FirstLoadEnd = qint64(ph.p_offset + ph.p_filesz);
        l.LastLoadStart = qint64(ph.p_offset);
        l.LastLoadEnd = qint64(ph.p_offset + ph.p_filesz);
    }
    return l;
}

// Loads File as a package; the message of the refusal, or an empty string when it loaded.
QString Refusal(const QString& File) {
    // The package lives only inside the try block, so a package that does load is unloaded again
    // before Refusal returns its empty string.
    try {
        auto package = LoadPackage(File, Host);
    } catch (const EPackageError& e) {
        return e.Message();
    }
    return QString();
}
} // namespace

class tst_Packages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Encodes a declaration to text and decodes it back field by field. It then checks that Decode
    // throws for text without a Package line and for a Flags line whose value is x.
    void declarationRoundTrips() {
        TPackageDeclaration d;
        d.Name = QStringLiteral("P");
        d.Flags = pfPackageModule | pfDesignOnly;
        d.Contains = QStringList{"P", "a", "b"};
        d.Requires = QStringList{"x", "y"};
        const TPackageDeclaration back = TPackageDeclaration::Decode(d.Encode());
        QCOMPARE(back.Name, d.Name);
        QCOMPARE(back.Flags, d.Flags);
        QCOMPARE(back.Contains, d.Contains);
        QCOMPARE(back.Requires, d.Requires);
        QCOMPARE(back.FlagsText(), QStringLiteral("package module, design time only"));
        QVERIFY_THROWS_EXCEPTION(EPackageError, TPackageDeclaration::Decode("Flags: 1\n"));
        QVERIFY_THROWS_EXCEPTION(EPackageError,
                                 TPackageDeclaration::Decode("Package: P\nFlags: x\n"));
    }

    // Follows one package through its life: units start on load, components reach the palette on
    // Register, a second load of the same file is refused, and all of it is undone when the
    // unique_ptr is reset.
    void loadRegisterUnload() {
        auto package = LoadPackage(Library("samplepkg"), Host);
        QCOMPARE(package->Declaration().Name, QStringLiteral("SamplePkg"));
        QCOMPARE(package->Declaration().Contains, (QStringList{"SamplePkg", "SampleUnit"}));
        QCOMPARE(package->Description(), QStringLiteral("Sample package"));
        QVERIFY(package->ResourceNames().contains(QStringLiteral("PACKAGEINFO")));
        // A handle of our own keeps the code mapped after the host unloads the package.
        void* pinned = dlopen(qPrintable(Library("samplepkg")), RTLD_NOW);
        QVERIFY(pinned);
        // Looked up through the pinned handle so it can still be called after the package is
        // unloaded; it reads 1 after start-up and 0 after finalisation.
        auto initialised = reinterpret_cast<int (*)()>(dlsym(pinned, "SampleUnitsInitialised"));
        QVERIFY(initialised);
        QCOMPARE(initialised(), 1);

        // Present before Register is called, so loading alone made this class known.
        QVERIFY(GetClass(QStringLiteral("TSampleHelper")));
        package->Register();
        // Register puts the package's components on the palette: one page, Samples, holding one
        // class.
        QCOMPARE(PalettePages(), QStringList{"Samples"});
        QCOMPARE(PaletteClasses(QStringLiteral("Samples")).size(), 1);
        QVERIFY(GetClass(QStringLiteral("TSampleWidget")));

        // A second LoadPackage of the same file while the first is alive must throw; QFAIL runs
        // only if it returned instead.
        try {
            auto twice = LoadPackage(Library("samplepkg"), Host);
            QFAIL("loaded twice");
        } catch (const EPackageError& e) {
            QVERIFY2(e.Message().contains(QLatin1String("already loaded")),
                     qPrintable(e.Message()));
        }
        QCOMPARE(initialised(), 1); // the refused second load initialised nothing

        package.reset();
        // Resetting the unique_ptr unloads the package, running its units' finalisation and
        // removing everything they and Register added.
        QCOMPARE(initialised(), 0);
        QVERIFY(PalettePages().isEmpty());
        QVERIFY(!GetClass(QStringLiteral("TSampleWidget")));
        QVERIFY(!GetClass(QStringLiteral("TSampleHelper"))); // registered by a module's start-up
        // Drops the test's own handle so the loader can unmap the library.
        dlclose(pinned);
    }

    // Each row pairs a file with a fragment its refusal message must contain; the last row names a
    // path that does not exist.
    void refusedLibraries_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a package") << Library("notapackage") << "has no entry point Initialize";
        QTest::newRow("no Finalize") << Library("nofinpkg") << "has no entry point Finalize";
        QTest::newRow("missing required package")
            << Library("needypkg")
            << "requires package NoSuchPkg, which this host does not provide";
        QTest::newRow("no such file")
            << QStringLiteral("/nonexistent/libx.so") << "Cannot load package";
    }

    // After each refusal the palette must still be empty, showing that a failed load registered
    // nothing.
    void refusedLibraries() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        try {
            LoadPackage(file, Host);
            QFAIL("accepted");
        } catch (const EPackageError& e) {
            QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
        }
        QVERIFY(PalettePages().isEmpty());
    }

    // A cut library is refused before the loader maps it: mapped pages past the end of a file
    // kill the process (SIGBUS) instead of failing the load.
    void truncatedLibrariesAreRefused_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("message");
        const QByteArray library = ReadAll(Library("samplepkg"));
        // The untouched samplepkg must be larger than 4096 bytes for the cut points below to fall
        // in distinct parts.
        QVERIFY(library.size() > 4096);
        const TLayout l = LayoutOf(library);
        // The rows below assume the first load segment ends before the last one does and the
        // section headers lie past every segment.
        QVERIFY(l.LastLoadEnd > l.FirstLoadEnd && l.SectionHeaders > l.LastLoadEnd);
        // Each row cuts the copy to size bytes and names the part of the file the cut falls in,
        // from the magic number through the header, the program headers and the segments to the
        // section headers.
        QTest::newRow("empty") << qint64(0) << "is not an ELF shared library";
        QTest::newRow("inside the magic number") << qint64(3) << "is not an ELF shared library";
        QTest::newRow("inside the ELF header") << qint64(40) << "whole ELF header";
        QTest::newRow("inside the program headers")
            << l.ProgramHeadersEnd - 8 << "its program headers end at byte";
        QTest::newRow("just after the program headers") << l.ProgramHeadersEnd << "segment 1";
        QTest::newRow("inside the first segment") << l.FirstLoadEnd / 2 << "segment 1";
        // A cut past the first segment may fall in a gap or in a later segment depending on the
        // layout, so only the word segment is required.
        QTest::newRow("between segments") << l.FirstLoadEnd + 1 << "segment";
        QTest::newRow("at the start of the last segment") << l.LastLoadStart << "segment";
        QTest::newRow("a byte short of the last segment's end") << l.LastLoadEnd - 1 << "segment";
        QTest::newRow("after the segments") << l.LastLoadEnd + 16 << "section headers";
        // One byte short of the whole file, which is inside the section header table at the file's
        // end.
        QTest::newRow("inside the section headers")
            << qint64(library.size()) - 1 << "section headers";
    }
    // Writes the first size bytes of samplepkg to a temporary libcut.so and loads it through
    // Refusal; the message must name that file and the part that is cut.
    void truncatedLibrariesAreRefused() {
        QFETCH(qint64, size);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.path() + QStringLiteral("/libcut.so");
        QVERIFY(WriteAll(file, ReadAll(Library("samplepkg")).left(size)));
        const QString refusal = Refusal(file);
        QVERIFY2(refusal.contains(file) && refusal.contains(message), qPrintable(refusal));
        // Only the rows cut at 0, 3 and 40 bytes are exempt; every longer cut must also call the
        // file truncated.
        if (size > 64)
            QVERIFY2(refusal.contains(QLatin1String("truncated")), qPrintable(refusal));
        QVERIFY(PalettePages().isEmpty());
    }

    // A library for another kind of process is refused with what is wrong, not loaded.
    void foreignLibrariesAreRefused_data() {
        // Each row overwrites the single byte at offset in a copy of samplepkg with value; the
        // refusal must name what differs from this process.
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("other class") << EI_CLASS << int(ELFCLASS32) << "32-bit";
        QTest::newRow("other byte order") << EI_DATA << int(ELFDATA2MSB) << "byte order";
        QTest::newRow("other machine")
            << int(offsetof(ElfW(Ehdr), e_machine)) << 0x77 << "another machine";
        QTest::newRow("not a shared library")
            << int(offsetof(ElfW(Ehdr), e_type)) << int(ET_REL) << "not a shared library";
        QTest::newRow("program header size")
            << int(offsetof(ElfW(Ehdr), e_phentsize)) << 0x20 << "program header size";
    }
    void foreignLibrariesAreRefused() {
        QFETCH(int, offset);
        QFETCH(int, value);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.path() + QStringLiteral("/libforeign.so");
        QByteArray library = ReadAll(Library("samplepkg"));
        // Only this one byte changes, so each refusal comes from that field alone.
        library[offset] = char(value);
        QVERIFY(WriteAll(file, library));
        const QString refusal = Refusal(file);
        QVERIFY2(refusal.contains(file) && refusal.contains(message), qPrintable(refusal));
    }

    // A name without a slash is a file in the current folder, as for any other program, not a
    // name for the loader to look up in its search path.
    void aBareNameIsAFileInTheCurrentFolder() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::copy(Library("samplepkg"), dir.path() + QStringLiteral("/bare-package.so")));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        QString refusal;
        {
            // The block ends the package's life before the current folder is changed back.
            std::unique_ptr<TPackage> package;
            try {
                package = LoadPackage(QStringLiteral("bare-package.so"), Host);
            } catch (const EPackageError& e) {
                refusal = e.Message();
            }
            if (package)
                QCOMPARE(package->Declaration().Name, QStringLiteral("SamplePkg"));
        }
        QDir::setCurrent(previous);
        // Checked only after the folder is restored, so a failed load leaves the current folder as
        // it was.
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    }

    // The file checked is the file loaded: no other file is taken in its place, such as one in
    // a "haswell" folder beside it, which QLibrary would try first on such processors.
    void theNamedFileIsTheOneLoaded() {
        // Puts needypkg at haswell/libpkg.so beside samplepkg copied as libpkg.so. Loading the
        // latter must give SamplePkg and not needypkg, which this host would refuse.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("haswell")));
        QVERIFY(QFile::copy(Library("samplepkg"), dir.path() + QStringLiteral("/libpkg.so")));
        QVERIFY(
            QFile::copy(Library("needypkg"), dir.path() + QStringLiteral("/haswell/libpkg.so")));
        QString refusal;
        try {
            auto package = LoadPackage(dir.path() + QStringLiteral("/libpkg.so"), Host);
            QCOMPARE(package->Declaration().Name, QStringLiteral("SamplePkg"));
            // FileName reports the path exactly as it was given.
            QCOMPARE(package->FileName(), dir.path() + QStringLiteral("/libpkg.so"));
        } catch (const EPackageError& e) {
            refusal = e.Message();
        }
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    }

    // The host refuses a cut package with the reason and exit status 1, and takes a bare name.
    void theHostRefusesACutPackageAndTakesABareName() {
        // Writes a copy cut halfway into its first segment and an intact copy under a bare name.
        // It then runs HOST_TOOL on each name from inside the temporary folder.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray library = ReadAll(Library("samplepkg"));
        QVERIFY(WriteAll(dir.path() + QStringLiteral("/libcut.so"),
                         library.left(LayoutOf(library).FirstLoadEnd / 2)));
        QVERIFY(WriteAll(dir.path() + QStringLiteral("/bare-package.so"), library));
        struct Run {
            const char* Name;
            int Code;
            const char* Err;
        };
        for (const Run& run :
             {Run{"libcut.so", 1, "is truncated"}, Run{"bare-package.so", 0, ""}}) {
            QProcess host;
            host.setWorkingDirectory(dir.path());
            // The argument is a bare name, resolved against the working directory set just above.
            host.start(QStringLiteral(HOST_TOOL), {QLatin1String(run.Name)});
            // A host that has not finished within 60 seconds fails the test.
            QVERIFY(host.waitForFinished(60000));
            const QString err = QString::fromUtf8(host.readAllStandardError());
            QVERIFY2(host.exitStatus() == QProcess::NormalExit && host.exitCode() == run.Code,
                     qPrintable(QStringLiteral("%1: exit %2: %3")
                                    .arg(QLatin1String(run.Name))
                                    .arg(host.exitCode())
                                    .arg(err)));
            // The empty Err of the intact package's row matches any standard error.
            QVERIFY2(err.contains(QLatin1String(run.Err)), qPrintable(err));
        }
    }
};

// Runs the test class without creating a GUI application.
QTEST_GUILESS_MAIN(tst_Packages)
#include "tst_packages.moc"
