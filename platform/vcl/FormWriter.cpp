/*
 * Writes a component tree as a form description. Each object is a line "object Name: Class", or
 * "object Class" when unnamed, followed by its stored properties one level in, its children
 * through GetChildren, and "end", two spaces a level. Nested persistent objects flatten into
 * dotted names. Component references and event handlers become names. Other values go through the
 * shared value table and are skipped when empty or equal to their declared default. Properties an
 * object defines itself follow its declared ones.
 */
#include "FormText.h"
#include "FormValueTypes.h"

#include <QMetaEnum>

namespace vcl {

using namespace formtext;

namespace {

class Writer {
public:
    explicit Writer(TComponent* root) : FRoot(root) {}

    QString Run() {
        WriteObject(FRoot, 0);
        return FOut;
    }

private:
    void Line(int indent, const QString& text) {
        FOut += QString(indent * 2, QLatin1Char(' ')) + text + QLatin1Char('\n');
    }

    void WriteObject(TComponent* c, int indent) {
        Line(indent, c->Name().isEmpty()
                         ? QStringLiteral("object %1").arg(c->ClassName())
                         : QStringLiteral("object %1: %2").arg(c->Name(), c->ClassName()));
        WriteProperties(c, QString(), indent + 1);
        // FRoot is passed as the root, so the children reported are those GetChildren lists for
        // this description's root.
        c->GetChildren([&](TComponent* child) { WriteObject(child, indent + 1); }, FRoot);
        Line(indent, QStringLiteral("end"));
    }

    void WriteProperties(QObject* o, const QString& prefix, int indent) {
        const QMetaObject* meta = o->metaObject();
        for (const QMetaProperty& prop : PersistedProperties(meta)) {
            // Only properties IsStoredProperty admits are written.
            if (!IsStoredProperty(o, prop))
                continue;
            const QString name = prefix + QLatin1String(prop.name());
            const QMetaType type = prop.metaType();
            const QVariant value = prop.read(o);
            if (type.flags() & QMetaType::PointerToQObject) {
                QObject* held = value.value<QObject*>();
                const QMetaObject* cls = type.metaObject();
                if (cls && cls->inherits(&TComponent::staticMetaObject)) {
                    if (const QString ref = ReferenceText(qobject_cast<TComponent*>(held), name);
                        !ref.isEmpty())
                        Line(indent, name + QStringLiteral(" = ") + ref);
                } else if (held) {
                    // A nested object's properties follow at the same level under a dotted prefix,
                    // as in "Font.Size = 10"; a null object writes nothing.
                    WriteProperties(held, name + QLatin1Char('.'), indent);
                }
                continue;
            }
            if (const TEventType* event = FindEventType(type)) {
                const TMethod m = event->Method(value);
                // Only a handler bound to a method of the root, with a known name, can be read
                // back, so any other is left out.
                if (m.Data() == FRoot && !m.MethodName().isEmpty())
                    Line(indent,
                         name + QStringLiteral(" = ") + QString::fromLatin1(m.MethodName()));
                continue;
            }
            const QStringList lines = ValueLines(prop, value);
            if (lines.isEmpty())
                continue;
            // A declared default is one line of text: a list or binary data never matches one.
            const String declared = DeclaredDefault(meta, prop.name());
            if (lines.size() == 1 && !declared.isNull() &&
                declared.compare(lines.first(), Qt::CaseInsensitive) == 0)
                continue;
            WriteLines(indent, name, lines);
        }
        if (auto* persistent = qobject_cast<TPersistent*>(o)) {
            DefinedProperties defs(FRoot);
            persistent->DefineProperties(defs);
            for (const DefinedProperties::Entry& d : defs.Entries())
                if (d.hasData)
                    WriteLines(indent, prefix + d.name, DefinedLines(d.write()));
        }
    }

    // How a description names a referenced component: by its name when it belongs to this
    // description, as Owner.Name when it belongs to another named root. Empty: nothing a
    // reader could find again, so nothing is written.
    QString ReferenceText(TComponent* ref, const QString& property) const {
        if (!ref || ref->Name().isEmpty())
            return {};
        if (ref == FRoot) {
            // The reader looks among the root's components before the root itself, so this name
            // would read back as that component.
            if (FRoot->FindComponent(ref->Name()))
                throw EWriteError(QStringLiteral("%1 refers to %2, the root, whose name one of its "
                                                 "components has too: expected distinct names")
                                      .arg(property, ref->Name()));
            return ref->Name();
        }
        if (ref->Owner() == FRoot)
            return ref->Name();
        // A component of another named root is written as Owner.Name, the form the reader's
        // FindReferenced resolves through the common owner.
        if (ref->Owner() && !ref->Owner()->Name().isEmpty())
            return ref->Owner()->Name() + QLatin1Char('.') + ref->Name();
        return {};
    }

    // A simple value in lines as ValueType::write gives them; no lines: not written.
    static QStringList ValueLines(const QMetaProperty& prop, const QVariant& value) {
        const QMetaType type = prop.metaType();
        if (prop.isEnumType()) {
            const QMetaEnum e = prop.enumerator();
            const int raw = HeldAsInt(type) ? *static_cast<const int*>(value.constData()) : 0;
            if (prop.isFlagType()) {
                QStringList keys;
                for (int i = 0; i < e.keyCount(); ++i)
                    if (e.value(i) != 0 && (raw & e.value(i)) == e.value(i))
                        keys.append(QLatin1String(e.key(i)));
                return {QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']')};
            }
            const char* key = e.valueToKey(raw);
            // A value with no key, such as an unnamed colour, is written as its number.
            return {key ? QString::fromLatin1(key) : QString::number(raw)};
        }
        if (const ValueType* held = FindValueType(type))
            return held->write(value);
        throw EWriteError(UnheldTypeMessage(QLatin1String(prop.name()), type));
    }

    void WriteLines(int indent, const QString& name, const QStringList& lines) {
        // The first line follows "Name = "; further lines stand one level deeper.
        Line(indent, name + QStringLiteral(" = ") + lines.first());
        for (qsizetype i = 1; i < lines.size(); ++i)
            Line(indent + 1, lines[i]);
    }

    TComponent* FRoot;
    QString FOut;
};

} // namespace

String WriteComponentText(TComponent* Root) {
    // A null root is refused before any text is produced.
    if (!Root)
        throw EWriteError(QStringLiteral("Cannot write a description of nothing"));
    return Writer(Root).Run();
}

} // namespace vcl
