// The ACM stand-in: its metrics, drivers, tags and formats, suggestions, formats it must
// refuse, and streams through the PCM converter and the codecs (round trips), with the
// size bounds, block alignment, start and end flags the callers rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "winmm/MSAcm.h"

using namespace msacm;

namespace {

using TBytes = std::vector<uint8_t>;

WAVEFORMATEX Pcm(int bits, int channels, int rate) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = WORD(channels);
  f.nSamplesPerSec = DWORD(rate);
  f.wBitsPerSample = WORD(bits);
  f.nBlockAlign = WORD(channels * bits / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  return f;
}

const WAVEFORMATEX* W(const TBytes& b) { return reinterpret_cast<const WAVEFORMATEX*>(b.data()); }
WAVEFORMATEX* W(TBytes& b) { return reinterpret_cast<WAVEFORMATEX*>(b.data()); }

// The suggested format of a tag for a source; empty when refused.
TBytes Suggest(const WAVEFORMATEX& src, WORD tag, DWORD flags = ACM_FORMATSUGGESTF_WFORMATTAG, WAVEFORMATEX want = {}) {
  TBytes dst(64);
  want.wFormatTag = tag;
  std::memcpy(dst.data(), &want, sizeof want);
  if (acmFormatSuggest(nullptr, const_cast<WAVEFORMATEX*>(&src), W(dst), DWORD(dst.size()), flags) != MMSYSERR_NOERROR)
    return {};
  dst.resize(W(dst)->wFormatTag == WAVE_FORMAT_PCM ? 18 : 18 + W(dst)->cbSize);
  return dst;
}

// Everything a stream makes of Data, fed in Chunk-byte calls with block alignment and
// ended with the end flag; each call's output is checked against the size bound.
TBytes Convert(const WAVEFORMATEX* src, const WAVEFORMATEX* dst, const TBytes& data, uint32_t chunk,
               bool realTime = true) {
  HACMSTREAM has = nullptr;
  EXPECT_EQ(acmStreamOpen(&has, nullptr, const_cast<WAVEFORMATEX*>(src), const_cast<WAVEFORMATEX*>(dst), nullptr, 0, 0,
                          realTime ? 0 : ACM_STREAMOPENF_NONREALTIME),
            MMSYSERR_NOERROR);
  if (!has) return {};
  const uint32_t room = chunk + src->nBlockAlign;
  DWORD outSize = 0;
  EXPECT_EQ(acmStreamSize(has, room, &outSize, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  TBytes in(room), out(outSize), result;
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = in.data();
  h.cbSrcLength = room;
  h.pbDst = out.data();
  h.cbDstLength = outSize;
  EXPECT_EQ(acmStreamPrepareHeader(has, &h, 0), MMSYSERR_NOERROR);
  size_t at = 0;
  uint32_t pending = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    const uint32_t n = uint32_t(std::min<size_t>(chunk, data.size() - at));
    std::memcpy(in.data() + pending, data.data() + at, n);
    at += n;
    const bool end = at >= data.size();
    h.cbSrcLength = pending + n;
    h.cbDstLength = outSize;
    EXPECT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_BLOCKALIGN | (end ? ACM_STREAMCONVERTF_END : 0)),
              MMSYSERR_NOERROR);
    EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
    EXPECT_LE(h.cbDstLengthUsed, outSize);
    // The bound held: nothing was left for later that did not fit.
    DWORD more = 0;
    ACMSTREAMHEADER probe = h;
    probe.cbSrcLength = 0;
    if (!end) {
      EXPECT_EQ(acmStreamConvert(has, &probe, 0), MMSYSERR_NOERROR);
      more = probe.cbDstLengthUsed;
      EXPECT_EQ(more, 0u) << "output held back beyond the size bound";
    }
    result.insert(result.end(), out.begin(), out.begin() + h.cbDstLengthUsed);
    pending = h.cbSrcLength - h.cbSrcLengthUsed;
    std::memmove(in.data(), in.data() + h.cbSrcLengthUsed, pending);
    if (end) break;
  }
  h.cbSrcLength = room;
  h.cbDstLength = outSize;
  EXPECT_EQ(acmStreamUnprepareHeader(has, &h, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamClose(has, 0), MMSYSERR_NOERROR);
  return result;
}

TBytes Sine(int channels, int rate, double seconds, double hz, double amplitude = 12000) {
  const int frames = int(rate * seconds);
  TBytes b(size_t(frames) * channels * 2);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      const int16_t s = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * (c + 1) * f / rate)));
      std::memcpy(&b[(size_t(f) * channels + c) * 2], &s, 2);
    }
  return b;
}

