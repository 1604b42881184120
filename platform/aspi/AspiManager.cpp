// The ASPI manager: SRBs from every module of the process, one worker thread per device
// for the execute SRBs.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "aspi/Aspi.h"
#include "aspi/CDDrives.h"
#include "win/Sync.h"
#include "win/Threads.h"

namespace aspi {

namespace {

// One execute SRB from Execute to Complete. The pending list, the worker's queue and Abort share
// it, so it stays valid while any of them holds it; Srb points to the caller's memory and is off
// limits once a final status is published.
struct TPending {
  SRB_ExecSCSICmd* Srb = nullptr;
  std::shared_ptr<TScsiTarget> Target;
  std::shared_ptr<TScsiRequest> Request;
  // Set by Abort under the manager's Lock; from then on Complete leaves the SRB and its buffer
  // alone.
  bool Aborted = false;
  bool Done = false;
};

class TWorker;

struct TManager {
  // Guards every pending request and every write into a caller's SRB or buffer.
  std::mutex Lock;
  // Keyed by adapter, target and LUN. Execute adds a worker on a device's first execute SRB and it
  // stays, since its thread loops without end.
  std::map<std::tuple<int, int, int>, std::shared_ptr<TWorker>> Workers;
  std::deque<std::shared_ptr<TPending>> Pending;  // queued or running
};

TManager& Manager() {
  static TManager* M = new TManager;  // workers outlive static destruction
  return *M;
}

// The release store puts the status after the sense, host status and data writes, so a poller that
// sees a final status can read the rest of the answer.
void SetStatus(SRB_ExecSCSICmd* Srb, BYTE Status) { __atomic_store_n(&Srb->SRB_Status, Status, __ATOMIC_RELEASE); }

// Sets the final status and signals the caller's event. A polling caller may free its SRB
// as soon as it sees the status change, so everything needed of the SRB is read before.
void Publish(SRB_ExecSCSICmd* Srb, BYTE Status) {
  HANDLE post = (Srb->SRB_Flags & SRB_EVENT_NOTIFY) ? static_cast<HANDLE>(Srb->SRB_PostProc) : nullptr;
  SetStatus(Srb, Status);
  if (post) SetEvent(post);
}

// Writes the answer into the caller's SRB, unless the request was aborted meanwhile.
void Complete(TPending& P) {
  TManager& m = Manager();
  std::lock_guard<std::mutex> g(m.Lock);
  // Leaving the list and setting Done happen under the same lock that Abort searches under, so a
  // request is either finished here or aborted there, not both.
  m.Pending.erase(std::remove_if(m.Pending.begin(), m.Pending.end(),
                                 [&](const std::shared_ptr<TPending>& X) { return X.get() == &P; }),
                  m.Pending.end());
  P.Done = true;
  // Abort has already published SS_ABORTED, and the caller may have freed the SRB and its buffer
  // since.
  if (P.Aborted) return;
  SRB_ExecSCSICmd* srb = P.Srb;
  const TScsiRequest& r = *P.Request;
  // The copy is bounded by what the drive sent, the caller's length and the data held, and the
  // rest is zeroed: with SRB_BufLen 2048 and 36 bytes transferred, 36 are copied and 2012 cleared.
  if ((srb->SRB_Flags & SRB_DIR_IN) && srb->SRB_BufPointer && srb->SRB_BufLen) {
    uint32_t n = std::min<uint32_t>(r.Transferred, srb->SRB_BufLen);
    n = std::min<uint32_t>(n, uint32_t(r.Data.size()));
    if (n) std::memcpy(srb->SRB_BufPointer, r.Data.data(), n);
    std::memset(srb->SRB_BufPointer + n, 0, srb->SRB_BufLen - n);
  }
  // The caller's length is capped at the 32-byte area, which is cleared first so that no sense
  // from an earlier use of the SRB remains.
  size_t senseLength = std::min<size_t>(srb->SRB_SenseLen, sizeof srb->SenseArea);
  std::memset(srb->SenseArea, 0, senseLength);
  if (r.TargetStatus == STATUS_CHKCOND)
    std::memcpy(srb->SenseArea, r.Sense, std::min<size_t>(senseLength, sizeof r.Sense));
  srb->SRB_HaStat = r.HostStatus;
  srb->SRB_TargStat = r.TargetStatus;
  // The request's own Aborted result comes first; otherwise both statuses must be zero for
  // SS_COMP. A check condition (target status 2) therefore gives SS_ERR with the sense filled in.
  BYTE status = r.Aborted ? SS_ABORTED : (r.TargetStatus == 0 && r.HostStatus == 0) ? SS_COMP : SS_ERR;
  Publish(srb, status);
}

// Runs the execute SRBs of one device, one at a time in the order queued, on a thread of its own,
// so a slow drive holds up no other device.
class TWorker {
 public:
  TWorker() {
    // The event must exist before the thread starts, because Run waits on it. Being auto-reset, it
    // stays set until a wait takes it, so a signal sent between Run's empty check and its wait is
    // kept.
    FWork = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    FThread = CreateThread(nullptr, 0, &TWorker::Run, this, 0, nullptr);
  }
  void Queue(std::shared_ptr<TPending> P) {
    {
      std::lock_guard<std::mutex> g(FLock);
      FQueue.push_back(std::move(P));
    }
    SetEvent(FWork);
  }

