// The form model: grid resizing and bounds, ownership and the form's life-cycle events.
#include <gtest/gtest.h>

#include "rtl/Exception.h"
#include "rtl/Forms.h"

namespace {

// Exercises the form model through one grid and one form. The grid test shrinks and grows the same
// grid step by step, so its checks depend on the sizes left by the calls before them. The form
// test lets a form create its components, then repeats the life-cycle calls and counts how often
// the handlers run.
TEST(StringGridTest, ResizingKeepsCellsAndFixedCountsStayBelowCounts) {
  rtl::TStringGrid grid("gdAVLib");
  EXPECT_EQ(grid.ColCount(), 5);
  grid.SetColCount(2);
  grid.SetRowCount(1);  // the default fixed row would cover the only row: it goes
  EXPECT_EQ(grid.FixedRows(), 0);
  grid.SetFixedCols(0);
  grid.Cells(1, 0) = L"2026.12.22";
  grid.ColWidths(1) = 80;
  grid.SetRowCount(grid.RowCount() + 1);
  EXPECT_EQ(grid.Cells(1, 0), L"2026.12.22");
  EXPECT_EQ(grid.Cells(0, 1), L"");
  grid.SetColCount(3);
  EXPECT_EQ(grid.ColWidths(1), 80);
  EXPECT_EQ(grid.ColWidths(2), rtl::TStringGrid::kDefaultColWidth);
  grid.SetColCount(1);
  grid.SetColCount(2);
  EXPECT_EQ(grid.Cells(1, 0), L"");  // dropped with its column

  // The grid is 2 by 2 here, so index 2 is the first past the end, and two fixed rows would leave
  // no ordinary row.
  EXPECT_THROW(grid.Cells(2, 0), rtl::Exception);
  EXPECT_THROW(grid.Cells(0, 2), rtl::Exception);
  EXPECT_THROW(grid.ColWidths(-1), rtl::Exception);
  EXPECT_THROW(grid.SetFixedRows(2), rtl::Exception);
  EXPECT_THROW(grid.SetRowCount(-1), rtl::Exception);
}

TEST(FormTest, OwnsComponentsAndRunsEachEventOnce) {
  int created = 0, destroyed = 0;
  {
    rtl::TForm form("FFKinovexSettingForm");
    auto* label = form.CreateComponent<rtl::TLabel>("lblAV");
    auto* check = form.CreateComponent<rtl::TCheckBox>("cbDeinterlace");
    form.CreateComponent<rtl::TComponent>("XPManifest1");
    label->Caption = L"AV libs";
    EXPECT_EQ(form.FindComponent("CBDEINTERLACE"), check);
    EXPECT_EQ(form.FindComponent("missing"), nullptr);
    EXPECT_EQ(form.Components().size(), 3u);
    // XPManifest1 is a plain TComponent, so it counts among the three components but not among the
    // controls.
    EXPECT_EQ(form.Controls(), (std::vector<rtl::TControl*>{label, check}));

    form.OnCreate = [&](rtl::TObject* sender) {
      EXPECT_EQ(sender, &form);
      ++created;
    };
    form.OnDestroy = [&](rtl::TObject*) { ++destroyed; };
    form.BeforeDestruction();  // not created yet: nothing to undo
    form.AfterConstruction();
    form.AfterConstruction();
    form.BeforeDestruction();
    form.BeforeDestruction();
  }
  // Checked after the form is gone, so its destructor must not run OnDestroy again.
  EXPECT_EQ(created, 1);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
