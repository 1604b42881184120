#pragma once
// The library's errors, events and abort. Inside the library every failure is raised as
// an error record (ThrowMsgVec) that only the export bodies catch; they keep it as the
// last error, whose text CDR_GetLastError formats later. Long operations report
// progress through the one event callback and poll the caller's abort event.
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <new>
#include <string>
#include <type_traits>

#include "Brannock.h"
#include "win/Threads.h"

// One value of an error record or an event: a number or a text. A text is copied, so
// the record stays valid whatever happens to the caller's string.
class TMsgValue {
 public:
  template <class T, class = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
  TMsgValue(T Value) : FValue(intptr_t(Value)) {}
  TMsgValue(const char* Text) : FIsText(true), FText(Text ? Text : "") {}
  TMsgValue(const std::string& Text) : FIsText(true), FText(Text) {}

  bool IsText() const { return FIsText; }
  intptr_t Value() const { return FValue; }
  const std::string& Text() const { return FText; }

 private:
  bool FIsText = false;
  intptr_t FValue = 0;
  std::string FText;
};
using TMsgValues = std::initializer_list<TMsgValue>;

// An error record that owns the texts its "%s" values point to. Copies point to their
// own texts.
class EMsgVec : public std::exception {
 public:
  EMsgVec() = default;
  EMsgVec(int32_t Code, TMsgValues Values, int32_t SecondaryCode = 0, TMsgValues SecondaryValues = {});
  EMsgVec(const EMsgVec& Other);
  EMsgVec& operator=(const EMsgVec& Other);

  int32_t Code() const { return FRecord.Code; }
  int32_t SecondaryCode() const { return FRecord.SecondaryCode; }
  const MSGVEC& Record() const { return FRecord; }
  // The value slot I (0-15: the 8 values, then the 8 secondary values) holds a text.
  bool IsText(int I) const { return FIsText[I]; }
  void SetCode(int32_t Code) { FRecord.Code = Code; }
  const char* what() const noexcept override { return "Brannock error"; }

 private:
  void Repoint();

  MSGVEC FRecord{};
  std::string FTexts[16];
  bool FIsText[16] = {};
};

// Raises an error record; never returns.
[[noreturn]] void ThrowMsgVec(int32_t Code, TMsgValues Values = {}, int32_t SecondaryCode = 0,
                              TMsgValues SecondaryValues = {});

// The text of the first row of the error table with that code, "" when none has it.
const char* GetErrorText(int32_t Code);
// A code's text with the record's values (printf conventions), cut to Limit bytes on a
// character boundary. Values not given as texts never reach a "%s".
std::string FormatErrorText(int32_t Code, const intptr_t Values[8], const bool IsText[8], size_t Limit);

// The last error and CDR_GetLastError's state machine.
void StoreLastError(const EMsgVec& Error);
const EMsgVec& LastError();
const char* GetLastErrorText(int32_t Code);

// Posts an event to the callback: its result, or 1 when none is installed.
int32_t PostEvent(int32_t Event, TMsgValues Values = {});
void RegisterEventCallback(CDREventCallback Callback, intptr_t UserValue);

// The abort event: true when one is installed and a zero-time wait finds it signalled
// (an auto-reset event is consumed by that wait).
void SetAbortEvent(HANDLE Event);
HANDLE AbortEvent();
bool IsAbortSignalled();
// Raises -100 when the abort event is signalled.
void CheckAbort();

// The export body: runs Body; a raised error becomes the last error and its code; a
// memory shortage -103, anything else -102. Nothing escapes.
template <class F>
int32_t GuardCall(F&& Body) MM_MEETS_FORCED_UNWIND;
template <class F>
int32_t GuardCall(F&& Body) {
  try {
    return Body();
  } catch (EMsgVec& E) {
    StoreLastError(E);
    return E.Code();
  } catch (std::bad_alloc&) {
    StoreLastError(EMsgVec(-103, {}));
    return -103;
  } catch (TForcedUnwind&) {
    throw;
  } catch (...) {
    StoreLastError(EMsgVec(-102, {}));
    return -102;
  }
}

// MSF conversions: 75 frames a second, 4500 a minute; address = frames - 150, and
// minutes 90 and above are the lead-in area below address -150.
int32_t MSFToLBA(uint8_t M, uint8_t S, uint8_t F);
void LBAToMSF(int32_t Address, uint8_t MSF[3]);
int32_t MSFToBlocks(uint8_t M, uint8_t S, uint8_t F);
void BlocksToMSF(int32_t Blocks, uint8_t MSF[3]);
// Compares an MSF with (M, S, F): 1 greater, -1 smaller, 0 equal.
int32_t CompareMSF(const uint8_t MSF[3], uint8_t M, uint8_t S, uint8_t F);
// Binary to BCD (values above 99 give 0x99) and back.
uint8_t BinToBCD(uint32_t Value);
uint8_t BCDToBin(uint8_t Value);
