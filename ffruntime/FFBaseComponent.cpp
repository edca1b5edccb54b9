// TFFBaseComponent: ownership links and the shared settings of the runtime layer's components.
// Main thread only, except the atomic time-out reads.
#include "ffruntime/FFBaseComponent.h"

#include <algorithm>

namespace {
constexpr const char* kComponentVersion = "5.8";
}

TFFBaseComponent::TFFBaseComponent(TFFBaseComponent* owner) : FOwner(owner) {
  if (FOwner) FOwner->FComponents.push_back(this);
}

TFFBaseComponent::~TFFBaseComponent() {
  // Owned components are freed last-created first; each one unlinks itself from this list.
  while (!FComponents.empty()) delete FComponents.back();
  if (FOwner) {
    auto& siblings = FOwner->FComponents;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

std::string TFFBaseComponent::Version() const { return kComponentVersion; }

void TFFBaseComponent::SetIoTimeout(int32_t value) { FIoTimeout = value; }

void TFFBaseComponent::SetSecondTimeout(int32_t value) { FSecondTimeout = value; }