std::vector<int16_t> Samples(const TBytes& b) {
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

// The signal-to-noise ratio of b against a, best over small delays of b.
double Snr(const TBytes& a, const TBytes& b, int channels, int maxDelay = 0) {
  const auto x = Samples(a), y = Samples(b);
  double best = -1e9;
  for (int d = 0; d <= maxDelay; ++d) {
    double sig = 0, err = 0;
    const size_t n = std::min(x.size(), y.size() - std::min(y.size(), size_t(d) * channels));
    for (size_t i = 0; i < n; ++i) {
      sig += double(x[i]) * x[i];
      const double e = double(x[i]) - y[i + size_t(d) * channels];
      err += e * e;
    }
    best = std::max(best, 10 * std::log10(sig / std::max(err, 1e-9)));
  }
  return best;
}

TEST(AcmStandIn, MetricsDriversAndTags) {
  EXPECT_GE(acmGetVersion() >> 16, 0x0200u);
  const struct {
    UINT metric;
    DWORD value;
  } metrics[] = {{ACM_METRIC_COUNT_DRIVERS, 5}, {ACM_METRIC_COUNT_CODECS, 4},     {ACM_METRIC_COUNT_CONVERTERS, 1},
                 {ACM_METRIC_COUNT_FILTERS, 0}, {ACM_METRIC_MAX_SIZE_FORMAT, 50}, {ACM_METRIC_MAX_SIZE_FILTER, 0}};
  for (const auto& m : metrics) {
    DWORD v = 99;
    EXPECT_EQ(acmMetrics(nullptr, m.metric, &v), MMSYSERR_NOERROR);
    EXPECT_EQ(v, m.value) << m.metric;
  }
  struct TCollect {
    std::vector<HACMDRIVERID> ids;
    std::vector<DWORD> support;
  } c;
  acmDriverEnum(
      [](HACMDRIVERID id, DWORD_PTR inst, DWORD support) -> BOOL {
        reinterpret_cast<TCollect*>(inst)->ids.push_back(id);
        reinterpret_cast<TCollect*>(inst)->support.push_back(support);
        return TRUE;
      },
      DWORD_PTR(&c), 0);
  ASSERT_EQ(c.ids.size(), 5u);
  EXPECT_EQ(c.support[0], ACMDRIVERDETAILS_SUPPORTF_CONVERTER);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(c.support[i], ACMDRIVERDETAILS_SUPPORTF_CODEC);
  ACMDRIVERDETAILSA d{};
  d.cbStruct = sizeof d;
  ASSERT_EQ(acmDriverDetailsA(c.ids[1], &d, 0), MMSYSERR_NOERROR);
  EXPECT_STREQ(d.szShortName, "MS-ADPCM");
  EXPECT_EQ(acmDriverDetailsA(nullptr, &d, 0), MMSYSERR_INVALHANDLE);

  struct TTags {
    std::vector<std::pair<DWORD, std::string>> tags;
    size_t stopAfter = 100;
  } t;
  auto collect = [](HACMDRIVERID, LPACMFORMATTAGDETAILSA p, DWORD_PTR inst, DWORD) -> BOOL {
    auto* self = reinterpret_cast<TTags*>(inst);
    self->tags.emplace_back(p->dwFormatTag, p->szFormatTag);
    return self->tags.size() < self->stopAfter;
  };
  ACMFORMATTAGDETAILSA td{};
  td.cbStruct = sizeof td;
  ASSERT_EQ(acmFormatTagEnumA(nullptr, &td, collect, DWORD_PTR(&t), 0), MMSYSERR_NOERROR);
  EXPECT_EQ(t.tags,
            (std::vector<std::pair<DWORD, std::string>>{
                {1, "PCM"}, {2, "Microsoft ADPCM"}, {0x11, "IMA ADPCM"}, {0x55, "MPEG Layer-3"}, {0x50, "MPEG 1"}}));
  t = {};
  t.stopAfter = 1;
  acmFormatTagEnumA(nullptr, &td, collect, DWORD_PTR(&t), 0);
  EXPECT_EQ(t.tags.size(), 1u);
  td.dwFormatTag = 0;
  ASSERT_EQ(acmFormatTagDetailsA(nullptr, &td, ACM_FORMATTAGDETAILSF_LARGESTSIZE), MMSYSERR_NOERROR);
  EXPECT_EQ(td.dwFormatTag, 2u);
  EXPECT_EQ(td.cbFormatSize, 50u);
}

struct TFound {
  std::vector<TBytes> formats;
  std::vector<std::string> texts;
};

TFound Enumerate(WAVEFORMATEX given, DWORD flags) {
  TFound found;
  TBytes buf(64);
  std::memcpy(buf.data(), &given, sizeof given);
  ACMFORMATDETAILSA fd{};
  fd.cbStruct = sizeof fd;
  fd.dwFormatTag = given.wFormatTag;
  fd.pwfx = W(buf);
  fd.cbwfx = DWORD(buf.size());
  EXPECT_EQ(acmFormatEnumA(
                nullptr, &fd,
                [](HACMDRIVERID, LPACMFORMATDETAILSA p, DWORD_PTR inst, DWORD) -> BOOL {
                  auto* f = reinterpret_cast<TFound*>(inst);
                  const auto* b = reinterpret_cast<const uint8_t*>(p->pwfx);
                  f->formats.emplace_back(b, b + 18 + (p->pwfx->wFormatTag == 1 ? 0 : p->pwfx->cbSize));
                  f->texts.push_back(p->szFormat);
                  return TRUE;
                },
                DWORD_PTR(&found), flags),
            MMSYSERR_NOERROR);
  return found;
}

TEST(AcmStandIn, FormatsOfEachTag) {
  const DWORD at44s = ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_NCHANNELS | ACM_FORMATENUMF_NSAMPLESPERSEC;
  WAVEFORMATEX g{};
  g.nChannels = 2;
  g.nSamplesPerSec = 44100;
  g.wFormatTag = 1;
  TFound pcm = Enumerate(g, at44s);
  EXPECT_EQ(pcm.texts, (std::vector<std::string>{"44100 Hz, 8 Bit, Stereo", "44100 Hz, 16 Bit, Stereo"}));
  EXPECT_EQ(Enumerate(g, ACM_FORMATENUMF_WFORMATTAG).formats.size(), 20u);

  g.wFormatTag = 2;
  TFound ms = Enumerate(g, at44s | ACM_FORMATENUMF_INPUT);
  ASSERT_EQ(ms.formats.size(), 1u);
  const WAVEFORMATEX* m = W(ms.formats[0]);
  EXPECT_EQ(m->nBlockAlign, 2048);
  EXPECT_EQ(m->nAvgBytesPerSec, 44408u);
  EXPECT_EQ(m->cbSize, 32);
  EXPECT_EQ(ms.formats[0][18] | ms.formats[0][19] << 8, 2036);

  g.wFormatTag = 0x11;
  TFound ima = Enumerate(g, at44s | ACM_FORMATENUMF_OUTPUT);
  ASSERT_EQ(ima.formats.size(), 1u);
  EXPECT_EQ(W(ima.formats[0])->nBlockAlign, 2048);
  EXPECT_EQ(ima.formats[0][18] | ima.formats[0][19] << 8, 2041);

  g.wFormatTag = 0x55;
  TFound mp3 = Enumerate(g, at44s);
  EXPECT_EQ(mp3.formats.size(), 10u);
  bool found128 = false;
  for (size_t i = 0; i < mp3.formats.size(); ++i)
    if (mp3.texts[i] == "128 kBit/s, 44100 Hz, Stereo") {
      found128 = true;
      EXPECT_EQ(W(mp3.formats[i])->nAvgBytesPerSec, 16000u);
      EXPECT_EQ(W(mp3.formats[i])->cbSize, 12);
      EXPECT_EQ(mp3.formats[i][18 + 6] | mp3.formats[i][18 + 7] << 8, 418);  // block size
    }
  EXPECT_TRUE(found128);
  g.wFormatTag = 0x50;
  TFound mp2 = Enumerate(g, at44s);
  EXPECT_EQ(mp2.formats.size(), 10u);
  EXPECT_EQ(mp2.texts[5], "192 kBit/s, 44100 Hz, Stereo");

  // What a PCM source converts to, among the layer-3 formats: its own rate and channels.
  WAVEFORMATEX src = Pcm(16, 1, 22050);
  TFound conv = Enumerate(src, ACM_FORMATENUMF_CONVERT);
  ASSERT_FALSE(conv.formats.empty());
  for (const TBytes& f : conv.formats)
    if (W(f)->wFormatTag != 1) {
      EXPECT_EQ(W(f)->nSamplesPerSec, 22050u);
      EXPECT_EQ(W(f)->nChannels, 1);
    }
  ACMFORMATDETAILSA fd{};
  fd.cbStruct = sizeof fd;
  fd.pwfx = &src;
  fd.cbwfx = sizeof src;
  EXPECT_EQ(
      acmFormatEnumA(
          nullptr, &fd, [](HACMDRIVERID, LPACMFORMATDETAILSA, DWORD_PTR, DWORD) -> BOOL { return 1; }, 0, 0x80000000),
      MMSYSERR_INVALFLAG);
}

TEST(AcmStandIn, Suggestions) {
  const WAVEFORMATEX cd = Pcm(16, 2, 44100);
  // PCM from PCM: the restricted fields from the destination, the rest from the source.
  WAVEFORMATEX want{};
  want.nChannels = 1;
  want.nSamplesPerSec = 22050;
  TBytes t = Suggest(cd, 1, ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC, want);
  ASSERT_EQ(t.size(), 18u);
  EXPECT_EQ(W(t)->wBitsPerSample, 16);
  EXPECT_EQ(W(t)->nAvgBytesPerSec, 44100u);
  // A rate and a depth at once is more than the converter does in one stream.
  want.wBitsPerSample = 8;
  EXPECT_TRUE(Suggest(cd, 1, ACM_FORMATSUGGESTF_NSAMPLESPERSEC | ACM_FORMATSUGGESTF_WBITSPERSAMPLE, want).empty());

  // A compressed tag from PCM: the codec's format at the source's rate and channels.
  for (WORD tag : {WORD(2), WORD(0x11), WORD(0x55), WORD(0x50)}) {
    TBytes c = Suggest(cd, tag);
    ASSERT_FALSE(c.empty()) << tag;
    EXPECT_EQ(W(c)->wFormatTag, tag);
    EXPECT_EQ(W(c)->nSamplesPerSec, 44100u);
    EXPECT_EQ(W(c)->nChannels, 2);
    // PCM from it: 16 bits (8 when asked) at its rate and channels; another rate fails.
    TBytes back = Suggest(*W(c), 1);
    ASSERT_EQ(back.size(), 18u) << tag;
    EXPECT_EQ(std::memcmp(back.data(), &cd, 16), 0) << tag;
    WAVEFORMATEX eight{};
    eight.wBitsPerSample = 8;
    EXPECT_EQ(
        W(Suggest(*W(c), 1, ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_WBITSPERSAMPLE, eight))->wBitsPerSample,
        8);
    WAVEFORMATEX other{};
    other.nSamplesPerSec = 22050;
    EXPECT_TRUE(Suggest(*W(c), 1, ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NSAMPLESPERSEC, other).empty());
    // Compressed from compressed: nothing.
    EXPECT_TRUE(Suggest(*W(c), 2).empty());
  }
  // Layer 3 only at its rates.
  EXPECT_TRUE(Suggest(Pcm(16, 2, 11025), 0x55).empty());
  EXPECT_FALSE(Suggest(Pcm(16, 2, 22050), 0x55).empty());
}

TEST(AcmStandIn, FormatsThatLieAreRefused) {
  const WAVEFORMATEX good = Pcm(16, 2, 44100);
  TBytes ms = Suggest(good, 2), ima = Suggest(good, 0x11);
  struct Case {
    const char* what;
    TBytes format;
    // clang-format off
  } cases[] = {
      {"no channels", [] { auto f = Pcm(16, 2, 44100); f.nChannels = 0; return TBytes((uint8_t*)&f, (uint8_t*)&f + 18); }()},
      {"rate 0", [] { auto f = Pcm(16, 2, 0); return TBytes((uint8_t*)&f, (uint8_t*)&f + 18); }()},
      {"rate 10^9", [] { auto f = Pcm(16, 2, 1000000000); return TBytes((uint8_t*)&f, (uint8_t*)&f + 18); }()},
      {"0 bits", [] { auto f = Pcm(16, 2, 44100); f.wBitsPerSample = 0; return TBytes((uint8_t*)&f, (uint8_t*)&f + 18); }()},
      {"64 bits", [] { auto f = Pcm(64, 2, 44100); return TBytes((uint8_t*)&f, (uint8_t*)&f + 18); }()},
      {"MS ADPCM without its pairs", [&] { auto f = ms; W(f)->cbSize = 2; return f; }()},
      {"MS ADPCM with 1000 pairs", [&] { auto f = ms; f[20] = 0xE8; f[21] = 0x03; return f; }()},
      {"IMA that claims more", [&] { auto f = ima; W(f)->cbSize = 1000; return f; }()},
      {"IMA with a wrong sample count", [&] { auto f = ima; f[18] = 7; return f; }()},
      {"MS ADPCM of 5 channels", [&] { auto f = ms; W(f)->nChannels = 5; return f; }()},
  };
  // clang-format on
  for (const Case& c : cases) {
    WAVEFORMATEX* f = const_cast<WAVEFORMATEX*>(W(c.format));
    TBytes dst(64);
    const MMRESULT s = acmFormatSuggest(nullptr, f, W(dst), 64, 0);
    EXPECT_TRUE(s == ACMERR_NOTPOSSIBLE || s == MMSYSERR_INVALPARAM) << c.what;
    WAVEFORMATEX pcm = Pcm(16, 2, 44100);
    EXPECT_EQ(acmStreamOpen(nullptr, nullptr, f, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_QUERY), ACMERR_NOTPOSSIBLE)
        << c.what;
    EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &pcm, f, nullptr, 0, 0, ACM_STREAMOPENF_QUERY), ACMERR_NOTPOSSIBLE)
        << c.what;
  }
  EXPECT_EQ(acmFormatSuggest(nullptr, nullptr, nullptr, 0, 0), MMSYSERR_INVALPARAM);
}

