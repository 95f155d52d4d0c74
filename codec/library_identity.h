// The library's identity as the host reads it when it loads the codec.
#pragma once

namespace Nimbrel::Kernel::Codecs {

struct LibraryIdentity {
    const char* Name;         ///< "Nimbrel.Codecs.Ani"
    const char* Title;        ///< "Nimbrel.Codecs.Ani.dll"
    const char* Description;  ///< "ANI Codec"
};

const LibraryIdentity& GetLibraryIdentity();

}  // namespace Nimbrel::Kernel::Codecs

// The same identity through plain C symbols, for a host that looks the library up by name.
extern "C" {
const char* NimbrelCodecName(void);
const char* NimbrelCodecTitle(void);
const char* NimbrelCodecDescription(void);
}
