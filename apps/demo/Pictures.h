#pragma once

#include <vcl/Forms.h>

#include <QString>

// The form as its window shows it: the offscreen platform draws no frame, so the picture
// gets a title bar with the form's caption.
// Writes Name into Folder and says where.
void Picture(vcl::TForm* Form, const QString& Folder, const QString& Name);
