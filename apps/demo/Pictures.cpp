/*
 * Writes a picture of a form as a window would show it. The widget's own rendering is grabbed and
 * placed in a larger image, with a 2-pixel grey border and a 22-pixel navy title bar. The bar
 * carries the caption and a drawn close box. QImage::save picks the format from Name's suffix, and
 * the outcome is told through Say either way.
 */
#include "Pictures.h"

#include "Console.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

using namespace vcl;

void Picture(TForm* Form, const QString& Folder, const QString& Name) {
    QDir().mkpath(Folder);
    const QString file = QDir(Folder).filePath(Name);
    const QPixmap body = Form->Widget()->grab();
    const int title = 22;
    // Example: a 300×200 form gives a 304×226 image, 2 pixels of border on each side plus the
    // title bar.
    QImage picture(body.width() + 4, body.height() + title + 4, QImage::Format_RGB32);
    picture.fill(QColor(192, 192, 192));
    QPainter p(&picture);
    p.fillRect(QRect(2, 2, body.width(), title - 2), QColor(0, 0, 128));
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(Qt::white);
    // The caption's box ends 30 pixels short of the right edge, leaving room for the close box.
    p.drawText(QRect(8, 2, body.width() - 30, title - 2), Qt::AlignVCenter | Qt::AlignLeft,
               Form->Caption());
    const QRect close(body.width() - 18, 5, 16, 14);
    p.fillRect(close, QColor(192, 192, 192));
    p.setPen(Qt::black);
    // Two diagonals, inset from the box's corners, draw the X of the close box.
    p.drawLine(close.topLeft() + QPoint(4, 3), close.bottomRight() - QPoint(4, 3));
    p.drawLine(close.topRight() + QPoint(-4, 3), close.bottomLeft() + QPoint(4, -3));
    p.drawPixmap(2, title + 2, body);
    // The painter is ended before saving, so that all its drawing is in the image.
    p.end();
    if (picture.save(file))
        Say(QStringLiteral("        picture: %1").arg(file));
    else
        Say(QStringLiteral("        picture: cannot write %1").arg(file));
}
