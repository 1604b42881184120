#pragma once
// Password hashes of the system's own user lists: salted one-way hashes (yescrypt),
// made and checked by the system's crypt library.
#include <string>

// A new hash with a fresh salt; "" when none can be made.
std::string MakePasswordHash(const std::string& Password);
// Whether the password gives the hash again, compared in a time that does not depend on
// where the two differ. A hash that is not one gives false.
bool CheckPasswordHash(const std::string& Password, const std::string& Hash);
