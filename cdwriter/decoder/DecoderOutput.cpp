// The output side of the decoder framework and its two filter chains.
#include <cstring>
#include <new>

#include "Decoder.h"
#include "DecoderPrivate.h"

using namespace DecoderInternal;

namespace {

const TSideTexts KOutputTexts = {"null output module", "null output instance", "output not open", "output not closed"};

// All of bits 0 to 30 except bit 22, which is ocStatusValue, so a module without a Caps method is
// not asked for status values while playing.
constexpr int32_t KDefaultOutputCaps = 0x7FBFFFFF;

// The terminal node of the output chain: the current output module, with the defaults of
// its optional methods.
const OutputModuleDescriptor* CurrentOutput(OutputFilterNode* Node) {
  // Looked up on each call, so the chain needs no relinking when the module changes. The instance
  // decides: without one the answer is null, whatever Module holds.
  const Decoder* d = Node->Owner;
  return d->Output.Instance ? d->Output.Module : nullptr;
}

void* Instance(OutputFilterNode* Node) { return Node->Owner->Output.Instance; }

int32_t TerminalOpen(OutputFilterNode* Node) {
  const OutputModuleDescriptor* m = CurrentOutput(Node);
  return m ? m->Open(Instance(Node)) : decWrongState;
}

int32_t TerminalClose(OutputFilterNode* Node) {
  const OutputModuleDescriptor* m = CurrentOutput(Node);
  return m ? m->Close(Instance(Node)) : decWrongState;
}

int32_t TerminalWrite(OutputFilterNode* Node, const void* Samples, int32_t Bytes, int32_t BytesPerSample,
                      int32_t Channels, int32_t SampleRate) {
  const OutputModuleDescriptor* m = CurrentOutput(Node);
  return m ? m->Write(Instance(Node), Samples, Bytes, BytesPerSample, Channels, SampleRate) : decWrongState;
}

// Null tells Decoder_Play that nobody offers a buffer; Decoder_Decode then falls back to the
// Decoder's internal one.
void* TerminalGetBuffer(OutputFilterNode* Node, int32_t Size) {
  const OutputModuleDescriptor* m = CurrentOutput(Node);
  return m && m->GetBuffer ? m->GetBuffer(Instance(Node), Size) : nullptr;
}

// A missing module counts as success here, unlike in open, close and write, which answer
// decWrongState.
int32_t TerminalSetFormat(OutputFilterNode* Node, const OutputFormat* Format, int32_t Flags) {
  const OutputModuleDescriptor* m = CurrentOutput(Node);
  return m && m->SetFormat ? m->SetFormat(Instance(Node), Format, Flags) : decOk;
}

int32_t TerminalControl(OutputFilterNode* Node, int32_t* Block, int32_t Flags) {
  const OutputModuleDescriptor* m = CurrentOutput(Node);
  if (m && m->Control) return m->Control(Instance(Node), Block, Flags);
  static const int32_t defaults[5] = {2, 100, 100, 50, 1};
  // Fills fields 2 to 6 and leaves 0 and 1 as the caller set them, so the block must have room for
  // all seven fields.
  std::memcpy(Block + 2, defaults, sizeof defaults);
  return decOk;
}

int32_t TerminalStatusValue(OutputFilterNode* Node, int32_t* Value) {
  const OutputModuleDescriptor* m = CurrentOutput(Node);
  return m && m->StatusValue ? m->StatusValue(Instance(Node), Value) : decRefused;
}

int32_t TerminalCaps(OutputFilterNode* Node) {
  const OutputModuleDescriptor* m = CurrentOutput(Node);
  return m && m->Caps ? m->Caps(Instance(Node)) : KDefaultOutputCaps;
}

int32_t TerminalMessage(OutputFilterNode* Node, int32_t Type, void* Data, int32_t Length) {
  const OutputModuleDescriptor* m = CurrentOutput(Node);
  return m && m->Message ? m->Message(Instance(Node), Type, Data, Length) : decRefused;
}

// What a filter leaves empty passes the call on to the next node.
template <class TNode>
TNode* NextOf(TNode* Node) {
  // Next has the base template's type. The cast holds because AddFilter creates its nodes as TNode
  // and the terminal has that type too.
  return static_cast<TNode*>(Node->Next);
}

// Callers invoke the chained methods without a null check, so each empty slot must be filled
// before the node is linked. The forwarder passes the next node, not its own, because a method
// finds its instance and its successor through the node it receives. New and Delete may stay null
// and are tested where they are used.
void FillPassThrough(InputFilterDescriptor& F) {
  using N = InputFilterNode;
  if (!F.Open) F.Open = [](N* n) { return NextOf(n)->Descriptor.Open(NextOf(n)); };
  if (!F.Close) F.Close = [](N* n) { return NextOf(n)->Descriptor.Close(NextOf(n)); };
  if (!F.Read) F.Read = [](N* n, void* b, int32_t c) { return NextOf(n)->Descriptor.Read(NextOf(n), b, c); };
  if (!F.Seek) F.Seek = [](N* n, int32_t o) { return NextOf(n)->Descriptor.Seek(NextOf(n), o); };
  if (!F.Caps) F.Caps = [](N* n) { return NextOf(n)->Descriptor.Caps(NextOf(n)); };
  if (!F.Size) F.Size = [](N* n) { return NextOf(n)->Descriptor.Size(NextOf(n)); };
  if (!F.Message)
    F.Message = [](N* n, int32_t t, void* d, int32_t l) { return NextOf(n)->Descriptor.Message(NextOf(n), t, d, l); };
}

// The same for the output methods. A filter that supplies its own method must forward the call
// itself if the module is to see it.
void FillPassThrough(OutputFilterDescriptor& F) {
  using N = OutputFilterNode;
  if (!F.Open) F.Open = [](N* n) { return NextOf(n)->Descriptor.Open(NextOf(n)); };
  if (!F.Close) F.Close = [](N* n) { return NextOf(n)->Descriptor.Close(NextOf(n)); };
  if (!F.Write)
    F.Write = [](N* n, const void* s, int32_t b, int32_t bps, int32_t ch, int32_t r) {
      return NextOf(n)->Descriptor.Write(NextOf(n), s, b, bps, ch, r);
    };
  if (!F.GetBuffer) F.GetBuffer = [](N* n, int32_t s) { return NextOf(n)->Descriptor.GetBuffer(NextOf(n), s); };
  if (!F.SetFormat)
    F.SetFormat = [](N* n, const OutputFormat* f, int32_t c) {
      return NextOf(n)->Descriptor.SetFormat(NextOf(n), f, c);
    };
  if (!F.Control)
    F.Control = [](N* n, int32_t* b, int32_t f) { return NextOf(n)->Descriptor.Control(NextOf(n), b, f); };
  if (!F.StatusValue) F.StatusValue = [](N* n, int32_t* v) { return NextOf(n)->Descriptor.StatusValue(NextOf(n), v); };
  if (!F.Caps) F.Caps = [](N* n) { return NextOf(n)->Descriptor.Caps(NextOf(n)); };
  if (!F.Message)
    F.Message = [](N* n, int32_t t, void* d, int32_t l) { return NextOf(n)->Descriptor.Message(NextOf(n), t, d, l); };
}

// The walk runs on through the terminal until Next is null, so id 0 also counts as taken.
template <class TNode>
bool IdTaken(TNode* Head, int32_t Id) {
  for (TNode* n = Head; n; n = NextOf(n))
    if (n->Id == Id) return true;
  return false;
}

// Copies the descriptor into a new node, creates the filter's instance and links the node; the
// caller's descriptor is not kept. Only New is called: a filter added while the output is open
// gets no Open call from here.
template <class TNode, class TDescriptor>
int32_t AddFilter(Decoder* D, TNode*& Head, TNode& Terminal, const TDescriptor* Descriptor, int32_t Position) {
  if (!D || !Descriptor || !Descriptor->Name || Position < -1) return decInvalidArgument;
  if (!ModuleVersionOk(Descriptor->Version)) return decWrongVersion;
  TNode* node = new (std::nothrow) TNode{};
  if (!node) return decNoMemory;
  // The smallest free id is used, so ids are reused: with 1 and 3 in the chain the new filter
  // becomes 2.
  int32_t id = 1;
  while (IdTaken(Head, id)) ++id;
  node->Id = id;
  node->Descriptor = *Descriptor;
  node->Owner = D;
  FillPassThrough(node->Descriptor);
  // Runs before linking, so a failing New leaves the chain untouched. Delete is not called in that
  // case; New has to clean up after itself.
  if (node->Descriptor.New) {
    const int32_t r = node->Descriptor.New(&node->Instance, id, D);
    if (r != decOk) {
      delete node;
      return r;
    }
  }
  // Positions 0 and 1 keep this default and append, so the filter with id 1 cannot be named as a
  // position. An unknown id also ends up here.
  TNode* before = &Terminal;
  if (Position == -1) {
    before = Head;
  } else if (Position > 1) {
    // With filters 1 and 2 in the chain, position 2 puts the new filter 3 between them, giving the
    // order 1, 3, 2.
    for (TNode* n = Head; n != &Terminal; n = NextOf(n))
      if (n->Id == Position) before = n;
  }
  // Both neighbours are relinked. A null Prev on the successor means it was the first node, so
  // Head moves instead; this also covers the empty chain, where the successor is the terminal.
  node->Next = before;
  node->Prev = before->Prev;
  if (before->Prev)
    before->Prev->Next = node;
  else
    Head = node;
  before->Prev = node;
  return id;
}

template <class TNode>
void FreeFilter(TNode* Node) {
  if (Node->Descriptor.Delete) Node->Descriptor.Delete(Node->Instance);
  delete Node;
}

// Finds one filter by the selector, unlinks it and frees it. The terminal is never a match, so the
// chain always keeps its end.
template <class TNode>
int32_t RemoveFilter(Decoder* D, TNode*& Head, TNode& Terminal, const char* Name, int32_t Selector) {
  if (!D) return decInvalidArgument;
  TNode* found = nullptr;
  if (Selector == -2) {
    if (!Name || !*Name) return decRefused;
    // The comparison is exact and case-sensitive, and the match nearest the head wins.
    for (TNode* n = Head; n != &Terminal && !found; n = NextOf(n)) {
      const char* own = n->Descriptor.Name();
      if (own && std::strcmp(own, Name) == 0) found = n;
    }
  } else if (Selector == -1) {
    found = Head != &Terminal ? Head : nullptr;
  } else if (Selector == 0) {
    // The terminal's Prev is the last filter, or null in an empty chain, which leads to decRefused
    // below.
    found = static_cast<TNode*>(Terminal.Prev);
  } else {
    // Selector 3 looks for id 3, while -5 looks for id 1.
    const int32_t id = Selector > 0 ? Selector : 1;
    for (TNode* n = Head; n != &Terminal && !found; n = NextOf(n))
      if (n->Id == id) found = n;
  }
  if (!found) return decRefused;
  if (found->Prev)
    found->Prev->Next = found->Next;
  else
    Head = NextOf(found);
  // Next is never null here, since a found node always has at least the terminal behind it.
  // Unlinking comes before freeing, so the filter's Delete runs with the chain already closed up.
  found->Next->Prev = found->Prev;
  FreeFilter(found);
  return Head->Id;
}

template <class TNode>
void FreeFilters(TNode*& Head, TNode& Terminal) {
  while (Head != &Terminal) {
    TNode* next = NextOf(Head);
    FreeFilter(Head);
    Head = next;
  }
  // It still points to a freed node; cleared, the chain is empty and can take filters again.
  Terminal.Prev = nullptr;
}

// Goes from the head towards the module and skips the terminal. The callback may remove its own
// filter but not the following one, whose address is already saved.
template <class TNode>
int32_t ForEachFilter(Decoder* D, TNode* Head, TNode& Terminal, void* User, void (*Function)(void*, TNode*)) {
  if (!D || !Function) return decInvalidArgument;
  for (TNode* n = Head; n != &Terminal;) {
    TNode* next = NextOf(n);  // the function may remove the filter it is given
    Function(User, n);
    n = next;
  }
  return decOk;
}

bool OutputOpen(Decoder* D) { return D->Output.State == 1; }

}  // namespace

