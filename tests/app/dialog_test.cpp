// The converter dialog driven as a user would: keys, clicks and the answers
// of the file chooser and message boxes, on the offscreen platform.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "app/converter_app.h"
#include "app/converter_dlg.h"
#include "app/dialog_prompts.h"
#include "app/dialog_template.h"
#include "conversion/job.h"
#include "job_runner.h"
#include "platform/process_start.h"
#include "test_support.h"

using orvan::CConverterDlg;
using orvan::DialogPrompts;
using orvan::OpenFileRequest;
namespace ot = orvan::testing;

namespace {

// Answers the browse dialog with a prepared choice and records every box.
class FakePrompts : public DialogPrompts {
 public:
  // The request is stored before the answer is given, so a cancelled choice is recorded too. The
  // prepared choice is not used up: it is returned again on each call until the test changes it.
  std::optional<QString> ChooseOpenFile(QWidget*, const OpenFileRequest& request) override {
    requests.push_back(request);
    return choice;
  }
  // Both boxes return at once without opening a window, so when a simulated click returns the
  // texts can be read straight away.
  void ShowMessage(QWidget*, const QString& text) override { messages.push_back(text); }
  void ShowError(QWidget*, const QString& text) override { errors.push_back(text); }

  // No value stands for a cancelled dialog, and that is also the state a new FakePrompts starts
  // in.
  std::optional<QString> choice;
  std::vector<OpenFileRequest> requests;
  std::vector<QString> messages;
  std::vector<QString> errors;
};

// Looks through all descendants for a control with this object name and type. A control of another
// type counts as missing, and either way the run is aborted instead of handing a null pointer to
// the test. With T = QWidget any kind of control is accepted. The dialog keeps ownership.
template <typename T>
T* Control(const QWidget& dialog, const char* name) {
  T* control = dialog.findChild<T*>(QString::fromLatin1(name));
  if (control == nullptr) qFatal("no control %s", name);
  return control;
}

// The order matters: the digits in the "clicks" columns of the data tables index this array, and
// neighbours 0-1, 2-3 and 4-5 form the exclusive pairs.
const char* const kRadioNames[6] = {"IDC_MODE_S10",     "IDC_MODE_S12", "IDC_HALFTONE_ON",
                                    "IDC_HALFTONE_OFF", "IDC_BSAVE_ON", "IDC_BSAVE_OFF"};

// The check states of the six radio buttons, in kRadioNames order, as "101010".
QString RadioStates(const QWidget& dialog) {
  // A new dialog gives "011010": S12 chosen, halftone on, BSAVE on.
  QString states;
  for (const char* name : kRadioNames) {
    states +=
        Control<QRadioButton>(dialog, name)->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
  }
  return states;
}

// Smooth on the left, busy on the right, so that the intermediate colours
// and the screen mode both change the encoded bytes.
std::vector<uint8_t> TexturedBmp(int w, int h) {
  // The width is captured by value and splits the picture into halves: in a picture 64 wide,
  // columns 0 to 31 are the gentle gradient and 32 to 63 the busy part.
  return ot::MakeBmp(w, h, [w](int y, int x) {
    if (x < w / 2) {
      return ot::Rgb{static_cast<uint8_t>(60 + x), static_cast<uint8_t>(90 + y / 2),
                     static_cast<uint8_t>(150 - x / 2)};
    }
    // The casts keep the low eight bits, which makes neighbouring dots jump. At (x 40, y 10) v is
    // 1480 + 910 + 29 = 2419 and the colour (63, 241, 89); one column further v is 2466 and the
    // colour (42, 246, 230).
    const unsigned v = static_cast<unsigned>(x * 37 + y * 91 + (x * y) % 53);
    return ot::Rgb{static_cast<uint8_t>(v * 5), static_cast<uint8_t>(v * 11),
                   static_cast<uint8_t>(v * 3)};
  });
}

std::vector<uint8_t> CoreOutput(const std::string& dir, const std::vector<uint8_t>& bmp,
                                const orvan::ConversionOptions& options) {
  // Converts the same bytes without the dialog, to give the reference for what the dialog wrote.
  // The source gets a fixed name, so later calls in the same folder overwrite it; that is harmless
  // because the result is read into memory before returning.
  const std::string source = dir + "/core.bmp";
  ot::WriteFile(source, bmp);
  auto workspace = std::make_unique<orvan::Workspace>();
  const std::string text =
      orvan::testing::ConvertFileText(*workspace, source, orvan::testing::Request(options));
  // The conversion reports its outcome as text. Anything but the finished message means there is
  // no usable reference, so the run stops here.
  if (text != orvan::kMsgFinished) qFatal("core run failed: %s", text.c_str());
  return ot::ReadFile(dir +
                      (options.screen == orvan::ScreenMode::kScreen10 ? "/core.s10" : "/core.s12"));
}

void ShowActive(QWidget& dialog) {
  dialog.show();
  // Focus and key events need an active window: QApplication::focusWidget() gives null until one
  // is active, and the tests dereference it.
  if (!QTest::qWaitForWindowActive(&dialog)) qFatal("the dialog did not become active");
}

// Runs `answer` on the first modal window that opens while `open` runs.
template <typename Open, typename Answer>
void WithModal(Open open, Answer answer) {
  // `open` blocks in the event loop of the modal window, so code after it cannot answer. The timer
  // keeps firing inside that nested loop and, within about 10 ms of the window appearing, hands it
  // to `answer`. `answer` has to close the window, otherwise `open` does not return.
  bool answered = false;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || answered) return;
    // Set before the call, because `answer` may itself run the event loop while it waits; the
    // timer would then fire again and answer the same window twice.
    answered = true;
    answer(modal);
  });
  timer.start();
  open();
  timer.stop();
  if (!answered) qFatal("no modal window opened");
}

}  // namespace

