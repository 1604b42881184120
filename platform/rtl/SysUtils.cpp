#include "rtl/SysUtils.h"

std::atomic<char> DecimalSeparator{'.'};
std::atomic<char> ThousandSeparator{','};
std::string CurrencyString = "$";
std::atomic<uint8_t> CurrencyFormat{0};
std::atomic<uint8_t> NegCurrFormat{0};
std::atomic<uint8_t> CurrencyDecimals{2};

TFormatSettings CurrentFormatSettings() {
  TFormatSettings S;
  S.DecimalSeparator = DecimalSeparator.load();
  S.ThousandSeparator = ThousandSeparator.load();
  S.CurrencyString = CurrencyString;
  S.CurrencyFormat = CurrencyFormat.load();
  S.NegCurrFormat = NegCurrFormat.load();
  S.CurrencyDecimals = CurrencyDecimals.load();
  return S;
}

Exception::Exception(const std::string& Fmt, const std::vector<TVarRec>& Args)
    : FMessage(Format(Fmt, Args)) {}

void Abort() { throw EAbort(SOperationAborted); }
void OutOfMemoryError() { throw EOutOfMemory(SOutOfMemory); }