// The heads point into the Decoder itself, so it must stay at the same address from here on.
void DecoderChains_Init(Decoder* D) {
  D->InputTerminal.Owner = D;
  D->InputTerminal.Id = 0;
  D->InputHead = &D->InputTerminal;
  OutputFilterDescriptor& t = D->OutputTerminal.Descriptor;
  t.Open = TerminalOpen;
  t.Close = TerminalClose;
  t.Write = TerminalWrite;
  t.GetBuffer = TerminalGetBuffer;
  t.SetFormat = TerminalSetFormat;
  t.Control = TerminalControl;
  t.StatusValue = TerminalStatusValue;
  t.Caps = TerminalCaps;
  t.Message = TerminalMessage;
  D->OutputTerminal.Owner = D;
  D->OutputTerminal.Id = 0;
  D->OutputHead = &D->OutputTerminal;
}

// The order matters: closing the output goes through OutputHead to the module, so the output is
// deleted while its filters and the registered modules still exist.
void DecoderOutput_DeleteAll(Decoder* D) {
  FreeFilters(D->InputHead, D->InputTerminal);
  Decoder_OutputDelete(D);
  FreeFilters(D->OutputHead, D->OutputTerminal);
  FreeModules(D->OutputModules);
}

int32_t Decoder_AddInputFilter(Decoder* D, const InputFilterDescriptor* Descriptor, int32_t Position) {
  return D ? AddFilter(D, D->InputHead, D->InputTerminal, Descriptor, Position) : decInvalidArgument;
}

