#include "app/converter_app.h"

#include <QLineEdit>
#include <QStringList>

#include "app/converter_dlg.h"
#include "app/dialog_prompts.h"
#include "app/dialog_template.h"

namespace orvan {

CConverterApp::CConverterApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Orvan"));
  setDesktopFileName(QStringLiteral("orvan"));
  setWindowIcon(AppIcon());
  // The file-open dialog and the message boxes speak Japanese too.
  setFont(DialogFont());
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
