// hive: looks at and edits the current user's registry hive from the command line.

#include <vcl/Registry.h>
#include <vcl/UserHive.h>

#include <QCoreApplication>
#include <QFileDevice>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

using namespace vcl;

namespace {

// Printed for --help; the exit statuses it lists are the values of ExitCode below.
const char* const Usage = R"(Usage: hive COMMAND [ARGUMENTS]
Looks at and edits the current user's registry hive (HKEY_CURRENT_USER).

  path                    print where the hive file is
  list [KEY]              the subkeys (ending in \) and values of KEY
  read KEY NAME           print the string value NAME of KEY
  write KEY NAME VALUE    set the string value NAME of KEY, creating the key
  create KEY              create KEY without values
  delete KEY [NAME]       delete the value NAME of KEY, or KEY with everything below it
  export [KEY]            KEY and everything below it as text

Key paths use backslashes (Software\Vendor\App) and start at HKEY_CURRENT_USER; a leading
"HKEY_CURRENT_USER\" is accepted, and an omitted or empty KEY is the root. NAME "" is the
key's default value.
Key names that could be misread (with quotes, brackets, backslashes, control characters,
leading "@" or spaces at either end) are printed in double quotes like values.
Exit status: 0 done, 1 no such key or value, 2 wrong usage, 3 the hive failed, 4 the output
could not be written.
)";

enum ExitCode { Done = 0, NotFound = 1, WrongUsage = 2, HiveFailed = 3, OutputFailed = 4 };

// Function-local statics, created on first use and shared by every command; main flushes Out and
// checks its status at the end.
QTextStream& Out() {
    static QTextStream out(stdout);
    return out;
}

QTextStream& Err() {
    static QTextStream err(stderr);
    return err;
}

// A path below HKEY_CURRENT_USER, without leading or trailing backslashes.
QString KeyPath(QString Key) {
    // HKEY_CURRENT_USER is tried before HKCU, and the bare name means the root. Example:
    // "hkcu\Software\App\" loses its prefix to give "\Software\App\", and the trimming below makes
    // it "Software\App". "HKCUX" matches neither prefix and stays as it is.
    for (const QString& prefix : {QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("HKCU")}) {
        if (Key.compare(prefix, Qt::CaseInsensitive) == 0)
            return QString();
        if (Key.startsWith(prefix + QLatin1Char('\\'), Qt::CaseInsensitive)) {
            Key.remove(0, prefix.size());
            break;
        }
    }
    // Only the ends are trimmed; doubled backslashes inside the path are kept.
    while (Key.startsWith(QLatin1Char('\\')))
        Key.remove(0, 1);
    while (Key.endsWith(QLatin1Char('\\')))
        Key.chop(1);
    return Key;
}

// A string in double quotes, with backslash escapes for what would break the line.
QString Quote(const QString& S) {
    // Example: a"b followed by a tab gives "a\"b\t", quotes included.
    QString q = QStringLiteral("\"");
    for (QChar c : S) {
        switch (c.unicode()) {
        case '\\':
            q += QStringLiteral("\\\\");
            break;
        case '"':
            q += QStringLiteral("\\\"");
            break;
        case '\n':
            q += QStringLiteral("\\n");
            break;
        case '\r':
            q += QStringLiteral("\\r");
            break;
        case '\t':
            q += QStringLiteral("\\t");
            break;
        case 0:
            q += QStringLiteral("\\0");
            break;
        default:
            q += c;
        }
    }
    return q + QLatin1Char('"');
}

// Whether C can stand in a printed key name as it is: not what ends a line or looks like
// whitespace, nor a separator, quote or bracket of the output.
bool PlainInKeyName(char32_t C) {
    // Rejects control and format characters, surrogates, private-use and unassigned code points,
    // and line and paragraph separators.
    switch (QChar::category(C)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        break;
    }
    // An ordinary space may stand inside a name; KeyName quotes a name that starts or ends with
    // one.
    if (C == U' ')
        return true;
    // Tabs, no-break spaces and other whitespace are rejected, as are the backslash that joins
    // paths, the quote and the brackets of export's section headers.
    return !QChar::isSpace(C) && C != U'\\' && C != U'"' && C != U'[' && C != U']';
}

// A key name as printed: as it is when it cannot be misread, else quoted like a value, so that
// a name can never end a line, close a section header, pass for a value or hide a separator.
QString KeyName(const QString& Name) {
    // toUcs4 lets a surrogate pair be checked as one character; isValidUtf16 below catches an
    // unpaired half.
    const auto chars = Name.toUcs4(); // whole characters, not UTF-16 halves
    // Example: "My App" prints as it is; "@x" would look like the default value's line and " App"
    // hides a space, so both are quoted; an empty name prints as "".
    const bool plain = !Name.isEmpty() && Name.isValidUtf16() &&
                       !Name.startsWith(QLatin1Char('@')) && !Name.startsWith(QLatin1Char(' ')) &&
                       !Name.endsWith(QLatin1Char(' ')) &&
                       std::all_of(chars.begin(), chars.end(), PlainInKeyName);
    return plain ? Name : Quote(Name);
}