int32_t Decoder_AddOutputFilter(Decoder* D, const OutputFilterDescriptor* Descriptor, int32_t Position) {
  return D ? AddFilter(D, D->OutputHead, D->OutputTerminal, Descriptor, Position) : decInvalidArgument;
}

int32_t Decoder_RemoveInputFilter(Decoder* D, const char* Name, int32_t Selector) {
  return D ? RemoveFilter(D, D->InputHead, D->InputTerminal, Name, Selector) : decInvalidArgument;
}

int32_t Decoder_RemoveOutputFilter(Decoder* D, const char* Name, int32_t Selector) {
  return D ? RemoveFilter(D, D->OutputHead, D->OutputTerminal, Name, Selector) : decInvalidArgument;
}

int32_t Decoder_ForEachInputFilter(Decoder* D, void* User, void (*Function)(void* User, InputFilterNode* Node)) {
  return D ? ForEachFilter(D, D->InputHead, D->InputTerminal, User, Function) : decInvalidArgument;
}

int32_t Decoder_ForEachOutputFilter(Decoder* D, void* User, void (*Function)(void* User, OutputFilterNode* Node)) {
  return D ? ForEachFilter(D, D->OutputHead, D->OutputTerminal, User, Function) : decInvalidArgument;
}

int32_t Decoder_OutputNew(Decoder* D, const char* Name, int32_t Id) {
  if (!D) return decInvalidArgument;
  return SelectModule(D, D->OutputModules, D->Output, Name, Id, decNoOutputModule,
                      [](Decoder* Owner) { Decoder_OutputDelete(Owner); });
}

