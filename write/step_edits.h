// In-place edits of the animation's timing and order: the display time of one step or of all,
// the default display time, and the whole sequence.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// Sets the display time of step nStep (from 1), or of every step for 0. A file without a rate
// table gets one, each other step keeping iDispRate. RESULT_STEP_NOT_FOUND for a step outside
// the file's steps.
int32_t fltSetStepRate(STEPRATEDISPATCH& pDispatch);
// Replaces the sequence: nSteps, the seq table and bit 1 of bfAttributes follow, and a rate
// table gets one entry per step, each the time that the step's page had at its first step.
// RESULT_PAGE_NOT_FOUND when an entry names no page.
int32_t fltSetSequence(SEQUENCEDISPATCH& pDispatch);
// Sets iDispRate, the display time of every step when the file has no rate table.
int32_t fltSetDefaultRate(DEFAULTRATEDISPATCH& pDispatch);

}  // namespace Nimbrel::Kernel::Codecs
