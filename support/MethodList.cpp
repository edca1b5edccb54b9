// TMethodList: see MethodList.h.
#include "support/MethodList.h"

#include <algorithm>

#include "rtl/Exception.h"

namespace {
// Stores each method split across two parallel vectors, so a position found by object pointer in
// one also locates its code pointer in the other.
constexpr const char* kIndexOutOfBounds = "Index out of bounds";
}  // namespace

void TMethodList::Add(const TMethod& method) {
  if (method.Code == nullptr) return;
  if (std::find(FDatas.begin(), FDatas.end(), method.Data) != FDatas.end()) return;
  FCodes.push_back(method.Code);
  FDatas.push_back(method.Data);
}

void TMethodList::Remove(const TMethod& method) {
  auto found = std::find(FDatas.begin(), FDatas.end(), method.Data);
  if (found == FDatas.end()) return;
  // The code goes first because its position is computed from found, which erasing from FDatas
  // would invalidate.
  FCodes.erase(FCodes.begin() + (found - FDatas.begin()));
  FDatas.erase(found);
}

TMethod TMethodList::Get(int32_t index) const {
  if (index < 0 || index >= Count()) throw rtl::Exception(kIndexOutOfBounds);
  return TMethod{FCodes[static_cast<size_t>(index)], FDatas[static_cast<size_t>(index)]};
}
