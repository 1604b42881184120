/*
 * Serves the client's requests to create, share and free engines, one per device index, and the
 * sound buffers that belong to them. A handler resolves a handle to its object, changes that
 * object's fields, and leaves the rendering to the mixing path, which finds engines and buffers
 * through the snapshots in the output and the engine. Playing a buffer starts the engine's
 * hardware on demand. From then on its cursor is computed from how far the engine's play position
 * has moved since the buffer's stamp, so anything that alters speed or direction must first bring
 * the cursor up to date. Engines and primary buffers are shared by reference count, and the last
 * engine to go also stops the mix timer.
 */
#include "Engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Driver.h"
#include "HwDriver.h"
#include "Mix.h"
#include "Settings.h"

namespace {

constexpr ULONG FlagPrimary = 0x1;
constexpr ULONG FlagPositionNotify = 0x100;
constexpr ULONG MaxBufferBytes = 0x0FFFFFFF;

// Raises instead of returning null, so callers use the result unchecked. A handle of another kind,
// such as a buffer's, is refused like an unknown one.
KernelEngine* EngineOf(ULONG Handle) {
  auto* E = static_cast<KernelEngine*>(KernelHandleLookup(Helvarn->Handles, Handle, HandleEngine));
  if (!E) ExRaiseStatus(STATUS_INVALID_HANDLE);
  return E;
}

KernelBuffer* BufferOf(ULONG Handle) {
  auto* B = static_cast<KernelBuffer*>(KernelHandleLookup(Helvarn->Handles, Handle, HandleBuffer));
  if (!B) ExRaiseStatus(STATUS_INVALID_HANDLE);
  return B;
}

bool IsPrimary(const KernelBuffer* B) { return (B->Flags & FlagPrimary) != 0; }

// A new render position: the mixing path takes it over while it may render the buffer.
void SetRenderPosition(KernelBuffer* B, uint64_t Position) {
  // While the buffer is active the mixing path owns RenderPosition, so the new position is only
  // left in Seek for it to pick up.
  if (B->Active) {
    B->Seek = int64_t(Position);
  } else {
    // An inactive buffer takes the position directly. Seek goes back to -1, meaning no request, so
    // that an older one cannot override this position later.
    B->Seek = -1;
    B->RenderPosition = Position;
  }
}

// The division drops a partial frame: at 4 bytes per frame, 4003 bytes is frame 1000. The floor of
// 1 keeps a zero BytesPerFrame from dividing by zero.
uint64_t PositionOfBytes(const KernelBuffer* B, ULONG Bytes) {
  return uint64_t(KernelShiftQ15(Bytes / std::max<ULONG>(B->BytesPerFrame, 1)));
}

// Must follow every change of Volume or Pan, since LeftGain and RightGain are derived from both.
// 16384 stands for full gain, and pan is scaled to the same range: a Pan of 5000 becomes 8192, and
// -10000 becomes -16384.
void SetGains(KernelBuffer* B) {
  const int32_t G = KernelDecibelGain(B->Volume, 16384);
  const int32_t P = int32_t(int64_t(B->Pan) * 16384 / 10000);
  int32_t L = 0, R = 0;
  KernelPanSplit(16384, G, P, L, R);
  B->LeftGain = L;
  B->RightGain = R;
}

ULONG PlayCursorNow(KernelBuffer* B, bool Update) { return KernelBufferPlayCursor(B, Update); }

void SetStep(KernelBuffer* B) {
  // Settles the cursor at the old step first. Otherwise the time already played since the stamp
  // would be recounted at the new speed and the cursor would jump.
  PlayCursorNow(B, true);
  KFLOATING_SAVE Save;
  // Kernel code has to preserve the thread's floating-point state around its own use, so the
  // arithmetic stays between this call and the restore, with no exit in between.
  KeSaveFloatingPointState(&Save);
  const long double Rate = std::max<ULONG>(B->Rate, 1);
  const long double Out = std::max<DWORD>(B->Engine->Format.nSamplesPerSec, 1);
  // Source frames per output frame, with 32768 as one. A 22050 Hz buffer on a 44100 Hz engine gets
  // 16384, half a source frame for each output frame. Rate cancels out, so Frequency and the
  // engine's rate decide the result.
  const long double Step = (long double)B->Frequency / Rate * (Rate / Out) * 32768.0L;
  // Held to the largest positive 32-bit value, so an extreme ratio saturates instead of wrapping.
  B->Step = uint32_t(std::min<long double>(std::nearbyint(Step), 2147483647.0L));
  KeRestoreFloatingPointState(&Save);
}

// Position is in bytes and may equal Size, one past the last byte. A primary buffer has no
// position of its own and ignores the call.
void SetPosition(KernelBuffer* B, ULONG Position) {
  if (IsPrimary(B)) return;
  const ULONG At = std::min(Position, B->Size);
  if (B->StopPending) {
    // During a fade-out the cursor is still in use by the mixing path, so just the position to be
    // applied when the stop completes is replaced.
    B->StopPosition = At;
  } else {
    B->PlayCursor = At;
    B->WriteCursor = At;
    SetRenderPosition(B, PositionOfBytes(B, At));
  }
  // Without a stamp the cursor stands still at the new place. Keeping the old stamp would add the
  // time played before the move.
  B->Stamp = -1;
  B->PendingBase = 0;
}

// Stops in one of two ways: with de-click on and the buffer active, it only asks for a fade and
// returns with StopPending set; otherwise the stop is complete on return. Callers that go on to
// free the buffer must allow for the first case.
void StopBuffer(KernelBuffer* B) {
  const ULONG Cursor = PlayCursorNow(B, true);
  if (Helvarn->DeClick && B->Active) {
    // The mixing path fades it out within a block, then applies the stop.
    B->FadeFinished = 0;
    // Active is deliberately left set here, because the mixing path has to go on rendering the
    // buffer to fade it.
    B->FirstBlock = 0;
    B->StopPosition = Cursor;
    B->StopPending = 1;
    B->Playing = 0;
    return;
  }
  B->PlayCursor = Cursor;
  B->WriteCursor = Cursor;
  B->Stamp = -1;
  // Comes before Active is cleared, so a buffer that may be in the middle of a block gets its
  // position through Seek.
  SetRenderPosition(B, PositionOfBytes(B, Cursor));
  B->Active = 0;
  B->StopPending = 0;
  B->Playing = 0;
  B->FirstBlock = 0;
  B->EndCountdown = 0;
  B->PendingBase = 0;
}

// Unlike StopBuffer this never fades: it drops a pending stop as well and returns to the start at
// once. Looping, gains, frequency and direction keep their values.
void ResetBuffer(KernelBuffer* B) {
  B->Stamp = -1;
  SetRenderPosition(B, 0);
  B->Active = 0;
  B->StopPending = 0;
  B->FadeFinished = 0;
  B->Playing = 0;
  B->FirstBlock = 0;
  B->EndCountdown = 0;
  B->PlayCursor = 0;
  B->WriteCursor = 0;
  B->PendingBase = 0;
}

NTSTATUS StartEngine(KernelEngine* E) {
  // A card that went away plays nothing any more.
  if (!E->Opened || !E->Driver || !E->Driver->Present) return ResultInvalidCall;
  // A running engine is left alone, so playing a second buffer does not restart the positions that
  // the first one is measured against.
  if (E->Running) return STATUS_SUCCESS;
  E->SilenceCountdown = E->SilenceBlocks;
  E->PlayPosition = 0;
  const NTSTATUS S = HwStart(E->Driver, E->DirectWrite != 0);
  if (!NT_SUCCESS(S)) return S;
  // Set only after the hardware has started. Until then EnginePlayPosition answers 0, and a failed
  // start leaves the engine stopped.
  E->Running = 1;
  return STATUS_SUCCESS;
}

// The last reference: the buffer leaves the mixing path before its memory is handed back.
void DestroyBuffer(KernelBuffer* B) {
  KernelEngine* E = B->Engine;
  StopBuffer(B);
  KernelHandleClose(Helvarn->Handles, B->Handle);
  if (IsPrimary(B)) {
    // Cleared before the wait, so that a mixing pass starting afterwards can no longer find the
    // buffer. The primary comes straight from the pool and is in no list, hence the direct free.
    E->Primary = nullptr;
    PassGateWait();
    ExFreePool(B);
    return;
  }
  KernelOutput* D = E->Driver;
  if (B->StopPending && D && D->Running) {
    // The de-click fade, while the card plays: four blocks of time at most, on the clock.
    const ULONG Rate = std::max<ULONG>(D->AverageBytes, 1);
    // The wait in milliseconds, plus one for rounding. With blocks of 1764 bytes at 176400 bytes
    // per second, four blocks last 40 ms and the limit is 41. The limit keeps a fade that is never
    // finished from blocking the request for good.
    const int64_t Ms = int64_t(4) * D->BlockSize * 1000 / Rate + 1;
    LARGE_INTEGER Tick;
    // A negative value is a relative time in units of 100 ns, so each turn sleeps about 1 ms and
    // then looks at StopPending again.
    Tick.QuadPart = -10000;
    for (int64_t K = 0; K < Ms && B->StopPending; ++K) KeDelayExecutionThread(KernelMode, FALSE, &Tick);
  }
  // Whatever is left is cut silent.
  B->Active = 0;
  B->Playing = 0;
  // The buffer leaves the snapshot before its sample memory is unmapped and its interpolator
  // released, since the mixing path uses both. The list entry goes last because Mdl and
  // Interpolator are read from it.
  SnapshotRemove(E->Mixed, B);
  KernelUnmapClientMemory(B->Mdl);
  HqResamplerRelease(B->Interpolator);
  KernelListRemove(E->Buffers, B);
}

// Reference counts are ignored: the engine is going away, so its buffers go with it even if
// clients still hold handles to them.
void FreeBuffers(KernelEngine* E) {
  if (KernelBuffer* P = E->Primary) DestroyBuffer(P);
  while (auto* B = static_cast<KernelBuffer*>(KernelListFirst(E->Buffers))) DestroyBuffer(B);
  SnapshotFree(E->Mixed);
}

void DestroyEngine(KernelEngine* E) {
  // With Running at 0 the play position reads as 0, so the cursors of the buffers stopped below no
  // longer advance.
  E->Running = 0;
  KernelOutput* D = E->Driver;
  // The engine is taken out of the output's snapshot before anything it owns is freed, so that the
  // mixing path stops reaching it first.
  if (D) SnapshotRemove(D->Engines, E);
  FreeBuffers(E);
  KernelListDestroy(E->Buffers);
  E->Buffers = nullptr;
  if (D) HwDetachEngine(D, E);
  ExFreePool(E->Accumulator);
  ExFreePool(E->OwnRing);
  KernelHandleClose(Helvarn->Handles, E->Handle);
  KernelListRemove(Helvarn->Engines, E);
  // The timer and the 1 ms system timer resolution (10000 units of 100 ns) are shared by all
  // engines. This undoes the request made when the first engine was created, and the two calls
  // must stay balanced.
  if (KernelListCount(Helvarn->Engines) == 0) {
    ExSetTimerResolution(10000, FALSE);
    StopMixTimer();
  }
}

void OutputHandle(KernelRequest& R, ULONG Handle) { RequestOutput(R, &Handle, 4); }

// The output of a request is probed before anything changes.
void ProbeOutput(const KernelRequest& R, ULONG Bytes) {
  if (R.OutputLength < Bytes || !R.Output) ExRaiseStatus(STATUS_BUFFER_TOO_SMALL);
  ProbeForWrite(R.Output, Bytes, 1);
}

}  // namespace

