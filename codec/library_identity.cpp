// The library's identity.
#include "codec/library_identity.h"

namespace Nimbrel::Kernel::Codecs {

// Hands out one constant record, built at compile time, which the three C functions below read
// field by field, so C and C++ callers get the same pointers and must not free them.
const LibraryIdentity& GetLibraryIdentity() {
    static constexpr LibraryIdentity kIdentity{"Nimbrel.Codecs.Ani", "Nimbrel.Codecs.Ani.dll",
                                               "ANI Codec"};
    return kIdentity;
}

}  // namespace Nimbrel::Kernel::Codecs

extern "C" {
const char* NimbrelCodecName(void) { return Nimbrel::Kernel::Codecs::GetLibraryIdentity().Name; }
const char* NimbrelCodecTitle(void) { return Nimbrel::Kernel::Codecs::GetLibraryIdentity().Title; }
const char* NimbrelCodecDescription(void) {
    return Nimbrel::Kernel::Codecs::GetLibraryIdentity().Description;
}
}
