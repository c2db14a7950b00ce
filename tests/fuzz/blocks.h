// How a fuzz input is cut into received blocks, shared by the fuzz target
// and the corpus replay test so that both read an input the same way.
//
// The first byte's low four bits say how many split lengths follow (0..15);
// each of those bytes gives one block length, (byte % 64) + 1, used in turn
// and repeated while bytes remain, as the receive thread's reads of up to 64
// bytes would cut the stream. With no lengths the blocks are 64 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "morvex.h"

template <typename Block> void ForEachBlock(const uint8_t *pbData, size_t cbData, Block block) {
    size_t cLengths = 0;
    const uint8_t *pbLengths = pbData;
    if (cbData > 0) {
        cLengths = pbData[0] & 0x0F;
        if (cLengths > cbData - 1) cLengths = cbData - 1;
        pbLengths = pbData + 1;
        pbData += 1 + cLengths;
        cbData -= 1 + cLengths;
    }
    size_t iLength = 0;
    while (cbData > 0) {
        size_t cb = CB_RECEIVE_BLOCK;
        if (cLengths > 0) {
            cb = (size_t)(pbLengths[iLength] % CB_RECEIVE_BLOCK) + 1;
            iLength = (iLength + 1) % cLengths;
        }
        if (cb > cbData) cb = cbData;
        block(pbData, cb);
        pbData += cb;
        cbData -= cb;
    }
}
