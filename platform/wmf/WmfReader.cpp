// The reader: libavformat reads the ASF container, libavcodec decodes each audio stream
// (one thread each, as the runtime does), libswresample turns the decoder's samples into
// interleaved 16-bit PCM. All of it runs on the reader's delivery thread, which also
// makes every callback; the caller's thread only queues commands.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include "rtl/Text.h"
#include "win/Sync.h"
#include "win/Threads.h"
#include "wmf/Wmf.h"
#include "wmf/WmfObjects.h"

namespace wmf {

namespace {

constexpr int64_t TicksPerSecond = 10000000;  // the runtime's 100-ns unit
constexpr AVRational TickBase = {1, int(TicksPerSecond)};
// Decoding starts this far before a seek's target, so that the decoder's state has
// settled when the target's frame comes.
constexpr int64_t SeekPrerollTicks = 5000000;
// One audio stream outside these limits makes OpenInput fail for the whole file.
constexpr int MinSampleRate = 1000, MaxSampleRate = 192000, MaxChannels = 8;
constexpr int IOBufferSize = 65536;

struct TAttribute {
  std::u16string Name;
  WMT_ATTR_DATATYPE Type;
  std::vector<uint8_t> Value;
};

// What the caller opened: a name or a byte stream.
struct TSource {
  std::string Url;
  IStream* Stream = nullptr;
};

// Commands are copied as plain values, and copying takes no reference. The callback and the stream
// therefore have one owner at a time: the queue, then the command being executed, then the reader
// state.
struct TCommand {
  enum TKind { Open, Start, Stop, Close };
  explicit TCommand(TKind AKind = Open) : Kind(AKind) {}
  TKind Kind;
  QWORD Position = 0;
  TSource Source;                         // Open
  IWMReaderCallback* Callback = nullptr;  // Open, referenced
  void* Context = nullptr;
};

// One output per stream of the file; audio outputs carry a decoder.
struct TOutput {
  GUID Type = GUID_NULL;
  WAVEFORMATEX Format = {};
  AVCodecContext* Decoder = nullptr;
  SwrContext* Resampler = nullptr;
  // The layout, rate and sample format the resampler was built for. Convert builds a new one when
  // a frame differs in one of them.
  AVChannelLayout InLayout = {};
  int InRate = 0;
  int InFormat = -1;
  // Sample times count from the first frame after a start.
  bool NeedBase = true;
  int64_t BaseTime = 0;
  // Samples per channel converted since BaseTime, at the output's rate. Frames dropped before a
  // seek's target count too.
  int64_t Samples = 0;
  // Set when the decoder has given its last frame, so that draining moves on to the next output.
  bool Drained = false;
};

bool StartsWithNoCase(const std::string& Text, const char* Prefix) {
  // Only Text is lowered, so Prefix must be given in lower case. A Text shorter than Prefix fails
  // the size check before it is indexed.
  for (size_t I = 0; Prefix[I]; ++I)
    if (I >= Text.size() || std::tolower((unsigned char)Text[I]) != Prefix[I]) return false;
  return true;
}

bool IsNetworkName(const std::string& Url) {
  return StartsWithNoCase(Url, "http://") || StartsWithNoCase(Url, "https://") || StartsWithNoCase(Url, "ftp://");
}

std::vector<uint8_t> DwordValue(uint32_t V) {
  return {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)};
}

std::vector<uint8_t> QwordValue(uint64_t V) {
  std::vector<uint8_t> R(8);
  for (int I = 0; I < 8; ++I) R[size_t(I)] = uint8_t(V >> (8 * I));
  return R;
}

// UTF-16 little-endian with the terminating zero.
std::vector<uint8_t> StringValue(const std::string& Text) {
  std::vector<uint8_t> R;
  for (char16_t C : Utf8ToUtf16(Text)) {
    R.push_back(uint8_t(C));
    R.push_back(uint8_t(C >> 8));
  }
  R.push_back(0);
  R.push_back(0);
  return R;
}

// The leading decimal number of a text ("7" and "7/12" give 7); -1 when there is none.
int64_t LeadingNumber(const char* Text) {
  int64_t N = -1;
  // N stays at -1 until a first digit is seen, which tells "0" from no number at all. The bound
  // ends the loop long before N could overflow.
  for (const char* P = Text; *P >= '0' && *P <= '9' && N < 0xFFFFFFFFll; ++P) N = (N < 0 ? 0 : N * 10) + (*P - '0');
  return N;
}

int ReadStream(void* Opaque, uint8_t* Buffer, int Size) {
  ULONG Got = 0;
  const HRESULT Hr = static_cast<IStream*>(Opaque)->Read(Buffer, ULONG(Size), &Got);
  if (FAILED(Hr)) return AVERROR(EIO);
  // libavformat expects AVERROR_EOF at the end of the data, not a count of 0. A short read is
  // passed on as it is.
  return Got == 0 ? AVERROR_EOF : int(std::min<ULONG>(Got, ULONG(Size)));
}

int64_t SeekStream(void* Opaque, int64_t Offset, int Whence) {
  auto* S = static_cast<IStream*>(Opaque);
  // With AVSEEK_SIZE libavformat asks for the size of the source; the position must stay where it
  // is.
  if (Whence & AVSEEK_SIZE) {
    STATSTG Stat = {};
    if (S->Stat(&Stat, STATFLAG_NONAME) != S_OK) return -1;
    return int64_t(Stat.cbSize.QuadPart);
  }
  // AVSEEK_FORCE is a flag on top of the origin and would spoil the comparisons below.
  Whence &= ~AVSEEK_FORCE;
  const DWORD Origin = Whence == SEEK_SET ? STREAM_SEEK_SET : Whence == SEEK_CUR ? STREAM_SEEK_CUR : STREAM_SEEK_END;
  LARGE_INTEGER Move;
  Move.QuadPart = Offset;
  ULARGE_INTEGER Pos = {};
  if (S->Seek(Move, Origin, &Pos) != S_OK) return -1;
  return int64_t(Pos.QuadPart);
}

// ---------------------------------------------------------------------------------
// The state the delivery thread works on; shared by the reader object and the thread,
// so that the last reference may go on either side.

class TReaderState {
 public:
  // An auto-reset event: a SetEvent that comes while the thread is busy is kept until its next
  // wait, so no wake-up is lost between looking at the queue and waiting.
  TReaderState() : FWake(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {
    FPacket = av_packet_alloc();
    FFrame = av_frame_alloc();
  }
  ~TReaderState() {
    CloseInput();
    // Commands still queued when the thread quit hold references that nobody else will release.
    for (TCommand& C : FQueue) ReleaseCommand(C);
    SetCallback(nullptr, nullptr);
    if (FSpare) FSpare->Release();
    av_packet_free(&FPacket);
    av_frame_free(&FFrame);
    CloseHandle(FWake);
  }

  // --- the caller's side -------------------------------------------------------

  void Queue(TCommand Command) {
    {
      std::lock_guard<std::mutex> Guard(FLock);
      FQueue.push_back(Command);
    }
    // The event is set after the lock is released, so the woken thread does not run straight into
    // it.
    SetEvent(FWake);
  }
  void Quit() {
    // Seen by Run between steps, by NextSample between packets and by Interrupt inside
    // libavformat, so a blocked network read ends as well.
    FQuit = true;
    SetEvent(FWake);
  }
  void DeliverTime(QWORD Time) {
    FDeliverTime = Time;
    SetEvent(FWake);
  }

  // Written on the caller's side and read by the thread. OpenIssued goes up when an open is queued
  // and down on Close or when the open fails.
  std::atomic<bool> UserClock{false};
  std::atomic<bool> OpenIssued{false};

  // The file's description, filled by the thread when it opens; under Info().
  struct TInfo {
    std::vector<GUID> Types;
    std::vector<WAVEFORMATEX> Formats;
    std::vector<TAttribute> Attributes;
  };
  template <class F>
  auto WithInfo(F Call) {
    // Call runs with FLock held and the mutex is not recursive, so it must not queue commands or
    // call WithInfo again. The result is returned by value, so no reference into FInfo gets out
    // this way.
    std::lock_guard<std::mutex> Guard(FLock);
    return Call(static_cast<const TInfo&>(FInfo));
  }

  // --- the delivery thread -----------------------------------------------------

  void Run() {
    // Commands go before delivery and each pass delivers at most one step, so a Stop queued during
    // a callback is carried out before the next sample. The thread sleeps when nothing is running
    // or the next sample is not yet due.
    while (!FQuit) {
      TCommand Command;
      bool Have = false;
      {
        std::lock_guard<std::mutex> Guard(FLock);
        if (!FQueue.empty()) {
          // The command leaves the queue under the lock but is executed without it, since the
          // callbacks it makes may call back into the reader and queue more.
          Command = FQueue.front();
          FQueue.pop_front();
          Have = true;
        }
      }
      if (Have) {
        Execute(Command);
        continue;
      }
      if (FRunning && DeliverStep()) continue;
      WaitForSingleObject(FWake, INFINITE);
    }
    // The callback is released here, on the delivery thread. The destructor repeats both calls,
    // which then find nothing left to release.
    CloseInput();
    SetCallback(nullptr, nullptr);
  }

 private:
  static void ReleaseCommand(TCommand& C) {
    if (C.Callback) C.Callback->Release();
    if (C.Source.Stream) C.Source.Stream->Release();
    C.Callback = nullptr;
    C.Source.Stream = nullptr;
  }

  void SetCallback(IWMReaderCallback* Callback, void* Context) {
    if (FAdvanced) FAdvanced->Release();
    if (FCallback) FCallback->Release();
    FCallback = Callback;
    FAdvanced = nullptr;
    FContext = Context;
    // The advanced interface is optional. Without it FAdvanced stays null and the time reports in
    // DeliverStep are left out.
    if (FCallback) FCallback->QueryInterface(IID_IWMReaderCallbackAdvanced, reinterpret_cast<void**>(&FAdvanced));
  }

  void Status(WMT_STATUS Status, HRESULT Hr) {
    if (FCallback) FCallback->OnStatus(Status, Hr, WMT_TYPE_DWORD, nullptr, FContext);
  }

  void Execute(TCommand& Command) {
    switch (Command.Kind) {
      case TCommand::Open: {
        FRunning = false;
        CloseInput();
        SetCallback(Command.Callback, Command.Context);
        // SetCallback has taken over the command's reference, and FSource takes over the stream's
        // below. Clearing both keeps ReleaseCommand from releasing them a second time.
        Command.Callback = nullptr;
        FSource = Command.Source;
        Command.Source.Stream = nullptr;
        const HRESULT Hr = OpenInput();
        if (FAILED(Hr)) {
          CloseInput();
          // Cleared before the status goes out, so that the callback can already open something
          // else from within OnStatus.
          OpenIssued = false;
        }
        Status(WMT_OPENED, Hr);
        break;
      }
      case TCommand::Start: {
        if (!FContextAV) {
          Status(WMT_STARTED, NS_E_INVALID_REQUEST);
          break;
        }
        // A sample decoded for the old position must not be delivered after the new start.
        DropPending();
        // A file just opened is read from where it stands: a source that cannot seek
        // (a plain HTTP server) then plays from its start all the same. The seek itself
        // comes with the first sample, so that a slow source holds back samples, not
        // the answer.
        FSeekPending = !(FFresh && Command.Position == 0);
        FAtEnd = false;
        FFresh = false;
        FSeekTarget = Command.Position;
        // With a user clock, samples up to the start position go out at once and later ones wait
        // for DeliverTime. As FReported gets the same value, OnTime is not called for the start
        // position itself.
        FDeliverTime = Command.Position;
        FReported = Command.Position;
        FRunning = true;
        Status(WMT_STARTED, S_OK);
        break;
      }
      case TCommand::Stop:
        FRunning = false;
        DropPending();
        Status(WMT_STOPPED, S_OK);
        break;
      case TCommand::Close:
        FRunning = false;
        DropPending();
        CloseInput();
        Status(WMT_CLOSED, S_OK);
        break;
    }
    ReleaseCommand(Command);
  }

  // One step of delivery: a sample, a time report or the end. False when the thread
  // must wait for the next DeliverTime.
  bool DeliverStep() {
    // The seek put off by Start happens here, once. When it fails, delivery ends with WMT_EOF
    // below.
    if (FSeekPending) {
      FSeekPending = false;
      FAtEnd = !SeekTo(FSeekTarget);
    }
    // A sample that is not yet due stays pending with its data in FSpare, so later steps do not
    // decode it again.
    if (!FPendingValid) {
      if (FAtEnd || !NextSample()) {
        FAtEnd = true;
        FRunning = false;
        Status(WMT_EOF, S_OK);
        return true;
      }
      FPendingValid = true;
    }
    // Read once, because the caller's thread may change it between the comparison and the report.
    const QWORD Limit = FDeliverTime;
    // With a limit of 10000000 (one second) a sample at 9800000 goes out, while one at 10200000
    // waits: first OnTime reports the limit, then the next step returns false and the thread
    // sleeps. Without a user clock samples go out as fast as the callback returns.
    if (UserClock && FPendingTime > Limit) {
      if (FReported == Limit) return false;
      FReported = Limit;
      if (FAdvanced) FAdvanced->OnTime(Limit, FContext);
      return true;
    }
    // FSpare is emptied for the time of the callback. A buffer the callback keeps is then never
    // written again from here, and Convert makes a new one.
    TSampleBuffer* Buffer = FSpare;
    FSpare = nullptr;
    FPendingValid = false;
    if (FCallback)
      FCallback->OnSample(FPendingOutput, FPendingTime, FPendingDuration, WM_SF_CLEANPOINT, Buffer, FContext);
    // Kept for the next sample unless the callback holds on to it.
    if (Buffer->RefCount() == 1)
      FSpare = Buffer;
    else
      Buffer->Release();
    return true;
  }

  void DropPending() { FPendingValid = false; }

  // --- FFmpeg ------------------------------------------------------------------

  static int Interrupt(void* Opaque) { return static_cast<TReaderState*>(Opaque)->FQuit ? 1 : 0; }

  HRESULT OpenInput() {
    QuietFFmpeg();
    FContextAV = avformat_alloc_context();
    if (!FContextAV) return E_OUTOFMEMORY;
    // libavformat polls this while it blocks, so Quit can break off a slow open or read.
    FContextAV->interrupt_callback = {&TReaderState::Interrupt, this};
    AVDictionary* Options = nullptr;
    std::string Url;
    if (FSource.Stream) {
      LARGE_INTEGER Zero = {};
      // The stream may come in at any position, and SeekTo opens it a second time after it has
      // been read.
      FSource.Stream->Seek(Zero, STREAM_SEEK_SET, nullptr);
      auto* Buffer = static_cast<uint8_t*>(av_malloc(IOBufferSize));
      // No write function is given and the write flag is 0: the source is only read.
      FIO = Buffer ? avio_alloc_context(Buffer, IOBufferSize, 0, FSource.Stream, ReadStream, nullptr, SeekStream)
                   : nullptr;
      if (!FIO) {
        av_free(Buffer);
        return E_OUTOFMEMORY;
      }
      // The custom I/O context stays ours: avformat_close_input leaves it alone, and CloseInput
      // frees it.
      FContextAV->pb = FIO;
      FContextAV->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else if (IsNetworkName(FSource.Url)) {
      // A server's redirect may not lead to local files or other protocols.
      av_dict_set(&Options, "protocol_whitelist", "http,https,tcp,tls,ftp", 0);
      Url = FSource.Url;
    } else {
      av_dict_set(&Options, "protocol_whitelist", "file", 0);
      // With the explicit prefix a colon in the name cannot be taken for the end of a protocol
      // name.
      Url = "file:" + FSource.Url;
    }
    // Only the ASF reader: no other demuxer (playlists among them) gets to see the data.
    const AVInputFormat* Asf = av_find_input_format("asf");
    // On failure this frees the context and sets FContextAV to null. What else has been set up is
    // left to CloseInput, which the callers run after a failed OpenInput.
    int R = avformat_open_input(&FContextAV, Url.c_str(), Asf, &Options);
    av_dict_free(&Options);
    if (R < 0)
      return FSource.Stream || !IsNetworkName(FSource.Url) ? NS_E_UNRECOGNIZED_STREAM_TYPE : NS_E_FILE_NOT_FOUND;
    R = avformat_find_stream_info(FContextAV, nullptr);
    if (R < 0 || FContextAV->nb_streams == 0) return NS_E_NO_STREAM;

    // Outputs and streams share their indexes, so streams that are neither audio, video nor
    // subtitles also get an entry, with GUID_NULL as its type.
    FOutputs.assign(FContextAV->nb_streams, TOutput());
    for (unsigned I = 0; I < FContextAV->nb_streams; ++I) {
      const AVCodecParameters* P = FContextAV->streams[I]->codecpar;
      TOutput& O = FOutputs[I];
      if (P->codec_type == AVMEDIA_TYPE_VIDEO) O.Type = WMMEDIATYPE_Video;
      if (P->codec_type == AVMEDIA_TYPE_SUBTITLE) O.Type = WMMEDIATYPE_Script;
      if (P->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      const int Channels = P->ch_layout.nb_channels;
      if (Channels < 1 || Channels > MaxChannels || P->sample_rate < MinSampleRate || P->sample_rate > MaxSampleRate)
        return NS_E_INVALID_STREAM;
      O.Type = WMMEDIATYPE_Audio;
      // The output keeps the stream's channels and rate as declared in its header. Frames that
      // decode to something else are converted to this format by Convert.
      O.Format = PcmFormat(16, Channels, P->sample_rate);
      if (!OpenDecoder(I)) return NS_E_UNRECOGNIZED_STREAM_TYPE;
    }
    BuildInfo();
    FFresh = true;
    FAtEnd = false;
    return S_OK;
  }

  bool OpenDecoder(unsigned Index) {
    TOutput& O = FOutputs[Index];
    // Also used after a seek: a fresh decoder takes the place of the old one, so no state from the
    // old position remains in it.
    avcodec_free_context(&O.Decoder);
    const AVCodecParameters* P = FContextAV->streams[Index]->codecpar;
    const AVCodec* Codec = avcodec_find_decoder(P->codec_id);
    if (!Codec) return false;
    O.Decoder = avcodec_alloc_context3(Codec);
    if (!O.Decoder || avcodec_parameters_to_context(O.Decoder, P) < 0) return false;
    O.Decoder->thread_count = 1;
    // Without the time base the decoder could not interpret the packets' timestamps.
    O.Decoder->pkt_timebase = FContextAV->streams[Index]->time_base;
    if (avcodec_open2(O.Decoder, Codec, nullptr) < 0) return false;
    O.NeedBase = true;
    O.Samples = 0;
    O.Drained = false;
    return true;
  }

  void CloseInput() {
    // The order matters: the format context reads through FIO and FIO reads through the stream, so
    // they go in that order. Empty members are skipped, so the call may be repeated.
    for (TOutput& O : FOutputs) {
      avcodec_free_context(&O.Decoder);
      swr_free(&O.Resampler);
      av_channel_layout_uninit(&O.InLayout);
    }
    FOutputs.clear();
    if (FContextAV) avformat_close_input(&FContextAV);
    if (FIO) {
      // libavformat may have replaced the buffer given at the open, so the one freed is the one
      // the context holds now.
      av_freep(&FIO->buffer);
      avio_context_free(&FIO);
    }
    if (FSource.Stream) FSource.Stream->Release();
    FSource = TSource();
    FPendingValid = false;
    std::lock_guard<std::mutex> Guard(FLock);
    // After a close the caller sees no outputs and no attributes.
    FInfo = TInfo();
  }

  // The header attributes under the runtime's names, from what libavformat read.
  void BuildInfo() {
    // Built aside and moved into FInfo under the lock at the end, so a caller sees either the old
    // description or the whole new one.
    TInfo Info;
    int64_t BitRate = 0;
    for (unsigned I = 0; I < FContextAV->nb_streams; ++I) {
      Info.Types.push_back(FOutputs[I].Type);
      Info.Formats.push_back(FOutputs[I].Format);
      BitRate += std::max<int64_t>(FContextAV->streams[I]->codecpar->bit_rate, 0);
    }
    // The container's total serves when no stream states a rate of its own.
    if (BitRate <= 0) BitRate = FContextAV->bit_rate;
    auto Add = [&](const char* Name, WMT_ATTR_DATATYPE Type, std::vector<uint8_t> Value) {
      Info.Attributes.push_back({Utf8ToUtf16(Name), Type, std::move(Value)});
    };
    // libavformat counts the duration in microseconds, the attribute in 100-ns units, hence the
    // factor of 10.
    if (FContextAV->duration > 0) Add("Duration", WMT_TYPE_QWORD, QwordValue(uint64_t(FContextAV->duration) * 10));
    if (BitRate > 0) Add("Bitrate", WMT_TYPE_DWORD, DwordValue(uint32_t(std::min<int64_t>(BitRate, 0xFFFFFFFF))));
    const AVDictionary* Tags = FContextAV->metadata;
    // The first key with a non-empty value wins; an empty tag does not hide the next key.
    auto Tag = [&](std::initializer_list<const char*> Keys) -> const char* {
      for (const char* Key : Keys)
        if (const AVDictionaryEntry* E = av_dict_get(Tags, Key, nullptr, 0))
          if (E->value && *E->value) return E->value;
      return nullptr;
    };
    const struct {
      const char* Name;
      std::initializer_list<const char*> Keys;
    } Texts[] = {{"Title", {"title"}},
                 {"Author", {"artist", "author"}},
                 {"WM/AlbumTitle", {"album"}},
                 {"WM/Year", {"date", "year"}},
                 {"Description", {"comment", "description"}},
                 {"WM/Genre", {"genre"}},
                 {"WM/GenreID", {"WM/GenreID"}}};
    for (const auto& T : Texts)
      if (const char* V = Tag(T.Keys)) Add(T.Name, WMT_TYPE_STRING, StringValue(V));
    const char* Track = Tag({"track"});
    // A track tag of "7/12" gives 7: WM/TrackNumber becomes 7 and, unless the file stores its own,
    // WM/Track becomes 6.
    const int64_t Number = Track ? LeadingNumber(Track) : -1;
    if (Number >= 0) Add("WM/TrackNumber", WMT_TYPE_DWORD, DwordValue(uint32_t(Number)));
    // "WM/Track" counts from 0; a file that stores it keeps its own.
    const char* Stored = Tag({"WM/Track"});
    if (Stored && LeadingNumber(Stored) >= 0)
      Add("WM/Track", WMT_TYPE_DWORD, DwordValue(uint32_t(LeadingNumber(Stored))));
    else if (Number >= 1)
      Add("WM/Track", WMT_TYPE_DWORD, DwordValue(uint32_t(Number - 1)));
    std::lock_guard<std::mutex> Guard(FLock);
    FInfo = std::move(Info);
  }

  // Decoding restarts at Target (100 ns) a little before it; false when the source
  // can be neither sought nor opened again.
  bool SeekTo(QWORD Target) {
    // A target of 20000000 (2 s) gives 15000000 here and 1500000 microseconds below. Targets
    // within the first half second start at 0.
    const int64_t At = std::max<int64_t>(0, int64_t(Target) - SeekPrerollTicks);
    const int64_t Ts = av_rescale_q(At, TickBase, AV_TIME_BASE_Q);
    if (av_seek_frame(FContextAV, -1, Ts, AVSEEK_FLAG_BACKWARD) < 0) {
      // The source cannot seek: read it again from its start.
      TSource Source = FSource;
      // CloseInput releases the reference FSource holds. This one keeps the stream alive until
      // FSource takes it over again.
      if (Source.Stream) Source.Stream->AddRef();
      CloseInput();
      // Reading then goes on from the start of the source, and Convert drops each frame that ends
      // at or before the target.
      FSource = Source;
      if (FAILED(OpenInput())) {
        CloseInput();
        return false;
      }
    }
    FDraining = false;
    FCurrent = -1;
    // The decoders start anew, which also sets NeedBase: the first frame after the seek gives the
    // new base time.
    for (unsigned I = 0; I < FOutputs.size(); ++I)
      if (FOutputs[I].Decoder && !OpenDecoder(I)) return false;
    return true;
  }

  // The next decoded frame of an audio output, as PCM in the spare buffer; false at the
  // end of the file, or where it goes bad.
  bool NextSample() {
    // One packet may give several frames or none. FCurrent names the decoder that may still hold
    // frames; it is emptied before another packet is read, so avcodec_send_packet finds room for
    // it.
    for (;;) {
      if (FQuit) return false;
      if (FCurrent >= 0) {
        TOutput& O = FOutputs[size_t(FCurrent)];
        const int R = avcodec_receive_frame(O.Decoder, FFrame);
        if (R == 0) {
          const bool Kept = Convert(FCurrent, O);
          av_frame_unref(FFrame);
          if (Kept) return true;
          continue;
        }
        // Running out of frames and a decoding error both end the work on this packet; only the
        // end of the stream marks the output as drained.
        if (R == AVERROR_EOF) O.Drained = true;
        FCurrent = -1;
      }
      if (FDraining) {
        // At the end of the file the outputs are emptied one after another, the lowest index
        // first, until none is left.
        for (size_t I = 0; I < FOutputs.size() && FCurrent < 0; ++I)
          if (FOutputs[I].Decoder && !FOutputs[I].Drained) FCurrent = int(I);
        if (FCurrent < 0) return false;
        continue;
      }
      const int R = av_read_frame(FContextAV, FPacket);
      if (R == AVERROR(EAGAIN)) continue;
      if (R < 0) {
        FDraining = true;
        // A null packet tells a decoder that no more will come, so that it gives out the frames it
        // has held back.
        for (TOutput& O : FOutputs)
          if (O.Decoder && avcodec_send_packet(O.Decoder, nullptr) < 0) O.Drained = true;
        continue;
      }
      const int Index = FPacket->stream_index;
      if (Index >= 0 && size_t(Index) < FOutputs.size() && FOutputs[size_t(Index)].Decoder) {
        // A packet the decoder refuses is skipped, as players do.
        if (avcodec_send_packet(FOutputs[size_t(Index)].Decoder, FPacket) == 0) FCurrent = Index;
      }
      av_packet_unref(FPacket);
    }
  }

  // Converts the frame just decoded; false when it lies before the seek target or
  // gives no samples.
  bool Convert(int Index, TOutput& O) {
    const WAVEFORMATEX& F = O.Format;
    AVChannelLayout In = {};
    // A layout that is unspecified or invalid gives the resampler nothing to map from, so the
    // usual layout for its number of channels is used.
    if (FFrame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&FFrame->ch_layout) == 0)
      av_channel_layout_default(&In, FFrame->ch_layout.nb_channels);
    else
      av_channel_layout_copy(&In, &FFrame->ch_layout);
    if (In.nb_channels < 1 || FFrame->sample_rate < 1 || FFrame->nb_samples < 1) {
      av_channel_layout_uninit(&In);
      return false;
    }
    // The resampler is kept from frame to frame, as it may hold samples back between calls. Only a
    // change in the decoder's output replaces it.
    if (!O.Resampler || O.InRate != FFrame->sample_rate || O.InFormat != FFrame->format ||
        av_channel_layout_compare(&O.InLayout, &In) != 0) {
      swr_free(&O.Resampler);
      AVChannelLayout Out = {};
      av_channel_layout_default(&Out, F.nChannels);
      // AV_SAMPLE_FMT_S16 is the interleaved format, so swr_convert below needs a single output
      // pointer.
      swr_alloc_set_opts2(&O.Resampler, &Out, AV_SAMPLE_FMT_S16, int(F.nSamplesPerSec), &In,
                          AVSampleFormat(FFrame->format), FFrame->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&Out);
      if (!O.Resampler || swr_init(O.Resampler) < 0) {
        swr_free(&O.Resampler);
        av_channel_layout_uninit(&In);
        return false;
      }
      av_channel_layout_uninit(&O.InLayout);
      // Kept only after swr_init has succeeded, so a failed set-up is tried again with the next
      // frame.
      av_channel_layout_copy(&O.InLayout, &In);
      O.InRate = FFrame->sample_rate;
      O.InFormat = FFrame->format;
    }
    av_channel_layout_uninit(&In);
    // An upper bound that includes what the resampler still holds. The true count is Got, and only
    // that much is set as the buffer's length.
    const int Room = swr_get_out_samples(O.Resampler, FFrame->nb_samples);
    if (Room <= 0) return false;
    if (!FSpare) FSpare = new TSampleBuffer(0);
    FSpare->Reserve(DWORD(Room) * F.nBlockAlign);
    uint8_t* Out = FSpare->Data();
    const int Got =
        swr_convert(O.Resampler, &Out, Room, const_cast<const uint8_t**>(FFrame->extended_data), FFrame->nb_samples);
    if (Got <= 0) return false;
    if (O.NeedBase) {
      // Only the first frame after a start takes its time from the file, relative to the stream's
      // start time. Without a timestamp the frame is taken to lie at the seek target.
      const int64_t Ts = FFrame->best_effort_timestamp;
      const AVStream* S = FContextAV->streams[Index];
      O.BaseTime = Ts == AV_NOPTS_VALUE
                       ? int64_t(FSeekTarget)
                       : std::max<int64_t>(0, av_rescale_q(Ts - (S->start_time == AV_NOPTS_VALUE ? 0 : S->start_time),
                                                           S->time_base, TickBase));
      O.Samples = 0;
      O.NeedBase = false;
    }
    // Times come from the total count, so rounding does not add up. At 44100 Hz one frame of 2048
    // samples lasts 464399 units; six of them end at 2786395, where six rounded durations would
    // give 2786394.
    const int64_t Time = O.BaseTime + av_rescale(O.Samples, TicksPerSecond, F.nSamplesPerSec);
    O.Samples += Got;
    const int64_t End = O.BaseTime + av_rescale(O.Samples, TicksPerSecond, F.nSamplesPerSec);
    // A frame that spans the target is kept whole, so its time may lie before the target. One that
    // ends exactly on it is dropped.
    if (End <= int64_t(FSeekTarget)) return false;
    FSpare->SetLength(DWORD(Got) * F.nBlockAlign);
    FPendingOutput = DWORD(Index);
    FPendingTime = QWORD(Time);
    FPendingDuration = QWORD(End - Time);
    return true;
  }

  std::mutex FLock;
  HANDLE FWake;
  std::deque<TCommand> FQueue;  // under FLock
  TInfo FInfo;                  // under FLock
  std::atomic<bool> FQuit{false};
  // The latest time allowed by the user's clock, in 100-ns units.
  std::atomic<QWORD> FDeliverTime{0};

  // The thread's own.
  IWMReaderCallback* FCallback = nullptr;
  IWMReaderCallbackAdvanced* FAdvanced = nullptr;
  void* FContext = nullptr;
  TSource FSource;
  AVFormatContext* FContextAV = nullptr;
  AVIOContext* FIO = nullptr;
  AVPacket* FPacket = nullptr;
  AVFrame* FFrame = nullptr;
  std::vector<TOutput> FOutputs;
  // The output whose decoder is being emptied, or -1 when a packet must be read first.
  int FCurrent = -1;
  bool FDraining = false;
  bool FFresh = false;
  bool FRunning = false;
  bool FAtEnd = false;
  bool FSeekPending = false;
  QWORD FSeekTarget = 0;
  QWORD FReported = 0;
  // The buffer Convert writes to. While FPendingValid is set it holds the pending sample.
  TSampleBuffer* FSpare = nullptr;
  bool FPendingValid = false;
  DWORD FPendingOutput = 0;
  QWORD FPendingTime = 0;
  QWORD FPendingDuration = 0;
};

DWORD ReaderThread(LPVOID Parameter) {
  // Takes over the heap copy of the shared pointer made by StartThread, so the state outlives Run
  // even when the reader has gone in the meantime.
  std::unique_ptr<std::shared_ptr<TReaderState>> State(static_cast<std::shared_ptr<TReaderState>*>(Parameter));
  (*State)->Run();
  return 0;
}

// ---------------------------------------------------------------------------------

class TReader final : public TComObject<IWMReader, IWMReaderAdvanced2, IWMHeaderInfo, IWMProfile> {
 public:
  TReader() : FState(std::make_shared<TReaderState>()) {}

  bool StartThread() {
    auto* Shared = new std::shared_ptr<TReaderState>(FState);
    FThread = CreateThread(nullptr, 0, ReaderThread, Shared, 0, &FThreadId);
    // No thread has started that could take over the copy.
    if (!FThread) delete Shared;
    return FThread != nullptr;
  }

  HRESULT QueryInterface(REFIID Riid, void** Object) override {
    if (!Object) return E_POINTER;
    IUnknown* I = nullptr;
    // IUnknown is reached through each of the four bases; answering with the IWMReader one keeps
    // the object's identity the same for each query.
    if (Riid == IID_IUnknown || Riid == IID_IWMReader) I = static_cast<IWMReader*>(this);
    if (Riid == IID_IWMReaderAdvanced || Riid == IID_IWMReaderAdvanced2) I = static_cast<IWMReaderAdvanced2*>(this);
    if (Riid == IID_IWMHeaderInfo) I = static_cast<IWMHeaderInfo*>(this);
    if (Riid == IID_IWMProfile) I = static_cast<IWMProfile*>(this);
    *Object = I;
    if (!I) return E_NOINTERFACE;
    I->AddRef();
    return S_OK;
  }

  // IWMReader
  HRESULT Open(LPCWSTR URL, IWMReaderCallback* Callback, void* Context) override {
    if (!URL || !Callback) return E_INVALIDARG;
    TSource Source;
    Source.Url = Utf16ToUtf8(URL);
    return QueueOpen(Source, Callback, Context);
  }
  HRESULT Close() override {
    if (!OpenIssued()) return NS_E_INVALID_REQUEST;
    // Cleared at once, not when the thread gets there: a new Open may follow directly and is
    // queued behind this Close.
    FState->OpenIssued = false;
    FState->Queue(TCommand(TCommand::Close));
    return S_OK;
  }
  HRESULT GetOutputCount(DWORD* Outputs) override {
    if (!Outputs) return E_POINTER;
    *Outputs = FState->WithInfo([](const TReaderState::TInfo& I) { return DWORD(I.Types.size()); });
    return S_OK;
  }
  HRESULT GetOutputProps(DWORD OutputNum, IWMOutputMediaProps** Output) override {
    if (!Output) return E_POINTER;
    *Output = nullptr;
    TMediaProps* Props = FState->WithInfo([OutputNum](const TReaderState::TInfo& I) -> TMediaProps* {
      if (OutputNum >= I.Types.size()) return nullptr;
      const bool Audio = I.Types[OutputNum] == WMMEDIATYPE_Audio;
      // The constructor copies the format, so the object does not depend on FInfo after the lock
      // is released.
      return new TMediaProps(I.Types[OutputNum], Audio ? &I.Formats[OutputNum] : nullptr);
    });
    if (!Props) return E_INVALIDARG;
    *Output = Props;
    return S_OK;
  }
  HRESULT Start(QWORD StartTime, QWORD, float, void*) override {
    if (!OpenIssued()) return NS_E_INVALID_REQUEST;
    TCommand C(TCommand::Start);
    // S_OK only means that the command is queued. The outcome comes to the callback as
    // WMT_STARTED.
    C.Position = StartTime;
    FState->Queue(C);
    return S_OK;
  }
  HRESULT Stop() override {
    if (!OpenIssued()) return NS_E_INVALID_REQUEST;
    FState->Queue(TCommand(TCommand::Stop));
    return S_OK;
  }

  // IWMReaderAdvanced2
  HRESULT SetUserProvidedClock(BOOL UserClock) override {
    FState->UserClock = UserClock != FALSE;
    return S_OK;
  }
  HRESULT GetUserProvidedClock(BOOL* UserClock) override {
    if (!UserClock) return E_POINTER;
    *UserClock = FState->UserClock ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT DeliverTime(QWORD Time) override {
    if (!FState->UserClock) return NS_E_INVALID_REQUEST;
    FState->DeliverTime(Time);
    return S_OK;
  }
  HRESULT OpenStream(IStream* Stream, IWMReaderCallback* Callback, void* Context) override {
    if (!Stream || !Callback) return E_INVALIDARG;
    TSource Source;
    Source.Stream = Stream;
    return QueueOpen(Source, Callback, Context);
  }

  // IWMHeaderInfo: the file's attributes, for every stream number.
  HRESULT GetAttributeByName(WORD* StreamNum, LPCWSTR Name, WMT_ATTR_DATATYPE* Type, BYTE* Value,
                             WORD* Length) override {
    if (!StreamNum || !Name || !Type || !Length) return E_INVALIDARG;
    const std::u16string Wanted(Name);
    return FState->WithInfo([&](const TReaderState::TInfo& I) -> HRESULT {
      // 0 stands for the file and 1 up to the number of streams for a stream, so a value equal to
      // the count is still good.
      if (*StreamNum > I.Types.size()) return NS_E_INVALID_REQUEST;
      for (const TAttribute& A : I.Attributes) {
        if (A.Name != Wanted) continue;
        // Lengths are WORDs in this interface, so a longer value is cut to 65535 bytes.
        const WORD Needed = WORD(std::min<size_t>(A.Value.size(), 0xFFFF));
        *Type = A.Type;
        // A null Value asks for the type and the length. A buffer that is too small also gets the
        // length needed, and nothing is copied.
        if (!Value) {
          *Length = Needed;
          return S_OK;
        }
        if (*Length < Needed) {
          *Length = Needed;
          return ASF_E_BUFFERTOOSMALL;
        }
        std::memcpy(Value, A.Value.data(), Needed);
        *Length = Needed;
        return S_OK;
      }
      return ASF_E_NOTFOUND;
    });
  }

  // IWMProfile: one stream per output, numbered from 1.
  HRESULT GetStreamCount(DWORD* Count) override { return GetOutputCount(Count); }
  HRESULT GetStream(DWORD Index, IWMStreamConfig** Config) override {
    if (!Config) return E_POINTER;
    *Config = nullptr;
    GUID Type = GUID_NULL;
    const bool Ok = FState->WithInfo([&](const TReaderState::TInfo& I) {
      if (Index >= I.Types.size()) return false;
      Type = I.Types[Index];
      return true;
    });
    if (!Ok) return E_INVALIDARG;
    *Config = new TStreamConfig(Type, WORD(Index + 1));
    return S_OK;
  }

 protected:
  ~TReader() override {
    // Commands still in the queue are not carried out any more; the state's destructor releases
    // them.
    FState->Quit();
    if (FThread) {
      // Released from its own callback, the thread ends by itself once that returns.
      if (GetCurrentThreadId() != FThreadId) WaitForSingleObject(FThread, INFINITE);
      CloseHandle(FThread);
    }
  }

 private:
  bool OpenIssued() const { return FState->OpenIssued; }

  HRESULT QueueOpen(TSource Source, IWMReaderCallback* Callback, void* Context) {
    bool Expected = false;
    // Test and set in one step, so of two threads opening at once only one gets through. The flag
    // stays up until Close or a failed open.
    if (!FState->OpenIssued.compare_exchange_strong(Expected, true)) return NS_E_INVALID_REQUEST;
    TCommand C(TCommand::Open);
    C.Source = Source;
    // Both references are taken before the command is queued, since the thread may execute it and
    // release them before Queue returns.
    if (C.Source.Stream) C.Source.Stream->AddRef();
    C.Callback = Callback;
    Callback->AddRef();
    C.Context = Context;
    FState->Queue(C);
    return S_OK;
  }

  std::shared_ptr<TReaderState> FState;
  HANDLE FThread = nullptr;
  DWORD FThreadId = 0;
};

}  // namespace

HRESULT CreateReader(IUnknown*, DWORD, IWMReader** Reader) {
  if (!Reader) return E_POINTER;
  *Reader = nullptr;
  auto* R = new TReader();
  if (!R->StartThread()) {
    // The creator's reference is the only one, so this deletes the reader. Its destructor finds no
    // thread to wait for.
    R->Release();
    return E_OUTOFMEMORY;
  }
  *Reader = R;
  return S_OK;
}

}  // namespace wmf