// Qt Test calls the private slots in the order of their declaration. A slot whose name ends in
// _data fills the table for the slot of the same name, which then runs once per row. Each dialog
// is created inside a test, so no control state passes from one test or row to the next.
class DialogTest : public QObject {
  Q_OBJECT

 private slots:
  void freshStartShowsTheDefaults();
  void windowIsFixedCentredAndOwnsItsIcon();
  void pairsAreExclusiveAndIndependent_data();
  void pairsAreExclusiveAndIndependent();
  void tabVisitsOnlyThePathFieldAndThePushButtons();
  void noPushButtonIsTheDefault();
  void keysThatEndTheDialogDoNotConvert_data();
  void keysThatEndTheDialogDoNotConvert();
  void enterPressesTheFocusedPushButton();
  void exitButtonAndCloseBoxEndTheDialog();
  void conversionWritesTheCoresBytes_data();
  void conversionWritesTheCoresBytes();
  void conversionShowsTheJobsText_data();
  void conversionShowsTheJobsText();
  void fileErrorIsShownAndTheDialogStaysUsable();
  void theProgramStartsWithItsStreamsOpenAndFileSizeSignalsIgnored();
  void aRunningConversionKeepsTheWindowAliveButClosed();
  void browseChosenReplacesThePathAndCancelKeepsIt();
  void messageBoxesHaveTheAppCaptionAndTheirIcon();
  void fileChooserOffersBmpFiles();
  void fileChooserSpeaksJapaneseAndShowsItsColumns();
  void layoutKeepsProportionsAndClipsNoText_data();
  void layoutKeepsProportionsAndClipsNoText();
  void renderDialogToPng();
};

void DialogTest::freshStartShowsTheDefaults() {
  FakePrompts prompts;
  // The dialog works with this very object, not a copy: tests change its choice and read its
  // records while the dialog is open. Prompts are therefore declared first, so that they outlive
  // the dialog.
  CConverterDlg dialog(prompts);
  ShowActive(dialog);
  // S10 S12 on off on off
  QCOMPARE(RadioStates(dialog), QStringLiteral("011010"));
  auto* path = Control<QLineEdit>(dialog, "IDC_SOURCE_PATH");
  QVERIFY(path->text().isEmpty());
  QCOMPARE(QApplication::focusWidget(), path);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Orvan"));
  QCOMPARE(Control<QPushButton>(dialog, "IDC_BROWSE")->text(), QStringLiteral("参照"));
  QCOMPARE(Control<QPushButton>(dialog, "IDC_CONVERT")->text(), QStringLiteral("変換"));
  QCOMPARE(Control<QPushButton>(dialog, "IDC_EXIT")->text(), QStringLiteral("終了"));
  // QFontInfo describes the font that was actually found, not the one asked for, so a missing
  // IPAGothic fails here instead of being replaced unnoticed.
  const QFontInfo font(dialog.font());
  QCOMPARE(font.family(), QStringLiteral("IPAGothic"));
  QCOMPARE(font.pointSize(), 9);
}

void DialogTest::windowIsFixedCentredAndOwnsItsIcon() {
  FakePrompts prompts;
  CConverterDlg dialog(prompts);
  ShowActive(dialog);
  // Equal minimum and maximum sizes are what keeps the user from resizing the window.
  QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
  QCOMPARE(dialog.size(), dialog.minimumSize());
  const Qt::WindowFlags flags = dialog.windowFlags();
  QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);  // a window of its own, not a transient
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  const QPoint offset =
      dialog.frameGeometry().center() - dialog.screen()->availableGeometry().center();
  // The length is |x| + |y|. Two pixels are allowed because the centre of an even-sized rectangle
  // has to be rounded in each direction.
  QVERIFY2(offset.manhattanLength() <= 2,
           qPrintable(QStringLiteral("off centre by %1,%2").arg(offset.x()).arg(offset.y())));
  const QList<QSize> sizes = dialog.windowIcon().availableSizes();
  for (int side : {16, 32, 48}) QVERIFY(sizes.contains(QSize(side, side)));
  // Drawn, not blank: the middle of the 16-pixel icon is opaque.
  const QImage small = dialog.windowIcon().pixmap(16, 16).toImage();
  QCOMPARE(qAlpha(small.pixel(8, 8)), 255);
}

void DialogTest::pairsAreExclusiveAndIndependent_data() {
  QTest::addColumn<QString>("clicks");  // radio buttons clicked in turn, by index
  QTest::addColumn<QString>("states");  // S10 S12 on off on off afterwards
  QTest::newRow("S10") << "0"
                       << "101010";
  QTest::newRow("S10 then S12") << "01"
                                << "011010";
  QTest::newRow("halftone off") << "3"
                                << "010110";
  QTest::newRow("bsave off") << "5"
                             << "011001";
  QTest::newRow("all the other buttons") << "035"
                                         << "100101";
  // Traced from 011010: 0 gives 101010, 3 gives 100110, 5 gives 100101, 1 gives 010101, 2 gives
  // 011001, and 4 leads back to 011010.
  QTest::newRow("all back") << "035124"
                            << "011010";
  // A click on the chosen button must not clear it, or its pair would be left without a choice.
  QTest::newRow("a checked button clicked again") << "11"
                                                  << "011010";
}

void DialogTest::pairsAreExclusiveAndIndependent() {
  QFETCH(QString, clicks);
  QFETCH(QString, states);
  FakePrompts prompts;
  CConverterDlg dialog(prompts);
  ShowActive(dialog);
  for (QChar c : clicks) {
    QTest::mouseClick(Control<QRadioButton>(dialog, kRadioNames[c.digitValue()]), Qt::LeftButton);
  }
  QCOMPARE(RadioStates(dialog), states);
}

