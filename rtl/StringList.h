// TStringList: an ordered list of texts with optional case-insensitive lookup and
// "name=value" access. Not synchronised: one thread owns a list at a time.
#pragma once

#include <string>
#include <vector>

namespace rtl {

class TStringList {
 public:
  TStringList() = default;

  int Add(const std::string& s);                 // answers the new item's index
  void Insert(int index, const std::string& s);  // 0..Count()
  void Delete(int index);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }

  // Bounds-checked access: an index outside 0..Count()-1 raises
  // rtl::Exception "List index out of bounds (<index>)".
  std::string& operator[](int index);
  const std::string& operator[](int index) const;

  // First index of s, or -1; compares without regard to ASCII case unless CaseSensitive().
  int IndexOf(const std::string& s) const;
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value) { FCaseSensitive = value; }

  // "name=value" items: the index of the first item with that name (or -1), its value
  // ("" when missing) and setting it (appended when missing).
  int IndexOfName(const std::string& name) const;
  std::string Value(const std::string& name) const;
  void SetValue(const std::string& name, const std::string& value);

  // Sorts the items, honouring CaseSensitive().
  void Sort();

  // All items, each followed by a line feed; SetText splits at LF, CR LF or CR.
  std::string Text() const;
  void SetText(const std::string& text);

  const std::vector<std::string>& Items() const { return FItems; }

 private:
  bool Same(const std::string& a, const std::string& b) const;
  void CheckIndex(int index, int limit) const;

  std::vector<std::string> FItems;
  bool FCaseSensitive = false;
};

}  // namespace rtl
