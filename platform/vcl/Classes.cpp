/*
 * A component framework built on Qt's meta-object system. TPersistent copies through Assign, which
 * hands off to the source's AssignTo. TComponent keeps an ownership tree: each owner holds its
 * components in slots with a case-insensitive name index, and two-way free-notification links are
 * cut before a dying component's partners are told. Notifications travel down the tree in Walk
 * loops, which leave holes instead of moving slots so handlers may add or remove components
 * mid-loop. TStrings is a list of lines with NAME=value lookup that emits Changed on edits. A
 * process-wide registry keyed by upper-cased short class names lets CreateComponent build
 * components through an invokable owner constructor.
 */
#include "Classes.h"

#include <QHash>
#include <QMetaClassInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace vcl {

TFiler::~TFiler() = default;

// ---- TPersistent

TPersistent::TPersistent() = default;
TPersistent::~TPersistent() = default;

// The source decides whether it can fill this object. Since the base AssignTo always throws, a
// copy happens only where a class overrides Assign or AssignTo.
void TPersistent::Assign(TPersistent* Source) {
    if (!Source)
        throw EConvertError(QStringLiteral("Cannot assign nothing to a %1").arg(ClassName()));
    Source->AssignTo(this);
}

// Reached when no override handled the pair. The message names both classes, using "nil" for a
// null Dest.
void TPersistent::AssignTo(TPersistent* Dest) {
    const QString source = ClassName();
    const QString dest = Dest ? Dest->ClassName() : QStringLiteral("nil");
    throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2").arg(source, dest));
}

void TPersistent::DefineProperties(TFiler&) {}

// Drops any namespace qualifier, so vcl::TStrings gives "TStrings".
String TPersistent::ClassName() const {
    return ShortClassName(metaObject());
}

// ---- TComponent

namespace {
bool IsValidIdent(const QString& s) {
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return ident.match(s).hasMatch();
}

// Names compare without regard to case; folded, they compare as QString::compare does.
QString NameKey(const String& Name) {
    return Name.toCaseFolded();
}

// Components in the order they were added, to be found and taken out at the same cost
// however many there are: a component can be asked to tell thousands of others.
class TComponentSet {
public:
    bool IsEmpty() const { return FCount == 0; }
    bool Contains(TComponent* C) const { return Find(C) >= 0; }

    // While indexed, stored positions stay valid, so a new item is simply hashed. In an unindexed
    // list, the ninth item (size 9 > 8) makes Reindex build the hash for all nine.
    void Append(TComponent* C) {
        FItems.append(C);
        ++FCount;
        if (!FIndex.isEmpty())
            FIndex.insert(C, FItems.size() - 1);
        else if (FItems.size() > kScanned)
            Reindex();
    }

    void Remove(TComponent* C) {
        if (FCount == 0)
            return;
        const qsizetype i = Find(C);
        if (i < 0)
            return;
        --FCount;
        // Unindexed lists have no holes and shift on removal. Indexed ones leave a null, so every
        // other stored index still points at its component.
        if (FIndex.isEmpty()) {
            FItems.removeAt(i);
            return;
        }
        FIndex.remove(C);
        FItems[i] = nullptr;
        Tidy();
    }

    // Precondition: not empty. The last item is never a hole, because Tidy trims trailing nulls
    // after each indexed removal.
    TComponent* TakeLast() {
        TComponent* last = FItems.takeLast();
        --FCount;
        if (!FIndex.isEmpty()) {
            FIndex.remove(last);
            Tidy();
        }
        return last;
    }

private:
    static constexpr qsizetype kScanned = 8; // up to this many, a scan beats a hash

    qsizetype Find(TComponent* C) const {
        if (FIndex.isEmpty())
            return FItems.indexOf(C);
        return FIndex.value(C, -1);
    }

    // Holes never end the list (TakeLast takes a component) nor outnumber the components.
    void Tidy() {
        while (!FItems.isEmpty() && !FItems.last())
            FItems.removeLast();
        // Example: 20 slots holding 9 components give 11 holes > 9, so the nine are packed and
        // Reindex rehashes them. It drops the hash if 8 or fewer remain.
        if (FItems.size() - FCount > FCount) {
            FItems.removeAll(nullptr);
            Reindex();
        }
    }

