#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "winmm/MSAcm.h"

using namespace msacm;

namespace {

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

TEST(AcmStandIn, SuggestsAndQueriesPcmConversions) {
  EXPECT_GE(acmGetVersion() >> 16, 0x0200u);
  WAVEFORMATEX src = Pcm(16, 2, 44100), dst{};
  dst.nChannels = 1;
  ASSERT_EQ(acmFormatSuggest(nullptr, &src, &dst, sizeof dst, ACM_FORMATSUGGESTF_NCHANNELS), MMSYSERR_NOERROR);
  EXPECT_EQ(dst.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(dst.wBitsPerSample, 16);
  EXPECT_EQ(dst.nBlockAlign, 2);
  EXPECT_EQ(dst.nAvgBytesPerSec, 88200u);
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &src, &dst, nullptr, 0, 0, ACM_STREAMOPENF_QUERY), MMSYSERR_NOERROR);

  WAVEFORMATEX other = Pcm(16, 2, 22050);
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &src, &other, nullptr, 0, 0, ACM_STREAMOPENF_QUERY), ACMERR_NOTPOSSIBLE);
  WAVEFORMATEX mp3 = src;
  mp3.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &mp3, &dst, nullptr, 0, 0, ACM_STREAMOPENF_QUERY), ACMERR_NOTPOSSIBLE);
  dst.wFormatTag = WAVE_FORMAT_ADPCM;
  EXPECT_EQ(acmFormatSuggest(nullptr, &src, &dst, sizeof dst, ACM_FORMATSUGGESTF_WFORMATTAG), ACMERR_NOTPOSSIBLE);
}

TEST(AcmStandIn, ConvertsStereo16ToMono8) {
  WAVEFORMATEX src = Pcm(16, 2, 8000), dst = Pcm(8, 1, 8000);
  HACMSTREAM has = nullptr;
  ASSERT_EQ(acmStreamOpen(&has, nullptr, &src, &dst, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
  DWORD out = 0;
  ASSERT_EQ(acmStreamSize(has, 16, &out, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  EXPECT_EQ(out, 4u);
  int16_t in[8] = {256, 256, -512, 0, 32767, 32767, -32768, -32768};
  BYTE result[4] = {};
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = reinterpret_cast<BYTE*>(in);
  h.cbSrcLength = sizeof in - 2;  // a partial frame is left over
  h.pbDst = result;
  h.cbDstLength = sizeof result;
  EXPECT_EQ(acmStreamConvert(has, &h, 0), ACMERR_UNPREPARED);
  ASSERT_EQ(acmStreamPrepareHeader(has, &h, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
  EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
  EXPECT_EQ(h.cbSrcLengthUsed, 12u);
  EXPECT_EQ(h.cbDstLengthUsed, 3u);
  EXPECT_EQ(std::vector<int>(result, result + 3), (std::vector<int>{129, 127, 255}));
  EXPECT_EQ(acmStreamUnprepareHeader(has, &h, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamUnprepareHeader(has, &h, 0), ACMERR_UNPREPARED);
  EXPECT_EQ(acmStreamClose(has, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamClose(has, 0), MMSYSERR_INVALHANDLE);
}

TEST(AcmStandIn, EnumeratesItsOneDriverAndPcmFormats) {
  int drivers = 0;
  ASSERT_EQ(acmDriverEnum([](HACMDRIVERID, DWORD_PTR n, DWORD) -> BOOL { ++*reinterpret_cast<int*>(n); return TRUE; },
                          DWORD_PTR(&drivers), 0),
            MMSYSERR_NOERROR);
  EXPECT_EQ(drivers, 1);
  WAVEFORMATEX f = Pcm(16, 2, 44100);
  ACMFORMATDETAILSA d{};
  d.cbStruct = sizeof d;
  d.pwfx = &f;
  d.cbwfx = sizeof f;
  int formats = 0;
  ASSERT_EQ(acmFormatEnumA(nullptr, &d,
                           [](HACMDRIVERID, LPACMFORMATDETAILSA p, DWORD_PTR n, DWORD) -> BOOL {
                             EXPECT_EQ(p->pwfx->nSamplesPerSec, 44100u);
                             ++*reinterpret_cast<int*>(n);
                             return TRUE;
                           },
                           DWORD_PTR(&formats), ACM_FORMATENUMF_CONVERT),
            MMSYSERR_NOERROR);
  EXPECT_EQ(formats, 4);
  DWORD count = 9;
  EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_COUNT_DRIVERS, &count), MMSYSERR_NOERROR);
  EXPECT_EQ(count, 1u);
}

}  // namespace
