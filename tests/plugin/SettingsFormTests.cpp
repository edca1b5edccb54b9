// The codecs-configuration page: its layout, the bitness label, captions with and without a
// language service, its listener, and the library grid on a missing, an empty and a mixed
// folder (files with their dates in the host's format; dot files and sub-folders left out; one
// empty row at the end), following the stored folder choice.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "TestHost.h"
#include "engine/AVLibLocation.h"
#include "plugin/FFKinovexSettingsFrm.h"
#include "contract/HostReferences.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"
#include "support/ConfigManager.h"
#include "tests/common/FileContents.h"
#include "tests/common/ScratchRegistry.h"

namespace {

namespace fs = std::filesystem;

class SettingsForm : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeConfigManager(FScratch.File("Viewer"));
    gHostApplication = FHost;
    gServiceRegistry = FHost->registry;
  }
  // Runs before the members are destroyed, so the globals let go of the host while FHost still
  // holds it, and the configuration manager ends while its scratch folder object still exists.
  void TearDown() override {
    FinalizeHostReferences();
    FinalizeConfigManager();
  }
  // The trailing slash is needed because folder names are simply appended, as in Base() + "LAV".
  std::string Base() const { return FScratch.File("filters") + "/"; }

  // The grid's rows other than the last as name -> date, and whether the last row is empty.
  static std::map<std::wstring, std::wstring> Rows(const rtl::TStringGrid& grid, bool& lastEmpty) {
    std::map<std::wstring, std::wstring> rows;
    for (int row = 0; row + 1 < grid.RowCount(); ++row)
      rows[grid.Cells(0, row)] = grid.Cells(1, row);
    const int last = grid.RowCount() - 1;
    lastEmpty = grid.Cells(0, last).empty() && grid.Cells(1, last).empty();
    return rows;
  }

  // The order of these members matters: FRegistry is built from FScratch, so it must be declared
  // after it, and it is then destroyed before it.
  kvxtest::TScratchFolder FScratch{"settings-form"};
  kvxtest::TScratchRegistry FRegistry{FScratch};
  rtl::IPtr<TTestHost> FHost{new TTestHost(true)};
};

TEST_F(SettingsForm, LayoutIsThePagesOwn) {
  TFFKinovexSettingForm form(Base());
  EXPECT_EQ(form.Name, "FFKinovexSettingForm");
  EXPECT_EQ(form.Left, 402);
  EXPECT_EQ(form.Top, 320);
  EXPECT_EQ(form.ClientWidth, 609);
  EXPECT_EQ(form.ClientHeight, 376);
  EXPECT_EQ(form.BorderStyle, rtl::bsNone);
  EXPECT_EQ(form.BorderIcons, rtl::biSystemMenu);
  EXPECT_EQ(form.Color, 0xE2F4FA);
  EXPECT_EQ(form.Font.Name, "MS Shell Dlg");
  EXPECT_EQ(form.Font.Height, -11);
  EXPECT_FALSE(form.Scaled);

  const struct {
    rtl::TControl* control;
    const char* name;
    int left, top, width, height, tabOrder;
  } controls[] = {
      {form.lblAV, "lblAV", 40, 8, 49, 16, 0},
      {form.gdAVLib, "gdAVLib", 32, 32, 529, 281, 1},
      {form.bvl1, "bvl1", 16, 336, 577, 3, 0},
      {form.cbDeinterlace, "cbDeinterlace", 24, 352, 97, 17, 0},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.control, nullptr);
    // The lookup by name must lead to the very object the form's field points to, not merely to
    // one of the same name.
    EXPECT_EQ(form.FindComponent(c.name), c.control);
    EXPECT_EQ(c.control->Left, c.left);
    EXPECT_EQ(c.control->Top, c.top);
    EXPECT_EQ(c.control->Width, c.width);
    EXPECT_EQ(c.control->Height, c.height);
    EXPECT_EQ(c.control->TabOrder, c.tabOrder);
  }
  EXPECT_NE(form.FindComponent("XPManifest1"), nullptr);
  EXPECT_EQ(form.lblAV->Font.Height, -13);
  EXPECT_TRUE(form.lblAV->Font.Bold);
  EXPECT_EQ(form.gdAVLib->ColCount(), 2);
  EXPECT_EQ(form.gdAVLib->FixedCols(), 0);
  EXPECT_EQ(form.gdAVLib->FixedRows(), 0);
  EXPECT_EQ(form.gdAVLib->ScrollBars, rtl::ssVertical);
  // 529 wide less 80 for the dates leaves 449.
  EXPECT_EQ(form.gdAVLib->ColWidths(0), 449);  // filled: the width less the date column
  EXPECT_EQ(form.gdAVLib->ColWidths(1), 80);
}