    void Reindex() {
        FIndex.clear();
        if (FItems.size() <= kScanned)
            return;
        FIndex.reserve(FItems.size());
        for (qsizetype i = 0; i < FItems.size(); ++i)
            FIndex.insert(FItems[i], i);
    }

    QList<TComponent*> FItems; // null where one was taken out
    QHash<TComponent*, qsizetype> FIndex;
    qsizetype FCount = 0;
};
} // namespace

// The two sets mirror each other: A->FreeNotification(B) puts B in A's Notifies and A in B's
// NotifyOf.
struct TComponent::TLinks {
    TComponentSet Notifies; // to be told when this one goes
    TComponentSet NotifyOf; // whose Notifies hold this one
};

// A component taken out leaves a hole while a notification loop walks the list, so the loop
// stays valid whatever the components it tells do; holes are closed once no loop walks it.
struct TComponent::TOwned {
    struct Slot {
        TComponent* Component;
        // Stamped from ++Clock, so the first removal gets 1 and 0 can mean present.
        quint64 Removed; // 0 while the component is here; else when it was taken out
    };

    QList<Slot> Slots;
    qsizetype Count = 0; // slots that are not holes
    // Nesting depth of live Walk loops; while it is non-zero no slot may move.
    int Walking = 0;
    quint64 Clock = 0;
    QHash<String, TComponent*> Names; // by NameKey
    // Added while a loop walks: the loops tell them in a hole they left since they started.
    QSet<TComponent*> Joined;

    // One loop over the components there were when it started, in their order; a component
    // taken out since is skipped, unless it has come back (it is then told where it was).
    class Walk {
    public:
        // Captures the slot count and clock now. Slots appended later lie past End, and removals
        // stamped later are above FStart.
        explicit Walk(TOwned& Owned)
            : FOwned(Owned), FEnd(Owned.Slots.size()), FStart(Owned.Clock) {
            ++FOwned.Walking;
        }
        ~Walk() {
            // Only the outermost loop clears Joined and tidies on ending, since tidying would move
            // slots under loops still running.
            if (--FOwned.Walking == 0) {
                FOwned.Joined.clear();
                FOwned.Tidy();
            }
        }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

        qsizetype End() const { return FEnd; }
        TComponent* At(qsizetype I) const {
            const Slot& s = FOwned.Slots[I];
            // Example: B is taken out and re-added mid-loop. Its old slot is stamped after FStart
            // and B is in Joined, so B is told at its old place, while its new slot lies past End.
            // A hole stamped before the loop started is always skipped.
            if (!s.Removed || (s.Removed > FStart && FOwned.Joined.contains(s.Component)))
                return s.Component;
            return nullptr;
        }

    private:
        TOwned& FOwned;
        qsizetype FEnd;
        quint64 FStart;
    };

    void Attach(TComponent* C) {
        // FOwnerSlot lets Detach reach the slot without a search; Close rewrites it whenever slots
        // move.
        C->FOwnerSlot = Slots.size();
        Slots.append({C, 0});
        ++Count;
        if (!C->FName.isEmpty())
            Names.insert(NameKey(C->FName), C);
        if (Walking)
            Joined.insert(C);
    }

    void Detach(TComponent* C) {
        Slots[C->FOwnerSlot].Removed = ++Clock;
        C->FOwnerSlot = -1;
        --Count;
        if (!C->FName.isEmpty()) {
            const auto it = Names.constFind(NameKey(C->FName));
            if (it != Names.cend() && it.value() == C)
                Names.erase(it);
        }
        // A component that joined and then left again during the loop is no longer told at its old
        // hole.
        if (!Joined.isEmpty())
            Joined.remove(C);
        if (!Walking)
            Tidy();
    }

    void Rename(TComponent* C, const String& From, const String& To) {
        if (!From.isEmpty()) {
            const auto it = Names.constFind(NameKey(From));
            if (it != Names.cend() && it.value() == C)
                Names.erase(it);
        }
        if (!To.isEmpty())
            Names.insert(NameKey(To), C);
    }