int32_t Decoder_OutputDelete(Decoder* D) {
  if (!D) return decInvalidArgument;
  return DeleteSide(D, D->Output, KOutputTexts, [](Decoder* Owner) { Decoder_OutputClose(Owner); });
}

// The state becomes open only after the chain's Open succeeds, so a failure leaves the output
// closed. The capabilities are read once here, through the filters, and kept for Decoder_Play.
int32_t Decoder_OutputOpen(Decoder* D) {
  if (!D) return decInvalidArgument;
  if (const int32_t r = ReadyToOpen(D, D->Output, KOutputTexts)) return r;
  const int32_t r = D->OutputHead->Descriptor.Open(D->OutputHead);
  if (r != decOk) return r;
  // The next frame announces its format.
  D->Frame.BytesPerSample = D->Frame.Channels = D->Frame.SampleRate = 0;
  D->Output.Caps = D->OutputHead->Descriptor.Caps(D->OutputHead);
  D->Output.State = 1;
  return decOk;
}

int32_t Decoder_OutputClose(Decoder* D) {
  if (!D) return decInvalidArgument;
  if (!OutputOpen(D)) return Decoder_Fail(D, KOutputTexts.NotOpen);
  // Cleared before the chain is called, so the output counts as closed even when Close returns an
  // error.
  D->Output.Caps = 0;
  D->Output.State = 0;
  return D->OutputHead->Descriptor.Close(D->OutputHead);
}

