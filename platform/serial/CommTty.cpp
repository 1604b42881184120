/*
 * Wraps the Linux terminal calls that a comm port needs, working on a plain descriptor and keeping
 * no state of its own. Open yields the descriptor, Apply turns a DCB into one termios2 update, and
 * the remaining functions drive or read modem lines, queue counts and break. The caller owns the
 * descriptor and closes it.
 */
#include "serial/CommTty.h"

#include <asm/termbits.h>
#include <asm/termios.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "serial/Comm.h"

// Declared by hand because sys/ioctl.h defines structures that clash with those of asm/termios.h.
extern "C" int ioctl(int Fd, unsigned long Request, ...);

namespace mmserial::tty {

int Open(const std::string& Path) {
  int fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct termios2 t;
  // Also the test that the path is a terminal at all. The error is saved around close, which may
  // overwrite errno.
  if (ioctl(fd, TCGETS2, &t) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  // Exclusive, as the original's ports are: a second opener is refused.
  ioctl(fd, TIOCEXCL);
  return fd;
}

bool Apply(int Fd, const DCB& Dcb) {
  struct termios2 t;
  if (ioctl(Fd, TCGETS2, &t) != 0) return false;
  if (Dcb.BaudRate == 0 || (Dcb.ByteSize < 5 || Dcb.ByteSize > 8) || Dcb.Parity > SPACEPARITY ||
      Dcb.StopBits > TWOSTOPBITS) {
    errno = EINVAL;
    return false;
  }
  // Raw mode.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Both rate fields, output and the input one shifted by IBSHIFT, must be empty before BOTHER
  // goes into them.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CREAD | CLOCAL;
  switch (Dcb.ByteSize) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  switch (Dcb.Parity) {
    case ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: t.c_cflag |= PARENB; break;
    // CMSPAR makes the parity bit constant: 1 with PARODD, 0 without it.
    case MARKPARITY: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case SPACEPARITY: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (Dcb.StopBits == TWOSTOPBITS) t.c_cflag |= CSTOPB;
  if (Dcb.Flags & DCB_fOutxCtsFlow) t.c_cflag |= CRTSCTS;
  if (Dcb.Flags & DCB_fOutX) t.c_iflag |= IXON;
  if (Dcb.Flags & DCB_fInX) t.c_iflag |= IXOFF;
  if ((Dcb.Flags & DCB_fParity) && Dcb.Parity != NOPARITY) t.c_iflag |= INPCK;
  t.c_cc[VSTART] = static_cast<cc_t>(Dcb.XonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(Dcb.XoffChar);
  // With both at zero a read returns at once with whatever has arrived, even nothing.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  // Every rate through the arbitrary-rate interface: 14400 has no constant of its own.
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = Dcb.BaudRate;
  t.c_ospeed = Dcb.BaudRate;
  return ioctl(Fd, TCSETS2, &t) == 0;
}

bool SetLine(int Fd, bool Dtr, bool On) {
  int bits = Dtr ? TIOCM_DTR : TIOCM_RTS;
  // TIOCMBIS and TIOCMBIC touch just the given bit, so changing DTR leaves RTS as it was.
  if (ioctl(Fd, On ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
  // A terminal without modem lines (a pseudo-terminal) takes the request as done.
  return errno == ENOTTY || errno == EINVAL;
}

uint32_t ModemStatus(int Fd) {
  int bits = 0;
  if (ioctl(Fd, TIOCMGET, &bits) != 0) return 0;
  uint32_t status = 0;
  if (bits & TIOCM_CTS) status |= MS_CTS_ON;
  if (bits & TIOCM_DSR) status |= MS_DSR_ON;
  if (bits & TIOCM_RNG) status |= MS_RING_ON;
  if (bits & TIOCM_CAR) status |= MS_RLSD_ON;
  return status;
}

int InQueue(int Fd) {
  int n = 0;
  return ioctl(Fd, FIONREAD, &n) == 0 ? n : 0;
}

int OutQueue(int Fd) {
  int n = 0;
  return ioctl(Fd, TIOCOUTQ, &n) == 0 ? n : 0;
}

void Flush(int Fd, bool Rx, bool Tx) {
  if (Rx || Tx) ioctl(Fd, TCFLSH, Rx && Tx ? TCIOFLUSH : Rx ? TCIFLUSH : TCOFLUSH);
}

void Break(int Fd, bool On) { ioctl(Fd, On ? TIOCSBRK : TIOCCBRK); }

}  // namespace mmserial::tty
