/*
 * Builds components from a form description. ReadComponentText parses the text and hands the tree
 * to a Builder, which creates or checks the root, names it, and reads properties and child objects
 * depth-first. Component references are resolved only after every object exists. While a component
 * is read it holds csLoading and csReading; csReading is cleared as each finishes, then Loaded
 * runs for each created child in creation order and last for the root. On any error the builder
 * deletes what it created, or clears the loading states of a root it was given, and reports an
 * EReadError carrying source, line and column.
 */
#include "FormText.h"

#include "FormSyntax.h"
#include "FormValueTypes.h"
#include "Resources.h"

#include <QMetaEnum>
#include <QPointer>
#include <QSet>

namespace vcl {

using namespace formtext;

namespace {

// Enumerations whose values are integers with names: any number is a valid value.
bool TakesAnyInteger(const QMetaEnum& e) {
    // Matched by the exact enumeration name; every other enumeration accepts only its key names.
    static const QSet<QByteArray> names{"TColor", "TCursor", "TFontCharset"};
    return names.contains(e.enumName());
}

// A component-pointer property met while reading, written only after the whole tree exists so a
// value may name a component declared further down; the QPointer lets a target deleted in the
// meantime be skipped.
struct PendingReference {
    QPointer<QObject> target;
    QMetaProperty property;
    QString name;
    Location where;
};

// Used for a single read: Run walks one tree, and the fields carry the root, the created
// components and the pending references from step to step.
class Builder {
public:
    Builder(const QString& source) : FSource(source) {}

    // With no root, one is created from the tree's class under owner; with a root, its class must
    // match the description's case-insensitively, so "object Form1: tmainform" fits a TMainForm.
    TComponent* Run(const Object& tree, TComponent* root, TComponent* owner) {
        try {
            if (!root) {
                TComponentClass cls = ClassFor(tree, nullptr);
                root = CreateComponent(cls, owner);
                // Marks the root as this builder's own, so Cleanup deletes it; a caller's root
                // only gets its states reset.
                FCreatedRoot = root;
            } else if (ShortClassName(root->metaObject())
                           .compare(tree.className, Qt::CaseInsensitive) != 0) {
                Fail(QStringLiteral("expected the class %1 for the root, found %2")
                         .arg(root->ClassName(), tree.className),
                     tree.where);
            }
            FRoot = root;
            FRoot->SetComponentState(FRoot->ComponentState() | csLoading | csReading);
            NameRoot(tree);
            ReadBody(tree, root);
            // After ReadBody, so a reference may point forward, and before csReading is cleared on
            // the root.
            ResolveReferences();
            FRoot->SetComponentState(FRoot->ComponentState() & ~TComponentStates(csReading));
            // The null check skips any created component that has been deleted by this point.
            for (const QPointer<TComponent>& c : std::as_const(FCreated))
                if (c)
                    c->Loaded();
            FRoot->Loaded();
            return root;
        } catch (const EReadError&) {
            Cleanup();
            throw;
        } catch (const Exception& e) {
            Cleanup();
            throw EReadError(Where(FLast) + e.Message());
        } catch (...) {
            Cleanup();
            throw;
        }
    }

private:
    QString Where(Location at) const {
        return QStringLiteral("%1, line %2, column %3: ")
            .arg(FSource, QString::number(at.Line), QString::number(at.Column));
    }
    [[noreturn]] void Fail(const QString& what, Location at) const {
        throw EReadError(Where(at) + what);
    }

    // Children go first, in reverse order of creation, then a root this builder created; entries
    // already deleted read as null, and deleting null does nothing.
    void Cleanup() {
        for (auto it = FCreated.crbegin(); it != FCreated.crend(); ++it)
            delete it->data();
        FCreated.clear();
        if (FCreatedRoot)
            delete FCreatedRoot.data();
        else if (FRoot)
            FRoot->SetComponentState(FRoot->ComponentState() &
                                     ~TComponentStates(csReading | csLoading));
    }

    // A second instance of a form gets a name of its own, as the class library does.
    void NameRoot(const Object& tree) {
        FLast = tree.where;
        // Kept so a reference to the described name still finds the root after it is renamed.
        FDescribedRootName = tree.name;
        QString name = tree.name;
        if (TComponent* owner = FRoot->Owner()) {
            // If the owner already holds another Form1, the root becomes Form1_1, then Form1_2 and
            // so on; the root itself holding the name does not count as taken.
            for (int n = 1; owner->FindComponent(name) && owner->FindComponent(name) != FRoot; ++n)
                name = tree.name + QLatin1Char('_') + QString::number(n);
        }
        FRoot->SetName(name);
    }

