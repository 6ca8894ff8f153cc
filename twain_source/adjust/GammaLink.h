#pragma once
// The master gamma is one value on two pages, the basic page and the levels page: a change on either
// page's model is passed to the other through this.

namespace k470::ds {

class IGammaLink {
public:
    virtual ~IGammaLink() = default;
    virtual void SetGamma(int channel, float gamma) = 0;
};

}  // namespace k470::ds
