// The converter dialog on the Windows API: the template's controls, the
// three option pairs with their defaults, browse, convert and exit.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

#include "core/workspace.h"

namespace orvan {

struct ConverterDialog {
  HICON icon_large = nullptr;
  HICON icon_small = nullptr;
  std::unique_ptr<Workspace> workspace = std::make_unique<Workspace>();
  std::wstring initial_path;  // a file handed over at start ("open with")
  // The dialog's font when the template's could not draw the labels.
  struct FontDeleter {
    void operator()(HFONT font) const { ::DeleteObject(font); }
  };
  std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter> japanese_font;
};

// The dialog procedure; the dialog's lParam at creation is its
// ConverterDialog.
INT_PTR CALLBACK ConverterDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace orvan
