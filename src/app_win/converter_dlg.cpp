#include "app_win/converter_dlg.h"

#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/resource.h"
#include "conversion/job.h"
#include "format/status.h"
#include "platform/wide_text.h"

namespace orvan {
namespace {

constexpr wchar_t kCaption[] = L"Orvan";

// The one entry of the browse button's filter: the label (two spaces after
// "File", full-width parentheses), then the pattern.
constexpr wchar_t kBmpFilter[] = L"BMP File  \xFF08 *.bmp \xFF09\0*.bmp\0";

ConverterDialog& StateOf(HWND dialog) {
  return *reinterpret_cast<ConverterDialog*>(::GetWindowLongPtrW(dialog, DWLP_USER));
}

std::wstring ControlText(HWND dialog, int id) {
  const HWND control = ::GetDlgItem(dialog, id);
  std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

void ShowMessage(HWND dialog, const std::string& text, UINT icon) {
  std::wstring wide;
  if (!WideText(text, &wide)) wide = L"?";
  ::MessageBoxW(dialog, wide.c_str(), kCaption, MB_OK | icon);
}

std::wstring LabelTexts(HWND dialog) {
  std::wstring texts;
  for (HWND control = ::GetWindow(dialog, GW_CHILD); control != nullptr;
       control = ::GetWindow(control, GW_HWNDNEXT)) {
    texts += ControlText(dialog, ::GetDlgCtrlID(control));
  }
  return texts;
}

// True when the font has a glyph for every character of `text`.
bool DrawsAll(HDC dc, HFONT font, const std::wstring& text) {
  const HGDIOBJ old_font = ::SelectObject(dc, font);
  std::vector<WORD> glyphs(text.size());
  const DWORD done = ::GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()),
                                        glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  ::SelectObject(dc, old_font);
  return done != GDI_ERROR && std::find(glyphs.begin(), glyphs.end(), WORD{0xFFFF}) == glyphs.end();
}

// The template asks for MS UI Gothic. Where there is none, the dialog
// manager takes whatever face the font mapper gives for the name, with no
// regard to the script: under wine, in a prefix without a substitute for
// it, one without Japanese (DejaVu Sans), and every label shows as boxes.
// The same font asked for with the Japanese character set, as the template
// declares it, makes the mapper pick a face that has the labels wherever
// one is installed (IPAGothic there). Where the template's font draws them,
// as on a Japanese Windows, nothing changes.
void UseJapaneseFont(HWND dialog, ConverterDialog& state) {
  const auto font = reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0));
  const std::wstring texts = LabelTexts(dialog);
  LOGFONTW wanted{};
  if (font == nullptr || ::GetObjectW(font, sizeof wanted, &wanted) == 0) return;
  const HDC dc = ::GetDC(dialog);
  if (!DrawsAll(dc, font, texts)) {
    wanted.lfCharSet = SHIFTJIS_CHARSET;
    state.japanese_font.reset(::CreateFontIndirectW(&wanted));
    if (state.japanese_font && !DrawsAll(dc, state.japanese_font.get(), texts))
      state.japanese_font.reset();
  }
  ::ReleaseDC(dialog, dc);
  if (!state.japanese_font) return;
  const auto japanese = reinterpret_cast<WPARAM>(state.japanese_font.get());
  ::SendMessageW(dialog, WM_SETFONT, japanese, FALSE);
  for (HWND control = ::GetWindow(dialog, GW_CHILD); control != nullptr;
       control = ::GetWindow(control, GW_HWNDNEXT)) {
    ::SendMessageW(control, WM_SETFONT, japanese, FALSE);
  }
}

// Pixels a control's text needs beside itself and what the control gives
// it: the template's sizes in dialog units follow the dialog font, but
// another font (a fallback for a missing one) may draw its texts wider.
struct TextRoom {
  SIZE needed;
  SIZE given;
};

