// Stands in for the development environment: loads a package, shows what it declares and what
// it puts on the palette, and writes the description of a new component on a fresh form.

#include "../RuntimeFolder.h"

#include <vcl/FormText.h>
#include <vcl/Forms.h>
#include <vcl/Graphics.h>
#include <vcl/Packages.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <cstdio>

#include <unistd.h>

using namespace vcl;

namespace {

// What this host provides to the packages it loads.
const QStringList ProvidedPackages{"vcl30", "vcldb30", "vclx30", "VclSmp30", "RxCtl"};

void Print(const QString& text) {
    std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
}

// Each field goes to its own line on standard output, and the two lists are joined with commas.
void PrintDeclaration(const TPackage& Package) {
    const TPackageDeclaration& d = Package.Declaration();
    Print(QStringLiteral("Package:  %1 (%2)").arg(d.Name, Package.FileName()));
    // The flags are written as eight zero-padded hex digits, so flags 0x11 print as "0x00000011"
    // followed by their text form.
    Print(QStringLiteral("Flags:    0x%1 (%2)")
              .arg(d.Flags, 8, 16, QLatin1Char('0'))
              .arg(d.FlagsText()));
    Print(QStringLiteral("Contains: %1").arg(d.Contains.join(QStringLiteral(", "))));
    Print(QStringLiteral("Requires: %1").arg(d.Requires.join(QStringLiteral(", "))));
    Print(QStringLiteral("Description: %1").arg(Package.Description()));
}

// The pages and classes come from the palette as a whole, not from Package. Package only supplies
// each class's image, looked up by its short class name.
void PrintPalette(const TPackage& Package) {
    Print(QStringLiteral("Palette:"));
    for (const String& page : PalettePages()) {
        Print(QStringLiteral("  %1").arg(page));
        for (TComponentClass cls : PaletteClasses(page)) {
            const String name = ShortClassName(cls);
            TBitmap image;
            QString picture = QStringLiteral("no image");
            // The package's resource names are compared in upper case. A class whose image is not
            // among them is listed as "no image" rather than asked for.
            if (Package.ResourceNames().contains(name.toUpper())) {
                image.SetData(Package.Resource(name));
                picture = QStringLiteral("image %1 x %2, %3 colours")
                              .arg(image.Width())
                              .arg(image.Height())
                              .arg(image.PaletteColors());
            }
            Print(QStringLiteral("    %1 (%2)").arg(name, picture));
        }
    }
}

// The page as the environment shows it: a tab with the page name over a row of buttons, each
// with its component's image.
bool DrawPalette(const TPackage& Package, const String& Page, const QString& FileName) {
    // All geometry below is in logical units and then scaled three times. For example, three
    // classes give a width of 40 + 3 * 84 = 292 units, which is an 876 by 192 pixel image.
    const QList<TComponentClass> classes = PaletteClasses(Page);
    const int button = 28, step = 84, scale = 3;
    // Even an empty page keeps at least one slot's width (124 units), so the tab, which runs to x
    // = 80, still fits.
    const int width = 40 + qMax(1, int(classes.size())) * step;
    QImage image(width * scale, 64 * scale, QImage::Format_RGB32);
    image.fill(QColor(192, 192, 192));
    QPainter p(&image);
    p.scale(scale, scale);
    QFont font = p.font();
    font.setPixelSize(9);
    p.setFont(font);
    p.setPen(Qt::black);
    // The tab's edges are white at the top and left and grey at the right, so it looks raised.
    p.drawText(QRect(12, 2, 80, 16), Qt::AlignLeft | Qt::AlignVCenter, Page);
    p.setPen(Qt::white);
    p.drawLine(8, 2, 8, 18);
    p.drawLine(8, 2, 80, 2);
    p.setPen(QColor(128, 128, 128));
    p.drawLine(80, 2, 80, 18);
    int x = 16;
    for (TComponentClass cls : classes) {
        // Each button is centred in its 84-unit slot. The first slot starts at x = 16, which puts
        // the first button at 16 + 28 = 44.
        const QRect r(x + (step - button) / 2, 24, button, button);
        p.setPen(Qt::white);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        // Dark bottom and right edges against the white top and left ones make the button look
        // raised.
        p.setPen(QColor(64, 64, 64));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        const String name = ShortClassName(cls).toUpper();
        QImage bitmap;
        // A class without an image, or with data that does not decode as BMP, leaves a null bitmap
        // and an empty button.
        if (Package.ResourceNames().contains(name))
            bitmap.loadFromData(Package.Resource(name), "BMP");
        if (!bitmap.isNull())
            p.drawImage(r.topLeft() + QPoint(2, 2), bitmap);
        p.setPen(Qt::black);
        // The caption box is one slot wide and centred on the button, at y = 53 under the button's
        // bottom edge at 52.
        p.drawText(QRect(r.center().x() - step / 2, 53, step, 11), Qt::AlignHCenter | Qt::AlignTop,
                   ShortClassName(cls));
        x += step;
    }
    // Painting is finished before the image is written out.
    p.end();
    // A failed write returns false, which main reports with exit status 1.
    return image.save(FileName, "PNG");
}

// A fresh form holding one new component, named as the environment names it.
String NewComponentDescription(const String& ClassName) {
    TComponentClass cls = FindClass(ClassName);
    TForm form(Application);
    form.SetName(QStringLiteral("Form1"));
    form.SetCaption(QStringLiteral("Form1"));
    form.SetPixelsPerInch(96);
    form.SetTextHeight(13);
    TComponent* c = CreateComponent(cls, &form);
    // The component is named after its short class name without the first character, plus "1". For
    // example, "TButton" becomes "Button1".
    c->SetName(ShortClassName(cls).mid(1) + QStringLiteral("1"));
    c->SetDesignPosition(16, 16);
    // The form lives on the stack, so it and its component go away when this returns; only the
    // text is kept.
    return WriteComponentText(&form);
}

// Wrong usage: what was wrong, where to read more, exit status 2.
int UsageError(const QString& Text) {
    std::fprintf(stderr, "host: %s (see host --help)\n", qPrintable(Text));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // The host shows no window: it draws and prints only, so it needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The result is held for the whole of main.
    const auto runtime = MakeRuntimeFolderIfNone();
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral(
        "Loads a component package, prints its declaration and palette, and writes the "
        "description of a new component on a fresh form.\n"
        "Exit status: 0 done, 1 the package or the picture failed, 2 wrong usage."));
    args.addHelpOption();
    args.addPositionalArgument(QStringLiteral("package"), QStringLiteral("the package library"));
    QCommandLineOption palette(QStringLiteral("palette"),
                               QStringLiteral("draw the System page into FILE.png"),
                               QStringLiteral("FILE.png"));
    QCommandLineOption create(QStringLiteral("new"),
                              QStringLiteral("create a component of CLASS on a fresh form and "
                                             "print the form's description"),
                              QStringLiteral("CLASS"));
    args.addOption(palette);
    args.addOption(create);
    // A parse failure, such as an unknown option, ends with exit status 2.
    if (!args.parse(app.arguments()))
        return UsageError(args.errorText());
    // parse() does not act on --help by itself, so help is printed here with exit status 0.
    if (args.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(args.helpText()), stdout);
        return 0;
    }
    // There must be exactly one package. For example, "host a b" reports "got 2 arguments: a b".
    if (args.positionalArguments().size() != 1)
        return UsageError(QStringLiteral("expected one package library, got %1 arguments: %2")
                              .arg(args.positionalArguments().size())
                              .arg(args.positionalArguments().isEmpty()
                                       ? QStringLiteral("(none)")
                                       : args.positionalArguments().join(QLatin1Char(' '))));

    try {
        auto package = LoadPackage(args.positionalArguments().first(), ProvidedPackages);
        package->Register();
        // With --new, only the form's description is printed: the declaration, the palette and any
        // --palette picture are skipped.
        if (args.isSet(create)) {
            std::fputs(qPrintable(NewComponentDescription(args.value(create))), stdout);
            return 0;
        }
        PrintDeclaration(*package);
        PrintPalette(*package);
        if (args.isSet(palette)) {
            // Only the System page is ever drawn.
            if (!DrawPalette(*package, QStringLiteral("System"), args.value(palette))) {
                std::fprintf(stderr, "host: cannot write %s\n", qPrintable(args.value(palette)));
                return 1;
            }
            Print(QStringLiteral("Palette picture: %1").arg(args.value(palette)));
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "host: %s\n", e.what());
        return 1;
    }
    return 0;
}
