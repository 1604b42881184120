#include "rtl/System.h"

#include <mutex>

#include "rtl/TypInfo.h"

// The published properties are collected on first use, so that a class's metaclass can
// be made during static initialisation without running its publishing code then.
struct TMetaClass::TLazyProps {
  std::once_flag Once;
  TPropInfoList List;
  std::vector<const TPropInfo*> View;
};

TMetaClass::TMetaClass(const char* Name, TClass Parent, TObjectFactory Factory, TPublishProc Publish)
    : FName(Name), FParent(Parent), FFactory(Factory), FPublish(Publish), FProps(std::make_unique<TLazyProps>()) {
  // A class named with its namespace (Unit::TFoo) is known by its own name, as stored
  // in streams and asked for by FindClass.
  size_t Colon = FName.rfind("::");
  if (Colon != std::string::npos) FName.erase(0, Colon + 2);
}

TMetaClass::~TMetaClass() = default;

bool TMetaClass::InheritsFrom(TClass AClass) const {
  for (TClass C = this; C; C = C->FParent)
    if (C == AClass) return true;
  return false;
}

bool TMetaClass::ClassNameIs(const std::string& Name) const { return SameText(FName, Name); }

TObject* TMetaClass::Create(TComponent* AOwner) const {
  if (!FFactory) throw EAbstractError(Format("Cannot create an instance of %s", FName));
  return FFactory(AOwner);
}

const std::vector<const TPropInfo*>& TMetaClass::DeclaredProperties() const {
  std::call_once(FProps->Once, [this] {
    if (FPublish) FPublish(FProps->List);
    for (const auto& Info : FProps->List.Items()) FProps->View.push_back(Info.get());
  });
  return FProps->View;
}

TObject::~TObject() = default;

MM_IMPLEMENT_CLASS(TInterfacedObject)

TClass TObject::StaticClass() {
  static const TMetaClass Meta("TObject", nullptr, nullptr, nullptr);
  return &Meta;
}

TClass TObject::ClassType() const { return StaticClass(); }

void TObject::Free() {
  BeforeDestruction();
  delete this;
}

void Set8087CW(uint16_t NewCW) {
#if defined(__x86_64__) || defined(__i386__)
  uint32_t Mxcsr;
  __asm__ volatile("stmxcsr %0" : "=m"(Mxcsr));
  // Flags (bits 0-5), masks (7-12) and rounding (13-14) follow the control word; the
  // other bits (denormals are zero, flush to zero) stay.
  Mxcsr &= ~uint32_t(0x7FBF);
  Mxcsr |= uint32_t(NewCW & 0x3F) << 7;
  Mxcsr |= uint32_t((NewCW >> 10) & 3) << 13;
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(NewCW));
  __asm__ volatile("ldmxcsr %0" : : "m"(Mxcsr));
#else
  (void)NewCW;
#endif
}

uint16_t Get8087CW() {
#if defined(__x86_64__) || defined(__i386__)
  uint16_t CW;
  __asm__ volatile("fnstcw %0" : "=m"(CW));
  return CW;
#else
  return 0x133F;
#endif
}
