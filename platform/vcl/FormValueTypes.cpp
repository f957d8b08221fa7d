/*
 * Converts between the literals of a form description and property values through one table shared
 * by the reader and the writer. Each row pairs a QMetaType id with a reader from a parsed Value
 * and a writer to text lines. A reader returns an invalid QVariant when the literal's kind does
 * not fit; a writer returns no lines for an empty string, list or binary value, so the property is
 * left out. DefinedValue and DefinedLines handle the values classes define themselves, which are
 * never left out.
 */
#include "FormValueTypes.h"

namespace vcl::formtext {

namespace {

// Printable ASCII in quotes, everything else as #code, so a description stays plain ASCII.
QString Quote(const QString& s) {
    // Traced: "It's é" gives 'It''s '#233, where the quote inside is doubled and é falls outside
    // 32 to 126. Working on UCS-4 codes turns a character outside the Basic Multilingual Plane
    // into a single #code.
    QString out;
    bool open = false;
    const QList<uint> codes = s.toUcs4();
    for (uint c : codes) {
        if (c >= 32 && c < 127) {
            if (!open) {
                out += QLatin1Char('\'');
                open = true;
            }
            if (c == '\'')
                out += QLatin1Char('\'');
            out += QChar(char16_t(c));
        } else {
            if (open) {
                out += QLatin1Char('\'');
                open = false;
            }
            out += QLatin1Char('#') + QString::number(c);
        }
    }
    if (open)
        out += QLatin1Char('\'');
    // An empty string still needs a literal, so it is written as ''.
    return out.isEmpty() ? QStringLiteral("''") : out;
}

// Lines between an opening and a closing mark, the closing one on the last line.
QStringList Enclosed(QChar open, const QStringList& inner, QChar close) {
    // No items give "()" on one line; items a and b give "(", a, "b)".
    if (inner.isEmpty())
        return {QString(open) + close};
    QStringList lines{QString(open)};
    lines += inner;
    lines.last() += close;
    return lines;
}

QStringList ListLines(const QStringList& items) {
    QStringList quoted;
    for (const QString& item : items)
        quoted.append(Quote(item));
    return Enclosed(QLatin1Char('('), quoted, QLatin1Char(')'));
}

// Upper-case hex, 64 digits a line.
QStringList BinaryLines(const QByteArray& bytes) {
    // 40 bytes make 80 hex digits, written as one line of 64 and one of 16.
    const QByteArray hex = bytes.toHex().toUpper();
    QStringList chunks;
    for (qsizetype at = 0; at < hex.size(); at += 64)
        chunks.append(QString::fromLatin1(hex.mid(at, 64)));
    return Enclosed(QLatin1Char('{'), chunks, QLatin1Char('}'));
}

QVariant ReadStringList(const Value& v) {
    // A single item that is not a string rejects the whole list.
    if (v.kind != Value::List)
        return {};
    QStringList items;
    for (const Value& item : v.list) {
        if (item.kind != Value::String)
            return {};
        items.append(item.text);
    }
    return QVariant(items);
}

QVariant ReadBool(const Value& v) {
    if (v.kind != Value::Ident)
        return {};
    for (const bool b : {true, false})
        if (v.text.compare(QLatin1String(b ? "True" : "False"), Qt::CaseInsensitive) == 0)
            return QVariant(b);
    return {};
}

QStringList WriteBool(const QVariant& v) {
    return {v.toBool() ? QStringLiteral("True") : QStringLiteral("False")};
}

QVariant ReadInteger(const Value& v) {
    // Stored as qlonglong for every integer row; the narrower property types get it through the
    // property write.
    return v.kind == Value::Integer ? QVariant(qlonglong(v.integer)) : QVariant();
}

QStringList WriteInteger(const QVariant& v) {
    return {QString::number(v.toLongLong())};
}

QVariant ReadString(const Value& v) {
    return v.kind == Value::String ? QVariant(v.text) : QVariant();
}

QStringList WriteString(const QVariant& v) {
    const QString s = v.toString();
    // An empty string gives no lines, so the property is not written.
    return s.isEmpty() ? QStringList() : QStringList{Quote(s)};
}

QStringList WriteStringList(const QVariant& v) {
    const QStringList items = v.toStringList();
    return items.isEmpty() ? QStringList() : ListLines(items);
}

QVariant ReadBinary(const Value& v) {
    return v.kind == Value::Binary ? QVariant(v.bytes) : QVariant();
}

QStringList WriteBinary(const QVariant& v) {
    const QByteArray bytes = v.toByteArray();
    return bytes.isEmpty() ? QStringList() : BinaryLines(bytes);
}

// Looked up by exact type id, so a type with no row here, such as double, cannot be read or
// written.
constexpr ValueType Types[] = {
    {QMetaType::Bool, "True or False", ReadBool, WriteBool},
    {QMetaType::Int, "an integer", ReadInteger, WriteInteger},
    {QMetaType::UInt, "an integer", ReadInteger, WriteInteger},
    {QMetaType::LongLong, "an integer", ReadInteger, WriteInteger},
    {QMetaType::Short, "an integer", ReadInteger, WriteInteger},
    {QMetaType::QString, "a string in quotes", ReadString, WriteString},
    {QMetaType::QStringList, "a list of strings in parentheses", ReadStringList, WriteStringList},
    {QMetaType::QByteArray, "binary data in braces", ReadBinary, WriteBinary},
};

} // namespace

const ValueType* FindValueType(QMetaType type) {
    for (const ValueType& t : Types)
        if (t.typeId == type.id())
            return &t;
    return nullptr;
}

QString UnheldTypeMessage(const QString& property, QMetaType type) {
    return QStringLiteral("property %1 has a type descriptions cannot hold (%2)")
        .arg(property, QLatin1String(type.name()));
}

bool HeldAsInt(QMetaType type) {
    // Only the size is compared, not the kind of the type.
    return type.sizeOf() == sizeof(int);
}

QVariant DefinedValue(const Value& literal) {
    switch (literal.kind) {
    case Value::Integer:
        // Narrowed to int, the one integer type defined values use.
        return QVariant(int(literal.integer));
    case Value::String:
        return ReadString(literal);
    case Value::Binary:
        return ReadBinary(literal);
    case Value::List:
        return ReadStringList(literal);
    default:
        return {};
    }
}

QStringList DefinedLines(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QStringList:
        return ListLines(value.toStringList());
    case QMetaType::QByteArray:
        return BinaryLines(value.toByteArray());
    case QMetaType::QString:
        return {Quote(value.toString())};
    default:
        // Anything that is not a list, bytes or a string is written through toLongLong, so a
        // defined value always yields at least one line.
        return WriteInteger(value);
    }
}

void DefinedProperties::DefineProperty(const String& Name, TReaderProc ReadData,
                                       TWriterProc WriteData, bool HasData) {
    // Entries keep their order of definition: the writer writes them in that order and the reader
    // takes the first name that matches.
    FEntries.append({Name, std::move(ReadData), std::move(WriteData), HasData});
}

} // namespace vcl::formtext
