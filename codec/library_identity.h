/// @file
/// The library's identity as the host reads it when it loads the codec.
#pragma once

namespace Nimbrel::Kernel::Codecs {

/// Static strings that name the library.
struct LibraryIdentity {
    const char* Name;         ///< "Nimbrel.Codecs.Ani"
    const char* Title;        ///< "Nimbrel.Codecs.Ani.dll"
    const char* Description;  ///< "ANI Codec"
};

/// The identity; the strings live as long as the library is loaded.
const LibraryIdentity& GetLibraryIdentity();

}  // namespace Nimbrel::Kernel::Codecs

// The same identity through plain C symbols, for a host that looks the library up by name.
extern "C" {
/// GetLibraryIdentity().Name
const char* NimbrelCodecName(void);
/// GetLibraryIdentity().Title
const char* NimbrelCodecTitle(void);
/// GetLibraryIdentity().Description
const char* NimbrelCodecDescription(void);
}
