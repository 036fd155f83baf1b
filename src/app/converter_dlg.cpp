#include "app/converter_dlg.h"

#include <algorithm>
#include <map>
#include <string>
#include <thread>

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>

#include "app/dialog_prompts.h"
#include "app/dialog_template.h"
#include "app/resource.h"
#include "conversion/job.h"
#include "platform/file_access.h"

namespace orvan {
namespace {

// The largest scale tried; a font this much wider than the template's is not
// a dialog font any more.
constexpr double kMaxScale = 4.0;
constexpr double kScaleStep = 1.0 / 32.0;

QSize TextSize(const QFont& font, const QString& text) {
  return QFontMetrics(font).size(Qt::TextShowMnemonic, text);
}

bool Fits(const QSize& text, const QRect& space) {
  return text.width() <= space.width() && text.height() <= space.height();
}

// Shows a wait cursor while a conversion runs: the dialog answers nothing
// until the run's message box is up.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    icon.addFile(QStringLiteral(":/orvan/icons/orvan-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

TextSpace ControlTextSpace(const QWidget& control) {
  const QStyle* style = control.style();
  const QFont& font = control.font();
  if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return {style->subElementRect(QStyle::SE_PushButtonContents, &option, button),
            TextSize(font, button->text())};
  }
  if (const auto* radio = qobject_cast<const QRadioButton*>(&control)) {
    QStyleOptionButton option;
    option.initFrom(radio);
    option.text = radio->text();
    const QRect indicator = style->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
    return {style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio),
            TextSize(font, radio->text()), radio->rect().contains(indicator)};
  }
  if (const auto* box = qobject_cast<const QGroupBox*>(&control)) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.lineWidth = 1;
    const QRect label =
        style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    // The title may run as wide as the box less its indent on either side.
    // Some styles draw it in bold: it must fit either way.
    const QRect space(label.left(), label.top(), box->width() - 2 * label.left(),
                      box->height() - label.top());
    QFont bold = font;
    bold.setBold(true);
    return {space, TextSize(font, box->title()).expandedTo(TextSize(bold, box->title()))};
  }
  if (const auto* label = qobject_cast<const QLabel*>(&control)) {
    return {label->contentsRect(), TextSize(font, label->text())};
  }
  if (const auto* edit = qobject_cast<const QLineEdit*>(&control)) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    QRect space = style->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    // An edit's text scrolls: only a line's height has to fit.
    space.setWidth(std::max(0, space.width()));
    return {space, QSize(0, QFontMetrics(font).height())};
  }
  return {};
}

bool ControlTextFits(const QWidget& control) {
  const TextSpace fit = ControlTextSpace(control);
  return Fits(fit.text, fit.space) && fit.indicator_inside;
}

CConverterDlg::CConverterDlg(DialogPrompts& prompts, QWidget* parent)
    : QDialog(parent),
      prompts_(prompts),
      icon_(AppIcon()),
      workspace_(std::make_unique<Workspace>()) {
  // A top-level window of its own (its own task-bar entry) with a caption
  // and a close box only: no minimise or maximise button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Orvan"));
  setObjectName(QStringLiteral("IDD_CONVERTER_DIALOG"));
  CreateControls();
  ApplyLayout(DialogFont());
  OnInitDialog();
}

CConverterDlg::~CConverterDlg() = default;

QWidget* CConverterDlg::MakeControl(const TemplateControl& entry, QButtonGroup*& radio_group) {
  const QString text = QString::fromUtf8(entry.text);
  QWidget* control = nullptr;
  switch (entry.kind) {
    case ControlKind::kEdit:
      control = new QLineEdit(this);
      break;
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(text, this);
      // No push button is the default one, and the focused one does not
      // become it: Enter is handled by keyPressEvent.
      button->setAutoDefault(false);
      button->setDefault(false);
      control = button;
      break;
    }
    case ControlKind::kGroupBox:
      control = new QGroupBox(text, this);
      break;
    case ControlKind::kRadioButton: {
      auto* radio = new QRadioButton(text, this);
      if (radio_group == nullptr) radio_group = new QButtonGroup(this);
      radio_group->addButton(radio, entry.id);
      control = radio;
      break;
    }
    case ControlKind::kStaticText: {
      auto* label = new QLabel(text, this);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      control = label;
      break;
    }
  }
  control->setObjectName(QString::fromLatin1(entry.name));
  // Only the tab stops take the focus from the keyboard; a radio button
  // takes it when clicked.
  if (entry.tab_stop) {
    control->setFocusPolicy(Qt::StrongFocus);
  } else if (entry.kind == ControlKind::kRadioButton) {
    control->setFocusPolicy(Qt::ClickFocus);
  } else {
    control->setFocusPolicy(Qt::NoFocus);
  }
  return control;
}

template <class Control>
Control* CConverterDlg::ControlById(int id) const {
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (kConverterDialogTemplate[i].id == id) return qobject_cast<Control*>(controls_[i]);
  }
  return nullptr;
}

void CConverterDlg::SetTabOrder() {
  // The tab order is the template's order of the tab stops.
  QWidget* previous = nullptr;
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (!kConverterDialogTemplate[i].tab_stop) continue;
    if (previous != nullptr) setTabOrder(previous, controls_[i]);
    previous = controls_[i];
  }
}

