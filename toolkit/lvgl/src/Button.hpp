// The button: a plain object with the button look of the theme; it has no data of its own.
#pragma once

#include "Internal.hpp"

namespace Toolkit {

extern const ObjClass buttonClass;

} // namespace Toolkit
