#include "app/dialog_prompts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace orvan {
namespace {

void RunMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace

std::optional<QString> QtDialogPrompts::ChooseOpenFile(QWidget* parent,
                                                       const OpenFileRequest& request) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Any name may be typed, as the converter itself answers a missing file
  // with its own message.
  dialog.setFileMode(QFileDialog::AnyFile);
  // The label already names its pattern; the details would repeat it.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilter(request.filter_label + QStringLiteral(" (") + request.filter_pattern +
                       QStringLiteral(")"));
  // QFileDialog collapses the blanks of a filter; the label is shown as it
  // stands, two spaces after "File" (the filtering itself keeps the list).
  if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
    if (types->count() == 1) types->setItemText(0, request.filter_label);
  }
  dialog.setDefaultSuffix(request.default_suffix);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}

void QtDialogPrompts::ShowMessage(QWidget* parent, const QString& text) {
  RunMessageBox(parent, QMessageBox::NoIcon, text);
}

void QtDialogPrompts::ShowError(QWidget* parent, const QString& text) {
  RunMessageBox(parent, QMessageBox::Critical, text);
}

}  // namespace orvan
