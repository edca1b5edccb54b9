// TFFKinovexSettingForm: see FFKinovexSettingsFrm.h.
#include "plugin/FFKinovexSettingsFrm.h"

#include "engine/AVLibLocation.h"
#include "plugin/PluginInterfaces.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"
#include "support/Logging.h"
#include "support/SystemHelpers.h"

namespace {

// Builds the settings page in code and fills it once, while it is being constructed. BuildLayout
// makes the controls and sets the create and destroy handlers; AfterConstruction then leads to
// FormCreate, which joins the host's event dispatcher, translates the captions and lists the
// library folder. Later events only translate again, so the file list stays as it was when the
// page was made. FormDestroy takes the listener back before the controls go.
constexpr rtl::TColor kPageColor = 14873850;  // 0xE2F4FA
constexpr int kLibraryColumn = 0;
constexpr int kDateColumn = 1;
constexpr int kDateColumnWidth = 80;
constexpr const wchar_t* kSettingsKey = L"_Settings";
constexpr const wchar_t* kDeinterlaceCaptionKey = L"_Deinterlace";
constexpr const wchar_t* k64BitSuffix = L" 64-Bit";
constexpr const wchar_t* k32BitSuffix = L" 32-Bit";

void Place(rtl::TControl& control, int left, int top, int width, int height) {
  control.Left = left;
  control.Top = top;
  control.Width = width;
  control.Height = height;
}

}  // namespace

// FLibraryBase is set before the body runs because FillLibraryGrid already reads it during
// construction.
TFFKinovexSettingForm::TFFKinovexSettingForm(const std::string& libraryBase)
    : rtl::TForm("FFKinovexSettingForm"),
      FLibraryBase(libraryBase.empty() ? AVLibBaseFolder() : libraryBase) {
  BuildLayout();
  // Must follow BuildLayout: FormCreate is reached through the OnCreate handler set there and uses
  // the controls made there.
  AfterConstruction();
}

// Called from this destructor's body, while FLibraryBase and the form part still exist for
// FormDestroy to use.
TFFKinovexSettingForm::~TFFKinovexSettingForm() { BeforeDestruction(); }

void TFFKinovexSettingForm::BuildLayout() {
  Left = 402;
  Top = 320;
  ClientWidth = 609;
  ClientHeight = 376;
  BorderStyle = rtl::bsNone;
  BorderIcons = rtl::biSystemMenu;
  Caption = L"_CodecsConfiguration";
  Color = kPageColor;
  Font = rtl::TFont{"MS Shell Dlg", -11, false};
  Scaled = false;
  OnCreate = [this](rtl::TObject* sender) { FormCreate(sender); };
  OnDestroy = [this](rtl::TObject* sender) { FormDestroy(sender); };

  lblAV = CreateComponent<rtl::TLabel>("lblAV");
  Place(*lblAV, 40, 8, 49, 16);
  lblAV->Caption = L"AV libs";
  lblAV->Font = rtl::TFont{"MS Shell Dlg", -13, true};
  lblAV->ParentFont = false;

  gdAVLib = CreateComponent<rtl::TStringGrid>("gdAVLib");
  Place(*gdAVLib, 32, 32, 529, 281);
  gdAVLib->SetColCount(2);
  // The one empty row is the starting point FillLibraryGrid counts on: it writes into the last
  // row.
  gdAVLib->SetRowCount(1);
  gdAVLib->SetFixedCols(0);
  gdAVLib->SetFixedRows(0);
  gdAVLib->ScrollBars = rtl::ssVertical;
  gdAVLib->ColWidths(kLibraryColumn) = 351;
  gdAVLib->ColWidths(kDateColumn) = 64;
  gdAVLib->TabOrder = 1;

  bvl1 = CreateComponent<rtl::TBevel>("bvl1");
  Place(*bvl1, 16, 336, 577, 3);
  bvl1->Shape = rtl::bsTopLine;

  cbDeinterlace = CreateComponent<rtl::TCheckBox>("cbDeinterlace");
  Place(*cbDeinterlace, 24, 352, 97, 17);
  cbDeinterlace->Caption = L"#Deinterlace";
  cbDeinterlace->TabOrder = 0;

  XPManifest1 = CreateComponent<rtl::TComponent>("XPManifest1");
}

