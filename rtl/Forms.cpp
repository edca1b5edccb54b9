// TStringGrid's cell storage and TForm's ownership and life-cycle events.
#include "rtl/Forms.h"

#include <algorithm>

#include "rtl/Exception.h"
#include "rtl/SysUtils.h"

namespace rtl {

TStringGrid::TStringGrid(std::string name) : TControl(std::move(name)) {
  Resize(kDefaultCount, kDefaultCount);
}

void TStringGrid::Resize(int cols, int rows) {
  if (cols < 0 || rows < 0) throw Exception("Grid index out of range");
  std::vector<std::wstring> cells(static_cast<size_t>(cols) * static_cast<size_t>(rows));
  for (int r = 0; r < std::min(rows, rowCount_); ++r)
    for (int c = 0; c < std::min(cols, colCount_); ++c)
      cells[static_cast<size_t>(r * cols + c)] = std::move(cells_[static_cast<size_t>(r * colCount_ + c)]);
  cells_ = std::move(cells);
  colWidths_.resize(static_cast<size_t>(cols), kDefaultColWidth);
  colCount_ = cols;
  rowCount_ = rows;
  // The fixed part always leaves at least one scrolling column and row.
  fixedCols_ = std::max(0, std::min(fixedCols_, colCount_ - 1));
  fixedRows_ = std::max(0, std::min(fixedRows_, rowCount_ - 1));
}

void TStringGrid::SetColCount(int count) { Resize(count, rowCount_); }
void TStringGrid::SetRowCount(int count) { Resize(colCount_, count); }

void TStringGrid::SetFixedCols(int count) {
  if (count < 0 || count >= colCount_) throw Exception("Fixed column count must be less than column count");
  fixedCols_ = count;
}

void TStringGrid::SetFixedRows(int count) {
  if (count < 0 || count >= rowCount_) throw Exception("Fixed row count must be less than row count");
  fixedRows_ = count;
}

void TStringGrid::CheckCol(int col) const {
  if (col < 0 || col >= colCount_) throw Exception("Grid index out of range");
}

void TStringGrid::CheckCell(int col, int row) const {
  CheckCol(col);
  if (row < 0 || row >= rowCount_) throw Exception("Grid index out of range");
}

int& TStringGrid::ColWidths(int col) {
  CheckCol(col);
  return colWidths_[static_cast<size_t>(col)];
}

int TStringGrid::ColWidths(int col) const {
  CheckCol(col);
  return colWidths_[static_cast<size_t>(col)];
}

std::wstring& TStringGrid::Cells(int col, int row) {
  CheckCell(col, row);
  return cells_[static_cast<size_t>(row * colCount_ + col)];
}

const std::wstring& TStringGrid::Cells(int col, int row) const {
  CheckCell(col, row);
  return cells_[static_cast<size_t>(row * colCount_ + col)];
}

uintptr_t TWinControl::Handle() {
  if (!handle_) handle_ = CreateHandle();
  return handle_;
}

TForm::~TForm() = default;

TComponent* TForm::FindComponent(const std::string& name) const {
  for (const auto& component : components_)
    if (SameText(component->Name, name)) return component.get();
  return nullptr;
}

std::vector<TComponent*> TForm::Components() const {
  std::vector<TComponent*> result;
  for (const auto& component : components_) result.push_back(component.get());
  return result;
}

std::vector<TControl*> TForm::Controls() const {
  std::vector<TControl*> result;
  for (const auto& component : components_)
    if (auto* control = dynamic_cast<TControl*>(component.get())) result.push_back(control);
  return result;
}

void TForm::AfterConstruction() {
  if (created_) return;
  created_ = true;
  if (OnCreate) OnCreate(this);
}

void TForm::BeforeDestruction() {
  if (!created_ || destroyed_) return;
  destroyed_ = true;
  if (OnDestroy) OnDestroy(this);
}

}  // namespace rtl
