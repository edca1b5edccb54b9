// The form and control model of the run-time layer: the data of a form (a settings page) and
// of its controls, with no widget toolkit behind it. The plug-in builds a form and fills it;
// the host reads it to show the page. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Interfaces.h"

namespace rtl {

using TColor = int32_t;  // 0x00BBGGRR
using TNotifyEvent = std::function<void(TObject* sender)>;

struct TFont {
  std::string Name = "MS Shell Dlg";
  int Height = -11;  // negative: character height in pixels at 96 dots per inch
  bool Bold = false;
};

// Anything a form owns, visual or not, identified by its name.
class TComponent : public TObject {
 public:
  explicit TComponent(std::string name) : Name(std::move(name)) {}
  std::string Name;
};

// A control: position and size in pixels relative to its form's client area.
class TControl : public TComponent {
 public:
  explicit TControl(std::string name) : TComponent(std::move(name)) {}
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  std::wstring Caption;
  TFont Font;
  bool ParentFont = true;  // false once the control has a font of its own
  int TabOrder = 0;
  bool Visible = true;
  bool Enabled = true;
};

// A control with a window of its own: Handle() answers its window id (an X11 window), made by
// the virtual CreateHandle on the first ask when the control has none yet.
class TWinControl : public TControl {
 public:
  using TControl::TControl;
  uintptr_t Handle();
  bool HandleAllocated() const { return handle_ != 0; }

 protected:
  // Makes the window and answers its id; the base has no window system and answers 0.
  virtual uintptr_t CreateHandle() { return 0; }
  // Forgets the window (after the derived class destroyed it).
  void ReleaseHandle() { handle_ = 0; }

 private:
  uintptr_t handle_ = 0;
};

class TLabel : public TControl {
 public:
  using TControl::TControl;
};

class TCheckBox : public TControl {
 public:
  using TControl::TControl;
  bool Checked = false;
};

enum TBevelShape : uint8_t {
  bsBox,
  bsFrame,
  bsTopLine,
  bsBottomLine,
  bsLeftLine,
  bsRightLine,
  bsSpacer
};
enum TBevelStyle : uint8_t { bsLowered, bsRaised };

class TBevel : public TControl {
 public:
  using TControl::TControl;
  TBevelShape Shape = bsBox;
  TBevelStyle Style = bsLowered;
};

enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

// A grid of wide texts. Column and row counts resize the cells, keeping what still fits; the
// fixed counts stay below them. Indices outside the grid raise rtl::Exception.
class TStringGrid : public TControl {
 public:
  static constexpr int kDefaultColWidth = 64;
  static constexpr int kDefaultRowHeight = 24;
  static constexpr int kDefaultCount = 5;

  explicit TStringGrid(std::string name);

  int ColCount() const { return FColCount; }
  int RowCount() const { return FRowCount; }
  void SetColCount(int count);
  void SetRowCount(int count);
  int FixedCols() const { return FFixedCols; }
  int FixedRows() const { return FFixedRows; }
  void SetFixedCols(int count);  // raises unless 0 <= count < ColCount()
  void SetFixedRows(int count);  // raises unless 0 <= count < RowCount()
  int& ColWidths(int col);
  int ColWidths(int col) const;
  std::wstring& Cells(int col, int row);
  const std::wstring& Cells(int col, int row) const;

  TScrollStyle ScrollBars = ssBoth;
  int DefaultRowHeight = kDefaultRowHeight;

 private:
  void CheckCol(int col) const;
  void CheckCell(int col, int row) const;
  void Resize(int cols, int rows);

  int FColCount = 0;
  int FRowCount = 0;
  int FFixedCols = 1;
  int FFixedRows = 1;
  std::vector<int> FColWidths;
  std::vector<std::wstring> FCells;  // row-major, FRowCount x FColCount
};

enum TFormBorderStyle : uint8_t {
  bsNone,
  bsSingle,
  bsSizeable,
  bsDialog,
  bsToolWindow,
  bsSizeToolWin
};
enum TBorderIcon : uint8_t { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = uint8_t;  // a set of TBorderIcon bits

// A form: its own properties and the components it owns, in creation order.
class TForm : public TComponent {
 public:
  explicit TForm(std::string name) : TComponent(std::move(name)) {}
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  // Creates a component owned by the form (freed with it) and answers it.
  template <class T>
  T* CreateComponent(const std::string& name) {
    auto component = std::make_unique<T>(name);
    T* result = component.get();
    FComponents.push_back(std::move(component));
    return result;
  }
  // The component of that name (compared without regard to case), or null.
  TComponent* FindComponent(const std::string& name) const;
  std::vector<TComponent*> Components() const;
  std::vector<TControl*> Controls() const;  // the visual components

  // Runs OnCreate once; the most derived form calls it when it is fully built.
  void AfterConstruction();
  // Runs OnDestroy once; the owner (or the most derived destructor) calls it before the form
  // goes, while the handler's object still exists.
  void BeforeDestruction();

  int Left = 0;
  int Top = 0;
  int ClientWidth = 0;
  int ClientHeight = 0;
  TFormBorderStyle BorderStyle = bsSizeable;
  TBorderIcons BorderIcons = biSystemMenu | biMinimize | biMaximize;
  std::wstring Caption;
  TColor Color = 0;
  TFont Font;
  bool Scaled = true;
  bool Visible = false;
  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

 private:
  std::vector<std::unique_ptr<TComponent>> FComponents;
  bool FCreated = false;
  bool FDestroyed = false;
};

}  // namespace rtl
