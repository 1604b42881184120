// The branding library: a picture and two texts for the about box and the splash,
// carried as resources. The program loads it by name when it lies beside it, and reads
// its resources only; the library has no code of its own to run.
