#pragma once
// A call of the imaging control that cannot be carried out at all (nothing held, an unknown format):
// the caller's exception guard sees it, as it saw the component's failed calls.

#include <stdexcept>

namespace k470::panel::imaging {

class ImagingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace k470::panel::imaging
