// TStringList: index checks, lookups and the text form.
#include "rtl/StringList.h"

#include <algorithm>

#include "rtl/Exception.h"
#include "rtl/SysUtils.h"

namespace rtl {

// Keeps the items in one vector and finds them by linear scan, so a lookup costs time in
// proportion to the list. Whole items and the names before the first "=" are both compared by
// Same, which follows the case flag. Index checks run before the vector is touched; limit is the
// highest index allowed, Count() for Insert and Count() - 1 elsewhere, so an empty list refuses
// every access.
void TStringList::CheckIndex(int index, int limit) const {
  if (index < 0 || index > limit)
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}

bool TStringList::Same(const std::string& a, const std::string& b) const {
  return FCaseSensitive ? a == b : SameText(a, b);
}

int TStringList::Add(const std::string& s) {
  FItems.push_back(s);
  return Count() - 1;
}

void TStringList::Insert(int index, const std::string& s) {
  CheckIndex(index, Count());
  FItems.insert(FItems.begin() + index, s);
}

void TStringList::Delete(int index) {
  CheckIndex(index, Count() - 1);
  FItems.erase(FItems.begin() + index);
}

std::string& TStringList::operator[](int index) {
  CheckIndex(index, Count() - 1);
  return FItems[static_cast<size_t>(index)];
}

const std::string& TStringList::operator[](int index) const {
  CheckIndex(index, Count() - 1);
  return FItems[static_cast<size_t>(index)];
}

int TStringList::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i)
    if (Same(FItems[static_cast<size_t>(i)], s)) return i;
  return -1;
}

int TStringList::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& item = FItems[static_cast<size_t>(i)];
    size_t eq = item.find('=');
    if (eq != std::string::npos && Same(item.substr(0, eq), name)) return i;
  }
  return -1;
}

std::string TStringList::Value(const std::string& name) const {
  int i = IndexOfName(name);
  if (i < 0) return std::string();
  const std::string& item = FItems[static_cast<size_t>(i)];
  // IndexOfName matches only items that hold "=", so find cannot miss here; "a=b=c" gives "b=c".
  return item.substr(item.find('=') + 1);
}

void TStringList::SetValue(const std::string& name, const std::string& value) {
  int i = IndexOfName(name);
  if (i < 0)
    Add(name + "=" + value);
  else
    FItems[static_cast<size_t>(i)] = name + "=" + value;
}

void TStringList::Sort() {
  if (FCaseSensitive) {
    std::stable_sort(FItems.begin(), FItems.end());
    return;
  }
  // Stable, so items that differ only in case keep their relative order.
  std::stable_sort(FItems.begin(), FItems.end(), [](const std::string& a, const std::string& b) {
    return LowerCase(a) < LowerCase(b);
  });
}

std::string TStringList::Text() const {
  std::string text;
  for (const std::string& item : FItems) {
    text += item;
    text += '\n';
  }
  return text;
}

void TStringList::SetText(const std::string& text) {
  FItems.clear();
  size_t start = 0;
  // A break at the very end adds no empty item, while one between breaks is kept: "a\n\nb\n" gives
  // "a", "", "b".
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    FItems.push_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
}

}  // namespace rtl
