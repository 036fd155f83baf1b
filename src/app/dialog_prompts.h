// The boxes the dialog asks the user through: the file-open dialog of the
// browse button and the message boxes. The program uses QtDialogPrompts;
// tests put their own answers in its place.
#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace orvan {

// The one entry of the browse button's filter.
inline constexpr const char* kBmpFilterLabel = "BMP File  （ *.bmp ）";
inline constexpr const char* kBmpFilterPattern = "*.bmp";
inline constexpr const char* kBmpDefaultSuffix = "bmp";

struct OpenFileRequest {
  QString filter_label;
  QString filter_pattern;
  QString default_suffix;
};

class DialogPrompts {
 public:
  virtual ~DialogPrompts() = default;
  // The full path of the chosen file, or nothing when the user cancels.
  virtual std::optional<QString> ChooseOpenFile(QWidget* parent,
                                                const OpenFileRequest& request) = 0;
  // A modal box with the application's name as caption, an OK button only
  // and no icon.
  virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
  // The same box with a stop icon, for an input/output error.
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
};

class QtDialogPrompts : public DialogPrompts {
 public:
  std::optional<QString> ChooseOpenFile(QWidget* parent, const OpenFileRequest& request) override;
  void ShowMessage(QWidget* parent, const QString& text) override;
  void ShowError(QWidget* parent, const QString& text) override;
};

}  // namespace orvan