TEST(AcmStandIn, PcmStreams) {
  // Depth and channels at one rate: exact values.
  WAVEFORMATEX src = Pcm(16, 2, 8000), dst = Pcm(8, 1, 8000);
  const int16_t in[8] = {256, 256, -512, 0, 32767, 32767, -32768, -32768};
  TBytes data(reinterpret_cast<const uint8_t*>(in), reinterpret_cast<const uint8_t*>(in) + 16);
  data.push_back(1);  // half a frame: kept back under block alignment
  EXPECT_EQ(Convert(&src, &dst, data, 17), (TBytes{129, 127, 255, 0}));
  // A rate at another depth is not one stream; a rate at the same depth is.
  WAVEFORMATEX r8 = Pcm(8, 2, 22050), r16 = Pcm(16, 1, 22050);
  WAVEFORMATEX cd = Pcm(16, 2, 44100);
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &cd, &r8, nullptr, 0, 0, ACM_STREAMOPENF_QUERY), ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &cd, &r16, nullptr, 0, 0, ACM_STREAMOPENF_QUERY), MMSYSERR_NOERROR);
  // Resampling in uneven calls: the end drains the resampler, so every input frame has
  // its output.
  for (bool realTime : {true, false}) {
    const TBytes sine = Sine(2, 44100, 0.5, 1000);
    WAVEFORMATEX half = Pcm(16, 2, 22050);
    const TBytes out = Convert(&cd, &half, sine, 3001, realTime);
    EXPECT_NEAR(double(out.size() / 4), 11025, 1) << realTime;
    // Back up again: a 1 kHz sine survives two conversions.
    const TBytes back = Convert(&half, &cd, out, 777, realTime);
    EXPECT_NEAR(double(back.size() / 4), 22050, 2);
    EXPECT_GT(Snr(TBytes(sine.begin() + 4000, sine.end() - 4000), TBytes(back.begin() + 4000, back.end()), 2, 0),
              realTime ? 60 : 80)
        << realTime;
  }
}

