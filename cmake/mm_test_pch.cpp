// The precompiled headers every test program reuses are built with this one.
int main() { return 0; }
