// Entry points: a type-tested conversion of the record, then the operation.
#include "codec/codec.h"

#include "read/info_query.h"
#include "read/page_index.h"
#include "read/page_loading.h"
#include "write/hotspot_edit.h"
#include "write/page_deletion.h"
#include "write/save_driver.h"
#include "write/step_edits.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

// Callers name Record explicitly, and it must match the operation's parameter type, so pairing a
// record with the wrong operation does not compile.
template <typename Record>
int32_t Dispatch(Object* pDispatch, int32_t (*pfnOperation)(Record&)) {
    // The pointer form of dynamic_cast gives null both for a null record and for another type,
    // without throwing, so one test covers both.
    auto* pRecord = dynamic_cast<Record*>(pDispatch);
    if (pRecord == nullptr) return RESULT_FAILURE;
    return pfnOperation(*pRecord);
}

}  // namespace

int32_t Codec::fltInfo(Object* pDispatch) {
    // The Codecs:: qualifier picks the namespace's operation; plain fltInfo would find this member
    // instead.
    return Dispatch<INFODISPATCH>(pDispatch, &Codecs::fltInfo);
}
int32_t Codec::fltLoad(Object* pDispatch) {
    return Dispatch<LOADDISPATCH>(pDispatch, &Codecs::fltLoad);
}
int32_t Codec::fltSave(Object* pDispatch) {
    return Dispatch<SAVEDISPATCH>(pDispatch, &Codecs::fltSave);
}
int32_t Codec::fltDeletePage(Object* pDispatch) {
    return Dispatch<DELETEPAGEDISPATCH>(pDispatch, &Codecs::fltDeletePage);
}
// From here on, save for nothing in the dispatch itself, the entry points override no base method:
// a caller needs a Codec, not just its base class.
int32_t Codec::fltPageIndex(Object* pDispatch) {
    return Dispatch<PAGEINDEXDISPATCH>(pDispatch, &Codecs::fltPageIndex);
}
int32_t Codec::fltSetStepRate(Object* pDispatch) {
    return Dispatch<STEPRATEDISPATCH>(pDispatch, &Codecs::fltSetStepRate);
}
int32_t Codec::fltSetHotspot(Object* pDispatch) {
    return Dispatch<HOTSPOTDISPATCH>(pDispatch, &Codecs::fltSetHotspot);
}
int32_t Codec::fltSetSequence(Object* pDispatch) {
    return Dispatch<SEQUENCEDISPATCH>(pDispatch, &Codecs::fltSetSequence);
}
int32_t Codec::fltSetDefaultRate(Object* pDispatch) {
    return Dispatch<DEFAULTRATEDISPATCH>(pDispatch, &Codecs::fltSetDefaultRate);
}

}  // namespace Nimbrel::Kernel::Codecs