    // Never while a loop walks: it would move slots under it.
    void Tidy() {
        while (!Slots.isEmpty() && Slots.last().Removed)
            Slots.removeLast();
        if (Slots.size() - Count > Count)
            Close();
    }

    void Close() {
        qsizetype kept = 0;
        for (const Slot& s : std::as_const(Slots))
            if (!s.Removed) {
                s.Component->FOwnerSlot = kept;
                Slots[kept++] = s;
            }
        Slots.resize(kept);
    }

    TComponent* At(qsizetype Index) {
        // With holes present, a running loop forbids moving slots, so the Index-th live slot is
        // counted out: [A, hole, B] with Index 1 gives B. Otherwise the holes are closed so that
        // Slots[Index] is the Index-th component.
        if (Slots.size() != Count) {
            if (Walking) {
                for (const Slot& s : std::as_const(Slots))
                    if (!s.Removed && Index-- == 0)
                        return s.Component;
            }
            Close();
        }
        return Slots[Index].Component;
    }

    // Precondition: Count > 0; otherwise the downward scan runs below index 0.
    TComponent* Last() {
        for (qsizetype i = Slots.size() - 1;; --i)
            if (!Slots[i].Removed)
                return Slots[i].Component;
    }
};

// Created on first use, so a component that owns nothing or has no links carries neither
// structure.
TComponent::TOwned& TComponent::Owned() {
    if (!FOwned)
        FOwned = std::make_unique<TOwned>();
    return *FOwned;
}

TComponent::TLinks& TComponent::Links() {
    if (!FLinks)
        FLinks = std::make_unique<TLinks>();
    return *FLinks;
}

TComponent::TComponent(TComponent* AOwner) {
    // The component is attached before the owner's Notification runs. If that walk reaches it, it
    // is told of its own insert, and since it is still being constructed this reaches
    // TComponent::Notification.
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Partners linked by FreeNotification are told first, then owned components are deleted. Last,
    // the owner removes this one and tells its components.
    FComponentState |= csDestroying;
    NotifyRemoval();
    DestroyComponents();
    if (FOwner)
        FOwner->RemoveComponent(this);
}

// Both sides of each request are told, once each, after every list has let go of this one.
void TComponent::NotifyRemoval() {
    // Notifies is drained before NotifyOf. Both are rechecked each turn because the Notification
    // call below may change links.
    while (FLinks && (!FLinks->Notifies.IsEmpty() || !FLinks->NotifyOf.IsEmpty())) {
        TComponent* other =
            FLinks->Notifies.IsEmpty() ? FLinks->NotifyOf.TakeLast() : FLinks->Notifies.TakeLast();
        // other may sit in both sets when each asked to be told of the other. Removing it from
        // both here means it is told once.
        FLinks->Notifies.Remove(other);
        FLinks->NotifyOf.Remove(other);
        if (other->FLinks) {
            other->FLinks->Notifies.Remove(this);
            other->FLinks->NotifyOf.Remove(this);
        }
        // Every link between the two is already cut, so the RemoveFreeNotification inside the base
        // Notification finds nothing left.
        other->Notification(this, opRemove);
    }
}

void TComponent::SetName(const String& NewName) {
    // Exact comparison, so a case-only change such as "Btn" to "btn" goes on. FindComponent then
    // finds this very component, which is allowed.
    if (NewName == FName)
        return;
    if (!NewName.isEmpty() && !IsValidIdent(NewName))
        throw EComponentError(
            QStringLiteral("'%1' is not a valid component name: expected a letter or underscore "
                           "followed by letters, digits or underscores")
                .arg(NewName));
    if (FOwner && !NewName.isEmpty()) {
        TComponent* same = FOwner->FindComponent(NewName);
        if (same && same != this)
            throw EComponentError(
                QStringLiteral("A component named %1 already exists").arg(NewName));
    }
    // The owner's field under the old name is cleared before FName changes, and the field under
    // the new name is set after.
    SetReference(false);
    if (FOwner)
        FOwner->Owned().Rename(this, FName, NewName);
    FName = NewName;
    setObjectName(NewName);
    SetReference(true);
}

