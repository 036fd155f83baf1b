#include "app/dialog_prompts.h"

#include <algorithm>

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QStringList>
#include <QTreeView>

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
  // The details (name, size, type, date) side by side, each column as wide as
  // its longest entry and the name taking the rest, in a window wide enough
  // for all four in the dialog's font.
  dialog.setViewMode(QFileDialog::Detail);
  if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  }
  const QFontMetrics metrics(dialog.font());
  dialog.resize(std::max(dialog.sizeHint().width(), 100 * metrics.averageCharWidth()),
                std::max(dialog.sizeHint().height(), 28 * metrics.height()));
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