// The full name of the key at Path, each key name printed as KeyName() prints it.
QString FullName(const QString& Path) {
    // The root's own name is taken as it comes; only the names below it go through KeyName.
    QString name = RootKeyName(HKEY_CURRENT_USER);
    if (!Path.isEmpty())
        for (const QString& key : Path.split(QLatin1Char('\\')))
            name += QLatin1Char('\\') + KeyName(key);
    return name;
}

QString ValueLine(const QString& Name, TRegDataType Type, const QString& Data) {
    // The default value, which has the empty name, prints as @; every other name is quoted, so it
    // cannot be mistaken for it.
    const QString left = Name.isEmpty() ? QStringLiteral("@") : Quote(Name);
    // Only string and expandable-string values are shown; any other type prints a marker without
    // its data.
    if (Type != rdString && Type != rdExpandString)
        return left + QStringLiteral("=(not a string)");
    return left + QLatin1Char('=') + Quote(Data);
}

QString ValueLine(TRegistry& Reg, const QString& Name) {
    const TRegDataType type = Reg.GetDataType(Name);
    // Data is read only for the string types, matching what the other ValueLine can print.
    return ValueLine(Name, type,
                     type == rdString || type == rdExpandString ? Reg.ReadString(Name) : QString());
}

bool Open(TRegistry& Reg, const QString& Path, bool CanCreate = false) {
    // The leading backslash makes the path start at HKEY_CURRENT_USER rather than at any current
    // key.
    if (Reg.OpenKey(QLatin1Char('\\') + Path, CanCreate))
        return true;
    Err() << "hive: no key " << FullName(Path) << Qt::endl;
    return false;
}

// Subkeys come first, each ending in a backslash, then one line per value; the same list object
// receives both sets of names.
int List(const QString& Path) {
    TRegistry reg;
    if (!Open(reg, Path))
        return NotFound;
    TStringList names;
    reg.GetKeyNames(&names);
    for (const QString& key : names.ToStringList())
        Out() << KeyName(key) << "\\\n";
    reg.GetValueNames(&names);
    for (const QString& name : names.ToStringList())
        Out() << ValueLine(reg, name) << '\n';
    return Done;
}

int Read(const QString& Path, const QString& Name) {
    TRegistry reg;
    if (!Open(reg, Path))
        return NotFound;
    // Checked first, so that a missing value gives exit status 1 and a message naming it.
    if (!reg.ValueExists(Name)) {
        Err() << "hive: no value " << Quote(Name) << " in " << FullName(Path) << Qt::endl;
        return NotFound;
    }
    // Printed raw, without quotes or escapes, unlike list and export.
    Out() << reg.ReadString(Name) << '\n';
    return Done;
}

int Write(const QString& Path, const QString& Name, const QString& Value) {
    TRegistry reg;
    // The key is created when missing, so a failure here is the hive's, status 3, not "no such
    // key".
    if (!Open(reg, Path, true))
        return HiveFailed;
    reg.WriteString(Name, Value);
    return Done;
}

int Create(const QString& Path) {
    TRegistry reg;
    return Open(reg, Path, true) ? Done : HiveFailed;
}

// A null Name deletes the whole key; a non-null one, even "", deletes just that value.
int Delete(const QString& Path, const QString* Name) {
    TRegistry reg;
    if (Name) {
        if (!Open(reg, Path))
            return NotFound;
        if (reg.DeleteValue(*Name))
            return Done;
        Err() << "hive: no value " << Quote(*Name) << " in " << FullName(Path) << Qt::endl;
        return NotFound;
    }
    // An empty path is the root, which is refused as wrong usage before the hive is touched.
    if (Path.isEmpty()) {
        Err() << "hive: the root key cannot be deleted" << Qt::endl;
        return WrongUsage;
    }
    if (reg.DeleteKey(QLatin1Char('\\') + Path))
        return Done;
    Err() << "hive: no key " << FullName(Path) << Qt::endl;
    return NotFound;
}