// The owner may keep a field of the component's name (a form's control fields): keep it in
// step with the component so it never dangles.
void TComponent::SetReference(bool Enable) {
    if (!FOwner || FName.isEmpty())
        return;
    const QByteArray name = FName.toLatin1();
    const QMetaObject* meta = FOwner->metaObject();
    const int index = meta->indexOfProperty(name.constData());
    if (index < 0)
        return;
    QMetaProperty field = meta->property(index);
    const QMetaObject* fieldClass = field.metaType().metaObject();
    // Only a writable property holding a pointer to a QObject class can take the component.
    if (!(field.metaType().flags() & QMetaType::PointerToQObject) || !fieldClass ||
        !field.isWritable())
        return;
    // Set only if this component is an instance of the field's class. Cleared only if the field
    // still points here, so another component's reference is left alone.
    if (Enable && !fieldClass->cast(this))
        return;
    if (!Enable) {
        QObject* current = field.read(FOwner).value<QObject*>();
        if (current != this)
            return;
    }
    QObject* value = Enable ? static_cast<QObject*>(this) : nullptr;
    // The QVariant is built from the field's own meta type and the address of the pointer, so this
    // or null is stored under the exact pointer type.
    field.write(FOwner, QVariant(field.metaType(), &value));
}

int TComponent::ComponentCount() const {
    return FOwned ? int(FOwned->Count) : 0;
}

TComponent* TComponent::Components(int Index) const {
    const int count = ComponentCount();
    if (Index < 0 || Index >= count)
        throw EComponentError(
            QStringLiteral("Component index %1 out of bounds (0..%2)").arg(Index).arg(count - 1));
    return FOwned->At(Index);
}

TComponent* TComponent::FindComponent(const String& AName) const {
    if (AName.isEmpty() || !FOwned)
        return nullptr;
    return FOwned->Names.value(NameKey(AName));
}

void TComponent::InsertComponent(TComponent* AComponent) {
    if (!AComponent || AComponent->FOwner == this)
        return;
    // Refused before anything changes: the component stays with its old owner.
    if (!AComponent->FName.isEmpty() && FindComponent(AComponent->FName))
        throw EComponentError(
            QStringLiteral("A component named %1 already exists").arg(AComponent->FName));
    // The old owner notifies its components of the removal before this owner attaches the
    // component and announces it with opInsert.
    if (AComponent->FOwner)
        AComponent->FOwner->RemoveComponent(AComponent);
    Owned().Attach(AComponent);
    AComponent->FOwner = this;
    AComponent->SetReference(true);
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    if (!AComponent || AComponent->FOwner != this)
        return;
    // Told while still owned, so handlers can still reach it through this owner.
    Notification(AComponent, opRemove);
    // One of those told may have moved it to another owner already.
    if (AComponent->FOwner != this)
        return;
    AComponent->SetReference(false);
    FOwned->Detach(AComponent);
    AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
    while (ComponentCount() > 0) {
        // Removed from the list before deletion. Unless a notification moved it to another owner,
        // its destructor then finds FOwner null.
        TComponent* last = FOwned->Last();
        RemoveComponent(last);
        delete last;
    }
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (!AComponent || AComponent == this || (FLinks && FLinks->Notifies.Contains(AComponent)))
        return;
    Links().Notifies.Append(AComponent);
    AComponent->Links().NotifyOf.Append(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    // Undoes one direction only: AComponent's own request to be told of this one stays.
    if (!AComponent)
        return;
    if (FLinks)
        FLinks->Notifies.Remove(AComponent);
    if (AComponent->FLinks)
        AComponent->FLinks->NotifyOf.Remove(this);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
    // A component going away takes its link with this one along. The news is then forwarded to
    // each owned component, which forwards it to its own, so the whole subtree hears of it.
    if (Operation == opRemove && AComponent && (FLinks || AComponent->FLinks))
        RemoveFreeNotification(AComponent);
    if (!FOwned)
        return;
    const TOwned::Walk walk(*FOwned);
    for (qsizetype i = 0; i < walk.End(); ++i)
        if (TComponent* c = walk.At(i))
            c->Notification(AComponent, Operation);
}

void TComponent::SetDesignPosition(int Left, int Top) {
    FDesignLeft = Left;
    FDesignTop = Top;
}

void TComponent::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
    // Only the root's own children are given; components that have a parent are skipped.
    if (Root != this || !FOwned)
        return;
    const TOwned::Walk walk(*FOwned);
    for (qsizetype i = 0; i < walk.End(); ++i)
        if (TComponent* c = walk.At(i); c && !c->HasParent())
            Proc(c);
}

