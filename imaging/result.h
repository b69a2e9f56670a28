// The error values of the operating-system layer, under this library's names.
#pragma once

#include "platform/expected.h"

namespace pel_imaging {

using pel_platform::Expected;
using pel_platform::Status;
using pel_platform::Unexpected;
using pel_platform::unexpected;

}  // namespace pel_imaging
