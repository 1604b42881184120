#pragma once
// Terminal devices under the comm ports: termios2, modem lines and queue counts. Kept
// apart because the kernel's termios2 header cannot share a file with the C library's.
#include <cstdint>
#include <string>

struct DCB;

namespace mmserial::tty {
// The descriptor of a terminal opened raw and non-blocking; -1 with errno.
int Open(const std::string& Path);
// Applies a DCB's rate, size, parity, stop bits and flow; false with errno (EINVAL for
// what the device cannot take).
bool Apply(int Fd, const DCB& Dcb);
bool SetLine(int Fd, bool Dtr, bool On);
// MS_*_ON bits of the modem lines; 0 when they cannot be read.
uint32_t ModemStatus(int Fd);
int InQueue(int Fd);
int OutQueue(int Fd);
void Flush(int Fd, bool Rx, bool Tx);
void Break(int Fd, bool On);
}  // namespace mmserial::tty
