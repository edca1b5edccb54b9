// TMethodList: an ordered list of methods, each an object pointer plus a code pointer, with at
// most one method per object. The multicast event keeps its handlers in one; the plug-in's own
// code on the host's main thread uses it. It takes no lock: a caller that shares an instance
// between threads serialises the calls itself.
#pragma once

#include <cstdint>
#include <vector>

#include "rtl/Interfaces.h"

// The code part of a method. Method pointers of any signature are stored in this one type
// (member-function pointers of one class share one representation); the user of the list
// converts back to the signature it stored.
using TMethodCode = void (rtl::TObject::*)();

// A method: the code to call and the object (data) to call it on.
struct TMethod {
  TMethodCode Code = nullptr;
  rtl::TObject* Data = nullptr;
};

class TMethodList : public rtl::TObject {
 public:
  // Appends the method unless its code is nil or its object already has a method in the list.
  void Add(const TMethod& method);
  // Removes the method stored for the method's object (only the object pointer counts).
  void Remove(const TMethod& method);
  // The method at index; raises rtl::Exception "Index out of bounds" outside 0..Count-1.
  TMethod Get(int32_t index) const;
  int32_t Count() const { return static_cast<int32_t>(FCodes.size()); }

 private:
  // Index-parallel: FCodes[i] is called on FDatas[i]; no object occurs twice in FDatas.
  std::vector<TMethodCode> FCodes;
  std::vector<rtl::TObject*> FDatas;
};
