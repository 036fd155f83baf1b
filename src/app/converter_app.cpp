#include "app/converter_app.h"

#include <QLibraryInfo>
#include <QLineEdit>
#include <QStringList>
#include <QTranslator>

#include "app/converter_dlg.h"
#include "app/dialog_prompts.h"
#include "app/dialog_template.h"

namespace orvan {

CConverterApp::CConverterApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Orvan"));
  setDesktopFileName(QStringLiteral("orvan"));
  setWindowIcon(AppIcon());
  // The file-open dialog and the message boxes speak Japanese too: in the
  // dialog's font, and with Qt's own texts (buttons, columns) from Qt's
  // Japanese translation, whatever the locale.
  setFont(DialogFont());
  auto* qt_texts = new QTranslator(this);
  if (qt_texts->load(QStringLiteral("qtbase_ja"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    installTranslator(qt_texts);
  }
}

bool CConverterApp::InitInstance() {
  QtDialogPrompts prompts;
  CConverterDlg dialog(prompts);
  // A file handed over by the desktop ("open with") fills the path field.
  const QStringList args = arguments();
  if (args.size() > 1) {
    dialog.findChild<QLineEdit*>(QStringLiteral("IDC_SOURCE_PATH"))->setText(args.at(1));
  }
  dialog.exec();
  return false;
}

}  // namespace orvan