// Gives the play cursor in bytes, below Size. It is computed as the stored cursor plus the
// engine's progress since Stamp; with Update set, the result becomes the new base and the stamp
// moves along. Without a stamp, or when not playing, the stored cursor is returned.
ULONG KernelBufferPlayCursor(KernelBuffer* B, bool Update) {
  const ULONG Size = std::max<ULONG>(B->Size, 1);
  int64_t P = B->PlayCursor;
  if (B->Playing && int64_t(B->Stamp) != -1) {
    const uint64_t E = EnginePlayPosition(B->Engine, true);
    // 64 bits: a cursor stamped hours ago still moves.
    const int64_t Advance = std::max<int64_t>(int64_t(E) - int64_t(B->Stamp), 0);
    // Engine bytes, 4 to an output frame, become buffer bytes. An advance of 4000 with 4 bytes per
    // frame and a Step of 16384 gives 4000 * 4 / 4 * 16384 / 32768 = 2000. The 128-bit product
    // cannot overflow on long runs.
    const __int128 Moved = __int128(Advance) * B->BytesPerFrame / 4 * uint32_t(B->Step) / 32768;
    const int64_t Align = std::max<int64_t>(B->Format ? B->Format->nBlockAlign : 1, 1);
    const __int128 Ahead = Moved * int64_t(B->Direction) + P;
    // Rounded down to a whole block, then wrapped. From cursor 1000, moving 2000 forward in a
    // buffer of 2500 bytes gives 3000 and so 500. Moving 2000 backward gives -1000, which is held
    // at 0 and does not wrap to the end.
    P = int64_t(Align * (std::max<__int128>(Ahead, 0) / Align) % Size);
    if (Update) {
      B->Stamp = int64_t(E);
      B->PlayCursor = ULONG(P);
    }
  }
  // A stored cursor equal to Size, which SetPosition allows, is reported as 0.
  return ULONG(P % Size);
}

