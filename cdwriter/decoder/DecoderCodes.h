#pragma once
// The result codes shared by the decoder framework, its modules and the property store.
#include <cstdint>

constexpr int32_t decOk = 0;
constexpr int32_t decRefused = -1;  // filter not found, no random access, unknown message
constexpr int32_t decNoMemory = -100;
constexpr int32_t decInvalidArgument = -102;
constexpr int32_t decWrongState = -103;  // also a malformed module
constexpr int32_t decNeedData = -104;    // a streaming input holds too little: feed it and retry
constexpr int32_t decWrongVersion = -106;
constexpr int32_t decNoModuleId = -507;
constexpr int32_t decNoInputModule = -508;
constexpr int32_t decNoOutputModule = -509;
constexpr int32_t decEndOfInput = -514;
constexpr int32_t decNoCodec = -600;
constexpr int32_t decBadFrame = -700;  // the codec abandoned a corrupt frame
constexpr int32_t decNoProperty = -900;
constexpr int32_t decPropertyType = -901;