    // A registered class wins; otherwise the root's published field named like the component
    // supplies the class, if its short name matches. Fail does not return.
    TComponentClass ClassFor(const Object& obj, TComponent* root) {
        if (TComponentClass cls = GetClass(obj.className))
            return cls;
        // The root's field of the component's name tells its class, registered or not.
        if (root) {
            const QMetaObject* meta = root->metaObject();
            const int i = meta->indexOfProperty(obj.name.toLatin1().constData());
            if (i >= 0) {
                const QMetaObject* fieldClass = meta->property(i).metaType().metaObject();
                if (fieldClass &&
                    ShortClassName(fieldClass).compare(obj.className, Qt::CaseInsensitive) == 0)
                    return fieldClass;
            }
        }
        Fail(QStringLiteral("unknown class %1: expected a registered component class")
                 .arg(obj.className),
             obj.where);
    }

    void ReadBody(const Object& obj, TComponent* instance) {
        for (const Property& p : obj.properties)
            ReadProperty(instance, p);
        for (const auto& child : obj.children)
            ReadChild(*child, instance);
    }

    // Every child is owned by FRoot however deeply it is nested; the nesting decides only the
    // parent component.
    void ReadChild(const Object& obj, TComponent* parent) {
        FLast = obj.where;
        TComponentClass cls = ClassFor(obj, FRoot);
        if (!cls->inherits(&TComponent::staticMetaObject))
            Fail(QStringLiteral("%1 is not a component class").arg(obj.className), obj.where);
        // Listed right after creation, so Cleanup deletes it even if its name or body fails.
        TComponent* c = CreateComponent(cls, FRoot);
        FCreated.append(c);
        c->SetComponentState(c->ComponentState() | csLoading | csReading);
        try {
            // An invalid or duplicate name is reported at the object's location.
            c->SetName(obj.name);
        } catch (const Exception& e) {
            Fail(e.Message(), obj.where);
        }
        // A component at the top level that has no parent is left without one; deeper ones always
        // get their enclosing object.
        if (parent != FRoot || c->HasParent())
            c->SetParentComponent(parent);
        ReadBody(obj, c);
        // Only csReading goes here; csLoading stays until Run calls Loaded.
        c->SetComponentState(c->ComponentState() & ~TComponentStates(csReading));
    }

    // Searching from the last property down lets a subclass's property win over a same-named one
    // of an ancestor. Properties declared below TPersistent, such as QObject's, are never found.
    static int FindProperty(const QMetaObject* meta, const QString& name) {
        for (int i = meta->propertyCount() - 1; i >= TPersistent::staticMetaObject.propertyOffset();
             --i)
            if (QString::fromLatin1(meta->property(i).name()).compare(name, Qt::CaseInsensitive) ==
                0)
                return i;
        return -1;
    }

    // A dotted path such as "Font.Style" walks nested objects: each part but the last must be a
    // property holding a persistent object that is not a component. The last part is a declared
    // property, else one the object defines through DefineProperties.
    void ReadProperty(QObject* instance, const Property& p) {
        FLast = p.where;
        const QStringList parts = p.path.split(QLatin1Char('.'));
        QObject* target = instance;
        for (int i = 0; i + 1 < parts.size(); ++i) {
            const int index = FindProperty(target->metaObject(), parts[i]);
            QMetaProperty nested =
                index < 0 ? QMetaProperty() : target->metaObject()->property(index);
            const QMetaObject* nestedClass =
                nested.isValid() ? nested.metaType().metaObject() : nullptr;
            if (!nestedClass || !nestedClass->inherits(&TPersistent::staticMetaObject) ||
                nestedClass->inherits(&TComponent::staticMetaObject))
                Fail(QStringLiteral("unknown property %1 of %2: expected a nested object property")
                         .arg(parts.mid(0, i + 1).join(QLatin1Char('.')),
                              ShortClassName(target->metaObject())),
                     p.where);
            // The value of the property found is the object the next part is looked up in.
            target = nested.read(target).value<QObject*>();
            if (!target)
                Fail(QStringLiteral("property %1 holds no object").arg(parts[i]), p.where);
        }
        const QString& name = parts.last();
        const int index = FindProperty(target->metaObject(), name);
        if (index >= 0) {
            SetProperty(target, target->metaObject()->property(index), p);
            return;
        }
        if (auto* persistent = qobject_cast<TPersistent*>(target)) {
            // The object is asked to define its extra properties afresh for each lookup, with
            // FRoot handed to the filer.
            DefinedProperties defs(FRoot);
            persistent->DefineProperties(defs);
            for (const DefinedProperties::Entry& d : defs.Entries()) {
                if (d.name.compare(name, Qt::CaseInsensitive) != 0)
                    continue;
                // Identifiers and sets give an invalid value, since defined values are only
                // integers, strings, string lists or binary data.
                const QVariant v = DefinedValue(p.value);
                if (!v.isValid())
                    Fail(QStringLiteral("%1 is not a valid value of %2")
                             .arg(KindName(p.value.kind), p.path),
                         p.value.where);
                try {
                    // The first defined property whose name matches case-insensitively takes the
                    // value; a library error it raises is reported at the value.
                    d.read(v);
                } catch (const Exception& e) {
                    Fail(QStringLiteral("value of %1: %2").arg(p.path, e.Message()), p.value.where);
                }
                return;
            }
        }
        Fail(QStringLiteral("unknown property %1 of %2")
                 .arg(p.path, ShortClassName(target->metaObject())),
             p.where);
    }

