// libFuzzer's mutations, kept on the forced selector: every input made
// starts with its byte, so a run stays on it and a crash it writes replays
// without the variable.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    const FuzzSelector* forced = FuzzForced();
    if (forced != nullptr && size > 0) data[0] = uint8_t(forced->Byte);
    return size;
}