TextRoom RoomOf(HWND control, HDC dc) {
  wchar_t class_name[16] = {};
  ::GetClassNameW(control, class_name, 16);
  const std::wstring text = [&] {
    std::wstring t(static_cast<size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    t.resize(static_cast<size_t>(::GetWindowTextW(control, t.data(), static_cast<int>(t.size()))));
    return t;
  }();
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  RECT rect;
  ::GetClientRect(control, &rect);
  SIZE given{rect.right, rect.bottom};
  const LONG style = ::GetWindowLongW(control, GWL_STYLE);
  const int edge = ::GetSystemMetrics(SM_CXEDGE);
  if (std::wstring(class_name) == L"Edit") {
    return {{0, metrics.tmHeight + 2 * edge}, given};
  }
  if (std::wstring(class_name) == L"Button") {
    switch (style & BS_TYPEMASK) {
      case BS_GROUPBOX:
        // The title starts about one average character in and keeps as much
        // room on its right.
        given.cx -= 2 * metrics.tmAveCharWidth;
        break;
      case BS_AUTORADIOBUTTON:
      case BS_RADIOBUTTON:
        given.cx -= ::GetSystemMetrics(SM_CXMENUCHECK) + metrics.tmAveCharWidth / 2;
        break;
      default:
        given.cx -= 4 * edge;
        given.cy -= 2 * edge;
        break;
    }
  }
  return {size, given};
}

bool TextsFit(HWND dialog) {
  const HDC dc = ::GetDC(dialog);
  const HGDIOBJ old_font =
      ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(dialog, WM_GETFONT, 0, 0)));
  bool fit = true;
  for (HWND control = ::GetWindow(dialog, GW_CHILD); control != nullptr;
       control = ::GetWindow(control, GW_HWNDNEXT)) {
    const TextRoom room = RoomOf(control, dc);
    fit = fit && room.needed.cx <= room.given.cx && room.needed.cy <= room.given.cy;
  }
  ::SelectObject(dc, old_font);
  ::ReleaseDC(dialog, dc);
  return fit;
}

// Every control and the dialog itself grow by the smallest uniform scale at
// which no text is clipped (none, when the dialog font is there), the way
// the layout of the other dialog scales its dialog units.
void FitTexts(HWND dialog) {
  struct Placed {
    HWND control;
    RECT rect;
  };
  std::vector<Placed> placed;
  for (HWND control = ::GetWindow(dialog, GW_CHILD); control != nullptr;
       control = ::GetWindow(control, GW_HWNDNEXT)) {
    RECT rect;
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    placed.push_back({control, rect});
  }
  RECT client;
  ::GetClientRect(dialog, &client);
  constexpr double kStep = 1.0 / 32.0;
  constexpr double kMaxScale = 4.0;
  double scale = 1.0;
  const auto at = [&](LONG v) { return static_cast<int>(v * scale + 0.5); };
  while (!TextsFit(dialog) && scale + kStep <= kMaxScale) {
    scale += kStep;
    for (const Placed& p : placed) {
      ::MoveWindow(p.control, at(p.rect.left), at(p.rect.top), at(p.rect.right) - at(p.rect.left),
                   at(p.rect.bottom) - at(p.rect.top), FALSE);
    }
  }
  if (scale == 1.0) return;
  RECT frame{0, 0, at(client.right), at(client.bottom)};
  ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongW(dialog, GWL_EXSTYLE)));
  const int w = frame.right - frame.left;
  const int h = frame.bottom - frame.top;
  // Centred again on its monitor's work area, as the template centres it.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  ::SetWindowPos(dialog, nullptr, work.left + (work.right - work.left - w) / 2,
                 work.top + (work.bottom - work.top - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Checking a radio button makes it a tab stop (the system's rule, so that
// Tab reaches a group's choice); here Tab goes round the path field and the
// push buttons only, and the pairs are reached with the mouse.
void KeepTabOffRadios(HWND dialog) {
  for (int id = IDC_MODE_S10; id <= IDC_BSAVE_OFF; ++id) {
    const HWND radio = ::GetDlgItem(dialog, id);
    ::SetWindowLongW(radio, GWL_STYLE, ::GetWindowLongW(radio, GWL_STYLE) & ~WS_TABSTOP);
  }
}

BOOL OnInitDialog(HWND dialog, ConverterDialog& state) {
  UseJapaneseFont(dialog, state);
  FitTexts(dialog);
  ::SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(state.icon_large));
  ::SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(state.icon_small));
  ::CheckDlgButton(dialog, IDC_MODE_S12, BST_CHECKED);
  ::CheckDlgButton(dialog, IDC_HALFTONE_ON, BST_CHECKED);
  ::CheckDlgButton(dialog, IDC_BSAVE_ON, BST_CHECKED);
  if (!state.initial_path.empty()) {
    ::SetDlgItemTextW(dialog, IDC_SOURCE_PATH, state.initial_path.c_str());
  }
  KeepTabOffRadios(dialog);
  return TRUE;  // the focus goes to the first tab stop, the path field
}

