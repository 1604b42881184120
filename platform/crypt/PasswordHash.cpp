/*
 * Makes and checks salted hashes through crypt_r, wiping its work area after each use because that
 * area can hold traces of the password.
 */
#include "crypt/PasswordHash.h"

#include <crypt.h>

#include <cstring>

namespace {

bool SameBytes(const char* A, const char* B, size_t N) {
  unsigned char diff = 0;
  for (size_t i = 0; i < N; ++i) diff |= static_cast<unsigned char>(A[i] ^ B[i]);
  return diff == 0;
}

}  // namespace

std::string MakePasswordHash(const std::string& Password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt)) return std::string();
  crypt_data data;
  std::memset(&data, 0, sizeof data);
  const char* hash = crypt_r(Password.c_str(), salt, &data);
  // Copied before the wipe, since hash points into data; a leading '*' marks failure.
  std::string result = hash && hash[0] != '*' ? hash : "";
  explicit_bzero(&data, sizeof data);
  return result;
}

bool CheckPasswordHash(const std::string& Password, const std::string& Hash) {
  crypt_data data;
  std::memset(&data, 0, sizeof data);
  const char* again = crypt_r(Password.c_str(), Hash.c_str(), &data);
  // Lengths must match before SameBytes runs, which keeps its reads inside both strings.
  bool same =
      again && again[0] != '*' && std::strlen(again) == Hash.size() && SameBytes(again, Hash.c_str(), Hash.size());
  explicit_bzero(&data, sizeof data);
  return same;
}
