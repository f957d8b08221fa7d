/*
 * Loads package shared libraries into the process and keeps the component palette that they fill.
 * LoadPackage checks the file's ELF headers against this library's own before calling dlopen. It
 * then finds the three entry points, decodes the declaration from the PACKAGEINFO resource of the
 * first module in the table, checks the required packages, calls Initialize and records the
 * package's name and canonical path. Register runs each module's Register hook while
 * RegisteringPackage names the package, so palette entries added then carry that name. The
 * destructor finalizes the package, drops its palette entries and logged classes, forgets its name
 * and path, and closes the library last.
 */
#include "Packages.h"

#include "Resources.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

// This library's own ELF header, placed by the linker: its class, byte order and machine are
// what a library loaded into this process must have.
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace vcl {

// ---- declaration

// The declaration is a short text, one item a line:
//   Package: Corvane
//   Flags: 0x40000002
//   Contains: Corvane connect SQLConnect
//   Requires: RxCtl vcl30
QByteArray TPackageDeclaration::Encode() const {
    // Flags are written as eight zero-padded hex digits after 0x, such as 0x40000002, which Decode
    // reads back because it parses with base 0.
    QString text;
    text += QStringLiteral("Package: %1\n").arg(Name);
    text += QStringLiteral("Flags: 0x%1\n").arg(Flags, 8, 16, QLatin1Char('0'));
    text += QStringLiteral("Contains: %1\n").arg(Contains.join(QLatin1Char(' ')));
    text += QStringLiteral("Requires: %1\n").arg(Requires.join(QLatin1Char(' ')));
    return text.toUtf8();
}

// Blank lines are skipped, each item may appear only once and an unknown item is rejected; Package
// and Flags are required, while a missing Contains or Requires leaves that list empty.
TPackageDeclaration TPackageDeclaration::Decode(const QByteArray& Bytes) {
    TPackageDeclaration d;
    QStringList seen;
    const QStringList lines = QString::fromUtf8(Bytes).split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty())
            continue;
        // bad always throws, so nothing after it runs for that line; the line number it reports
        // counts blank lines too and starts at 1.
        auto bad = [&](const QString& expected) {
            throw EPackageError(
                QStringLiteral("The package declaration is not valid: line %1: expected %2")
                    .arg(n + 1)
                    .arg(expected));
        };
        // Only the first colon splits the line, so "Package: a:b" gives the name "a:b"; item names
        // are compared case-sensitively, so "package:" is rejected.
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            bad(QStringLiteral("'Item: value'"));
        const QString key = line.left(colon).trimmed();
        const QStringList values = line.mid(colon + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (seen.contains(key))
            bad(QStringLiteral("%1 only once").arg(key));
        seen.append(key);
        if (key == QLatin1String("Package")) {
            if (values.size() != 1)
                bad(QStringLiteral("one package name"));
            d.Name = values[0];
        } else if (key == QLatin1String("Flags")) {
            bool ok = false;
            // values[0] is read only when there is exactly one value; no value or several leave ok
            // false and throw. Base 0 reads "0x10" as 16, "010" as 8 and "10" as 10.
            d.Flags = values.size() == 1 ? values[0].toUInt(&ok, 0) : 0;
            if (!ok)
                bad(QStringLiteral("the flags as one number"));
        } else if (key == QLatin1String("Contains")) {
            d.Contains = values;
        } else if (key == QLatin1String("Requires")) {
            d.Requires = values;
        } else {
            bad(QStringLiteral("Package, Flags, Contains or Requires"));
        }
    }
    // An empty name can only mean that the Package line was missing, since one with no name
    // already threw; Flags is checked through seen because 0 is a valid value.
    if (d.Name.isEmpty() || !seen.contains(QLatin1String("Flags")))
        throw EPackageError(
            QStringLiteral("The package declaration is not valid: expected Package and Flags"));
    return d;
}

