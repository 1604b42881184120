// Tollimar, the mixing program. The windows come with the presentation layer; until then
// the program starts, reports itself and ends.
#include <cstdio>

int main(int, char**) {
  std::printf("Tollimar\n");
  return 0;
}
