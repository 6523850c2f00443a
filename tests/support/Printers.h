// Lets GoogleTest print engine strings as text in failure messages.
#pragma once
#include "CMemoryManager.h"

#include <ostream>

namespace Tolvanex {

inline void PrintTo(const string& text, std::ostream* out)
{
    *out << '"' << std::string_view(text) << '"';
}

} // namespace Tolvanex
