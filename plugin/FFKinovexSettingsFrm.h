// TFFKinovexSettingForm: the codecs-configuration page the plug-in adds to the host's settings
// dialog. It shows which AV library folder the player uses ("AV libs 32-Bit" or "64-Bit"), lists
// that folder's files with their dates in the host's date-time format, and holds the
// "Deinterlace" check box, which the plug-in context fills and saves on the host's events.
// Created and freed by the plug-in context; everything runs on the host's main thread. It
// listens to event 1321 (captions translated again) without reference counting.
#pragma once

#include <cstdint>
#include <string>

#include "contract/HostInterfaces.h"
#include "rtl/Forms.h"

class TFFKinovexSettingForm : public rtl::TForm, public IEventListener {
 public:
  // Builds the page's layout and runs FormCreate. libraryBase is the folder holding "LAV" and
  // "LAV64" (the host's "Tools/filters/" unless a test names another).
  explicit TFFKinovexSettingForm(const std::string& libraryBase = std::string());
  // Runs FormDestroy, then frees the controls.
  ~TFFKinovexSettingForm() override;

  // IInterface without reference counting; IEventListener
  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override;
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }
  void OnEvent(uint16_t eventId) override;  // 1321: TranslateCaptions
  void GetName(std::string& name) override;

  rtl::TLabel* lblAV = nullptr;
  rtl::TStringGrid* gdAVLib = nullptr;
  rtl::TBevel* bvl1 = nullptr;
  rtl::TCheckBox* cbDeinterlace = nullptr;
  rtl::TComponent* XPManifest1 = nullptr;

 private:
  void BuildLayout();
  void FormCreate(rtl::TObject* sender);
  void FormDestroy(rtl::TObject* sender);
  void TranslateCaptions();
  void FillLibraryGrid();

  std::string FLibraryBase;
};
