#pragma once
// Resource and control ids of the configuration dialog and of the file dialogs' option
// templates, as the module's resources define them.

namespace norvix::ui {

constexpr int kConfigDialogTemplate = 101;
constexpr int kOpenOptionsTemplate = 102;
constexpr int kSaveOptionsTemplate = 103;

// Configuration dialog.
constexpr int kOkButton = 1;
constexpr int kCancelButton = 2;
constexpr int kCreateIndexButton = 1001;
constexpr int kLanguageList = 1002;
constexpr int kSourceText = 1005;
constexpr int kSelectButton = 1006;
constexpr int kFirstColorRadio = 1016;  // "Color 1" .. "Color 4": the transparent colour 0..3
constexpr int kLastColorRadio = 1019;
constexpr int kFirstColorButton = 1028;  // the four colour buttons, colours 0..3
constexpr int kLastColorButton = 1031;
constexpr int kSaveGifButton = 1032;
constexpr int kXEdit = 1033;
constexpr int kYEdit = 1034;
constexpr int kYUpDown = 1035;
constexpr int kXUpDown = 1036;
constexpr int kPreviewPane = 1037;
constexpr int kCustomColorsCheck = 1039;
constexpr int kColorGroup = 1040;
constexpr int kTimeEdit = 1044;
constexpr int kTimeUpDown = 1046;

// Open options (template 102) and save option (template 103).
constexpr int kAutodetectIfoCheck = 1041;
constexpr int kAutodetectSequenceCheck = 1042;
constexpr int kSelectedLanguageOnlyCheck = 1043;

constexpr int kColorCount = 4;

// Texts the dialog shows.
constexpr const char* kDialogCaption = "Filter: Norvix";
constexpr const char* kStoppingCaption = "Stopping thread, please wait...";
constexpr const char* kCreateIndexText = "Create index...";
constexpr const char* kSaveGifText = "Save to gif...";
constexpr const char* kStopText = "Stop";

}  // namespace norvix::ui