// Each key is found from its parent and printed after its parent's printed name, so the work
// per key does not grow with its depth, and a stack instead of recursion takes any depth.
int Export(const QString& Path) {
    {
        // Opening through TRegistry first gives the same "no key" message and status as the other
        // commands; the block closes it before the hive is opened directly.
        TRegistry reg;
        if (!Open(reg, Path))
            return NotFound;
    }
    const std::unique_ptr<THive> hive = OpenHive(HKEY_CURRENT_USER);
    // The root is found with an empty list, since splitting an empty path would give one empty
    // name.
    const std::optional<THiveKey> top =
        hive->FindKey(hive->Root(), Path.isEmpty() ? QStringList() : Path.split(QLatin1Char('\\')));
    struct Pending {
        THiveKey Key;
        QString Name; // as printed
    };
    std::vector<Pending> stack;
    if (top)
        stack.push_back({*top, FullName(Path)});
    while (!stack.empty()) {
        const Pending item = std::move(stack.back());
        stack.pop_back();
        // A lookup with no names checks the key still exists; a vanished key is skipped along with
        // everything below it.
        if (!hive->FindKey(item.Key, {}))
            continue; // deleted while we were exporting
        Out() << '[' << item.Name << "]\n";
        for (const QString& name : hive->ValueNames(item.Key))
            if (const std::optional<THiveValue> value = hive->ReadValue(item.Key, name))
                Out() << ValueLine(name, value->Type, value->Data) << '\n';
        Out() << '\n';
        const QStringList keys = hive->SubKeyNames(item.Key);
        // Children are pushed in reverse, so the first is popped first. Example: for A, B, C the
        // pushes go C, B, A, and A's whole subtree is printed before B.
        for (qsizetype i = keys.size() - 1; i >= 0; --i)
            if (const std::optional<THiveKey> child = hive->FindKey(item.Key, {keys[i]}))
                stack.push_back({*child, item.Name + QLatin1Char('\\') + KeyName(keys[i])});
    }
    return Done;
}

// The commands and the arguments each takes, for the error that names a wrong use.
struct TCommand {
    const char* Name;
    qsizetype Least, Most;
    const char* Arguments;
};
// Read only by WrongUse, to name the arguments a known command takes.
const TCommand Commands[] = {
    {"path", 0, 0, "no arguments"},    {"list", 0, 1, "[KEY]"}, {"read", 2, 2, "KEY NAME"},
    {"write", 3, 3, "KEY NAME VALUE"}, {"create", 1, 1, "KEY"}, {"delete", 1, 2, "KEY [NAME]"},
    {"export", 0, 1, "[KEY]"},
};

// Count is the number of arguments after the command. Example: "hive read Software" prints "read
// takes KEY NAME, not 1 argument".
int WrongUse(const QString& Command, qsizetype Count) {
    Err() << "hive: ";
    if (Command.isEmpty()) {
        Err() << "no command given";
    } else {
        const auto* known =
            std::find_if(std::begin(Commands), std::end(Commands),
                         [&](const TCommand& c) { return Command == QLatin1String(c.Name); });
        if (known == std::end(Commands))
            Err() << "unknown command " << Quote(Command)
                  << " (expected path, list, read, write, create, delete or export)";
        else
            Err() << Command << " takes " << known->Arguments << ", not " << Count
                  << (Count == 1 ? " argument" : " arguments");
    }
    Err() << " (see hive --help)" << Qt::endl;
    return WrongUsage;
}

int Run(const QStringList& Args) {
    // QStringList::value gives an empty string past the end, so a missing command is "" and
    // missing arguments are "", the root key.
    const QString command = Args.value(0);
    const qsizetype n = Args.size() - 1;
    auto arg = [&](int i) { return Args.value(i); };
    // A command runs only with a count it accepts; a known command with the wrong count falls
    // through to WrongUse.
    if (command == QLatin1String("path") && n == 0) {
        Out() << UserHivePath() << '\n';
        return Done;
    }
    if (command == QLatin1String("list") && n <= 1)
        return List(KeyPath(arg(1)));
    if (command == QLatin1String("read") && n == 2)
        return Read(KeyPath(arg(1)), arg(2));
    if (command == QLatin1String("write") && n == 3)
        return Write(KeyPath(arg(1)), arg(2), arg(3));
    if (command == QLatin1String("create") && n == 1)
        return Create(KeyPath(arg(1)));
    if (command == QLatin1String("delete") && (n == 1 || n == 2)) {
        // Read even when absent, but only handed on when given; an explicit "" names the default
        // value.
        const QString name = arg(2);
        return Delete(KeyPath(arg(1)), n == 2 ? &name : nullptr);
    }
    if (command == QLatin1String("export") && n <= 1)
        return Export(KeyPath(arg(1)));
    // Help is matched only as the command word, so "hive list --help" is a wrong use.
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        Out() << Usage;
        return Done;
    }
    return WrongUse(command, n);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Exceptions thrown by the registry code end the command with status 3 and their message.
    const int code = [&] {
        try {
            // mid(1) drops the program's own name, so Args starts at the command.
            return Run(app.arguments().mid(1));
        } catch (const Exception& e) {
            Err() << "hive: " << e.Message() << Qt::endl;
            return int(HiveFailed);
        }
    }();
    // Output that did not reach its destination (a full disk, a closed pipe) is a failure.
    Out().flush();
    // The status is read after the flush, because buffered output fails only when it is actually
    // written.
    if (Out().status() != QTextStream::Ok) {
        const auto* file = qobject_cast<QFileDevice*>(Out().device());
        Err() << "hive: cannot write the output to stdout: "
              << (file ? file->errorString() : QStringLiteral("write failed")) << Qt::endl;
        // A write failure replaces only success; an earlier failure's status is kept.
        return code == Done ? int(OutputFailed) : code;
    }
    return code;
}
