// The writer: the caller's PCM goes through libswresample into the wmav2 encoder of
// libavcodec, and libavformat's ASF muxer writes the packets. The file is written under
// a name of its own beside the target and renamed over it when writing ends, so an
// interrupted run never leaves half a file under the caller's name.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "rtl/Text.h"
#include "wmf/Wmf.h"
#include "wmf/WmfObjects.h"

namespace wmf {

namespace {

constexpr int64_t ProfileBitRate = 128000;
constexpr int MinRate = 8000, MaxRate = 48000;

// The two derived fields must agree with the basic ones, since WriteSample cuts the byte stream by
// nBlockAlign. Stereo 16-bit at 44100 needs a block of 2 * 16 / 8 = 4 bytes and 44100 * 4 = 176400
// bytes a second; any other value is refused.
bool AcceptableInput(const WAVEFORMATEX& F) {
  return F.wFormatTag == WAVE_FORMAT_PCM && (F.nChannels == 1 || F.nChannels == 2) &&
         (F.wBitsPerSample == 8 || F.wBitsPerSample == 16) && F.nSamplesPerSec >= DWORD(MinRate) &&
         F.nSamplesPerSec <= DWORD(MaxRate) && F.nBlockAlign == F.nChannels * F.wBitsPerSample / 8 &&
         F.nAvgBytesPerSec == F.nSamplesPerSec * F.nBlockAlign;
}

// The calls have an order: SetProfileByID before SetInputProps, both and SetOutputFilename before
// BeginWriting, then WriteSample as often as needed, then EndWriting. While FWriting is set the
// settings are frozen; they outlive a run, so BeginWriting can be called again with them. The
// public methods that touch this state take FLock, and the private ones rely on it being held,
// because the mutex is not recursive.
class TWriter final : public TComObject<IWMWriter> {
 public:
  HRESULT QueryInterface(REFIID Riid, void** Object) override {
    if (!Object) return E_POINTER;
    *Object = nullptr;
    if (!(Riid == IID_IUnknown || Riid == IID_IWMWriter)) return E_NOINTERFACE;
    *Object = static_cast<IWMWriter*>(this);
    AddRef();
    return S_OK;
  }

