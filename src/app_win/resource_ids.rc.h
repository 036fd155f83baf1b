/* The numbers of the dialog's resources and controls for the resource
   compiler, which reads C macros only; they are those of app/resource.h,
   and the Windows dialog's tests check them on the running dialog. */
#define IDD_CONVERTER_DIALOG 102
#define IDI_APP_ICON 128
#define IDC_STATIC -1
#define IDC_SOURCE_PATH 1000
#define IDC_BROWSE 1001
#define IDC_CONVERT 1002
#define IDC_EXIT 1003
#define IDC_MODE_S10 1004
#define IDC_MODE_S12 1005
#define IDC_HALFTONE_ON 1006
#define IDC_HALFTONE_OFF 1007
#define IDC_BSAVE_ON 1008
#define IDC_BSAVE_OFF 1009
