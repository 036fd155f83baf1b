// The Windows dialog driven from outside, as a person would: orvan-gui.exe
// runs as a process of its own, and the test finds its window, reads its
// controls, clicks, types and presses keys through window messages.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/resource.h"
#include "conversion/job.h"
#include "job_runner.h"
#include "platform/wide_text.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::ConvertFileText;
using testing::FileExists;
using testing::MakeFlatBmp;
using testing::ReadFile;
using testing::Request;
using testing::TempDir;
using testing::WriteFile;

// A failed conversion is recorded as a test failure but does not stop the caller, which goes on
// with whatever WideText left in the string.
std::wstring Wide(const std::string& text) {
  std::wstring wide;
  EXPECT_TRUE(WideText(text, &wide));
  return wide;
}

// Through the message, which reaches into the dialog's process (the plain
// GetWindowText gives only captions there).
std::wstring TextOf(HWND window) {
  // The length leaves out the closing null while WM_GETTEXT takes a capacity that includes it,
  // hence the extra character. The second resize drops it again: "S10" gives length 3, a buffer of
  // 4 and a result of 3 characters. Both sends block until the dialog's thread answers.
  const auto length = static_cast<size_t>(::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(length + 1, L'\0');
  text.resize(static_cast<size_t>(
      ::SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

std::wstring ClassOf(HWND window) {
  // Zeroed, so that a failed call yields an empty string instead of stray characters.
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

// Polls until `found` gives a window, or gives up after 20 s.
template <class Find>
HWND WaitFor(Find found) {
  // 400 rounds of 50 ms make the 20 s; time spent inside `found` comes on top. The first try comes
  // before any sleep, and running out of time is no test failure in itself, so callers have to
  // check for null.
  for (int i = 0; i < 400; ++i) {
    if (HWND window = found()) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

// The top-level windows of one process with the caption "Orvan".
std::vector<HWND> OrvanWindows(DWORD process) {
  // The callback must convert to a plain function pointer and so cannot capture. Its state travels
  // through the LPARAM instead, and this local lives long enough because EnumWindows returns after
  // the last callback.
  struct Search {
    DWORD process;
    std::vector<HWND> found;
  } search{process, {}};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        // The order matters: TextOf sends a message and waits for the reply, so it must come after
        // the process check. Otherwise a hung window of some unrelated program could block the
        // test.
        if (owner == s.process && ::IsWindowVisible(window) && TextOf(window) == L"Orvan") {
          s.found.push_back(window);
        }
        // TRUE keeps the enumeration going, so that a message box with the same caption is
        // collected along with the dialog.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class RunningDialog {
 public:
  explicit RunningDialog(const std::wstring& argument = L"") {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program(self);
    program.resize(program.find_last_of(L"\\/"));      // tests
    program.resize(program.find_last_of(L"\\/") + 1);  // the build folder
    program += L"orvan-gui.exe";
    std::wstring command = L"\"" + program + L"\"";
    if (!argument.empty()) command += L" \"" + argument + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                         nullptr, &startup, &process_) == 0) {
      ADD_FAILURE() << "cannot start orvan-gui.exe: " << ::GetLastError();
      return;
    }
    ::WaitForInputIdle(process_.hProcess, 20000);
    dialog_ = WaitFor([&]() -> HWND {
      const std::vector<HWND> windows = OrvanWindows(process_.dwProcessId);
      return windows.empty() ? nullptr : windows.front();
    });
  }
  RunningDialog(const RunningDialog&) = delete;
  RunningDialog& operator=(const RunningDialog&) = delete;
  ~RunningDialog() {
    if (process_.hProcess == nullptr) return;
    if (!Ended()) ::TerminateProcess(process_.hProcess, 1);
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }

  HWND dialog() const { return dialog_; }
  HWND Control(int id) const { return ::GetDlgItem(dialog_, id); }
  bool Ended(int ms = 0) const {
    return ::WaitForSingleObject(process_.hProcess, ms) == WAIT_OBJECT_0;
  }

  // The message box the dialog opened, once it is up.
  HWND MessageBoxWindow() const {
    return WaitFor([&]() -> HWND {
      for (HWND window : OrvanWindows(process_.dwProcessId)) {
        // The dialog and its box share process and caption, so the box is told apart by being
        // owned by the dialog.
        if (window != dialog_ && ::GetWindow(window, GW_OWNER) == dialog_) return window;
      }
      return nullptr;
    });
  }

  // Presses the button and waits for the box it opens; returns its text and
  // closes it.
  std::wstring ClickForMessage(int id) const {
    ::PostMessageW(Control(id), BM_CLICK, 0, 0);
    // The click is posted because a sent one would return only when its handler is through. With a
    // modal box open, that handler waits for this very function to close the box, and both would
    // stand still.
    const HWND box = MessageBoxWindow();
    if (box == nullptr) return L"(no message box)";
    const std::wstring text = TextOf(::GetDlgItem(box, 0xFFFF));
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // Waits for the box to be gone, or the next ClickForMessage could pick up the old one. The
    // dialog's handle serves merely as a non-null value that ends the polling.
    WaitFor([&]() -> HWND { return ::IsWindow(box) ? nullptr : dialog_; });
    return text;
  }

  // One digit for each radio button in the order of the ids, '1' for checked. The loop needs the
  // six ids to be consecutive, with IDC_MODE_S10 first and IDC_BSAVE_OFF last.
  std::string Checks() const {
    std::string states;
    for (int id = IDC_MODE_S10; id <= IDC_BSAVE_OFF; ++id) {
      states += ::SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED ? '1' : '0';
    }
    return states;
  }

 private:
  // Zero until the process has started; a null hProcess tells the destructor that there is nothing
  // to end or close.
  PROCESS_INFORMATION process_{};
  HWND dialog_ = nullptr;
};

TEST(WindowsDialog, TemplateControlsGroupsAndTabOrder) {
  RunningDialog run;
  ASSERT_NE(run.dialog(), nullptr);
  const struct {
    int id;
    const wchar_t* kind;
    const char* text;
    bool tab_stop;
    bool group;
  } controls[] = {
      {IDC_SOURCE_PATH, L"Edit", "", true, false},
      {IDC_BROWSE, L"Button", "参照", true, false},
      {IDC_CONVERT, L"Button", "変換", true, false},
      {IDC_EXIT, L"Button", "終了", true, false},
      {IDC_MODE_S10, L"Button", "S10", false, false},
      {IDC_MODE_S12, L"Button", "S12", false, false},
      {IDC_HALFTONE_ON, L"Button", "する", false, true},
      {IDC_HALFTONE_OFF, L"Button", "しない", false, false},
      {IDC_BSAVE_ON, L"Button", "する", false, true},
      {IDC_BSAVE_OFF, L"Button", "しない", false, false},
  };
  for (const auto& c : controls) {
    const HWND control = run.Control(c.id);
    ASSERT_NE(control, nullptr) << c.id;
    EXPECT_EQ(ClassOf(control), c.kind) << c.id;
    EXPECT_EQ(TextOf(control), Wide(c.text)) << c.id;
    const LONG style = ::GetWindowLongW(control, GWL_STYLE);
    EXPECT_EQ((style & WS_TABSTOP) != 0, c.tab_stop) << c.id;
    EXPECT_EQ((style & WS_GROUP) != 0, c.group) << c.id;
    // Relies on the radio buttons having the highest ids in the table. The automatic kind unchecks
    // the others of its group by itself, and WS_GROUP marks where the next group begins.
    if (c.id >= IDC_MODE_S10) {
      EXPECT_EQ(style & BS_TYPEMASK, BS_AUTORADIOBUTTON) << c.id;
    }
    // With no default button, Enter presses none of them and reaches the dialog as IDOK, which the
    // last test expects to end the program.
    if (c.id == IDC_BROWSE || c.id == IDC_CONVERT || c.id == IDC_EXIT) {
      EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON) << "no default button: " << c.id;
    }
  }
  // Tab goes round the path field and the three push buttons only.
  std::vector<int> order;
  // Four steps from the path field must end on it again, which shows that the round is closed. An
  // additional tab stop would shift the order.
  HWND at = run.Control(IDC_SOURCE_PATH);
  for (int i = 0; i < 4; ++i) {
    at = ::GetNextDlgTabItem(run.dialog(), at, FALSE);
    order.push_back(::GetDlgCtrlID(at));
  }
  EXPECT_EQ(order, (std::vector<int>{IDC_BROWSE, IDC_CONVERT, IDC_EXIT, IDC_SOURCE_PATH}));
  // The layout: the label over the path field, browse to its right, the two
  // option groups side by side, convert, the screen group and exit in the
  // bottom row from left to right.
  const auto rect = [&](int id) {
    RECT r;
    ::GetWindowRect(run.Control(id), &r);
    return r;
  };
  EXPECT_LT(rect(IDC_SOURCE_PATH).right, rect(IDC_BROWSE).left);
  EXPECT_LT(rect(IDC_HALFTONE_ON).right, rect(IDC_BSAVE_ON).left);
  EXPECT_LT(rect(IDC_HALFTONE_OFF).bottom, rect(IDC_CONVERT).top);
  EXPECT_LT(rect(IDC_CONVERT).right, rect(IDC_MODE_S10).left);
  EXPECT_LT(rect(IDC_MODE_S10).right, rect(IDC_EXIT).left);
  const LONG style = ::GetWindowLongW(run.dialog(), GWL_STYLE);
  // The dialog cannot be minimised, maximised or resized, and the extended style checked next
  // gives it a taskbar button.
  EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  EXPECT_NE(::GetWindowLongW(run.dialog(), GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
}

// The control as the screen shows it, once it has been drawn anew: what a
// person sees of its text, in whatever font the dialog uses.
std::vector<uint32_t> ShownDots(HWND control) {
  ::RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  RECT r;
  ::GetWindowRect(control, &r);
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
  const HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  ::SelectObject(memory, old);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top line first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> dots(static_cast<size_t>(w) * h);
  ::GetDIBits(memory, bitmap, 0, h, dots.data(), &info, DIB_RGB_COLORS);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return dots;
}

// A Japanese label is drawn, not shown as boxes: it must look other than as
// many characters of the private use area, which the fonts here lack. Under wine in
// a fresh prefix the template's font came out as a face without Japanese.
TEST(WindowsDialog, JapaneseLabelsAreDrawnNotBoxes) {
  RunningDialog run;
  ASSERT_NE(run.dialog(), nullptr);
  for (int id : {IDC_BROWSE, IDC_CONVERT, IDC_EXIT, IDC_HALFTONE_ON, IDC_HALFTONE_OFF}) {
    const HWND control = run.Control(id);
    const std::wstring label = TextOf(control);
    const std::vector<uint32_t> drawn = ShownDots(control);
    std::wstring unknown;
    for (size_t i = 0; i < label.size(); ++i) unknown += L"\xE000";
    ::SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(unknown.c_str()));
    const std::vector<uint32_t> boxes = ShownDots(control);
    ::SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(label.c_str()));
    EXPECT_TRUE(drawn != boxes) << NarrowText(label) << " shows as boxes";
  }
}

TEST(WindowsDialog, FreshStartShowsTheDefaultsAndPairsAreIndependent) {
  RunningDialog run;
  ASSERT_NE(run.dialog(), nullptr);
  EXPECT_EQ(run.Checks(), "011010");  // S10 S12, on off, on off
  EXPECT_EQ(TextOf(run.Control(IDC_SOURCE_PATH)), L"");
  // GetFocus would see just the calling thread's windows, so the focus is asked of the dialog's
  // own thread. The call fails unless cbSize is set first.
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  ASSERT_NE(::GetGUIThreadInfo(::GetWindowThreadProcessId(run.dialog(), nullptr), &gui), 0);
  EXPECT_EQ(gui.hwndFocus, run.Control(IDC_SOURCE_PATH));
  ::SendMessageW(run.Control(IDC_MODE_S10), BM_CLICK, 0, 0);
  // Sent clicks have been handled on return, so the states can be read at once. Each click may
  // change its own pair alone: 01 10 10 becomes 10 10 10, then 10 01 10, and after the last two
  // clicks 01 01 01.
  EXPECT_EQ(run.Checks(), "101010");
  ::SendMessageW(run.Control(IDC_HALFTONE_OFF), BM_CLICK, 0, 0);
  EXPECT_EQ(run.Checks(), "100110");
  ::SendMessageW(run.Control(IDC_BSAVE_OFF), BM_CLICK, 0, 0);
  ::SendMessageW(run.Control(IDC_MODE_S12), BM_CLICK, 0, 0);
  EXPECT_EQ(run.Checks(), "010101");
}

TEST(WindowsDialog, ConvertsWithTheChosenOptionsAndShowsTheJobsText) {
  TempDir dir;
  const std::string source =
      dir.File("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 \xE7\x94\xBB\xE5\x83\x8F.bmp");
  WriteFile(source, {});  // a placeholder, replaced through the file layer below
  const std::vector<uint8_t> picture = MakeFlatBmp(64, 64, {200, 40, 90});
  ASSERT_TRUE(WriteWholeFile(picture.data(), static_cast<int32_t>(picture.size()), source).ok());
  RunningDialog run(Wide(source));
  ASSERT_NE(run.dialog(), nullptr);
  EXPECT_EQ(TextOf(run.Control(IDC_SOURCE_PATH)), Wide(source)) << "the file handed over at start";
  ::SendMessageW(run.Control(IDC_MODE_S10), BM_CLICK, 0, 0);
  ::SendMessageW(run.Control(IDC_HALFTONE_OFF), BM_CLICK, 0, 0);
  ::SendMessageW(run.Control(IDC_BSAVE_OFF), BM_CLICK, 0, 0);
  EXPECT_EQ(run.ClickForMessage(IDC_CONVERT), Wide(kMsgFinished));

  // The same conversion here, from a copy: the dialog passed the options on.
  const std::string copy = dir.File("copy.bmp");
  WriteFile(copy, picture);
  auto workspace = std::make_unique<Workspace>();
  ASSERT_EQ(ConvertFileText(*workspace, copy, Request(MakeConversionOptions(false, false, false))),
            kMsgFinished);
  const std::string image = source.substr(0, source.size() - 3) + "s10";
  BufferRegistry registry;
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  ASSERT_TRUE(LoadWholeFile(registry, image, 0, &bytes, &length).ok());
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + length), ReadFile(dir.File("copy.s10")));
  EXPECT_EQ(length, 16384) << "no BSAVE header";

  ::SendMessageW(run.Control(IDC_SOURCE_PATH), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(Wide(dir.File("missing.bmp")).c_str()));
  EXPECT_EQ(run.ClickForMessage(IDC_CONVERT), Wide(kMsgFileNotFound));
  // A refused output: the message, and its reason on a second line, in the
  // words the POSIX layer gives it.
  WriteFile(dir.File("ro.bmp"), picture);
  WriteFile(dir.File("ro.s10"), {1, 2, 3});
  testing::MakeReadOnly(dir.File("ro.s10"));
  ::SendMessageW(run.Control(IDC_SOURCE_PATH), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(Wide(dir.File("ro.bmp")).c_str()));
  EXPECT_EQ(run.ClickForMessage(IDC_CONVERT), Wide(std::string(kMsgCannotCreate) + "\nPermission "
                                                                                   "denied"));
  EXPECT_EQ(ReadFile(dir.File("ro.s10")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(run.Ended()) << "the dialog stays for the next run";
}

TEST(WindowsDialog, EveryWayOfClosingEndsTheProgramWithoutConverting) {
  TempDir dir;
  // A picture that converts well: if one of the ways started a conversion, a.s12 would appear, S12
  // being the default mode.
  WriteFile(dir.File("a.bmp"), MakeFlatBmp(64, 64, {1, 2, 3}));
  // The messages are posted because keys become dialog commands in the message loop, which a sent
  // message would bypass.
  const struct {
    const char* what;
    int control;  // 0: the dialog itself
    UINT message;
    WPARAM wparam;
  } ways[] = {
      {"Enter in the path field", IDC_SOURCE_PATH, WM_KEYDOWN, VK_RETURN},
      {"Esc", IDC_SOURCE_PATH, WM_KEYDOWN, VK_ESCAPE},
      {"the exit button", IDC_EXIT, BM_CLICK, 0},
      {"the close box", 0, WM_SYSCOMMAND, SC_CLOSE},
  };
  for (const auto& way : ways) {
    RunningDialog run(Wide(dir.File("a.bmp")));
    ASSERT_NE(run.dialog(), nullptr) << way.what;
    ::PostMessageW(way.control == 0 ? run.dialog() : run.Control(way.control), way.message,
                   way.wparam, 0);
    // The process must have ended before the folder is looked at, or an image written late would
    // be missed.
    EXPECT_TRUE(run.Ended(20000)) << way.what;
    EXPECT_FALSE(FileExists(dir.File("a.s12"))) << way.what;
  }
}

}  // namespace
}  // namespace orvan
