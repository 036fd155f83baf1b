// The main and only window: the path field with its browse button, the three
// option pairs and the convert and exit buttons. It gathers the path text and
// the options, runs the conversion job and shows the job's text.
#pragma once

#include <memory>
#include <vector>

#include <QDialog>
#include <QIcon>
#include <QRect>
#include <QSize>

#include "core/workspace.h"

class QButtonGroup;
class QCloseEvent;
class QKeyEvent;
class QLineEdit;
class QRadioButton;
class QPushButton;

namespace orvan {

class DialogPrompts;
struct TemplateControl;

class CConverterDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CConverterDlg(DialogPrompts& prompts, QWidget* parent = nullptr);
  ~CConverterDlg() override;

  // Places every control from the template for `font`, at the smallest
  // uniform scale of the dialog units at which no text is clipped, and fixes
  // the dialog's size to match. Returns that scale (1 when nothing clips).
  double ApplyLayout(const QFont& font);
  double layout_scale() const { return layout_scale_; }

 public slots:
  void OnBrowse();
  void OnConvert();
  void OnExit();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  QWidget* MakeControl(const TemplateControl& entry, QButtonGroup*& radio_group);
  void SetTabOrder();
  void ConnectControls();
  // The control of template id `id` (one of the IDC_ values).
  template <class Control>
  Control* ControlById(int id) const;
  void OnInitDialog();

  DialogPrompts& prompts_;
  QIcon icon_;
  std::unique_ptr<Workspace> workspace_;
  std::vector<QWidget*> controls_;  // in template order
  QLineEdit* source_path_ = nullptr;
  QRadioButton* mode_s12_ = nullptr;
  QRadioButton* halftone_on_ = nullptr;
  QRadioButton* bsave_on_ = nullptr;
  double layout_scale_ = 1.0;
  bool converting_ = false;
};

// The space the style gives the text of one control of the dialog at the
// control's present geometry, and the text's size by the font's metrics (for
// a group box title the larger of plain and bold, which some styles draw).
struct TextSpace {
  QRect space;
  QSize text;
  bool indicator_inside = true;  // a radio button's indicator lies within the control
};
TextSpace ControlTextSpace(const QWidget& control);

// Whether that text fits that space (and a radio button's indicator the
// control): what the dialog's layout is scaled for.
bool ControlTextFits(const QWidget& control);

// The application icon in its three sizes.
QIcon AppIcon();

}  // namespace orvan