// A stopped engine reports 0, which callers cannot tell from a real position at the start. Refresh
// asks the output for its current position; without it the value last stored there is used.
uint64_t EnginePlayPosition(KernelEngine* E, bool Refresh) {
  if (!E->Running || !E->Driver) return 0;
  const uint64_t P = Refresh ? GetPlayPosition(E->Driver) : uint64_t(E->Driver->PlayPosition);
  E->PlayPosition = P;
  return P;
}

// Destroys engines whatever their reference counts. Each DestroyEngine takes its engine off the
// list, which is what ends the loop.
void FreeAllEngines() {
  while (auto* E = static_cast<KernelEngine*>(KernelListFirst(Helvarn->Engines))) DestroyEngine(E);
}

// --- engines -------------------------------------------------------------------------------------

NTSTATUS RequestCreateEngine(KernelRequest& R) {
  const auto In = RequestInput<TKernelCreateEngineIn>(R);
  ProbeOutput(R, 4);
  for (auto* E = static_cast<KernelEngine*>(KernelListFirst(Helvarn->Engines)); E;
       E = static_cast<KernelEngine*>(KernelListNext(Helvarn->Engines, E)))
    if (E->DeviceIndex == In.Index) {
      // An engine for this index is shared, and the caller's WriteDirect is ignored in favour of
      // the mode it was created with. Each such request needs its own RequestFreeEngine.
      ++E->RefCount;
      OutputHandle(R, E->Handle);
      return STATUS_SUCCESS;
    }
  ULONG Pair = 0;
  KernelOutput* D = FindHwDevice(In.Index, Pair);
  if (!D) return ResultInvalidArg;
  auto* E = KernelListNew<KernelEngine>(Helvarn->Engines);
  if (!E) return ResultInvalidArg;
  E->RefCount = 1;
  E->DeviceIndex = In.Index;
  E->Pair = Pair;
  E->DirectWrite = In.WriteDirect;
  E->Mixed = nullptr;
  E->Primary = nullptr;
  KernelWaveFormatInit(&E->Format, 16, 2, 44100);
  E->Buffers = KernelListCreate(sizeof(KernelBuffer));
  E->Driver = D;
  // Counted before the engine is appended, so it tells whether another engine already keeps the
  // timer running.
  const bool First = KernelListCount(Helvarn->Engines) == 0;
  if (!E->Buffers || !NT_SUCCESS(HwAttachEngine(D, E, In.WriteDirect != 0))) {
    KernelListDestroy(E->Buffers);
    ExFreePool(E->Accumulator);
    ExFreePool(E->OwnRing);
    KernelListRemove(Helvarn->Engines, E);
    return ResultInvalidArg;
  }
  E->Handle = KernelHandleCreate(Helvarn->Handles, HandleEngine, E);
  // Adding to the snapshot exposes the engine to the mixing path, so it comes after the buffer
  // list, format and attachment are in place. It is also the last step that may fail, so the
  // cleanup below has no snapshot entry to remove.
  if (!E->Handle || !SnapshotAdd(D->Engines, E)) {
    KernelHandleClose(Helvarn->Handles, E->Handle);
    HwDetachEngine(D, E);
    KernelListDestroy(E->Buffers);
    ExFreePool(E->Accumulator);
    ExFreePool(E->OwnRing);
    KernelListRemove(Helvarn->Engines, E);
    return ResultInvalidArg;
  }
  KernelListAppend(Helvarn->Engines, E);
  if (First) {
    ExSetTimerResolution(10000, TRUE);
    StartMixTimer();
  }
  OutputHandle(R, E->Handle);
  return STATUS_SUCCESS;
}