void CConverterDlg::ConnectControls() {
  connect(ControlById<QPushButton>(IDC_BROWSE), &QPushButton::clicked, this,
          &CConverterDlg::OnBrowse);
  connect(ControlById<QPushButton>(IDC_CONVERT), &QPushButton::clicked, this,
          &CConverterDlg::OnConvert);
  connect(ControlById<QPushButton>(IDC_EXIT), &QPushButton::clicked, this, &CConverterDlg::OnExit);
}

void CConverterDlg::CreateControls() {
  // A control that starts a group ends the one before it, as in the
  // template; the radio buttons of one group are one exclusive pair.
  int group_index = 0;
  std::map<int, QButtonGroup*> radio_groups;
  for (const TemplateControl& entry : kConverterDialogTemplate) {
    if (entry.starts_group) ++group_index;
    controls_.push_back(MakeControl(entry, radio_groups[group_index]));
  }
  source_path_ = ControlById<QLineEdit>(IDC_SOURCE_PATH);
  mode_s12_ = ControlById<QRadioButton>(IDC_MODE_S12);
  halftone_on_ = ControlById<QRadioButton>(IDC_HALFTONE_ON);
  bsave_on_ = ControlById<QRadioButton>(IDC_BSAVE_ON);
  SetTabOrder();
  ConnectControls();
}

double CConverterDlg::ApplyLayout(const QFont& font) {
  setFont(font);
  const DialogUnits units = DialogUnitsOf(font);
  double scale = 1.0;
  for (;; scale += kScaleStep) {
    for (size_t i = 0; i < controls_.size(); ++i) {
      const TemplateControl& entry = kConverterDialogTemplate[i];
      controls_[i]->setGeometry(MapDialogRect(entry.x, entry.y, entry.w, entry.h, units, scale));
    }
    const bool fits = std::all_of(controls_.begin(), controls_.end(),
                                  [](const QWidget* control) { return ControlTextFits(*control); });
    if (fits || scale + kScaleStep > kMaxScale) break;
  }
  setFixedSize(MapDialogRect(0, 0, kDialogWidthDu, kDialogHeightDu, units, scale).size());
  layout_scale_ = scale;
  return scale;
}

void CConverterDlg::OnInitDialog() {
  setWindowIcon(icon_);
  mode_s12_->setChecked(true);
  halftone_on_->setChecked(true);
  bsave_on_->setChecked(true);
  source_path_->setFocus(Qt::OtherFocusReason);
}

void CConverterDlg::OnBrowse() {
  const OpenFileRequest request{QString::fromUtf8(kBmpFilterLabel),
                                QString::fromLatin1(kBmpFilterPattern),
                                QString::fromLatin1(kBmpDefaultSuffix)};
  const std::optional<QString> chosen = prompts_.ChooseOpenFile(this, request);
  if (chosen) source_path_->setText(*chosen);
}

namespace {

// The system's reason after a message ("...: Read-only file system") goes
// on a second line of the box.
QString MessageLines(const Status& status) {
  QString message = QString::fromUtf8(MessageOf(status.outcome));
  if (status.reason.empty()) return message;
  return message + QLatin1Char('\n') + QString::fromUtf8(status.reason);
}

}  // namespace

void CConverterDlg::OnConvert() {
  const std::string path = QFile::encodeName(source_path_->text()).toStdString();
  // The other button of each pair is never read: in each pair this one
  // decides.
  const ConversionOptions options = MakeConversionOptions(
      mode_s12_->isChecked(), halftone_on_->isChecked(), bsave_on_->isChecked());
  Status status;
  {
    // The run goes on a thread of its own while this one only repaints and
    // answers the window system: a long run never looks like a hang, and
    // as no input reaches the dialog meanwhile, runs never overlap.
    WaitCursor wait;
    converting_ = true;
    QEventLoop loop;
    std::thread run([&] {
      FileSource source(path);
      FileSink sink;
      const ConversionRequest request{options, EncoderSettings{}, PictureSettings{}};
      status = Convert(*workspace_, request, source, sink);
      // By the slot's name: the functor form allocates a call object whose
      // hand-over to the event queue clang's analyzer takes for a leak.
      QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    run.join();
    converting_ = false;
  }
  if (status.system_failure()) {
    // The system failed part-way; the dialog stays open for the next run.
    prompts_.ShowError(this, QFile::decodeName(status.path.c_str()) + QLatin1Char('\n') +
                                 QString::fromLocal8Bit(status.reason.c_str()));
    return;
  }
  prompts_.ShowMessage(this, MessageLines(status));
}

void CConverterDlg::OnExit() { accept(); }

void CConverterDlg::closeEvent(QCloseEvent* event) {
  // The close box waits, like every other input, until the run has ended.
  if (converting_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void CConverterDlg::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (enter && modifiers == Qt::NoModifier) {
    // Enter presses the push button that has the focus; anywhere else it is
    // the OK command, which ends the dialog without converting.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
      button->click();
    } else {
      accept();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace orvan