void DialogTest::tabVisitsOnlyThePathFieldAndThePushButtons() {
  FakePrompts prompts;
  CConverterDlg dialog(prompts);
  ShowActive(dialog);
  // The walk starts at the path field, which has the focus in a new dialog. The last two entries
  // show that Tab wraps round, and the radio buttons must not turn up at all.
  const QStringList forward = {"IDC_BROWSE", "IDC_CONVERT", "IDC_EXIT", "IDC_SOURCE_PATH",
                               "IDC_BROWSE"};
  for (const QString& name : forward) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), name);
  }
  // Continues from the browse button, where the forward walk ended, and wraps round in the other
  // direction.
  const QStringList backward = {"IDC_SOURCE_PATH", "IDC_EXIT", "IDC_CONVERT"};
  for (const QString& name : backward) {
    // Qt delivers Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier still set.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), name);
  }
  // Even from a radio button that took the focus by a click, Tab goes on to
  // a tab stop.
  QTest::mouseClick(Control<QRadioButton>(dialog, "IDC_BSAVE_OFF"), Qt::LeftButton);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QVERIFY(qobject_cast<QRadioButton*>(QApplication::focusWidget()) == nullptr);
}

void DialogTest::noPushButtonIsTheDefault() {
  FakePrompts prompts;
  CConverterDlg dialog(prompts);
  ShowActive(dialog);
  const auto buttons = dialog.findChildren<QPushButton*>();
  QCOMPARE(buttons.size(), 3);
  // In a QDialog an auto-default push button becomes the default one when it gets the focus.
  // Checking each button while it is focused catches that, which a look at the untouched dialog
  // would miss.
  for (QPushButton* button : buttons) {
    button->setFocus();
    QVERIFY(!button->isDefault());
  }
  Control<QLineEdit>(dialog, "IDC_SOURCE_PATH")->setFocus();
  for (QPushButton* button : buttons) QVERIFY(!button->isDefault());
}

void DialogTest::keysThatEndTheDialogDoNotConvert_data() {
  // Keys and modifiers travel as int and are turned back into Qt's types when the key is sent. The
  // focus column names the control that receives the key.
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<QString>("focus");
  QTest::addColumn<int>("result");
  QTest::newRow("Return in the path field")
      << int(Qt::Key_Return) << int(Qt::NoModifier) << "IDC_SOURCE_PATH" << int(QDialog::Accepted);
  QTest::newRow("keypad Enter in the path field") << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
                                                  << "IDC_SOURCE_PATH" << int(QDialog::Accepted);
  QTest::newRow("Return on a radio button")
      << int(Qt::Key_Return) << int(Qt::NoModifier) << "IDC_MODE_S10" << int(QDialog::Accepted);
  QTest::newRow("Esc in the path field")
      << int(Qt::Key_Escape) << int(Qt::NoModifier) << "IDC_SOURCE_PATH" << int(QDialog::Rejected);
  QTest::newRow("Esc on the convert button")
      << int(Qt::Key_Escape) << int(Qt::NoModifier) << "IDC_CONVERT" << int(QDialog::Rejected);
}

void DialogTest::keysThatEndTheDialogDoNotConvert() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(QString, focus);
  QFETCH(int, result);
  ot::TempDir dir;
  const std::string source = dir.File("picture.bmp");
  ot::WriteFile(source, TexturedBmp(64, 64));
  FakePrompts prompts;
  CConverterDlg dialog(prompts);
  ShowActive(dialog);
  Control<QLineEdit>(dialog, "IDC_SOURCE_PATH")->setText(QString::fromStdString(source));
  QWidget* target = Control<QWidget>(dialog, focus.toLatin1().constData());
  // Radio buttons get the focus through a click, as a user would give it. For the S10 row the
  // click also changes the screen mode, so a conversion started by mistake would write a .s10
  // file.
  if (qobject_cast<QRadioButton*>(target) != nullptr) {
    QTest::mouseClick(target, Qt::LeftButton);
  } else {
    target->setFocus();
  }
  QCOMPARE(QApplication::focusWidget(), target);
  QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  QVERIFY(!dialog.isVisible());
  // Return has to end the dialog as accepted and Esc as rejected; hiding the window alone would
  // not tell the two apart.
  QCOMPARE(dialog.result(), result);
  QVERIFY(prompts.messages.empty());
  // Both extensions are checked because the mode depends on the row. The source is a picture that
  // converts without trouble, so a missing output means that no conversion ran.
  QVERIFY(!ot::FileExists(dir.File("picture.s12")));
  QVERIFY(!ot::FileExists(dir.File("picture.s10")));
}

void DialogTest::enterPressesTheFocusedPushButton() {
  ot::TempDir dir;
  const std::string source = dir.File("picture.bmp");
  ot::WriteFile(source, TexturedBmp(64, 64));
  FakePrompts prompts;
  prompts.choice = QStringLiteral("/chosen/by/enter.bmp");
  CConverterDlg dialog(prompts);
  ShowActive(dialog);
  auto* path = Control<QLineEdit>(dialog, "IDC_SOURCE_PATH");
  path->setText(QString::fromStdString(source));

  auto* convert = Control<QPushButton>(dialog, "IDC_CONVERT");
  convert->setFocus();
  QTest::keyClick(convert, Qt::Key_Return);
  // On a focused push button Return must press that button and go no further: the window stays
  // open, unlike with Return in the path field.
  QVERIFY(dialog.isVisible());
  QCOMPARE(prompts.messages.size(), size_t{1});
  QCOMPARE(prompts.messages[0], QStringLiteral("終了しました"));
  QVERIFY(ot::FileExists(dir.File("picture.s12")));

  auto* browse = Control<QPushButton>(dialog, "IDC_BROWSE");
  browse->setFocus();
  QTest::keyClick(browse, Qt::Key_Enter, Qt::KeypadModifier);
  // One request shows that the keypad's Enter pressed the button once, and the path field then
  // holds the prepared choice.
  QCOMPARE(prompts.requests.size(), size_t{1});
  QCOMPARE(path->text(), QStringLiteral("/chosen/by/enter.bmp"));
  QVERIFY(dialog.isVisible());

  auto* exit = Control<QPushButton>(dialog, "IDC_EXIT");
  exit->setFocus();
  QTest::keyClick(exit, Qt::Key_Return);
  QVERIFY(!dialog.isVisible());
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  // Still the one message from the first conversion. The path now names a file that does not
  // exist, so a second conversion would have added a message of its own.
  QCOMPARE(prompts.messages.size(), size_t{1});
}

