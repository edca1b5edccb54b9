// TStringGrid's cell storage and TForm's ownership and life-cycle events.
#include "rtl/Forms.h"

#include <algorithm>

#include "rtl/Exception.h"
#include "rtl/SysUtils.h"

namespace rtl {

// Keeps a grid's cells in one row-major vector that Resize rebuilds on each change of the counts,
// and lets a form own its components and fire its create and destroy events at most once. The
// constructor uses Resize as well, which finds no old cells to keep.
TStringGrid::TStringGrid(std::string name) : TControl(std::move(name)) {
  Resize(kDefaultCount, kDefaultCount);
}

void TStringGrid::Resize(int cols, int rows) {
  if (cols < 0 || rows < 0) throw Exception("Grid index out of range");
  std::vector<std::wstring> cells(static_cast<size_t>(cols) * static_cast<size_t>(rows));
  for (int r = 0; r < std::min(rows, FRowCount); ++r)
    for (int c = 0; c < std::min(cols, FColCount); ++c)
      cells[static_cast<size_t>(r * cols + c)] =
          std::move(FCells[static_cast<size_t>(r * FColCount + c)]);
  FCells = std::move(cells);
  FColWidths.resize(static_cast<size_t>(cols), kDefaultColWidth);
  FColCount = cols;
  FRowCount = rows;
  // The fixed part always leaves at least one scrolling column and row.
  FFixedCols = std::max(0, std::min(FFixedCols, FColCount - 1));
  FFixedRows = std::max(0, std::min(FFixedRows, FRowCount - 1));
}

void TStringGrid::SetColCount(int count) { Resize(count, FRowCount); }
void TStringGrid::SetRowCount(int count) { Resize(FColCount, count); }

void TStringGrid::SetFixedCols(int count) {
  if (count < 0 || count >= FColCount)
    throw Exception("Fixed column count must be less than column count");
  FFixedCols = count;
}

void TStringGrid::SetFixedRows(int count) {
  if (count < 0 || count >= FRowCount)
    throw Exception("Fixed row count must be less than row count");
  FFixedRows = count;
}

void TStringGrid::CheckCol(int col) const {
  if (col < 0 || col >= FColCount) throw Exception("Grid index out of range");
}

void TStringGrid::CheckCell(int col, int row) const {
  CheckCol(col);
  if (row < 0 || row >= FRowCount) throw Exception("Grid index out of range");
}

// The reference is valid only until the column count changes.
int& TStringGrid::ColWidths(int col) {
  CheckCol(col);
  return FColWidths[static_cast<size_t>(col)];
}

int TStringGrid::ColWidths(int col) const {
  CheckCol(col);
  return FColWidths[static_cast<size_t>(col)];
}

// Changing either count replaces the cell storage, so do not keep this reference across such a
// call.
std::wstring& TStringGrid::Cells(int col, int row) {
  CheckCell(col, row);
  return FCells[static_cast<size_t>(row * FColCount + col)];
}

const std::wstring& TStringGrid::Cells(int col, int row) const {
  CheckCell(col, row);
  return FCells[static_cast<size_t>(row * FColCount + col)];
}

uintptr_t TWinControl::Handle() {
  // Zero stands for no window, so after a CreateHandle that answered 0 the next call tries again.
  if (!handle_) handle_ = CreateHandle();
  return handle_;
}

TForm::~TForm() = default;

// If names repeat, the component created first is found.
TComponent* TForm::FindComponent(const std::string& name) const {
  for (const auto& component : FComponents)
    if (SameText(component->Name, name)) return component.get();
  return nullptr;
}

std::vector<TComponent*> TForm::Components() const {
  std::vector<TComponent*> result;
  for (const auto& component : FComponents) result.push_back(component.get());
  return result;
}

std::vector<TControl*> TForm::Controls() const {
  std::vector<TControl*> result;
  for (const auto& component : FComponents)
    if (auto* control = dynamic_cast<TControl*>(component.get())) result.push_back(control);
  return result;
}

void TForm::AfterConstruction() {
  if (FCreated) return;
  // Set before the handler runs, so a handler that gets back here does not start OnCreate again.
  FCreated = true;
  if (OnCreate) OnCreate(this);
}

void TForm::BeforeDestruction() {
  // A form that never ran AfterConstruction gets no OnDestroy either.
  if (!FCreated || FDestroyed) return;
  FDestroyed = true;
  if (OnDestroy) OnDestroy(this);
}

}  // namespace rtl
