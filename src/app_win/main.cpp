// orvan-gui.exe: the converter dialog, the application's only window; the
// process ends when it closes. A file given on the command line ("open
// with") fills the path field.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include "app/resource.h"
#include "app_win/converter_dlg.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*command_line*/,
                    int /*show*/) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  orvan::ConverterDialog state;
  int count = 0;
  if (wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    if (count > 1) state.initial_path = args[1];
    ::LocalFree(args);
  }
  state.icon_large = ::LoadIconW(instance, MAKEINTRESOURCEW(orvan::IDI_APP_ICON));
  state.icon_small = static_cast<HICON>(::LoadImageW(
      instance, MAKEINTRESOURCEW(orvan::IDI_APP_ICON), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
      ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  // The dialog's result is not needed: every way of closing it ends the program.
  ::DialogBoxParamW(instance, MAKEINTRESOURCEW(orvan::IDD_CONVERTER_DIALOG), nullptr,
                    orvan::ConverterDialogProc, reinterpret_cast<LPARAM>(&state));
  return 0;
}