 private:
  static DWORD Run(LPVOID Self) {
    auto* w = static_cast<TWorker*>(Self);
    for (;;) {
      std::shared_ptr<TPending> p;
      {
        // The lock covers just the pop; Execute and Complete run without it, so callers can queue
        // more while the drive works.
        std::lock_guard<std::mutex> g(w->FLock);
        if (!w->FQueue.empty()) {
          p = w->FQueue.front();
          w->FQueue.pop_front();
        }
      }
      // Several Queue calls may leave a single signal, so the queue is emptied one by one and the
      // thread waits only after finding nothing.
      if (!p) {
        WaitForSingleObject(w->FWork, INFINITE);
        continue;
      }
      // A request aborted while still queued is not sent to the drive, but it goes through
      // Complete all the same to leave the pending list.
      if (!p->Request->AbortRequested.load()) p->Target->Execute(*p->Request);
      Complete(*p);
    }
    return 0;
  }

  std::mutex FLock;
  std::deque<std::shared_ptr<TPending>> FQueue;
  HANDLE FWork = nullptr;
  HANDLE FThread = nullptr;
};

DWORD HostAdapterInquiry(SRB_HAInquiry* Srb) {
  std::vector<TCDAdapter> adapters = CDAdapterList();
  if (Srb->SRB_HaId >= adapters.size()) {
    // The count is answered for any adapter number, as managers do for adapter 0.
    Srb->HA_Count = BYTE(adapters.size());
    Srb->SRB_Status = SS_INVALID_HA;
    return SS_INVALID_HA;
  }
  const TCDAdapter& a = adapters[Srb->SRB_HaId];
  Srb->HA_Count = BYTE(adapters.size());
  Srb->HA_SCSI_ID = 7;
  // Both text fields are padded with blanks to 16 bytes and carry no terminating null.
  std::memset(Srb->HA_ManagerId, ' ', 16);
  std::memcpy(Srb->HA_ManagerId, "ASPI for WIN32", 14);
  std::memset(Srb->HA_Identifier, ' ', 16);
  std::memcpy(Srb->HA_Identifier, a.Id.data(), std::min<size_t>(16, a.Id.size()));
  std::memset(Srb->HA_Unique, 0, 16);
  Srb->HA_Unique[3] = 16;
  // Low byte first: a limit of 65536 (0x00010000) is stored as 00 00 01 00.
  for (int i = 0; i < 4; ++i) Srb->HA_Unique[4 + i] = BYTE(a.MaxTransfer >> (8 * i));
  Srb->SRB_Status = SS_COMP;
  return SS_COMP;
}

DWORD GetDeviceType(SRB_GDEVBlock* Srb) {
  std::vector<TCDAdapter> adapters = CDAdapterList();
  if (Srb->SRB_HaId >= adapters.size()) return Srb->SRB_Status = SS_INVALID_HA;
  for (const TCDDrive& d : CDDriveList())
    if (d.Adapter == Srb->SRB_HaId && d.Target == Srb->SRB_Target && d.Lun == Srb->SRB_Lun) {
      Srb->SRB_DeviceType = BYTE(d.PeripheralType);
      // A LetterByte of zero or more replaces the real letter, so a scripted drive can report an
      // arbitrary byte, 0 included.
      Srb->SRB_Rsvd1 = BYTE(d.LetterByte >= 0 ? d.LetterByte : d.Letter);
      return Srb->SRB_Status = SS_COMP;
    }
  return Srb->SRB_Status = SS_NO_DEVICE;
}

// Checks the SRB, copies the command and outgoing data into a request of its own, and hands that
// to the device's worker. A refused SRB gets its error in the status and the return value at once,
// without being queued.
DWORD Execute(SRB_ExecSCSICmd* Srb) {
  std::vector<TCDAdapter> adapters = CDAdapterList();
  if (Srb->SRB_HaId >= adapters.size()) return Srb->SRB_Status = SS_INVALID_HA;
  if (Srb->SRB_BufLen > adapters[Srb->SRB_HaId].MaxTransfer) return Srb->SRB_Status = SS_BUFFER_TO_BIG;
  // Both directions at once, a length without a buffer, and a CDB that is empty or longer than the
  // 16 bytes of CDBByte are refused; the copies below rely on this.
  if ((Srb->SRB_Flags & (SRB_DIR_IN | SRB_DIR_OUT)) == (SRB_DIR_IN | SRB_DIR_OUT) ||
      (Srb->SRB_BufLen && !Srb->SRB_BufPointer) || Srb->SRB_CDBLen == 0 || Srb->SRB_CDBLen > 16)
    return Srb->SRB_Status = SS_INVALID_SRB;
  std::shared_ptr<TScsiTarget> target = CDDriveTarget(Srb->SRB_HaId, Srb->SRB_Target, Srb->SRB_Lun);
  if (!target) {
    Srb->SRB_HaStat = HASTAT_SEL_TO;
    return Srb->SRB_Status = SS_NO_DEVICE;
  }
  auto request = std::make_shared<TScsiRequest>();
  std::memcpy(request->Cdb, Srb->CDBByte, Srb->SRB_CDBLen);
  request->CdbLength = Srb->SRB_CDBLen;
  request->Direction = (Srb->SRB_Flags & SRB_DIR_IN)    ? TScsiRequest::In
                       : (Srb->SRB_Flags & SRB_DIR_OUT) ? TScsiRequest::Out
                                                        : TScsiRequest::None;
  // The drive works on this private buffer, not on the caller's, so an SRB aborted and freed
  // during the command is not written to.
  if (request->Direction != TScsiRequest::None) request->Data.assign(Srb->SRB_BufLen, 0);
  if (request->Direction == TScsiRequest::Out && Srb->SRB_BufLen && Srb->SRB_BufPointer)
    std::memcpy(request->Data.data(), Srb->SRB_BufPointer, Srb->SRB_BufLen);
  auto pending = std::make_shared<TPending>();
  pending->Srb = Srb;
  pending->Target = target;
  pending->Request = request;
  std::shared_ptr<TWorker> worker;
  {
    TManager& m = Manager();
    std::lock_guard<std::mutex> g(m.Lock);
    auto key = std::make_tuple(int(Srb->SRB_HaId), int(Srb->SRB_Target), int(Srb->SRB_Lun));
    auto& w = m.Workers[key];
    if (!w) w = std::make_shared<TWorker>();
    worker = w;
    Srb->SRB_HaStat = 0;
    Srb->SRB_TargStat = 0;
    // The pending status and the list entry must be in place before Queue: the worker may finish
    // at once, and a later SS_PENDING would overwrite its final status.
    SetStatus(Srb, SS_PENDING);
    m.Pending.push_back(pending);
  }
  worker->Queue(pending);
  // The constant is returned rather than read from the SRB, which may already be completed and
  // freed.
  return SS_PENDING;
}

// Finds the request by the address of its SRB, answers that SRB right away and leaves the worker
// to drop the request when it comes back.
DWORD Abort(SRB_Abort* Srb) {
  TManager& m = Manager();
  std::shared_ptr<TPending> found;
  {
    std::lock_guard<std::mutex> g(m.Lock);
    for (auto& p : m.Pending)
      if (p->Srb == Srb->SRB_ToAbort && !p->Done && !p->Aborted) found = p;
    if (!found) return Srb->SRB_Status = SS_ABORT_FAIL;
    found->Aborted = true;
    found->Request->AbortRequested = true;
    SRB_ExecSCSICmd* target = found->Srb;
    target->SRB_HaStat = 0;
    target->SRB_TargStat = 0;
    // Published under the lock, so Complete cannot be writing the same SRB at the same time.
    Publish(target, SS_ABORTED);
  }
  // Called after the lock is released, since the worker this may wake needs the lock in Complete.
  found->Target->WakeAborted();
  return Srb->SRB_Status = SS_COMP;
}

// Runs on the caller's thread, past the device's queue; requests on the pending list stay there
// until their worker completes them.
DWORD ResetDevice(SRB_BusDeviceReset* Srb) {
  std::vector<TCDAdapter> adapters = CDAdapterList();
  if (Srb->SRB_HaId >= adapters.size()) return Srb->SRB_Status = SS_INVALID_HA;
  std::shared_ptr<TScsiTarget> target = CDDriveTarget(Srb->SRB_HaId, Srb->SRB_Target, Srb->SRB_Lun);
  if (!target) return Srb->SRB_Status = SS_NO_DEVICE;
  target->ResetDevice();
  Srb->SRB_HaStat = 0;
  Srb->SRB_TargStat = 0;
  Srb->SRB_Status = SS_COMP;
  if ((Srb->SRB_Flags & SRB_EVENT_NOTIFY) && Srb->SRB_PostProc) SetEvent(static_cast<HANDLE>(Srb->SRB_PostProc));
  return SS_COMP;
}

}  // namespace

DWORD GetASPI32SupportInfo() {
  size_t count = CDAdapterList().size();
  // The count is capped to fit its byte: two adapters give 0x0102.
  return (DWORD(SS_COMP) << 8) | DWORD(std::min<size_t>(count, 255));
}

BOOL RegisterASPI32Client(uintptr_t) { return 1; }

DWORD SendASPI32Command(void* Srb) {
  if (!Srb) return SS_INVALID_SRB;
  // Every SRB type starts with the same header fields, so the command byte can be read before the
  // real type is known.
  auto* header = static_cast<SRB_Header*>(Srb);
  switch (header->SRB_Cmd) {
    case SC_HA_INQUIRY: return HostAdapterInquiry(static_cast<SRB_HAInquiry*>(Srb));
    case SC_GET_DEV_TYPE: return GetDeviceType(static_cast<SRB_GDEVBlock*>(Srb));
    case SC_EXEC_SCSI_CMD: return Execute(static_cast<SRB_ExecSCSICmd*>(Srb));
    case SC_ABORT_SRB: return Abort(static_cast<SRB_Abort*>(Srb));
    case SC_RESET_DEV: return ResetDevice(static_cast<SRB_BusDeviceReset*>(Srb));
  }
  return header->SRB_Status = SS_INVALID_SRB;
}

}  // namespace aspi
