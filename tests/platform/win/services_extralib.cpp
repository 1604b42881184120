// A library that lives outside the program's folder: found through MM_LIBRARY_PATH.
extern "C" [[gnu::visibility("default")]] int ServicesExtraValue() { return 77; }
