// Identifiers of the dialog template, its icon and its controls.
#pragma once

namespace orvan {

inline constexpr int IDD_CONVERTER_DIALOG = 102;
inline constexpr int IDI_APP_ICON = 128;

inline constexpr int IDC_STATIC = -1;  // controls the code never addresses
inline constexpr int IDC_SOURCE_PATH = 1000;
inline constexpr int IDC_BROWSE = 1001;
inline constexpr int IDC_CONVERT = 1002;
inline constexpr int IDC_EXIT = 1003;
inline constexpr int IDC_MODE_S10 = 1004;
inline constexpr int IDC_MODE_S12 = 1005;
inline constexpr int IDC_HALFTONE_ON = 1006;
inline constexpr int IDC_HALFTONE_OFF = 1007;
inline constexpr int IDC_BSAVE_ON = 1008;
inline constexpr int IDC_BSAVE_OFF = 1009;

}  // namespace orvan