void DialogTest::exitButtonAndCloseBoxEndTheDialog() {
  FakePrompts prompts;
  {
    CConverterDlg dialog(prompts);
    ShowActive(dialog);
    QTest::mouseClick(Control<QPushButton>(dialog, "IDC_EXIT"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }
  {
    CConverterDlg dialog(prompts);
    ShowActive(dialog);
    // A new QDialog already has the result 0, which is Rejected. Setting -1 first proves that
    // closing the window assigned the value.
    dialog.setResult(-1);
    QVERIFY(dialog.close());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }
  QVERIFY(prompts.messages.empty());
}

void DialogTest::conversionWritesTheCoresBytes_data() {
  QTest::addColumn<QString>("clicks");  // radio buttons clicked, by kRadioNames index
  QTest::addColumn<int>("screen");      // the number BASIC takes
  QTest::addColumn<int>("halftone");
  QTest::addColumn<int>("bsave_header");
  // The eight rows cover each combination of the three pairs. The clicks and the three numbers
  // must describe the same choice: "035" selects S10, halftone off and no BSAVE header, hence 10,
  // 0, 0.
  QTest::newRow("defaults: S12, する, する") << "" << 12 << 1 << 1;
  QTest::newRow("S10, しない, しない") << "035" << 10 << 0 << 0;
  QTest::newRow("S10, する, する") << "0" << 10 << 1 << 1;
  QTest::newRow("S12, しない, する") << "3" << 12 << 0 << 1;
  QTest::newRow("S12, する, しない") << "5" << 12 << 1 << 0;
  QTest::newRow("S10, しない, する") << "03" << 10 << 0 << 1;
  QTest::newRow("S10, する, しない") << "05" << 10 << 1 << 0;
  QTest::newRow("S12, しない, しない") << "35" << 12 << 0 << 0;
}

void DialogTest::conversionWritesTheCoresBytes() {
  QFETCH(QString, clicks);
  QFETCH(int, screen);
  QFETCH(int, halftone);
  QFETCH(int, bsave_header);
  const int w = 64;
  const int h = 72;
  const std::vector<uint8_t> bmp = TexturedBmp(w, h);
  ot::TempDir dir;
  // A name outside ASCII also checks that the path survives the way from the text field to the
  // file system.
  const std::string source = dir.File("写真.bmp");
  ot::WriteFile(source, bmp);

  FakePrompts prompts;
  CConverterDlg dialog(prompts);
  ShowActive(dialog);
  for (QChar c : clicks) {
    QTest::mouseClick(Control<QRadioButton>(dialog, kRadioNames[c.digitValue()]), Qt::LeftButton);
  }
  // Trailing blanks of the field are the job's to remove.
  Control<QLineEdit>(dialog, "IDC_SOURCE_PATH")->setText(QString::fromStdString(source) + "  ");
  QTest::mouseClick(Control<QPushButton>(dialog, "IDC_CONVERT"), Qt::LeftButton);
  QCOMPARE(prompts.messages.size(), size_t{1});
  QCOMPARE(prompts.messages[0], QStringLiteral("終了しました"));
  QVERIFY(prompts.errors.empty());
  QVERIFY(dialog.isVisible());

  const std::string written = dir.File(screen == 10 ? "写真.s10" : "写真.s12");
  // The file of the other mode must be absent, so writing both or using the wrong extension is
  // caught.
  QVERIFY(!ot::FileExists(dir.File(screen == 10 ? "写真.s12" : "写真.s10")));
  const std::vector<uint8_t> bytes = ot::ReadFile(written);
  // The image takes 256 bytes for each of the 72 lines although the picture is just 64 wide: 18432
  // bytes, or 18439 with the 7-byte header.
  QCOMPARE(bytes.size(), size_t(256 * h + (bsave_header ? 7 : 0)));

  // The reference run has a folder of its own, so its files cannot be taken for the dialog's. Its
  // options come from the numbers in the row and not from the radio buttons, so a button wired to
  // the wrong option shows up as different bytes.
  ot::TempDir core_dir;
  orvan::ConversionOptions options;
  options.screen = screen == 10 ? orvan::ScreenMode::kScreen10 : orvan::ScreenMode::kScreen12;
  options.halftone = halftone;
  options.bsave_header = bsave_header;
  QVERIFY(bytes == CoreOutput(core_dir.path(), bmp, options));
  // The picture tells the intermediate colours apart, so the comparison
  // above would catch a wrong halftone choice.
  options.halftone = 1 - halftone;
  QVERIFY(bytes != CoreOutput(core_dir.path(), bmp, options));
}

void DialogTest::conversionShowsTheJobsText_data() {
  // An empty name is a case of its own: the field is then left empty instead of holding just the
  // folder.
  QTest::addColumn<QString>("name");  // path field text, relative to a fresh folder
  QTest::addColumn<QString>("message");
  QTest::newRow("empty field") << ""
                               << "ＢＭＰファイルを指定して下さい";
  QTest::newRow("not a .bmp") << "picture.png"
                              << "ＢＭＰファイルを指定して下さい";
  QTest::newRow("missing file") << "missing.bmp"
                                << "ファイルが見つかりません";
  QTest::newRow("refused picture") << "small.bmp"
                                   << "このファイルは変換できません";
  // The system's reason goes on a line of its own.
  QTest::newRow("folder in the way") << "way.bmp"
                                     << QStringLiteral("ファイルを作成できませんでした\n") +
                                            QString::fromLocal8Bit(std::strerror(EISDIR));
}

void DialogTest::conversionShowsTheJobsText() {
  QFETCH(QString, name);
  QFETCH(QString, message);
  ot::TempDir dir;
  // The two pictures differ in size for a reason: the 32 by 32 one is refused, while the 64 by 64
  // one is accepted and gets as far as creating its output.
  ot::WriteFile(dir.File("small.bmp"), ot::MakeFlatBmp(32, 32, {10, 20, 30}));
  ot::WriteFile(dir.File("way.bmp"), ot::MakeFlatBmp(64, 64, {10, 20, 30}));
  // A folder already sits at the output name, so creating the file fails with EISDIR. The row
  // builds its text from strerror because the system's wording depends on the locale.
  QCOMPARE(mkdir(dir.File("way.s12").c_str(), 0755), 0);
  FakePrompts prompts;
  CConverterDlg dialog(prompts);
  ShowActive(dialog);
  if (!name.isEmpty()) {
    Control<QLineEdit>(dialog, "IDC_SOURCE_PATH")
        ->setText(QString::fromStdString(dir.path()) + "/" + name);
  }
  QTest::mouseClick(Control<QPushButton>(dialog, "IDC_CONVERT"), Qt::LeftButton);
  QCOMPARE(prompts.messages.size(), size_t{1});
  QCOMPARE(prompts.messages[0], message);
  // These outcomes are ordinary results of the job and go to ShowMessage; ShowError must stay
  // unused.
  QVERIFY(prompts.errors.empty());
  QVERIFY(dialog.isVisible());
}

void DialogTest::fileErrorIsShownAndTheDialogStaysUsable() {
  ot::TempDir dir;
  const std::string source = dir.File("picture.bmp");
  ot::WriteFile(source, TexturedBmp(64, 64));
  FakePrompts prompts;
  CConverterDlg dialog(prompts);
  ShowActive(dialog);
  Control<QLineEdit>(dialog, "IDC_SOURCE_PATH")->setText(QString::fromStdString(source));
  auto* convert = Control<QPushButton>(dialog, "IDC_CONVERT");

  // A file-size limit below the image's size makes the system refuse the
  // write part-way (EFBIG), an error of the file layer and not a status.
  rlimit old_limit{};
  QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  // The output needs 256 * 64 + 7 = 16391 bytes, so 4096 stops it part-way. Only the soft limit is
  // lowered, which lets the process raise it again without privileges.
  limit.rlim_cur = 4096;
  // The program's start-up makes the signal of the limit a write error; see
  // theProgramStartsWithItsStreamsOpenAndFileSizeSignalsIgnored for orvan-gui.
  orvan::PrepareProcess();
  QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
  QTest::mouseClick(convert, Qt::LeftButton);
  // The limit applies to the whole test process, so it is lifted straight after the click. It has
  // to come before the checks: a failing check returns from the function and would leave the limit
  // in force for the tests that follow.
  setrlimit(RLIMIT_FSIZE, &old_limit);

  QVERIFY(prompts.messages.empty());
  QCOMPARE(prompts.errors.size(), size_t{1});
  QVERIFY2(prompts.errors[0].contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
           qPrintable(prompts.errors[0]));
  // The message has to name the output file as well as give the system's reason.
  QVERIFY(prompts.errors[0].contains(QStringLiteral("picture.s12")));
  QVERIFY(dialog.isVisible());

  // The next run goes through as if nothing had happened.
  QTest::mouseClick(convert, Qt::LeftButton);
  QCOMPARE(prompts.errors.size(), size_t{1});
  QCOMPARE(prompts.messages.size(), size_t{1});
  QCOMPARE(prompts.messages[0], QStringLiteral("終了しました"));
  // The full 16391 bytes show that the partial file of the failed run was replaced.
  QCOMPARE(ot::ReadFile(dir.File("picture.s12")).size(), size_t(256 * 64 + 7));
}

// The signal mask of a running process, from /proc (a field of hex digits).
unsigned long long SignalMask(pid_t pid, const std::string& field) {
  // Returns 0 when the process is gone or the field is missing, which the caller cannot tell from
  // an empty mask; its wait loop simply tries again until its time is up.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The colon is part of the match, so a field whose name merely begins the same way is not
    // taken. stoull skips the tab after the colon and reads the digits as hexadecimal.
    if (line.rfind(field + ":", 0) == 0)
      return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  }
  return 0;
}

// orvan-gui started with 0, 1 and 2 closed (as by a desktop launcher or a
// supervisor): they are open on /dev/null before anything else is opened,
// and a file-size limit does not kill it.
void DialogTest::theProgramStartsWithItsStreamsOpenAndFileSizeSignalsIgnored() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The streams are closed in the new process only; this process keeps its own.
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  // The signal starts at its default, whatever this test process did with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  // Ignored signals stay ignored across exec. If this process already ignores SIGXFSZ, the child
  // would inherit that and the test would pass without the program doing anything. The set takes
  // effect only together with the POSIX_SPAWN_SETSIGDEF flag.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::string program = ORVAN_GUI_BINARY;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  QCOMPARE(failed, 0);
  // Signal n is bit n - 1 of the mask. Where SIGXFSZ is 25, that is bit 24, or 0x1000000.
  const unsigned long long xfsz = 1ULL << (SIGXFSZ - 1);
  bool ignored = false;
  QElapsedTimer waited;
  waited.start();
  // The dialog is up once it has made its windows; the start-up came first.
  while (!(ignored = (SignalMask(pid, "SigIgn") & xfsz) != 0) && waited.elapsed() < 20000) {
    // Polls every 20 ms for up to 20 seconds, as the moment at which the child sets its signals is
    // not known here.
    QTest::qWait(20);
  }
  // The links have to be read while the child lives, because its /proc entries disappear with it.
  // A link that cannot be read gives an empty string, which then fails the comparison instead of
  // throwing.
  std::vector<std::string> targets;
  for (int fd = 0; fd <= 2; ++fd) {
    std::error_code error;
    targets.push_back(std::filesystem::read_symlink(
                          "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error)
                          .string());
  }
  // The child is killed and reaped before the checks, so a failing check leaves no running program
  // or zombie behind.
  kill(pid, SIGKILL);
  int raw = 0;
  waitpid(pid, &raw, 0);
  QVERIFY(ignored);
  for (const std::string& target : targets)
    QCOMPARE(QString::fromStdString(target), QStringLiteral("/dev/null"));
}

void DialogTest::aRunningConversionKeepsTheWindowAliveButClosed() {
  ot::TempDir dir;
  const std::string source = dir.File("picture.bmp");
  ot::WriteFile(source, TexturedBmp(64, 64));
  FakePrompts prompts;
  CConverterDlg dialog(prompts);
  ShowActive(dialog);
  Control<QLineEdit>(dialog, "IDC_SOURCE_PATH")->setText(QString::fromStdString(source));

  // Timers fire while the run goes on: the window keeps being served. A
  // close request meanwhile is refused, and the run shows a wait cursor.
  bool fired_during_run = false;
  bool close_refused = false;
  // The callback waits in the event queue and runs as soon as an event loop turns. That happens
  // before the click returns only if the conversion itself lets events through, which is what this
  // test is after.
  QTimer::singleShot(0, [&] {
    // An empty message list shows that the run has not reported its end yet, and the override
    // cursor shows that it has begun.
    fired_during_run = prompts.messages.empty() && QApplication::overrideCursor() != nullptr &&
                       QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    // close() returns false when the dialog ignores the close event.
    close_refused = !dialog.close();
  });
  QTest::mouseClick(Control<QPushButton>(dialog, "IDC_CONVERT"), Qt::LeftButton);
  QVERIFY(fired_during_run);
  QVERIFY(close_refused);
  QVERIFY(dialog.isVisible());
  // No override cursor may be left over, or the whole application would go on showing the wait
  // cursor.
  QCOMPARE(QApplication::overrideCursor(), nullptr);
  QCOMPARE(prompts.messages.size(), size_t{1});
  QCOMPARE(prompts.messages[0], QStringLiteral("終了しました"));
  // Once the run is over, the close box works again.
  QVERIFY(dialog.close());
}

void DialogTest::browseChosenReplacesThePathAndCancelKeepsIt() {
  FakePrompts prompts;
  CConverterDlg dialog(prompts);
  ShowActive(dialog);
  auto* path = Control<QLineEdit>(dialog, "IDC_SOURCE_PATH");
  auto* browse = Control<QPushButton>(dialog, "IDC_BROWSE");
  path->setText(QStringLiteral("typed by hand.bmp"));

  // The first click acts as a cancelled chooser, so the typed text has to remain.
  prompts.choice = std::nullopt;
  QTest::mouseClick(browse, Qt::LeftButton);
  QCOMPARE(path->text(), QStringLiteral("typed by hand.bmp"));

  prompts.choice = QStringLiteral("/home/artist/絵/title.bmp");
  QTest::mouseClick(browse, Qt::LeftButton);
  QCOMPARE(path->text(), QStringLiteral("/home/artist/絵/title.bmp"));

  // The cancelled request counts as well, and both must offer the same filter and suffix.
  QCOMPARE(prompts.requests.size(), size_t{2});
  for (const OpenFileRequest& request : prompts.requests) {
    QCOMPARE(request.filter_label, QStringLiteral("BMP File  （ *.bmp ）"));
    QCOMPARE(request.filter_pattern, QStringLiteral("*.bmp"));
    QCOMPARE(request.default_suffix, QStringLiteral("bmp"));
  }
  QVERIFY(prompts.messages.empty());
}

void DialogTest::messageBoxesHaveTheAppCaptionAndTheirIcon() {
  struct Case {
    bool error;
    QMessageBox::Icon icon;
  };
  for (const Case& c : {Case{false, QMessageBox::NoIcon}, Case{true, QMessageBox::Critical}}) {
    // Here the real prompts are used instead of the fake ones, so true message boxes open and have
    // to be closed.
    orvan::QtDialogPrompts prompts;
    QWidget owner;
    owner.show();
    QString text;
    QString title;
    // Starts with an icon that neither case expects, so a box that was never read cannot pass by
    // accident.
    QMessageBox::Icon icon = QMessageBox::Question;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
    WithModal(
        [&] {
          if (c.error) {
            prompts.ShowError(&owner, QStringLiteral("書けません"));
          } else {
            prompts.ShowMessage(&owner, QStringLiteral("終了しました"));
          }
        },
        [&](QWidget* window) {
          auto* box = qobject_cast<QMessageBox*>(window);
          if (box == nullptr) qFatal("not a message box");
          // The values are copied out and compared after the box has closed. A failing QCOMPARE in
          // here would leave just the lambda, before the click on OK, and the box would stay open.
          text = box->text();
          title = box->windowTitle();
          icon = box->icon();
          buttons = box->standardButtons();
          modal = box->isModal();
          // The click ends the box's event loop, which lets the call in the first lambda return.
          box->button(QMessageBox::Ok)->click();
        });
    QCOMPARE(text, c.error ? QStringLiteral("書けません") : QStringLiteral("終了しました"));
    QCOMPARE(title, QStringLiteral("Orvan"));
    QCOMPARE(icon, c.icon);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(modal);
  }
}

void DialogTest::fileChooserOffersBmpFiles() {
  ot::TempDir dir;
  ot::WriteFile(dir.File("first.bmp"), ot::MakeFlatBmp(64, 64, {1, 2, 3}));
  const OpenFileRequest request{QStringLiteral("BMP File  （ *.bmp ）"), QStringLiteral("*.bmp"),
                                QStringLiteral("bmp")};
  orvan::QtDialogPrompts prompts;

  QStringList filters;
  QString suffix;
  QString shown_filter;
  std::optional<QString> chosen;
  WithModal([&] { chosen = prompts.ChooseOpenFile(nullptr, request); },
            [&](QWidget* window) {
              auto* chooser = qobject_cast<QFileDialog*>(window);
              if (chooser == nullptr) qFatal("not a file dialog");
              filters = chooser->nameFilters();
              suffix = chooser->defaultSuffix();
              // The controls are found by the names Qt's own widget-based file dialog gives them.
              // If the combo box is missing, shown_filter stays empty and the comparison further
              // down fails.
              if (auto* combo = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
                shown_filter = combo->currentText();
              }
              chooser->setDirectory(QString::fromStdString(dir.path()));
              // Typed without its extension, the name gets ".bmp". The name goes
              // into the name field itself: selectFile leaves that field alone
              // once it has the focus, which the dialog gives it at its own time.
              auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
              if (name == nullptr) qFatal("the file dialog has no name field");
              name->setText(QStringLiteral("first"));
              // accept() is protected in QFileDialog but public in QDialog. The call is virtual,
              // so the chooser's own handling of the typed name still runs.
              static_cast<QDialog*>(chooser)->accept();  // QFileDialog hides it
            });
  // The dialog keeps its filters with the blanks collapsed; the label shown
  // keeps both spaces.
  QCOMPARE(filters, QStringList{QStringLiteral("BMP File （ *.bmp ） (*.bmp)")});
  QCOMPARE(suffix, QStringLiteral("bmp"));
  QCOMPARE(shown_filter, QStringLiteral("BMP File  （ *.bmp ）"));
  QVERIFY(chosen.has_value());
  QCOMPARE(*chosen, QString::fromStdString(dir.File("first.bmp")));

  // `chosen` still holds the first answer, so an empty value afterwards proves that cancelling was
  // reported.
  WithModal([&] { chosen = prompts.ChooseOpenFile(nullptr, request); },
            [](QWidget* window) { static_cast<QDialog*>(window)->reject(); });
  QVERIFY(!chosen.has_value());
}

// Qt's own words in the chooser come from its Japanese translation, and
// every column of its details shows its whole heading and its longest entry.
void DialogTest::fileChooserSpeaksJapaneseAndShowsItsColumns() {
  ot::TempDir dir;
  // Long entries in every column: a long name, a size in KiB, a date.
  ot::WriteFile(dir.File("a-longer-picture-name.bmp"), ot::MakeFlatBmp(256, 212, {1, 2, 3}));
  const OpenFileRequest request{QStringLiteral("BMP File  （ *.bmp ）"), QStringLiteral("*.bmp"),
                                QStringLiteral("bmp")};
  orvan::QtDialogPrompts prompts;
  QStringList headings;
  QStringList buttons;
  QStringList narrow;
  int columns_width = 0;
  int view_width = 0;
  WithModal(
      [&] { prompts.ChooseOpenFile(nullptr, request); },
      [&](QWidget* window) {
        auto* chooser = qobject_cast<QFileDialog*>(window);
        if (chooser == nullptr) qFatal("not a file dialog");
        chooser->setDirectory(QString::fromStdString(dir.path()));
        auto* view = window->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (view == nullptr || !view->isVisible()) qFatal("no detail view");
        // The folder is listed in the background.
        if (!QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) > 0; })) {
          qFatal("the folder was not listed");
        }
        QTest::qWait(50);
        QHeaderView* header = view->header();
        const QFontMetrics metrics(header->font());
        for (int i = 0; i < header->count(); ++i) {
          // A hidden column has no heading to read and takes no room, so it stays out of both the
          // list and the total width.
          if (header->isSectionHidden(i)) continue;
          const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
          headings << text;
          // The entries' text, with a margin on each side (and the
          // icon before a name).
          const QFontMetrics entry_metrics(view->font());
          int needed = metrics.horizontalAdvance(text);
          for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = view->model()->index(row, i, view->rootIndex());
            // An entry needs its text plus 6 pixels, and in the first column also the icon plus 8.
            // A name 100 pixels wide beside a 16-pixel icon needs 100 + 6 + 16 + 8 = 130. The
            // widest entry or the heading decides.
            needed = std::max(needed, entry_metrics.horizontalAdvance(index.data().toString()) + 6 +
                                          (i == 0 ? view->iconSize().width() + 8 : 0));
          }
          if (header->sectionSize(i) < needed) {
            // Columns that are too narrow are collected as "heading actual<needed", so one failure
            // message names them all with their widths.
            narrow << text + u' ' + QString::number(header->sectionSize(i)) + u'<' +
                          QString::number(needed);
          }
          columns_width += header->sectionSize(i);
        }
        // The viewport leaves out the frame and the vertical scroll bar, so it is the width the
        // columns really have. Widening them must not push the last one out of view.
        view_width = view->viewport()->width();
        for (auto* button : window->findChildren<QPushButton*>()) {
          if (button->isVisible()) buttons << button->text();
        }
        // The chooser is closed before the checks, which work on the collected lists; a failing
        // check inside the lambda would leave it open.
        static_cast<QDialog*>(window)->reject();
      });
  QCOMPARE(headings.size(), 4);
  QVERIFY2(narrow.isEmpty(), qPrintable(narrow.join(u',')));
  QVERIFY2(columns_width <= view_width,
           qPrintable(QString::number(columns_width) + u'>' + QString::number(view_width)));
  // Every heading and button reads Japanese: none is left in Qt's English.
  for (const QString& text : headings + buttons) {
    bool japanese = false;
    // Kana and kanji have codes from 0x3000 upwards, above Latin letters. One such character is
    // enough, so a text may still contain Latin parts such as a shortcut letter.
    for (const QChar c : text) japanese = japanese || c.unicode() >= 0x3000;
    QVERIFY2(japanese, qPrintable(text));
  }
}