String TPackageDeclaration::FlagsText() const {
    QStringList parts;
    // The masked field selects exactly one module-type phrase, and each other bit adds its own
    // phrase; the phrases are joined with ", ".
    switch (Flags & pfModuleTypeMask) {
    case pfPackageModule:
        parts << QStringLiteral("package module");
        break;
    case pfLibraryModule:
        parts << QStringLiteral("library module");
        break;
    case pfExeModule:
        parts << QStringLiteral("executable module");
        break;
    default:
        parts << QStringLiteral("unknown module type");
        break;
    }
    if (Flags & pfDesignOnly)
        parts << QStringLiteral("design time only");
    if (Flags & pfRunOnly)
        parts << QStringLiteral("run time only");
    if (Flags & pfNeverBuild)
        parts << QStringLiteral("never rebuilt");
    if (Flags & pfIgnoreDupUnits)
        parts << QStringLiteral("ignores duplicate modules");
    return parts.join(QStringLiteral(", "));
}

// ---- palette

namespace {
// Function-local statics are built on first use, so calls made from other static initialisers find
// them ready.
QList<TPaletteEntry>& Palette() {
    static QList<TPaletteEntry> entries;
    return entries;
}
// Holds the package whose Register is running and is empty otherwise, so components put on the
// palette outside any Register carry an empty package.
QString& RegisteringPackage() {
    static QString name;
    return name;
}
} // namespace

// RegisterClass runs for every class, even one already on the palette, and such a class keeps its
// first page and package. A non-component class throws after earlier classes in the list have
// already been added.
void RegisterComponents(const String& Page, std::initializer_list<TComponentClass> Classes) {
    for (TComponentClass cls : Classes) {
        if (!cls || !cls->inherits(&TComponent::staticMetaObject))
            throw EPackageError(QStringLiteral("Only component classes can be put on the palette"));
        RegisterClass(cls);
        bool known = false;
        for (const TPaletteEntry& e : std::as_const(Palette()))
            known = known || e.Class == cls;
        if (!known)
            Palette().append({Page, cls, RegisteringPackage()});
    }
}

QList<TPaletteEntry> PaletteEntries() {
    return Palette();
}

// Pages come in the order in which they first appear on the palette.
QStringList PalettePages() {
    QStringList pages;
    for (const TPaletteEntry& e : std::as_const(Palette()))
        if (!pages.contains(e.Page))
            pages.append(e.Page);
    return pages;
}

QList<TComponentClass> PaletteClasses(const String& Page) {
    QList<TComponentClass> classes;
    for (const TPaletteEntry& e : std::as_const(Palette()))
        if (e.Page == Page)
            classes.append(e.Class);
    return classes;
}

// ---- module tables

void InitializePackage(const TPackageInfoTable* Table) {
    // The table is validated before any code runs; a count of zero with no UnitInfo is accepted
    // and runs nothing.
    if (!Table || Table->UnitCount < 0 || (Table->UnitCount > 0 && !Table->UnitInfo))
        throw EPackageError(QStringLiteral("The package's module table is not valid"));
    int done = 0;
    try {
        // Inits run in table order. If one throws, FInit runs for the units before it in reverse
        // order, but not for the one that threw: with four units and unit 2 throwing, done is 2,
        // so FInit runs for 1 and then 0, and the exception is rethrown.
        for (; done < Table->UnitCount; ++done)
            if (Table->UnitInfo[done].Init)
                Table->UnitInfo[done].Init();
    } catch (...) {
        while (done-- > 0)
            if (Table->UnitInfo[done].FInit)
                Table->UnitInfo[done].FInit();
        throw;
    }
}

void FinalizePackage(const TPackageInfoTable* Table) {
    if (!Table || !Table->UnitInfo)
        return;
    // Runs in reverse of init order; a zero or negative count runs nothing.
    for (int i = Table->UnitCount - 1; i >= 0; --i)
        if (Table->UnitInfo[i].FInit)
            Table->UnitInfo[i].FInit();
}

// ---- loaded packages