rtl::HRESULT TFFKinovexSettingForm::QueryInterface(const rtl::TGUID& iid, void** obj) {
  return rtl::LookupInterface(iid, obj, {KVX_INTERFACE_ENTRY(IEventListener)});
}

void TFFKinovexSettingForm::OnEvent(uint16_t eventId) {
  if (eventId == kEventTranslateCaptions) TranslateCaptions();
}

void TFFKinovexSettingForm::GetName(std::string& name) { name = ClassName(); }

void TFFKinovexSettingForm::FormCreate(rtl::TObject* /*sender*/) {
  // The dispatcher is given a bare pointer to this page, so FormDestroy has to remove the same
  // event and listener. Without a dispatcher the page still works but hears no later translation
  // event.
  if (rtl::IPtr<IEventDispatcher> dispatcher = HostEventDispatcher())
    dispatcher->AddListener(kEventTranslateCaptions, this);
  TranslateCaptions();
  // Appended once, here. TranslateCaptions leaves lblAV alone, so translating again neither
  // doubles nor loses the suffix.
  lblAV->Caption += IsWindows64() ? k64BitSuffix : k32BitSuffix;
  FillLibraryGrid();
}

void TFFKinovexSettingForm::FormDestroy(rtl::TObject* /*sender*/) {
  if (rtl::IPtr<IEventDispatcher> dispatcher = HostEventDispatcher())
    dispatcher->RemoveListener(kEventTranslateCaptions, this);
}

// Without a language service the captions stay as they are.
void TFFKinovexSettingForm::TranslateCaptions() {
  rtl::IPtr<ILanguageService> language;
  GetLanguageService(language);
  if (!language) return;
  // Looked up by a fixed key, not by the present caption, so it can be repeated after the captions
  // have changed.
  language->Translate(kSettingsKey, Caption);
  language->Translate(kDeinterlaceCaptionKey, cbDeinterlace->Caption);
}

void TFFKinovexSettingForm::FillLibraryGrid() {
  gdAVLib->ColWidths(kDateColumn) = kDateColumnWidth;
  // The name column takes what the date column leaves: 529 - 80 = 449. The date width must be set
  // first, because it is read back here.
  gdAVLib->ColWidths(kLibraryColumn) = gdAVLib->Width - gdAVLib->ColWidths(kDateColumn);
  // File names are appended to this folder without a separator, so it has to end in one.
  const std::string folder = AVLibDisplayFolder(FLibraryBase);
  const std::string pattern = gHostApplication
                                  ? gHostApplication->GetFormatSettings().DateTimeFormat
                                  : TFormatSettings().DateTimeFormat;
  for (const rtl::TDirEntry& entry : rtl::ListDirectory(folder)) {
    if (entry.Name.empty() || entry.Name[0] == '.' || entry.IsDirectory) continue;
    // The last row is the free one; the grid grows before it is filled. With three files the count
    // goes from 1 to 4: rows 0 to 2 hold files and row 3 stays empty.
    const int row = gdAVLib->RowCount() - 1;
    gdAVLib->SetRowCount(gdAVLib->RowCount() + 1);
    gdAVLib->Cells(kLibraryColumn, row) = rtl::Utf8ToWide(entry.Name);
    const std::optional<rtl::TDateTime> modified = rtl::FileAge(folder + entry.Name);
    // A file whose date can't be read keeps its row, with an empty date cell.
    if (modified)
      gdAVLib->Cells(kDateColumn, row) = rtl::Utf8ToWide(rtl::FormatDateTime(pattern, *modified));
  }
}
