#pragma once
// A room of components (a component that owns them) written to the property stream and read
// back into a new room, the components made by class name as a form's are: what comes back,
// property by property, and what the stream holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/TypInfo.h"

namespace propstream {

inline std::string StreamImage(TComponent* Root) {
  TMemoryStream S;
  S.WriteComponent(Root);
  return std::string(static_cast<const char*>(S.Memory()), size_t(S.Size()));
}

// Into a room of its own; the classes of the components it owns must be registered.
inline void ReadImage(const std::string& Bytes, TComponent* Room) {
  TStringStream S(Bytes);
  S.ReadComponent(Room);
}

// Every stored property of every component of From has the same value in To (references by
// the name of what they point at); a property that is not stored is not in the stream.
inline void ExpectSameStoredProperties(TComponent* From, TComponent* To, const std::string& Image) {
  ASSERT_EQ(From->ComponentCount(), To->ComponentCount());
  for (int32_t I = 0; I < From->ComponentCount(); ++I) {
    TComponent* A = From->Components(I);
    TComponent* B = To->FindComponent(A->Name());
    ASSERT_NE(B, nullptr) << A->Name();
    ASSERT_EQ(A->ClassType(), B->ClassType()) << A->Name();
    for (PPropInfo P : GetPropList(A->ClassType())) {
      if (P->Name == "Name") continue;  // the stream writes it with the component
      SCOPED_TRACE(A->Name() + "." + P->Name);
      if (!P->Stored(A)) {
        EXPECT_EQ(Image.find(P->Name), std::string::npos) << "a property that is not stored is in the stream";
        continue;
      }
      switch (P->Kind) {
        case tkInteger:
        case tkInt64:
        case tkEnumeration: EXPECT_EQ(GetOrdProp(B, P), GetOrdProp(A, P)); break;
        case tkFloat: EXPECT_EQ(GetFloatProp(B, P), GetFloatProp(A, P)); break;
        case tkLString: EXPECT_EQ(GetStrProp(B, P), GetStrProp(A, P)); break;
        case tkClass: {
          auto* RefA = dynamic_cast<TComponent*>(GetObjectProp(A, P));
          auto* RefB = dynamic_cast<TComponent*>(GetObjectProp(B, P));
          EXPECT_EQ(RefA ? RefA->Name() : "", RefB ? RefB->Name() : "");
          break;
        }
        default: ADD_FAILURE() << "a property of an unknown kind";
      }
    }
  }
}

}  // namespace propstream
