#pragma once

// The types of value a form description holds, in one table the reader and the writer share:
// a new type is one more row in FormValueTypes.cpp (and, for a new kind of literal, one more
// case in the parser).
//
//   if (const ValueType* type = FindValueType(prop.metaType()))
//       lines = type->write(prop.read(object)); // or: type->read(literal)

#include "Classes.h"
#include "FormSyntax.h"

namespace vcl::formtext {

// One property type a description holds.
struct ValueType {
    int typeId;           // the QMetaType id of the property
    const char* expected; // what the reader names when another kind of literal stands there
    // The value a literal gives the property; invalid when the literal does not fit.
    QVariant (*read)(const Value& literal);
    // The value as written: the first line follows "Name = ", further lines stand one level
    // in. No lines: the value is left out (an empty string, list or binary data).
    QStringList (*write)(const QVariant& value);
};

// The row for a property type, or null when descriptions cannot hold the type.
const ValueType* FindValueType(QMetaType type);

// The message either side raises for a property of a type no row holds.
QString UnheldTypeMessage(const QString& property, QMetaType type);

// Enumerations and sets travel as int, so one of another size cannot be read or written.
bool HeldAsInt(QMetaType type);

// Values a class defines through TFiler travel as int, QString, QStringList or QByteArray.
// The value a literal gives a defined property; invalid for any other literal.
QVariant DefinedValue(const Value& literal);
// A defined value as written, in lines as ValueType::write gives them (never left out).
QStringList DefinedLines(const QVariant& value);

// What a persistent object streams beyond its properties, as it defines it to a filer.
class DefinedProperties : public TFiler {
public:
    struct Entry {
        QString name;
        TReaderProc read;
        TWriterProc write;
        bool hasData; // false: nothing to write
    };
    using TFiler::TFiler;
    void DefineProperty(const String& Name, TReaderProc ReadData, TWriterProc WriteData,
                        bool HasData) override;
    const QList<Entry>& Entries() const { return FEntries; }

private:
    QList<Entry> FEntries;
};

} // namespace vcl::formtext