bool TComponent::HasParent() const {
    return false;
}
TComponent* TComponent::GetParentComponent() const {
    return nullptr;
}
void TComponent::SetParentComponent(TComponent*) {}
void TComponent::Loaded() {
    FComponentState &= ~TComponentStates(csLoading);
}

void TComponent::DefineProperties(TFiler& Filer) {
    // A non-visual component held by another one stores where its icon sits.
    const bool stored = Filer.Root() != this && !HasParent();
    // Only a QVariant of type Int is taken; a double or a string raises EReadError even when it
    // holds a whole number.
    const auto integer = [](const QVariant& v) {
        if (v.typeId() != QMetaType::Int)
            throw EReadError(QStringLiteral("expected an integer"));
        return v.toInt();
    };
    Filer.DefineProperty(
        QStringLiteral("Left"), [this, integer](const QVariant& v) { FDesignLeft = integer(v); },
        [this] { return QVariant(FDesignLeft); }, stored);
    Filer.DefineProperty(
        QStringLiteral("Top"), [this, integer](const QVariant& v) { FDesignTop = integer(v); },
        [this] { return QVariant(FDesignTop); }, stored);
}

// ---- TMethod and events

TMethod::TMethod(QObject* Data, const QByteArray& MethodName) : FData(Data), FName(MethodName) {}

bool TMethod::Assigned() const {
    return FCode || (FData && FIndex >= 0);
}

void TMethod::InvokeNamed(void** Args) const {
    // Args follows Qt's metacall layout: Args[0] for the return value, then one pointer per
    // argument.
    if (FData && FIndex >= 0)
        FData->qt_metacall(QMetaObject::InvokeMetaMethod, FIndex, Args);
}

int FindHandler(const QObject* Data, const QByteArray& Name, const QList<QMetaType>& Types) {
    if (!Data)
        return -1;
    const QMetaObject* meta = Data->metaObject();
    // Scans from the last method down. A subclass's methods come after its base's, so a handler
    // with the same name and types in the subclass wins. Names match case-insensitively and
    // parameter types exactly; the result is an absolute method index.
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod m = meta->method(i);
        if (m.name().compare(Name, Qt::CaseInsensitive) != 0 || m.parameterCount() != Types.size())
            continue;
        bool same = true;
        for (int p = 0; p < Types.size() && same; ++p)
            same = m.parameterMetaType(p) == Types[p];
        if (same)
            return i;
    }
    return -1;
}

namespace {
QHash<int, TEventType>& EventTypes() {
    static QHash<int, TEventType> types;
    return types;
}
struct BuiltInEvents {
    BuiltInEvents() { RegisterEventType<TNotifyEvent>(); }
} builtInEvents;
} // namespace

void RegisterEventType(const TEventType& Type) {
    // Keyed by meta-type id; registering the same type again replaces its entry.
    EventTypes().insert(Type.Type.id(), Type);
}

const TEventType* FindEventType(QMetaType Type) {
    auto it = EventTypes().constFind(Type.id());
    // The pointer lives in the hash, so it stays valid only until a later RegisterEventType may
    // rehash it.
    return it == EventTypes().constEnd() ? nullptr : &it.value();
}

// ---- TStrings

TStrings::TStrings() = default;
TStrings::~TStrings() = default;

String TStrings::Strings(int Index) const {
    if (Index < 0 || Index >= FItems.size())
        throw EInvalidOperation(
            QStringLiteral("List index %1 out of bounds (0..%2)").arg(Index).arg(Count() - 1));
    return FItems[Index];
}

void TStrings::SetStrings(int Index, const String& S) {
    // Called for its bounds check only: an out-of-range Index throws before anything changes.
    Strings(Index);
    FItems[Index] = S;
    Q_EMIT Changed();
}