NTSTATUS RequestFreeEngine(KernelRequest& R) {
  const ULONG Handle = RequestHandle(R);
  // Handle 0 gets a result code, while any other unknown handle raises STATUS_INVALID_HANDLE in
  // EngineOf.
  if (Handle == 0) return ResultInvalidArg;
  KernelEngine* E = EngineOf(Handle);
  // The last release destroys the buffers still open on the engine too.
  if (--E->RefCount == 0) DestroyEngine(E);
  return STATUS_SUCCESS;
}

// --- buffers --------------------------------------------------------------------------------------

namespace {

NTSTATUS CreateBuffer(KernelRequest& R) {
  const auto In = RequestInput<TKernelCreateBufferIn>(R);
  KernelEngine* E = EngineOf(In.Engine);
  ProbeOutput(R, 4);
  if (!In.Desc) return ResultInvalidArg;
  DSBUFFERDESC Desc{};
  ReadThrough(In.Desc, &Desc, sizeof(Desc));
  if (Desc.dwFlags & FlagPositionNotify) return ResultNotImpl;
  WAVEFORMATEX Format{};
  if (Desc.lpwfxFormat) {
    ReadThrough(Desc.lpwfxFormat, &Format, KernelWaveFormatBytes);
    if (Format.wFormatTag != WAVE_FORMAT_PCM) return ResultBadFormat;
  }
  // The setting is read again at each buffer creation, with the present value as the default, and
  // it applies to the buffers that already exist as well.
  Helvarn->DeClick = ReadKernelSwitch("DeClick", Helvarn->DeClick != 0) ? 1 : 0;
  if (Desc.dwFlags & FlagPrimary) {
    // An engine has at most one primary buffer; further requests share it and count a reference.
    if (KernelBuffer* P = E->Primary) {
      ++P->RefCount;
      OutputHandle(R, P->Handle);
      return STATUS_SUCCESS;
    }
    auto* P = static_cast<KernelBuffer*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KernelBuffer), TagWdm));
    if (!P) return ResultOutOfMemory;
    std::memset(static_cast<void*>(P), 0, sizeof(KernelBuffer));
    new (P) KernelBuffer();
    P->Engine = E;
    P->RefCount = 1;
    P->Flags = Desc.dwFlags;
    P->Size = 2 * E->RingSize;
    // Points at the engine's own format, not a copy, so the primary follows whatever the engine
    // holds.
    P->Format = &E->Format;
    P->Rate = P->Frequency = E->Format.nSamplesPerSec;
    P->BytesPerFrame = 4;
    P->Step = 32768;
    P->LeftGain = 0x4000;
    P->RightGain = 0x4000;
    P->Direction = 1;
    P->Stamp = -1;
    P->Seek = -1;
    P->Handle = KernelHandleCreate(Helvarn->Handles, HandleBuffer, P);
    if (!P->Handle) {
      ExFreePool(P);
      return ResultOutOfMemory;
    }
    E->Primary = P;
    OutputHandle(R, P->Handle);
    return STATUS_SUCCESS;
  }
  // A secondary buffer needs a format it can be stepped through, and the client's memory.
  if (!Desc.lpwfxFormat || Format.nChannels == 0 || Format.nSamplesPerSec == 0 || Format.nBlockAlign == 0 ||
      Format.nAvgBytesPerSec / Format.nSamplesPerSec == 0 || !In.Memory)
    return ResultInvalidArg;
  auto* B = KernelListNew<KernelBuffer>(E->Buffers);
  if (!B) return ResultOutOfMemory;
  B->Engine = E;
  B->RefCount = 1;
  B->Flags = Desc.dwFlags;
  B->OwnFormat = Format;
  B->OwnFormat.cbSize = 0;
  B->Format = &B->OwnFormat;
  B->Rate = B->Frequency = Format.nSamplesPerSec;
  B->BytesPerFrame = Format.nAvgBytesPerSec / Format.nSamplesPerSec;
  // A length of 0 becomes 4. The upper limit leaves room for the 4 extra bytes mapped below, so
  // that sum cannot wrap around.
  B->Size = std::clamp<ULONG>(Desc.dwBufferBytes, 4, MaxBufferBytes);
  B->ClientAddress = In.Memory;
  B->LeftGain = 0x4000;
  B->RightGain = 0x4000;
  B->Direction = 1;
  B->Stamp = -1;
  B->Seek = -1;
  // Undoes a half-built buffer, whose members not yet reached are still empty. It does not touch
  // the snapshot, so it may only be used up to and including a failed SnapshotAdd.
  auto Discard = [&](NTSTATUS Status) {
    KernelUnmapClientMemory(B->Mdl);
    HqResamplerRelease(B->Interpolator);
    KernelHandleClose(Helvarn->Handles, B->Handle);
    KernelListRemove(E->Buffers, B);
    return Status;
  };
  // The 4 bytes behind the data hold a copy of the first frame for interpolation.
  void* System = nullptr;
  MDL* Mdl = nullptr;
  try {
    if (!NT_SUCCESS(KernelMapClientMemory(In.Memory, B->Size + 4, &System, &Mdl))) return Discard(ResultOutOfMemory);
  } catch (TNtStatusError&) {
    // Sample memory shorter than the description says.
    return Discard(ResultInvalidArg);
  }
  B->Mdl = Mdl;
  B->Data = static_cast<uint8_t*>(System);
  B->Interpolator = HqResamplerCreate(int32_t(B->Size / B->BytesPerFrame), ReadKernelSwitch("HQMode", true));
  if (!static_cast<HqResampler*>(B->Interpolator)) return Discard(ResultOutOfMemory);
  SetStep(B);
  B->Handle = KernelHandleCreate(Helvarn->Handles, HandleBuffer, B);
  if (!B->Handle) return Discard(ResultOutOfMemory);
  // From here the mixing path can see the buffer, so data, interpolator, step and gains are all
  // set beforehand.
  if (!SnapshotAdd(E->Mixed, B)) return Discard(ResultOutOfMemory);
  KernelListAppend(E->Buffers, B);
  OutputHandle(R, B->Handle);
  return STATUS_SUCCESS;
}

}  // namespace

