#pragma once
// The small request objects that carry the arguments of one scanner operation from the exports to
// the scanner object.

#include <cstdint>

namespace k470::tb01lld {

class CTpuRequest {
public:
    virtual ~CTpuRequest() = default;
    uint8_t mode = 0;
    uint8_t unused = 0;
};

class CReadRequest {
public:
    virtual ~CReadRequest() = default;
    uint8_t* buffer = nullptr;
    uint32_t lineCount = 0;
    uint32_t unused = 0;
};

class CStartRequest {
public:
    virtual ~CStartRequest() = default;
};

class CGammaRequest {
public:
    CGammaRequest(const uint16_t* t, uint32_t bytes, uint8_t ch) : table(t), byteCount(bytes), channel(ch) {}
    virtual ~CGammaRequest() = default;
    const uint16_t* table;
    uint32_t byteCount;
    uint8_t channel;
};

}  // namespace k470::tb01lld
