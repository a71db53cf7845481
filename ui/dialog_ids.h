#pragma once
// Resource and control ids of the configuration dialog and of the file dialogs' option
// templates, by the names the code uses; the numbers live in ui/resource_ids.h, which the
// module's resources include too.

#include "ui/resource_ids.h"

namespace norvix::ui {

constexpr int kConfigDialogTemplate = NORVIX_IDD_CONFIG;
constexpr int kOpenOptionsTemplate = NORVIX_IDD_OPEN_OPTIONS;
constexpr int kSaveOptionsTemplate = NORVIX_IDD_SAVE_OPTIONS;

// Configuration dialog.
constexpr int kOkButton = 1;
constexpr int kCancelButton = 2;
constexpr int kCreateIndexButton = NORVIX_IDC_CREATE_INDEX;
constexpr int kLanguageList = NORVIX_IDC_LANGUAGES;
// The disc's titles of the title set, offered when more than one program chain holds units:
// item 0 the VOB files' own order, then each title.
constexpr int kTitleList = NORVIX_IDC_TITLES;
constexpr int kSourceText = NORVIX_IDC_SOURCE_TEXT;
constexpr int kSelectButton = NORVIX_IDC_SELECT;
constexpr int kFirstColorRadio = NORVIX_IDC_COLOR_RADIO_1;  // "Color 1" .. "Color 4": the transparent colour 0..3
constexpr int kLastColorRadio = NORVIX_IDC_COLOR_RADIO_4;
constexpr int kFirstColorButton = NORVIX_IDC_COLOR_BUTTON_1;  // the four colour buttons, colours 0..3
constexpr int kLastColorButton = NORVIX_IDC_COLOR_BUTTON_4;
constexpr int kSaveGifButton = NORVIX_IDC_SAVE_GIF;
constexpr int kXEdit = NORVIX_IDC_X_EDIT;
constexpr int kYEdit = NORVIX_IDC_Y_EDIT;
constexpr int kYUpDown = NORVIX_IDC_Y_UPDOWN;
constexpr int kXUpDown = NORVIX_IDC_X_UPDOWN;
constexpr int kPreviewPane = NORVIX_IDC_PREVIEW;
constexpr int kCustomColorsCheck = NORVIX_IDC_CUSTOM_COLORS;
constexpr int kColorGroup = NORVIX_IDC_COLOR_GROUP;
constexpr int kTimeEdit = NORVIX_IDC_TIME_EDIT;
constexpr int kTimeUpDown = NORVIX_IDC_TIME_UPDOWN;
constexpr int kForcedOnlyCheck = NORVIX_IDC_FORCED_ONLY;
constexpr int kBlendCheck = NORVIX_IDC_BLEND;
constexpr int kShowPreviewButton = NORVIX_IDC_SHOW_PREVIEW;  // the host's own preview window
constexpr int kLanguageLabel = NORVIX_IDC_LANGUAGE_LABEL;
constexpr int kTitleLabel = NORVIX_IDC_TITLE_LABEL;
// Beside X and Y: the shift in pixels they stand for.
constexpr int kShiftText = NORVIX_IDC_SHIFT_TEXT;
// The running job's bar, and the line beside it: rate and time left, then how the job ended.
constexpr int kJobProgress = NORVIX_IDC_JOB_PROGRESS;
constexpr int kJobStatus = NORVIX_IDC_JOB_STATUS;

// Open options (template 102) and save option (template 103).
constexpr int kAutodetectIfoCheck = NORVIX_IDC_AUTODETECT_IFO;
constexpr int kAutodetectSequenceCheck = NORVIX_IDC_AUTODETECT_SEQUENCE;
constexpr int kSelectedLanguageOnlyCheck = NORVIX_IDC_SELECTED_LANGUAGE_ONLY;

constexpr int kColorCount = 4;

// Texts the dialog shows.
constexpr const char* kDialogCaption = "Filter: Norvix";
constexpr const char* kStoppingCaption = "Stopping thread, please wait...";
// The job buttons' texts, with the accelerators of the dialog's template.
constexpr const char* kCreateIndexText = "Create &index...";
constexpr const char* kSaveGifText = "Save to &gif...";
constexpr const char* kStopText = "Sto&p";
// The title of the dialog's message boxes.
constexpr const char* kMessageTitle = "Norvix";

}  // namespace norvix::ui