// Every failure of the creation reaches the client as E_INVALIDARG (a bad address as the guard's
// status).
NTSTATUS RequestCreateBuffer(KernelRequest& R) {
  const NTSTATUS S = CreateBuffer(R);
  return NT_SUCCESS(S) ? S : ResultInvalidArg;
}

NTSTATUS RequestFreeBuffer(KernelRequest& R) {
  KernelBuffer* B = BufferOf(RequestHandle(R));
  ProbeOutput(R, sizeof(void*));
  // Read before the release, which may free the buffer. The address is returned on every call,
  // including those that leave references behind.
  void* Client = B->ClientAddress;
  if (--B->RefCount == 0) DestroyBuffer(B);
  RequestOutput(R, &Client, sizeof(Client));
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferGetCaps(KernelRequest& R) {
  KernelBuffer* B = BufferOf(RequestHandle(R));
  if (R.OutputLength < sizeof(DSBCAPS) || !R.Output) ExRaiseStatus(STATUS_BUFFER_TOO_SMALL);
  // The first word stays as the caller set it.
  const ULONG Words[4] = {B->Flags, B->Size, 0, 0};
  WriteThrough(static_cast<uint8_t*>(R.Output) + 4, Words, sizeof(Words));
  R.BytesReturned = sizeof(DSBCAPS);
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferGetStatus(KernelRequest& R) {
  KernelBuffer* B = BufferOf(RequestHandle(R));
  // The DirectSound status bits: 1 for playing, 4 for looping. A buffer that is fading out already
  // has Playing at 0 and reports 0.
  const ULONG Status = B->Playing ? (B->Looping ? 5 : 1) : 0;
  RequestOutput(R, &Status, 4);
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferGetPosition(KernelRequest& R) {
  KernelBuffer* B = BufferOf(RequestHandle(R));
  if (R.OutputLength < sizeof(TKernelPositionOut) || !R.Output) ExRaiseStatus(STATUS_BUFFER_TOO_SMALL);
  TKernelPositionOut Out{};
  // The output record is read as well, since it carries the caller's pointers to the two cursors.
  // Either may be null, and both are probed before the first is written.
  ReadThrough(R.Output, &Out, sizeof(Out));
  R.BytesReturned = sizeof(Out);
  if (IsPrimary(B)) return STATUS_SUCCESS;
  if (Out.Play) ProbeForWrite(Out.Play, 4, 1);
  if (Out.Write) ProbeForWrite(Out.Write, 4, 1);
  const ULONG Write = B->WriteCursor;
  // Asked without an update, so polling the position does not move the stamp or add up rounding.
  const ULONG Play = PlayCursorNow(B, false);
  WriteThrough(Out.Play, &Play, 4);
  WriteThrough(Out.Write, &Write, 4);
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferSetPosition(KernelRequest& R) {
  const auto In = RequestInput<TKernelValueIn>(R);
  SetPosition(BufferOf(In.Buffer), In.Value);
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferGetFormat(KernelRequest& R) {
  const auto In = RequestInput<TKernelFormatIn>(R);
  KernelBuffer* B = BufferOf(In.Buffer);
  // Two uses: with a format pointer the format itself is written there, and without one the number
  // of bytes it needs is returned as output.
  if (In.Format) {
    if (In.Size < KernelWaveFormatBytes) return ResultInvalidArg;
    WAVEFORMATEX F = *B->Format;
    F.cbSize = 0;
    WriteThrough(In.Format, &F, KernelWaveFormatBytes);
    return STATUS_SUCCESS;
  }
  if (!R.Output) return ResultInvalidArg;
  const ULONG Size = KernelWaveFormatBytes;
  RequestOutput(R, &Size, 4);
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferGetVolume(KernelRequest& R) {
  const LONG V = BufferOf(RequestHandle(R))->Volume;
  RequestOutput(R, &V, 4);
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferSetVolume(KernelRequest& R) {
  const auto In = RequestInput<TKernelValueIn>(R);
  KernelBuffer* B = BufferOf(In.Buffer);
  // Hundredths of a decibel as in DirectSound, from silence at -10000 to full level at 0;
  // amplification is not possible.
  B->Volume = KernelClamp(int32_t(In.Value), -10000, 0);
  SetGains(B);
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferGetPan(KernelRequest& R) {
  const LONG V = BufferOf(RequestHandle(R))->Pan;
  RequestOutput(R, &V, 4);
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferSetPan(KernelRequest& R) {
  const auto In = RequestInput<TKernelValueIn>(R);
  KernelBuffer* B = BufferOf(In.Buffer);
  B->Pan = KernelClamp(int32_t(In.Value), -10000, 10000);
  SetGains(B);
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferGetFrequency(KernelRequest& R) {
  const ULONG V = BufferOf(RequestHandle(R))->Frequency;
  RequestOutput(R, &V, 4);
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferSetFrequency(KernelRequest& R) {
  const auto In = RequestInput<TKernelValueIn>(R);
  KernelBuffer* B = BufferOf(In.Buffer);
  // 0 restores the rate of the buffer's own format.
  B->Frequency = In.Value == 0 ? B->Rate : std::clamp<ULONG>(In.Value, 1, 800000);
  SetStep(B);
  return STATUS_SUCCESS;
}

// Describes a region of the client's own memory as one or two pieces; nothing is copied. All the
// caller's pointers are probed before any is written.
NTSTATUS RequestBufferLock(KernelRequest& R) {
  const auto In = RequestInput<TKernelLockIn>(R);
  KernelBuffer* B = BufferOf(In.Buffer);
  if (R.OutputLength < sizeof(TKernelLockOut) || !R.Output) ExRaiseStatus(STATUS_BUFFER_TOO_SMALL);
  TKernelLockOut Out{};
  ReadThrough(R.Output, &Out, sizeof(Out));
  ULONG Offset = In.Offset, Count = In.Bytes;
  if (In.Flags & DSBLOCK_ENTIREBUFFER) {
    Offset = 0;
    Count = B->Size;
  } else if (In.Flags & DSBLOCK_FROMWRITECURSOR) {
    Offset = B->WriteCursor;
  }
  if (Count > B->Size) return ResultInvalidArg;
  // Also covers a write cursor that stands at Size.
  if (Offset >= B->Size) Offset = 0;
  const bool Second = Out.Ptr2 && Out.Len2;
  if (Out.Ptr1) ProbeForWrite(Out.Ptr1, sizeof(void*), 1);
  if (Out.Len1) ProbeForWrite(Out.Len1, 4, 1);
  if (Second) {
    ProbeForWrite(Out.Ptr2, sizeof(void*), 1);
    ProbeForWrite(Out.Len2, 4, 1);
  }
  auto* Base = static_cast<uint8_t*>(B->ClientAddress);
  void* First = Base + Offset;
  // The first piece ends at the buffer's end. With Size 1000, Offset 800 and Count 500 it has 200
  // bytes, and the second has the other 300 from the base. A caller that passes no second pair of
  // pointers gets only the first piece.
  const ULONG FirstBytes = std::min(Count, B->Size - Offset);
  WriteThrough(Out.Ptr1, &First, sizeof(First));
  WriteThrough(Out.Len1, &FirstBytes, 4);
  if (Second) {
    const bool Wraps = uint64_t(Offset) + Count > B->Size;
    void* Ptr2 = Wraps ? Base : nullptr;
    const ULONG Len2 = Wraps ? Count - FirstBytes : 0;
    WriteThrough(Out.Ptr2, &Ptr2, sizeof(Ptr2));
    WriteThrough(Out.Len2, &Len2, 4);
  }
  B->Locked = 1;
  R.BytesReturned = sizeof(Out);
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferUnlock(KernelRequest& R) {
  const auto In = RequestInput<TKernelUnlockIn>(R);
  KernelBuffer* B = BufferOf(In.Buffer);
  B->Locked = 0;
  // Counts the change of contents. The release order lets a reader that acquires the new count
  // also see what was stored before it.
  B->Commits.fetch_add(1, std::memory_order_release);
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferPlay(KernelRequest& R) {
  const auto In = RequestInput<TKernelPlayIn>(R);
  KernelBuffer* B = BufferOf(In.Buffer);
  // Comes first, so that a failed start leaves the buffer as it was.
  const NTSTATUS S = StartEngine(B->Engine);
  if (!NT_SUCCESS(S)) return S;
  B->Commits.fetch_add(1, std::memory_order_release);
  // A buffer that is already playing keeps its place, and the call only updates its looping flag.
  if (!IsPrimary(B) && !B->Playing) {
    // Not playing, the cursor stands where it was left (a cursor at the size ends at once).
    SetPosition(B, B->PlayCursor);
    B->EndCountdown = 0;
    B->FirstBlock = 1;
    B->Active = 1;
  }
  // Cancels a fade still under way. In that case SetPosition above changed only StopPosition, so
  // rendering goes on from where it is.
  B->StopPending = 0;
  B->Looping = (In.Flags & DSBPLAY_LOOPING) ? 1 : 0;
  B->Playing = 1;
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferStop(KernelRequest& R) {
  StopBuffer(BufferOf(RequestHandle(R)));
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferReset(KernelRequest& R) {
  ResetBuffer(BufferOf(RequestHandle(R)));
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferGetDirection(KernelRequest& R) {
  const LONG V = BufferOf(RequestHandle(R))->Direction;
  RequestOutput(R, &V, 4);
  return STATUS_SUCCESS;
}

NTSTATUS RequestBufferSetDirection(KernelRequest& R) {
  const auto In = RequestInput<TKernelValueIn>(R);
  KernelBuffer* B = BufferOf(In.Buffer);
  // The time played so far is settled in the old direction; otherwise it would be counted
  // backwards after the change.
  PlayCursorNow(B, true);
  B->Direction = In.Value != 0 ? 1 : -1;
  return STATUS_SUCCESS;
}