int TStrings::Add(const String& S) {
    FItems.append(S);
    Q_EMIT Changed();
    return Count() - 1;
}

void TStrings::Insert(int Index, const String& S) {
    if (Index < 0 || Index > FItems.size())
        throw EInvalidOperation(
            QStringLiteral("List index %1 out of bounds (0..%2)").arg(Index).arg(Count()));
    FItems.insert(Index, S);
    Q_EMIT Changed();
}

void TStrings::Delete(int Index) {
    Strings(Index);
    FItems.removeAt(Index);
    Q_EMIT Changed();
}

void TStrings::Clear() {
    if (FItems.isEmpty())
        return;
    FItems.clear();
    Q_EMIT Changed();
}

int TStrings::IndexOf(const String& S) const {
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems[i].compare(S, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Only NAME=value lines have a name: a line without "=" never matches, not even "".
int TStrings::IndexOfName(const String& Name) const {
    for (int i = 0; i < FItems.size(); ++i) {
        const int eq = FItems[i].indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(FItems[i]).left(eq).compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

String TStrings::Names(int Index) const {
    const String line = Strings(Index);
    const int eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? String() : line.left(eq);
}

String TStrings::GetValue(const String& Name) const {
    const int i = IndexOfName(Name);
    // The matched name is as long as Name, so the value starts right after it: "Server Name=db1"
    // read with "SERVER NAME" gives "db1".
    return i < 0 ? String() : FItems[i].mid(Name.size() + 1);
}

void TStrings::SetValue(const String& Name, const String& Value) {
    const int i = IndexOfName(Name);
    // An empty value deletes the line instead of storing "NAME=".
    if (Value.isEmpty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    // The line is rewritten with Name as passed, so SetValue("server name", "x") turns "SERVER
    // NAME=db1" into "server name=x".
    const String line = Name + QLatin1Char('=') + Value;
    if (i < 0)
        Add(line);
    else
        SetStrings(i, line);
}

String TStrings::Text() const {
    // Every line ends in "\n", the last one included; an empty list gives an empty string.
    String text;
    for (const String& s : FItems)
        text += s + QLatin1Char('\n');
    return text;
}

void TStrings::SetText(const String& Text) {
    QStringList lines = Text.split(QLatin1Char('\n'));
    // A final "\n" ends the last line rather than opening an empty one, and CRLF loses its "\r".
    // So "a\r\nb\n" gives ["a", "b"], and "" gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (String& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    SetStringList(lines);
}

void TStrings::SetStringList(const QStringList& Items) {
    // Replaces every line and signals Changed even when nothing differs.
    FItems = Items;
    Q_EMIT Changed();
}

void TStrings::Assign(TPersistent* Source) {
    // Another TStrings is copied line by line; any other source goes through AssignTo.
    if (auto* other = qobject_cast<TStrings*>(Source)) {
        SetStringList(other->FItems);
        return;
    }
    TPersistent::Assign(Source);
}

void TStrings::DefineProperties(TFiler& Filer) {
    Filer.DefineProperty(
        QStringLiteral("Strings"),
        [this](const QVariant& v) {
            if (v.typeId() != QMetaType::QStringList)
                throw EReadError(QStringLiteral("expected a list of strings"));
            SetStringList(v.toStringList());
        },
        [this] { return QVariant(FItems); }, !FItems.isEmpty());
}

TStringList::TStringList() = default;
TStringList::~TStringList() = default;

// ---- class registry

namespace {
QHash<QString, TComponentClass>& Classes() {
    static QHash<QString, TComponentClass> classes;
    return classes;
}
QList<TComponentClass>* RegistrationLog = nullptr;
} // namespace

// While this object lives, registrations are appended to Log. The previous log is restored on
// destruction, so logs nest.
TClassRegistrationLog::TClassRegistrationLog(QList<TComponentClass>& Log)
    : FPrevious(RegistrationLog) {
    RegistrationLog = &Log;
}

TClassRegistrationLog::~TClassRegistrationLog() {
    RegistrationLog = FPrevious;
}

String ShortClassName(TComponentClass AClass) {
    if (!AClass)
        return {};
    QString name = QString::fromLatin1(AClass->className());
    const int colon = name.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

void RegisterClass(TComponentClass AClass) {
    if (!AClass || !AClass->inherits(&TPersistent::staticMetaObject))
        throw EInvalidOperation(QStringLiteral("Only persistent classes can be registered"));
    // Keys are the upper-cased short name, so lookups ignore case and namespace; two classes named
    // TButton in different namespaces clash.
    const QString key = ShortClassName(AClass).toUpper();
    TComponentClass existing = Classes().value(key);
    if (existing && existing != AClass)
        throw EInvalidOperation(
            QStringLiteral("A class named %1 is already registered").arg(ShortClassName(AClass)));
    Classes().insert(key, AClass);
    // Registering the same class again is allowed and is not logged twice.
    if (!existing && RegistrationLog)
        RegistrationLog->append(AClass);
}

void UnRegisterClass(TComponentClass AClass) {
    const QString key = ShortClassName(AClass).toUpper();
    if (Classes().value(key) == AClass)
        Classes().remove(key);
}

TComponentClass GetClass(const String& ClassName) {
    return Classes().value(ClassName.toUpper());
}

TComponentClass FindClass(const String& ClassName) {
    TComponentClass c = GetClass(ClassName);
    if (!c)
        throw EClassNotFound(QStringLiteral("Class %1 not found").arg(ClassName));
    return c;
}

TComponent* CreateComponent(TComponentClass AClass, TComponent* AOwner) {
    if (!AClass || !AClass->inherits(&TComponent::staticMetaObject))
        throw EInvalidOperation(QStringLiteral("%1 is not a component class")
                                    .arg(AClass ? ShortClassName(AClass) : QStringLiteral("nil")));
    // Looks for a Q_INVOKABLE constructor taking exactly one TComponent*. CreateInstance puts the
    // new object in argv[0] and takes the owner through argv[1], so the component is created
    // already inserted into AOwner.
    for (int i = 0; i < AClass->constructorCount(); ++i) {
        const QMetaMethod ctor = AClass->constructor(i);
        if (ctor.parameterCount() != 1 ||
            ctor.parameterMetaType(0) != QMetaType::fromType<TComponent*>())
            continue;
        QObject* created = nullptr;
        TComponent* owner = AOwner;
        void* argv[] = {&created, &owner};
        AClass->static_metacall(QMetaObject::CreateInstance, i, argv);
        return static_cast<TComponent*>(created);
    }
    throw EInvalidOperation(
        QStringLiteral("%1 has no constructor taking an owner (Q_INVOKABLE, TComponent*)")
            .arg(ShortClassName(AClass)));
}

// ---- property helpers

QList<QMetaProperty> PersistedProperties(const QMetaObject* Meta) {
    QList<QMetaProperty> result;
    // Starting at TPersistent's offset skips QObject's own properties, such as objectName, and
    // keeps TPersistent's and every subclass's.
    for (int i = TPersistent::staticMetaObject.propertyOffset(); i < Meta->propertyCount(); ++i)
        result.append(Meta->property(i));
    return result;
}

String DeclaredDefault(const QMetaObject* Meta, const char* Property) {
    // The default is declared as class info "vcl.default.<property>"; the result is empty when
    // none is declared.
    const QByteArray key = QByteArray("vcl.default.") + Property;
    const int i = Meta->indexOfClassInfo(key.constData());
    return i < 0 ? String() : QString::fromUtf8(Meta->classInfo(i).value());
}

bool IsStoredProperty(const QObject* Instance, const QMetaProperty& Property) {
    // A STORED false property is never stored. Otherwise, class info "vcl.stored.<name>" names a
    // bool method asked per instance, and without that info the answer is true.
    if (!Property.isStored())
        return false;
    const QMetaObject* meta = Instance->metaObject();
    const QByteArray key = QByteArray("vcl.stored.") + Property.name();
    const int i = meta->indexOfClassInfo(key.constData());
    if (i < 0)
        return true;
    bool stored = true;
    const QByteArray method = meta->classInfo(i).value();
    QMetaObject::invokeMethod(const_cast<QObject*>(Instance), method.constData(),
                              Qt::DirectConnection, Q_RETURN_ARG(bool, stored));
    return stored;
}

} // namespace vcl