void OnBrowse(HWND dialog) {
  std::vector<wchar_t> name(32768, L'\0');
  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = dialog;
  request.lpstrFilter = kBmpFilter;
  request.nFilterIndex = 1;
  request.lpstrFile = name.data();
  request.nMaxFile = static_cast<DWORD>(name.size());
  request.lpstrDefExt = L"bmp";
  request.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER;
  // Cancelled or failed: the path field stays as it was.
  if (::GetOpenFileNameW(&request) != 0) ::SetDlgItemTextW(dialog, IDC_SOURCE_PATH, name.data());
}

void OnConvert(HWND dialog, ConverterDialog& state) {
  const std::string path = NarrowText(ControlText(dialog, IDC_SOURCE_PATH));
  // The other button of each pair is never read: in each pair this one decides.
  const ConversionOptions options =
      MakeConversionOptions(::IsDlgButtonChecked(dialog, IDC_MODE_S12) == BST_CHECKED,
                            ::IsDlgButtonChecked(dialog, IDC_HALFTONE_ON) == BST_CHECKED,
                            ::IsDlgButtonChecked(dialog, IDC_BSAVE_ON) == BST_CHECKED);
  // The run is short and takes the only thread: the dialog answers nothing
  // until its message box is up, so runs never overlap.
  const HCURSOR before = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  FileSource source(path);
  FileSink sink;
  const ConversionRequest request{options, EncoderSettings{}, PictureSettings{}};
  const Status status = Convert(*state.workspace, request, source, sink);
  ::SetCursor(before);
  // The run stopped part-way: the system's own text, as the box has always
  // shown it; the dialog stays open for the next one. Otherwise a reason
  // after the message ("...: read-only") goes on a second line.
  std::string text = status.system_failure() ? std::string() : MessageOf(status.outcome);
  if (!status.reason.empty()) text += (text.empty() ? "" : "\n") + status.reason;
  ShowMessage(dialog, text, 0);
}

// Minimised, the dialog shows its icon in the middle of its client area.
void PaintIcon(HWND dialog, const ConverterDialog& state) {
  PAINTSTRUCT paint;
  const HDC dc = ::BeginPaint(dialog, &paint);
  ::SendMessageW(dialog, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const int icon_w = ::GetSystemMetrics(SM_CXICON);
  const int icon_h = ::GetSystemMetrics(SM_CYICON);
  RECT client;
  ::GetClientRect(dialog, &client);
  const int x = (client.right - client.left - icon_w + 1) / 2;
  const int y = (client.bottom - client.top - icon_h + 1) / 2;
  ::DrawIcon(dc, x, y, state.icon_large);
  ::EndPaint(dialog, &paint);
}

}  // namespace

INT_PTR CALLBACK ConverterDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      ::SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      return OnInitDialog(dialog, StateOf(dialog));
    case WM_PAINT:
      if (::IsIconic(dialog) == 0) return FALSE;
      PaintIcon(dialog, StateOf(dialog));
      return TRUE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(StateOf(dialog).icon_large);
    case WM_COMMAND:
      if (HIWORD(wparam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wparam)) {
        case IDC_BROWSE:
          OnBrowse(dialog);
          return TRUE;
        case IDC_CONVERT:
          OnConvert(dialog, StateOf(dialog));
          return TRUE;
        // The exit button and Enter (while no push button has the focus)
        // end the dialog as OK; Esc and the close box as Cancel.
        case IDC_EXIT:
        case IDOK:
          ::EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          ::EndDialog(dialog, IDCANCEL);
          return TRUE;
        default:
          if (LOWORD(wparam) >= IDC_MODE_S10 && LOWORD(wparam) <= IDC_BSAVE_OFF) {
            KeepTabOffRadios(dialog);
          }
          return FALSE;
      }
    default:
      return FALSE;
  }
}

}  // namespace orvan