namespace {
QStringList& LoadedNames() {
    static QStringList names;
    return names;
}
QStringList& LoadedFiles() {
    static QStringList files;
    return files;
}

// Refuses a file that the dynamic loader would trip over. The loader maps the segments as the
// program headers say, and a mapped page past the end of a cut file kills the process (SIGBUS)
// when it is touched, instead of failing the load.
void CheckLibraryFile(const QString& Path, const QString& Shown) {
    auto refuse = [&](const QString& Why) {
        throw EPackageError(QStringLiteral("Cannot load package %1: %2 %3").arg(Shown, Path, Why));
    };
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer before the regular-file check
    // refuses it; O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw EPackageError(QStringLiteral("Cannot load package %1: %2: %3")
                                .arg(Shown, Path, QString::fromLocal8Bit(std::strerror(errno))));
    // Closes the descriptor on every path, including each exception thrown by refuse.
    struct Closer {
        int Fd;
        ~Closer() { ::close(Fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        refuse(QStringLiteral("cannot be examined: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISREG(st.st_mode))
        refuse(QStringLiteral("is not a regular file"));
    const quint64 size = quint64(st.st_size);
    // A short read counts as a failure, the same as an error.
    auto read = [&](void* Buffer, quint64 Length, quint64 Offset) {
        if (::pread(fd, Buffer, Length, off_t(Offset)) != ssize_t(Length))
            refuse(QStringLiteral("cannot be read"));
    };
    auto truncated = [&](const QString& What, quint64 End) {
        refuse(QStringLiteral("is truncated: %1 at byte %2, but the file has %3 bytes")
                   .arg(What)
                   .arg(End)
                   .arg(size));
    };

    const ElfW(Ehdr)& own = __ehdr_start;
    ElfW(Ehdr) eh{};
    // The magic is checked first, so a short non-ELF file is called "not an ELF shared library"
    // rather than truncated.
    if (size < SELFMAG)
        refuse(QStringLiteral("is not an ELF shared library"));
    read(&eh, SELFMAG, 0);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        refuse(QStringLiteral("is not an ELF shared library"));
    if (size < sizeof eh)
        refuse(QStringLiteral("is truncated: it has %1 bytes, not even a whole ELF header (%2)")
                   .arg(size)
                   .arg(sizeof eh));
    read(&eh, sizeof eh, 0);
    if (eh.e_ident[EI_CLASS] != own.e_ident[EI_CLASS])
        refuse(QStringLiteral("is a %1 library, and this program is %2")
                   .arg(eh.e_ident[EI_CLASS] == ELFCLASS32   ? QStringLiteral("32-bit")
                        : eh.e_ident[EI_CLASS] == ELFCLASS64 ? QStringLiteral("64-bit")
                                                             : QStringLiteral("unknown-class"),
                        own.e_ident[EI_CLASS] == ELFCLASS32 ? QStringLiteral("32-bit")
                                                            : QStringLiteral("64-bit")));
    if (eh.e_ident[EI_DATA] != own.e_ident[EI_DATA])
        refuse(QStringLiteral("has another byte order than this machine"));
    if (eh.e_ident[EI_VERSION] != EV_CURRENT || eh.e_version != EV_CURRENT)
        refuse(QStringLiteral("has an unknown ELF version"));
    if (eh.e_machine != own.e_machine)
        refuse(QStringLiteral("is built for another machine (ELF machine %1; this program's is "
                              "%2)")
                   .arg(eh.e_machine)
                   .arg(own.e_machine));
    if (eh.e_type != ET_DYN)
        refuse(QStringLiteral("is not a shared library (ELF type %1)").arg(eh.e_type));
    if (eh.e_ehsize != sizeof eh)
        refuse(QStringLiteral("has a wrong ELF header size (%1, expected %2)")
                   .arg(eh.e_ehsize)
                   .arg(sizeof eh));
    if (eh.e_phentsize != sizeof(ElfW(Phdr)))
        refuse(QStringLiteral("has a wrong program header size (%1, expected %2)")
                   .arg(eh.e_phentsize)
                   .arg(sizeof(ElfW(Phdr))));
    // PN_XNUM means the real count is stored elsewhere, which the loader does not handle, so it is
    // refused like zero headers.
    if (eh.e_phnum == 0 || eh.e_phnum == PN_XNUM)
        refuse(QStringLiteral("has no program headers the loader can use"));
    const quint64 phSize = quint64(eh.e_phnum) * sizeof(ElfW(Phdr));
    // Bounds are checked as offset <= size and then length <= size - offset, so no sum can
    // overflow. For example, a size of 4096 with phoff 64 and seven 56-byte headers gives 392 <=
    // 4032, which passes.
    if (eh.e_phoff > size || phSize > size - eh.e_phoff)
        truncated(QStringLiteral("its program headers end"), quint64(eh.e_phoff) + phSize);

    QByteArray headers(qsizetype(phSize), Qt::Uninitialized);
    read(headers.data(), phSize, eh.e_phoff);
    for (int i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph;
        std::memcpy(&ph, headers.constData() + i * sizeof ph, sizeof ph);
        // Only load segments must fit in memory; a segment with no file bytes reads nothing from
        // the file, so it has no end to check.
        if (ph.p_type == PT_LOAD && ph.p_filesz > ph.p_memsz)
            refuse(QStringLiteral("is damaged: its segment %1 is larger in the file than in "
                                  "memory")
                       .arg(i + 1));
        if (ph.p_filesz == 0)
            continue;
        if (ph.p_offset > size || ph.p_filesz > size - ph.p_offset)
            truncated(QStringLiteral("its segment %1 ends").arg(i + 1),
                      quint64(ph.p_offset) + quint64(ph.p_filesz));
    }
    // The loader does not read the section headers, but they come last: a file cut anywhere
    // after its segments lacks them.
    if (eh.e_shoff != 0 && eh.e_shnum != 0) {
        // The product of two 16-bit fields fits easily in 64 bits.
        const quint64 shSize = quint64(eh.e_shnum) * eh.e_shentsize;
        if (eh.e_shoff > size || shSize > size - eh.e_shoff)
            truncated(QStringLiteral("its section headers end"), quint64(eh.e_shoff) + shSize);
    }
}

} // namespace

struct TPackage::Private {
    // The library, opened with dlopen itself: QLibrary may load another file in the named one's
    // place (it tries a "haswell" folder beside it first), which the check above never saw.
    void* Library = nullptr;
    String FileName; // as the host named it
    String Path;     // absolute, as loaded
    void (*Initialize)() = nullptr;
    void (*Finalize)() = nullptr;
    const TPackageInfoTable* (*GetTable)() = nullptr;
    bool Initialized = false;
    // Every class the library registered, from its static initialisers on.
    QList<TComponentClass> Registered;
};

TPackage::TPackage() : d(std::make_unique<Private>()) {}

// Finalize runs first, while the code is still mapped. Palette entries and classes point into the
// library, so they go before dlclose, which comes last.
TPackage::~TPackage() {
    if (d->Initialized && d->Finalize)
        d->Finalize();
    // Nothing registered by the package may outlive its code.
    QList<TPaletteEntry>& entries = Palette();
    // Entries are matched by package name only after a successful Initialize, and always by the
    // classes logged while loading or registering.
    for (qsizetype i = entries.size() - 1; i >= 0; --i)
        if ((d->Initialized && entries[i].Package == FDeclaration.Name) ||
            d->Registered.contains(entries[i].Class))
            entries.removeAt(i);
    for (TComponentClass cls : std::as_const(d->Registered))
        UnRegisterClass(cls);
    // The name and file were appended only after Initialize returned, so a failed load has nothing
    // to remove.
    if (d->Initialized) {
        LoadedNames().removeAll(FDeclaration.Name);
        LoadedFiles().removeAll(QFileInfo(d->Path).canonicalFilePath());
    }
    if (d->Library)
        ::dlclose(d->Library);
}

String TPackage::FileName() const {
    return d->FileName;
}

String TPackage::Description() const {
    // The resource is read as UTF-16 in host byte order, and an odd trailing byte is dropped by
    // the halving. For example, 10 bytes holding "Hi" and three NULs give 5 units, which the loop
    // chops to "Hi".
    const QByteArray bytes = Resource(QStringLiteral("DESCRIPTION"));
    QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

void TPackage::Register() {
    // GetTable is not checked again here; LoadPackage already refused a null or empty table.
    const TPackageInfoTable* table = d->GetTable();
    // Makes RegisterComponents tag each entry with this package and is cleared on both return and
    // exception, so later registrations are not attributed to it.
    RegisteringPackage() = FDeclaration.Name;
    const TClassRegistrationLog log(d->Registered);
    try {
        for (int i = 0; i < table->UnitCount; ++i)
            if (table->UnitInfo[i].Register)
                table->UnitInfo[i].Register();
    } catch (...) {
        RegisteringPackage().clear();
        throw;
    }
    RegisteringPackage().clear();
}

QStringList TPackage::ResourceNames() const {
    return ModuleResourceNames(FDeclaration.Name);
}

QByteArray TPackage::Resource(const String& Name) const {
    return ModuleResourceData(FDeclaration.Name, Name);
}

std::unique_ptr<TPackage> LoadPackage(const String& FileName, const QStringList& Available) {
    std::unique_ptr<TPackage> package(new TPackage);
    TPackage::Private& p = *package->d;
    // A name without a slash is a file in the current folder, as it is for any program, never
    // a name for the loader to look up in its search path.
    const QString path =
        FileName.contains(QLatin1Char('/')) ? FileName : QStringLiteral("./") + FileName;
    const QString shown = QFileInfo(path).fileName();
    // A second load of a loaded package must not touch the library the first one uses.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The canonical path is empty when the file does not exist, so this check is skipped and the
    // open in CheckLibraryFile reports the error.
    if (!canonical.isEmpty() && LoadedFiles().contains(canonical))
        throw EPackageError(QStringLiteral("Package %1 is already loaded").arg(shown));
    CheckLibraryFile(path, shown);
    p.FileName = path;
    p.Path = QFileInfo(path).absoluteFilePath();
    // The log spans dlopen, which runs the library's static initialisers, and also Initialize, so
    // classes registered in either land in p.Registered.
    const TClassRegistrationLog log(p.Registered);
    // A name with a slash: the loader opens that very file and looks nowhere else.
    p.Library = ::dlopen(QFile::encodeName(p.Path).constData(), RTLD_LAZY | RTLD_LOCAL);
    // A throw from here on destroys the package, which closes the library; Initialized is still
    // false, so Finalize is not called.
    if (!p.Library) {
        const char* error = ::dlerror();
        throw EPackageError(QStringLiteral("Cannot load package %1: %2")
                                .arg(shown, error ? QString::fromLocal8Bit(error)
                                                  : QStringLiteral("the loader gave no reason")));
    }
    auto need = [&](const char* symbol) {
        void* f = ::dlsym(p.Library, symbol);
        if (!f)
            throw EPackageError(QStringLiteral("%1 is not a package: it has no entry point %2")
                                    .arg(shown, QLatin1String(symbol)));
        return f;
    };
    // All three entry points must exist before any package code besides the static initialisers
    // runs.
    p.Initialize = reinterpret_cast<void (*)()>(need("Initialize"));
    p.Finalize = reinterpret_cast<void (*)()>(need("Finalize"));
    p.GetTable = reinterpret_cast<const TPackageInfoTable* (*)()>(need("GetPackageInfoTable"));

    // The module table names the package's own module first; its resources carry the
    // declaration under that name.
    const TPackageInfoTable* table = p.GetTable();
    if (!table || table->UnitCount < 1 || !table->UnitInfo || !table->UnitInfo[0].Name)
        throw EPackageError(
            QStringLiteral("%1 is not a package: its module table is empty").arg(shown));
    const QString own = QString::fromUtf8(table->UnitInfo[0].Name);
    // Names are compared case-insensitively here, but 490 requires the declared name to match the
    // module name exactly.
    if (LoadedNames().contains(own, Qt::CaseInsensitive))
        throw EPackageError(QStringLiteral("Package %1 is already loaded").arg(own));
    if (!ModuleResourceExists(own, QStringLiteral("PACKAGEINFO")))
        throw EPackageError(
            QStringLiteral("%1 is not a package: it carries no PACKAGEINFO resource").arg(shown));
    const TPackageDeclaration decl =
        TPackageDeclaration::Decode(ModuleResourceData(own, QStringLiteral("PACKAGEINFO")));
    if (decl.Name != own)
        throw EPackageError(QStringLiteral("Package %1 declares the name %2").arg(own, decl.Name));
    if ((decl.Flags & pfModuleTypeMask) != pfPackageModule)
        throw EPackageError(QStringLiteral("%1 is not a package module (flags 0x%2)")
                                .arg(decl.Name)
                                .arg(decl.Flags, 8, 16, QLatin1Char('0')));
    // Each required name only has to appear in Available, compared case-insensitively; the
    // declaration carries no versions to compare.
    for (const String& required : std::as_const(decl.Requires))
        if (!Available.contains(required, Qt::CaseInsensitive))
            throw EPackageError(QStringLiteral("Package %1 requires package %2, which this host "
                                               "does not provide")
                                    .arg(decl.Name, required));
    package->FDeclaration = decl;
    p.Initialize();
    p.Initialized = true;
    // Name and path are recorded only after Initialize returns, so later loads of the same name or
    // file are refused.
    LoadedNames().append(decl.Name);
    LoadedFiles().append(QFileInfo(p.Path).canonicalFilePath());
    return package;
}

} // namespace vcl