// Wider PCM and floats, plain and extensible, as audio files hold them: the PCM converter
// suggests 16 bits at their rate and channels and turns them into it to the nearest
// value, clipping floats at full scale; it does not offer them, and changes no rate.
TEST(AcmStandIn, WiderPcmAndFloatsBecome16Bits) {
  struct Case {
    const char* what;
    WORD tag, bits;
    bool isFloat;
  } cases[] = {
      {"24-bit PCM", WAVE_FORMAT_PCM, 24, false},
      {"32-bit PCM", WAVE_FORMAT_PCM, 32, false},
      {"floats", WAVE_FORMAT_IEEE_FLOAT, 32, true},
      {"extensible 24-bit", WAVE_FORMAT_EXTENSIBLE, 24, false},
      {"extensible floats", WAVE_FORMAT_EXTENSIBLE, 32, true},
      {"extensible 16-bit", WAVE_FORMAT_EXTENSIBLE, 16, false},
  };
  // Values between two 16-bit steps round to the nearer; floats beyond full scale clip,
  // and one that is not a number is silence.
  const double values[] = {0.25, -0.5, 1000.4 / 32768, -1000.6 / 32768, 0.99999, -1.0};
  const int16_t want[] = {8192, -16384, 1000, -1001, 32767, -32768};
  for (const Case& c : cases) {
    WAVEFORMATEXTENSIBLE x{};
    x.Format = Pcm(c.bits, 2, 48000);
    x.Format.wFormatTag = c.tag;
    if (c.tag == WAVE_FORMAT_EXTENSIBLE) {
      x.Format.cbSize = 22;
      x.Samples.wValidBitsPerSample = c.bits == 24 ? 20 : c.bits;
      x.dwChannelMask = 3;
      x.SubFormat = c.isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    }
    const TBytes s = Suggest(x.Format, WAVE_FORMAT_PCM);
    ASSERT_EQ(s.size(), 18u) << c.what;
    const WAVEFORMATEX cd48 = Pcm(16, 2, 48000);
    EXPECT_EQ(std::memcmp(s.data(), &cd48, 16), 0) << c.what;
    TBytes data;
    for (double v : values) {
      if (c.isFloat) {
        const float f = float(v);
        data.insert(data.end(), reinterpret_cast<const uint8_t*>(&f), reinterpret_cast<const uint8_t*>(&f) + 4);
      } else {
        const int64_t full = int64_t(1) << (c.bits - 1);
        const int64_t i = std::clamp<int64_t>(std::llround(v * double(full)), -full, full - 1);
        for (int b = 0; b < c.bits / 8; ++b) data.push_back(uint8_t(i >> (8 * b)));
      }
    }
    if (c.isFloat) {
      const float beyond[2] = {1.5f, std::nanf("")};
      data.insert(data.end(), reinterpret_cast<const uint8_t*>(beyond), reinterpret_cast<const uint8_t*>(beyond) + 8);
    }
    std::vector<int16_t> expect(std::begin(want), std::end(want));
    if (c.bits == 16) expect[3] = -1001, expect[2] = 1000;
    if (c.isFloat) expect.insert(expect.end(), {32767, 0});
    const TBytes out = Convert(&x.Format, W(s), data, 5 * x.Format.nBlockAlign);
    EXPECT_EQ(Samples(out), expect) << c.what;
    // Another rate or a depth it does not make: not in one stream.
    WAVEFORMATEX half = Pcm(16, 2, 24000), wide = Pcm(24, 2, 48000);
    EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &x.Format, &half, nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
              ACMERR_NOTPOSSIBLE)
        << c.what;
    EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &x.Format, &wide, nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
              ACMERR_NOTPOSSIBLE)
        << c.what;
  }
  // Neither 64-bit floats, nor another subformat, nor five channels.
  WAVEFORMATEX f64 = Pcm(64, 2, 48000);
  f64.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  WAVEFORMATEXTENSIBLE other{};
  other.Format = Pcm(24, 2, 48000);
  other.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  other.Format.cbSize = 22;
  other.SubFormat = GUID{0x00000002, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  WAVEFORMATEX five = Pcm(24, 5, 48000);
  for (const WAVEFORMATEX* f : {&f64, &other.Format, &five}) EXPECT_TRUE(Suggest(*f, WAVE_FORMAT_PCM).empty());
}

