// The class the host instantiates: the codec's four entry points.
#pragma once

#include <cstdint>

#include "codec/result_codes.h"
#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// Each entry point tests the record's type, calls the operation of the same name and returns its
// result unchanged. A null record or one of another type gives RESULT_FAILURE.
class Codec : public Interfaces::DefaultCodec {
public:
    Codec() = default;
    int32_t fltInfo(Object* pDispatch) override;
    int32_t fltLoad(Object* pDispatch) override;
    int32_t fltSave(Object* pDispatch) override;
    int32_t fltDeletePage(Object* pDispatch) override;
};

// The operations behind the entry points.
int32_t fltInfo(INFODISPATCH& pDispatch);
int32_t fltLoad(LOADDISPATCH& pDispatch);
int32_t fltSave(SAVEDISPATCH& pDispatch);
int32_t fltDeletePage(DELETEPAGEDISPATCH& pDispatch);

}  // namespace Nimbrel::Kernel::Codecs