    [[noreturn]] void WrongKind(const Property& p, const QString& expected) const {
        Fail(QStringLiteral("expected %1 for %2, found %3")
                 .arg(expected, p.path, KindName(p.value.kind)),
             p.value.where);
    }

    void Write(QObject* target, const QMetaProperty& prop, const QVariant& v, const Property& p) {
        // Fails both for a read-only property and for a write Qt refuses.
        if (!prop.isWritable() || !prop.write(target, v))
            Fail(QStringLiteral("property %1 cannot be set").arg(p.path), p.where);
    }

    // The cases are tried in order: enumeration or set, event, component reference, nested object,
    // then the shared table of value types.
    void SetProperty(QObject* target, const QMetaProperty& prop, const Property& p) {
        const Value& v = p.value;
        const QMetaType type = prop.metaType();
        if (prop.isEnumType()) {
            const QMetaEnum e = prop.enumerator();
            // Set items are ORed together: [akLeft, akTop] gives the value of akLeft | akTop.
            int raw = 0;
            if (prop.isFlagType()) {
                if (v.kind != Value::Set)
                    WrongKind(p, QStringLiteral("a set in brackets"));
                for (const QString& item : v.items)
                    raw |= EnumValue(e, item, p, v.where);
            } else if (v.kind == Value::Ident) {
                raw = EnumValue(e, v.text, p, v.where);
            } else if (v.kind == Value::Integer && TakesAnyInteger(e)) {
                raw = int(v.integer);
            } else {
                WrongKind(
                    p, QStringLiteral("one of the names of %1").arg(QLatin1String(e.enumName())));
            }
            // QVariant(type, &raw) copies the type's size from an int, so only int-sized types
            // qualify.
            if (!HeldAsInt(type))
                Fail(QStringLiteral("property %1 has an unsupported type").arg(p.path), p.where);
            Write(target, prop, QVariant(type, &raw), p);
            return;
        }
        if (const TEventType* event = FindEventType(type)) {
            // A handler is a plain method name of the root, with no dot in it.
            if (v.kind != Value::Ident || v.text.contains(QLatin1Char('.')))
                WrongKind(p, QStringLiteral("the name of a handler method"));
            QVariant bound;
            try {
                bound = event->Bind(FRoot, v.text.toLatin1());
            } catch (const Exception& e) {
                Fail(e.Message(), v.where);
            }
            Write(target, prop, bound, p);
            return;
        }
        if (type.flags() & QMetaType::PointerToQObject) {
            const QMetaObject* cls = type.metaObject();
            if (cls && cls->inherits(&TComponent::staticMetaObject)) {
                // Either "Name" or "Owner.Name": at most one dot.
                if (v.kind != Value::Ident || v.text.count(QLatin1Char('.')) > 1)
                    WrongKind(p, QStringLiteral("the name of a component, or Owner.Name"));
                FReferences.append({target, prop, v.text, v.where});
                return;
            }
            // A nested object is set part by part through a dotted path, never as a whole.
            Fail(
                QStringLiteral("%1 is a nested object: expected %1.<property> = value").arg(p.path),
                p.where);
        }
        const ValueType* held = FindValueType(type);
        if (!held)
            Fail(UnheldTypeMessage(p.path, type), p.where);
        // The row returns an invalid value when the literal's kind does not fit, and the error
        // then quotes the row's expected text.
        const QVariant value = held->read(v);
        if (!value.isValid())
            WrongKind(p, QLatin1String(held->expected));
        Write(target, prop, value, p);
    }