// Encoders and decoders of every codec give back what went in: the ADPCM ones closely
// and sample for sample in length, the MPEG ones by length (within a frame and the
// encoders' delay).
TEST(AcmStandIn, CodecRoundTrips) {
  const WAVEFORMATEX cd = Pcm(16, 2, 44100);
  const TBytes sine = Sine(2, 44100, 0.4, 440, 8000);
  struct Case {
    WORD tag;
    double minSnr;
  } cases[] = {{2, 25}, {0x11, 25}, {0x55, 0}, {0x50, 0}};
  for (const Case& c : cases) {
    TBytes coded = Suggest(cd, c.tag);
    ASSERT_FALSE(coded.empty()) << c.tag;
    const TBytes enc = Convert(&cd, W(coded), sine, 8192, false);
    ASSERT_FALSE(enc.empty()) << c.tag;
    const TBytes dec = Convert(W(coded), &cd, enc, 4096);
    const double frames = double(dec.size() / 4);
    if (c.minSnr > 0) {
      EXPECT_GE(frames, 17640) << c.tag;
      EXPECT_LE(frames, 17640 + 2041) << c.tag;
      EXPECT_GT(Snr(sine, dec, 2), c.minSnr) << c.tag;
    } else {
      EXPECT_GE(frames, 17640) << c.tag;
      EXPECT_LE(frames, 17640 + 3 * 1152 + 1152) << c.tag;
    }
  }
}

}  // namespace