void DialogTest::layoutKeepsProportionsAndClipsNoText_data() {
  QTest::addColumn<QString>("family");
  QTest::addColumn<int>("points");
  // An empty family leaves the dialog with the layout it made for itself; the other rows lay it
  // out anew with the given font.
  QTest::newRow("the dialog font") << "" << 0;
  QTest::newRow("proportional gothic") << "IPAPGothic" << 9;
  QTest::newRow("large") << "IPAGothic" << 15;
  QTest::newRow("small") << "IPAGothic" << 6;
}

void DialogTest::layoutKeepsProportionsAndClipsNoText() {
  QFETCH(QString, family);
  QFETCH(int, points);
  FakePrompts prompts;
  CConverterDlg dialog(prompts);
  QFont font = orvan::DialogFont();
  if (!family.isEmpty()) {
    font.setFamilies(QStringList{family});
    font.setPointSize(points);
    // Applied before the window is shown, so the measurements below see the final layout.
    dialog.ApplyLayout(font);
  }
  ShowActive(dialog);

  // Pixels per dialog unit, measured from the dialog itself.
  const double kx = dialog.width() / double(orvan::kDialogWidthDu);
  const double ky = dialog.height() / double(orvan::kDialogHeightDu);
  // The mapping follows the font: a quarter of the average letter width
  // across, an eighth of the line height down, both scaled alike.
  const QFontMetricsF metrics(font);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const double average = metrics.horizontalAdvance(letters) / static_cast<double>(letters.size());
  // With an average width of 8 and a line height of 16, both units are 2 pixels and the ratio is
  // 1. The factor by which the dialog grows to fit its texts cancels out, so the ratio can be
  // checked without knowing it.
  const double expected_ratio = (average / 4) / (std::ceil(metrics.height()) / 8);
  QVERIFY2(std::abs(kx / ky - expected_ratio) < 0.02 * expected_ratio,
           qPrintable(QStringLiteral("%1 vs %2").arg(kx / ky).arg(expected_ratio)));
  // Never smaller than the font asks for, and larger only as far as the
  // texts need (the widest needs about a quarter more).
  QVERIFY(kx >= average / 4 - 0.01);
  // Without an upper bound, a dialog of any size with the right proportions would pass.
  QVERIFY2(kx <= 1.6 * average / 4, qPrintable(QString::number(kx / (average / 4))));

  const auto controls = dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  int checked = 0;
  for (const orvan::TemplateControl& entry : orvan::kConverterDialogTemplate) {
    for (QWidget* control : controls) {
      if (control->objectName() != QLatin1String(entry.name)) continue;
      const QString text = QString::fromUtf8(entry.text);
      const auto* button = qobject_cast<QAbstractButton*>(control);
      const auto* box = qobject_cast<QGroupBox*>(control);
      const auto* label = qobject_cast<QLabel*>(control);
      const QString own = button ? button->text() : box ? box->title() : label ? label->text() : "";
      // A name alone does not settle which control is meant, so the text has to agree too. A
      // control that is no button, group box or label counts as having an empty text, so its
      // template entry must be empty as well.
      if (own != text) continue;
      ++checked;
      const QRect g = control->geometry();
      // The expected position is rarely a whole number of pixels, so it may be off by one; sizes
      // get half a pixel more because both edges are rounded.
      QVERIFY(std::abs(g.x() - entry.x * kx) <= 1.0 && std::abs(g.y() - entry.y * ky) <= 1.0);
      QVERIFY(std::abs(g.width() - entry.w * kx) <= 1.5 &&
              std::abs(g.height() - entry.h * ky) <= 1.5);
      QVERIFY(dialog.rect().contains(g));
      // The measured sizes serve the failure message alone; ControlTextFits makes the decision.
      const orvan::TextSpace fit = orvan::ControlTextSpace(*control);
      const QString what = QStringLiteral("%1 \"%2\": text %3x%4 in %5x%6")
                               .arg(QLatin1String(entry.name), text)
                               .arg(fit.text.width())
                               .arg(fit.text.height())
                               .arg(fit.space.width())
                               .arg(fit.space.height());
      QVERIFY2(orvan::ControlTextFits(*control), qPrintable(what));
    }
  }
  // Controls that match no entry are passed over in silence above, so the count is what reveals an
  // entry without its control.
  QCOMPARE(checked, int(orvan::kConverterDialogTemplate.size()));
}

