// The application object: names the application "Orvan" (the caption of the
// dialog and of every message box), opens the dialog and ends when it closes.
#pragma once

#include <QApplication>

namespace orvan {

class CConverterApp : public QApplication {
  Q_OBJECT

 public:
  CConverterApp(int& argc, char** argv);

  // Runs the dialog modally; the application ends once it has closed, so
  // this always returns false.
  bool InitInstance();
};

}  // namespace orvan