TEST_F(SettingsForm, CaptionsStayWithoutALanguageServiceAndTheLabelNamesTheBitness) {
  TFFKinovexSettingForm form(Base());
  EXPECT_EQ(form.Caption, L"_CodecsConfiguration");
  EXPECT_EQ(form.cbDeinterlace->Caption, L"#Deinterlace");
  EXPECT_EQ(form.lblAV->Caption, L"AV libs 64-Bit");
  std::string name;
  form.GetName(name);
  EXPECT_EQ(name, "TFFKinovexSettingForm");
}

TEST_F(SettingsForm, ListensForTranslationWhileItLives) {
  {
    TFFKinovexSettingForm form(Base());
    // Comparing the whole list also shows that the form registered once and that nobody else did.
    // The dispatcher keeps plain pointers, so a form that stayed listed after its end would leave
    // a dangling one; the count of 0 below rules that out.
    EXPECT_EQ(FHost->dispatcher->listeners[kEventTranslateCaptions],
              std::vector<IEventListener*>{&form});
    static_cast<IEventListener&>(form).OnEvent(kEventStoreSettings);  // other ids are ignored
  }
  EXPECT_EQ(FHost->dispatcher->Count(kEventTranslateCaptions), 0);
}

TEST_F(SettingsForm, GridOnAMissingAndAnEmptyFolderHasItsOneEmptyRow) {
  // The order is part of the test: the folder is missing in the first pass, is created in the
  // second and stays from then on.
  for (bool make : {false, true}) {
    if (make) fs::create_directories(Base() + "LAV");
    TFFKinovexSettingForm form(Base());
    bool lastEmpty = false;
    EXPECT_TRUE(Rows(*form.gdAVLib, lastEmpty).empty()) << make;
    EXPECT_EQ(form.gdAVLib->RowCount(), 1);
    EXPECT_TRUE(lastEmpty);
  }
}

TEST_F(SettingsForm, GridListsTheFilesOfTheChosenFolderWithTheirDates) {
  FHost->settings.DateTimeFormat = "dd.mm.yyyy hh:nn";
  const std::string lav = Base() + "LAV/";
  const std::string lav64 = Base() + "LAV64/";
  fs::create_directories(lav + "sub-folder");
  fs::create_directories(lav64);
  const auto stamp =
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) -
      std::chrono::hours(24 * 40);
  const timespec times[2] = {{std::chrono::system_clock::to_time_t(stamp), 0},
                             {std::chrono::system_clock::to_time_t(stamp), 0}};
  for (const char* name : {"libavcodec.so.59", "libSDL-1.2.so.0", ".hidden", "Übersicht.txt"}) {
    kvxtest::WriteFile(lav + name, "x");
    ASSERT_EQ(utimensat(AT_FDCWD, (lav + name).c_str(), times, 0), 0);
  }
  fs::create_symlink(lav + "sub-folder", lav + "link-to-folder");  // a folder too
  kvxtest::WriteFile(lav64 + "only-in-64", "x");
  const std::wstring date = rtl::Utf8ToWide(rtl::FormatDateTime("dd.mm.yyyy hh:nn", stamp));

  {
    TFFKinovexSettingForm form(Base());
    bool lastEmpty = false;
    const auto rows = Rows(*form.gdAVLib, lastEmpty);
    EXPECT_EQ(rows, (std::map<std::wstring, std::wstring>{{L"libavcodec.so.59", date},
                                                          {L"libSDL-1.2.so.0", date},
                                                          {L"Übersicht.txt", date}}));
    EXPECT_TRUE(lastEmpty);
  }
  ConfigStore::WriteString(csRegistry, kKinovexSection, kLAVVerKey, "64");
  TFFKinovexSettingForm form(Base());
  bool lastEmpty = false;
  EXPECT_EQ(Rows(*form.gdAVLib, lastEmpty).count(L"only-in-64"), 1u);
  EXPECT_EQ(form.gdAVLib->RowCount(), 2);
}

}  // namespace