int32_t Decoder_OutputControl(Decoder* D, int32_t* Block, int32_t Flags) {
  if (!D) return decInvalidArgument;
  if (!OutputOpen(D)) return Decoder_Fail(D, KOutputTexts.NotOpen);
  if (!Block) return Decoder_Fail(D, "null control block");
  return D->OutputHead->Descriptor.Control(D->OutputHead, Block, Flags);
}

// Needs a selected output but not an open one, so messages can be sent before opening.
int32_t Decoder_OutputSendMessage(Decoder* D, int32_t Type, void* Data, int32_t Length) {
  if (!D) return decInvalidArgument;
  if (!D->Output.Instance) return Decoder_Fail(D, KOutputTexts.NullInstance);
  return D->OutputHead->Descriptor.Message(D->OutputHead, Type, Data, Length);
}

// Any decoding error, decBadFrame included, returns before anything is written; after decBadFrame
// the caller can simply play the next frame.
int32_t Decoder_Play(Decoder* D) {
  if (!D) return decInvalidArgument;
  if (!OutputOpen(D)) return Decoder_Fail(D, KOutputTexts.NotOpen);
  OutputFilterNode* head = D->OutputHead;
  // The codec may fill up to MaxOutputBytes, so that is the size asked for.
  int32_t r = Decoder_Decode(D, head->Descriptor.GetBuffer(head, D->Codec.MaxOutputBytes));
  if (r != decOk) return r;
  FrameInfo& f = D->Frame;
  if (f.ChangeFlags) {
    const OutputFormat format = {f.BytesPerSample, f.SampleRate, f.Channels};
    r = head->Descriptor.SetFormat(head, &format, f.ChangeFlags);
    // Other SetFormat results do not stop the frame.
    if (r == decNoOutputModule) return r;
  }
  if (D->Output.Instance && (D->Output.Caps & ocStatusValue)) {
    int32_t value = 0;
    // A refused request stores 0 rather than a stale value.
    f.OutputStatus = head->Descriptor.StatusValue(head, &value) == decOk ? value : 0;
  }
  // The byte count covers all channels: 1152 samples of 2 bytes in 2 channels give 4608.
  head->Descriptor.Write(head, f.Samples, f.SamplesPerChannel * f.BytesPerSample * f.Channels, f.BytesPerSample,
                         f.Channels, f.SampleRate);
  return decOk;
}
