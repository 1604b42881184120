#pragma once
// The registration module of the audio-file classes: it sits above every folder that
// holds a format, so that the registry in wave/VIRurer.h names none of them. Linked into
// every module that links the component set; it registers the standard classes when the
// program starts and frees the registry when it ends.

// Registers the standard format classes (wave with 5, MPEG with 1, WMA with 2, CD audio
// with 4); classes already registered are left as they are.
void RegisterAudioFileClasses();