void DialogTest::renderDialogToPng() {
  FakePrompts prompts;
  CConverterDlg dialog(prompts);
  ShowActive(dialog);
  const QImage image = dialog.grab().toImage();
  // The grabbed image is in device pixels, hence the scale factor: at a ratio of 2 it has twice
  // the dialog's width and height.
  QCOMPARE(image.size(), dialog.size() * dialog.devicePixelRatio());
  QVERIFY(image.save(QStringLiteral(ORVAN_DIALOG_PNG), "PNG"));
  // Something was drawn: the picture is not one flat colour.
  const QRgb corner = image.pixel(0, 0);
  bool varied = false;
  // Looks at every third pixel in both directions and stops at the first one that differs from the
  // corner.
  for (int y = 0; y < image.height() && !varied; y += 3) {
    for (int x = 0; x < image.width() && !varied; x += 3) varied = image.pixel(x, y) != corner;
  }
  QVERIFY(varied);
}

int main(int argc, char** argv) {
  // Has to happen before the application object exists, because Qt picks its platform plugin while
  // constructing it. A platform set from outside is kept, so the suite can also be watched on a
  // real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The file chooser keeps its view and columns in the user's settings: the
  // suite starts from none, whatever earlier runs left there.
  const ot::TempDir settings;
  // Also set before the application is created. The folder is declared ahead of the application
  // and therefore removed only after it has been destroyed.
  qputenv("XDG_CONFIG_HOME", settings.path().c_str());
  orvan::CConverterApp app(argc, argv);
  DialogTest test;
  // The result of qExec becomes the exit code and is 0 when no test failed.
  return QTest::qExec(&test, argc, argv);
}

#include "dialog_test.moc"