    // Keys match case-insensitively; the error lists at most the first 12 keys.
    int EnumValue(const QMetaEnum& e, const QString& key, const Property& p, Location at) const {
        for (int i = 0; i < e.keyCount(); ++i)
            if (QString::fromLatin1(e.key(i)).compare(key, Qt::CaseInsensitive) == 0)
                return e.value(i);
        QStringList keys;
        for (int i = 0; i < e.keyCount() && i < 12; ++i)
            keys.append(QLatin1String(e.key(i)));
        Fail(QStringLiteral("unknown value %1 for %2: expected one of %3")
                 .arg(key, p.path, keys.join(QStringLiteral(", "))),
             at);
    }

    // The root's name, or the one the description gives it, should it have been renamed.
    bool NamesTheRoot(const QString& name) const {
        const auto same = [&](const QString& rootName) {
            return !rootName.isEmpty() && name.compare(rootName, Qt::CaseInsensitive) == 0;
        };
        return same(FRoot->Name()) || same(FDescribedRootName);
    }

    // A component of this description by its name, the root, or Owner.Name: a component of
    // another root that shares this root's owner.
    TComponent* FindReferenced(const QString& name) const {
        // "Form2.Button1" looks up Button1 inside this root, if Form2 names it, else inside the
        // component called Form2 that FRoot's owner holds.
        if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0) {
            const QString ownerName = name.left(dot);
            TComponent* owner = nullptr;
            if (NamesTheRoot(ownerName))
                owner = FRoot;
            else if (TComponent* common = FRoot->Owner())
                owner = common->FindComponent(ownerName);
            return owner ? owner->FindComponent(name.mid(dot + 1)) : nullptr;
        }
        // Own components are tried before the root, so a component named like the root shadows it.
        if (TComponent* own = FRoot->FindComponent(name))
            return own;
        if (NamesTheRoot(name))
            return FRoot;
        return nullptr;
    }

    // Runs once, after every object has been read; entries whose target object is gone are
    // skipped.
    void ResolveReferences() {
        for (const PendingReference& r : std::as_const(FReferences)) {
            if (!r.target)
                continue;
            TComponent* found = FindReferenced(r.name);
            if (!found)
                Fail(QStringLiteral("no component named %1 for %2: expected the name of a "
                                    "component in this description")
                         .arg(r.name, QLatin1String(r.property.name())),
                     r.where);
            const QMetaObject* cls = r.property.metaType().metaObject();
            // The component found must be of the property's class or a subclass of it.
            if (!found->metaObject()->inherits(cls))
                Fail(QStringLiteral("%1 is a %2: expected a %3 for %4")
                         .arg(r.name, found->ClassName(), ShortClassName(cls),
                              QLatin1String(r.property.name())),
                     r.where);
            QObject* value = found;
            // The pointer is wrapped with the property's own metatype so the variant matches the
            // declared pointer type.
            if (!r.property.write(r.target, QVariant(r.property.metaType(), &value)))
                Fail(QStringLiteral("property %1 cannot be set")
                         .arg(QLatin1String(r.property.name())),
                     r.where);
        }
    }

    QString FSource;
    QPointer<TComponent> FRoot;
    QString FDescribedRootName;
    QPointer<TComponent> FCreatedRoot;
    QList<QPointer<TComponent>> FCreated;
    QList<PendingReference> FReferences;
    // Location of the last object or property begun, used for errors that carry no location of
    // their own.
    Location FLast;
};

} // namespace

TComponent* ReadComponentText(const String& Text, const String& SourceName, TComponent* Root,
                              TComponent* Owner) {
    // Root null: a new root is created with Owner as its owner and returned.
    const auto tree = Parse(Text, SourceName);
    return Builder(SourceName).Run(*tree, Root, Owner);
}

void InitInheritedComponent(TComponent* Instance) {
    // A class TMainForm reads the resource "TMAINFORM", which also serves as the source name in
    // error messages.
    const String name = Instance->ClassName().toUpper();
    const QByteArray bytes = FindResourceData(name);
    ReadComponentText(QString::fromUtf8(bytes), name, Instance);
}

} // namespace vcl
