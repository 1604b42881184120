#pragma once
// What the file routines share inside the platform.
#include <string>

namespace mm_detail {

// Renames From to To; without Replace only while nothing has the name To (errno EEXIST).
bool PutInPlace(const std::string& From, const std::string& To, bool Replace);

}  // namespace mm_detail