  HRESULT SetProfileByID(REFGUID ProfileID) override {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FWriting) return NS_E_INVALID_REQUEST;
    if (!(ProfileID == WMProfileAudio128)) return NS_E_INVALID_PROFILE;
    FProfile = true;
    return S_OK;
  }
  HRESULT SetOutputFilename(LPCWSTR FileName) override {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!FileName || !*FileName) return E_INVALIDARG;
    if (FWriting) return NS_E_INVALID_REQUEST;
    FFileName = Utf16ToUtf8(FileName);
    return S_OK;
  }
  HRESULT GetInputCount(DWORD* Inputs) override {
    if (!Inputs) return E_POINTER;
    std::lock_guard<std::mutex> Guard(FLock);
    *Inputs = FProfile ? 1 : 0;
    return S_OK;
  }
  HRESULT GetInputProps(DWORD InputNum, IWMInputMediaProps** Input) override {
    if (!Input) return E_POINTER;
    *Input = nullptr;
    std::lock_guard<std::mutex> Guard(FLock);
    if (!FProfile || InputNum != 0) return E_INVALIDARG;
    *Input = new TMediaProps(WMMEDIATYPE_Audio, &FFormat);
    return S_OK;
  }
  HRESULT SetInputProps(DWORD InputNum, IWMInputMediaProps* Input) override {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!FProfile || InputNum != 0 || !Input) return E_INVALIDARG;
    if (FWriting) return NS_E_INVALID_REQUEST;
    // Only this implementation's own property objects carry a format that can be read here;
    // another IWMInputMediaProps gives null and is refused.
    auto* Props = dynamic_cast<TMediaProps*>(Input);
    if (!Props || !Props->HasFormat() || !AcceptableInput(Props->Format())) return NS_E_INVALID_INPUT_FORMAT;
    FFormat = Props->Format();
    FConfigured = true;
    return S_OK;
  }

  HRESULT BeginWriting() override {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FWriting) return NS_E_INVALID_REQUEST;
    if (!FProfile || !FConfigured || FFileName.empty()) return NS_E_NOT_CONFIGURED;
    const HRESULT Hr = Begin();
    if (FAILED(Hr)) {
      // Begin returns from wherever it fails and cleans up nothing itself. Abandon copes with a
      // half-built state, and closes the file before it is removed.
      Abandon();
      std::remove(FTempName.c_str());
    }
    return Hr;
  }
  HRESULT EndWriting() override {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!FWriting) return NS_E_INVALID_REQUEST;
    bool Ok = true;
    if (av_audio_fifo_size(FFifo) > 0) Ok = Encode(av_audio_fifo_size(FFifo));
    // A null frame tells the encoder that no more input comes, so that Drain receives the packets
    // it still holds. They must be written before the trailer.
    Ok = Ok && avcodec_send_frame(FEncoder, nullptr) >= 0 && Drain();
    Ok = Ok && av_write_trailer(FOutput) >= 0;
    // The close stands first in the expression so that it runs even after a failure. Its result
    // counts, as the last buffered bytes may be written out only here, and the rename must wait
    // for it.
    Ok = avio_closep(&FOutput->pb) >= 0 && Ok;
    Ok = Ok && std::rename(FTempName.c_str(), FFileName.c_str()) == 0;
    Abandon();
    if (!Ok) std::remove(FTempName.c_str());
    return Ok ? S_OK : NS_E_FILE_WRITE;
  }
  HRESULT AllocateSample(DWORD SampleSize, INSSBuffer** Sample) override {
    if (!Sample) return E_POINTER;
    auto* Buffer = new TSampleBuffer(SampleSize);
    Buffer->SetLength(SampleSize);
    *Sample = Buffer;
    return S_OK;
  }
  // Times follow from the samples written: the stream has no gaps.
  HRESULT WriteSample(DWORD InputNum, QWORD, DWORD, INSSBuffer* Sample) override {
    if (InputNum != 0 || !Sample) return E_INVALIDARG;
    BYTE* Data = nullptr;
    DWORD Length = 0;
    if (Sample->GetBufferAndLength(&Data, &Length) != S_OK) return E_INVALIDARG;
    std::lock_guard<std::mutex> Guard(FLock);
    if (!FWriting) return NS_E_INVALID_REQUEST;
    const int Block = FFormat.nBlockAlign;
    // A sample may end in the middle of a frame. With 4-byte blocks, 10 bytes give 2 frames and
    // leave 2 bytes in FCarry to be joined to the next sample's data.
    FCarry.insert(FCarry.end(), Data, Data + Length);
    const int Frames = int(FCarry.size() / size_t(Block));
    if (Frames > 0) {
      if (!Convert(FCarry.data(), Frames)) return NS_E_FILE_WRITE;
      FCarry.erase(FCarry.begin(), FCarry.begin() + ptrdiff_t(Frames) * Block);
    }
    // The encoder gets full frames only while writing goes on: with a frame size of 2048, 5000
    // queued samples make two frames, and 904 wait for more input or for EndWriting.
    while (av_audio_fifo_size(FFifo) >= FEncoder->frame_size)
      if (!Encode(FEncoder->frame_size)) return NS_E_FILE_WRITE;
    return S_OK;
  }
  HRESULT Flush() override {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!FWriting) return NS_E_INVALID_REQUEST;
    avio_flush(FOutput->pb);
    return FOutput->pb->error < 0 ? NS_E_FILE_WRITE : S_OK;
  }

 protected:
  ~TWriter() override {
    std::lock_guard<std::mutex> Guard(FLock);
    // A writer released without EndWriting drops its unfinished output, and the file under the
    // target name stays untouched.
    if (FWriting) {
      Abandon();
      std::remove(FTempName.c_str());
    }
  }

 private:
  HRESULT Begin() {
    QuietFFmpeg();
    FWriting = true;
    FTempName = FFileName + ".part";
    const AVCodec* Codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!Codec || avformat_alloc_output_context2(&FOutput, nullptr, "asf", nullptr) < 0) return NS_E_INVALID_PROFILE;
    FEncoder = avcodec_alloc_context3(Codec);
    if (!FEncoder) return E_OUTOFMEMORY;
    FEncoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    FEncoder->sample_rate = int(FFormat.nSamplesPerSec);
    av_channel_layout_default(&FEncoder->ch_layout, FFormat.nChannels);
    FEncoder->bit_rate = ProfileBitRate;
    FEncoder->time_base = {1, FEncoder->sample_rate};
    FEncoder->thread_count = 1;
    // Has to be set before avcodec_open2, which then puts the codec's header into extradata; the
    // parameters are copied to the stream after the open for the same reason.
    if (FOutput->oformat->flags & AVFMT_GLOBALHEADER) FEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(FEncoder, Codec, nullptr) < 0) return NS_E_INVALID_INPUT_FORMAT;
    FStream = avformat_new_stream(FOutput, nullptr);
    if (!FStream || avcodec_parameters_from_context(FStream->codecpar, FEncoder) < 0) return E_OUTOFMEMORY;
    FStream->time_base = FEncoder->time_base;
    AVDictionary* Options = nullptr;
    // The whitelist and the "file:" prefix make FFmpeg take the name as a plain path, even one
    // with a colon in it that would otherwise read as a protocol.
    av_dict_set(&Options, "protocol_whitelist", "file", 0);
    const int Opened = avio_open2(&FOutput->pb, ("file:" + FTempName).c_str(), AVIO_FLAG_WRITE, nullptr, &Options);
    av_dict_free(&Options);
    if (Opened < 0) return NS_E_FILE_WRITE;
    if (avformat_write_header(FOutput, nullptr) < 0) return NS_E_FILE_WRITE;
    AVChannelLayout Layout = {};
    av_channel_layout_default(&Layout, FFormat.nChannels);
    const AVSampleFormat In = FFormat.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    // Rate and layout are the same on both sides, so only the sample format changes. No samples
    // are held back in the resampler, and EndWriting need not flush it.
    swr_alloc_set_opts2(&FResampler, &Layout, AV_SAMPLE_FMT_FLTP, FEncoder->sample_rate, &Layout, In,
                        FEncoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&Layout);
    if (!FResampler || swr_init(FResampler) < 0) return E_OUTOFMEMORY;
    FFifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, FFormat.nChannels, FEncoder->frame_size * 2);
    FFrame = av_frame_alloc();
    FPacket = av_packet_alloc();
    if (!FFifo || !FFrame || !FPacket) return E_OUTOFMEMORY;
    FNextPts = 0;
    FCarry.clear();
    return S_OK;
  }

  // Frees everything of a run; the file under the temporary name is the caller's.
  void Abandon() {
    if (FOutput) {
      if (FOutput->pb) avio_closep(&FOutput->pb);
      avformat_free_context(FOutput);
      FOutput = nullptr;
    }
    avcodec_free_context(&FEncoder);
    swr_free(&FResampler);
    if (FFifo) av_audio_fifo_free(FFifo);
    FFifo = nullptr;
    av_frame_free(&FFrame);
    av_packet_free(&FPacket);
    FStream = nullptr;
    FWriting = false;
  }

  // Frames of interleaved PCM into the queue of planar float samples.
  bool Convert(const uint8_t* Data, int Frames) {
    uint8_t** Planes = nullptr;
    if (av_samples_alloc_array_and_samples(&Planes, nullptr, FFormat.nChannels, Frames, AV_SAMPLE_FMT_FLTP, 0) < 0)
      return false;
    const int Got = swr_convert(FResampler, Planes, Frames, &Data, Frames);
    const bool Ok = Got >= 0 && av_audio_fifo_write(FFifo, reinterpret_cast<void**>(Planes), Got) == Got;
    // All planes share one block that starts at Planes[0], so two frees release everything: the
    // samples first, then the array of pointers.
    av_freep(&Planes[0]);
    av_freep(&Planes);
    return Ok;
  }

  // One frame of the encoder's size from the queue; a short one (the last) is padded
  // with silence.
  bool Encode(int Samples) {
    // The encoder may still hold a reference to the last frame's data, so the frame lets go of it
    // and gets a new buffer. This also resets its fields, which is why they are set again each
    // time.
    av_frame_unref(FFrame);
    FFrame->nb_samples = FEncoder->frame_size;
    FFrame->format = FEncoder->sample_fmt;
    FFrame->sample_rate = FEncoder->sample_rate;
    if (av_channel_layout_copy(&FFrame->ch_layout, &FEncoder->ch_layout) < 0 || av_frame_get_buffer(FFrame, 0) < 0)
      return false;
    av_samples_set_silence(FFrame->extended_data, 0, FFrame->nb_samples, FFormat.nChannels, FEncoder->sample_fmt);
    if (av_audio_fifo_read(FFifo, reinterpret_cast<void**>(FFrame->extended_data), Samples) != Samples) return false;
    FFrame->pts = FNextPts;
    // Time counts in samples, the encoder's time base being 1/sample_rate: frames of 2048 get 0,
    // 2048, 4096.
    FNextPts += FFrame->nb_samples;
    return avcodec_send_frame(FEncoder, FFrame) >= 0 && Drain();
  }

  bool Drain() {
    for (;;) {
      const int R = avcodec_receive_packet(FEncoder, FPacket);
      if (R == AVERROR(EAGAIN) || R == AVERROR_EOF) return true;
      if (R < 0) return false;
      // The muxer may have replaced the stream's time base when the header was written; with
      // milliseconds there, 44100 ticks of a 44100 Hz encoder become 1000.
      av_packet_rescale_ts(FPacket, FEncoder->time_base, FStream->time_base);
      FPacket->stream_index = FStream->index;
      if (av_interleaved_write_frame(FOutput, FPacket) < 0) return false;
    }
  }

  std::mutex FLock;
  bool FProfile = false;
  bool FConfigured = false;
  WAVEFORMATEX FFormat = PcmFormat(16, 2, 44100);
  std::string FFileName;
  std::string FTempName;
  bool FWriting = false;
  AVFormatContext* FOutput = nullptr;
  AVCodecContext* FEncoder = nullptr;
  AVStream* FStream = nullptr;
  SwrContext* FResampler = nullptr;
  AVAudioFifo* FFifo = nullptr;
  AVFrame* FFrame = nullptr;
  AVPacket* FPacket = nullptr;
  int64_t FNextPts = 0;
  std::vector<uint8_t> FCarry;
};

}  // namespace

HRESULT CreateWriter(IUnknown*, IWMWriter** Writer) {
  if (!Writer) return E_POINTER;
  *Writer = new TWriter();
  return S_OK;
}

}  // namespace wmf
