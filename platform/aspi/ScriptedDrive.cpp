/*
 * Plays a SCSI drive from a list of expected commands and keeps a record of how each one was
 * answered. The script text is parsed into rows, which replace the old ones in one step together
 * with the use counts, the position and the record. Each command is then compared with the row at
 * the current position, and a match answers from that row and may move the position on. A command
 * that fits no row is refused, except an INQUIRY, which is built from the settings. One mutex
 * guards the rows, counts, position and record.
 */
#include "aspi/ScriptedDrive.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "win/Log.h"

namespace aspi {

namespace {

std::string Trim(const std::string& S) {
  size_t a = S.find_first_not_of(" \t\r\n"), b = S.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : S.substr(a, b - a + 1);
}

// Words may hold several bytes, so "4302" reads as 43 02, but an odd number of digits fails. A
// wildcard must stand as a word of its own. Empty text succeeds with no bytes, so callers that
// need some check for that themselves.
bool ParseHex(const std::string& Text, std::vector<int>& Bytes, bool Wildcards) {
  Bytes.clear();
  std::istringstream in(Text);
  std::string word;
  while (in >> word) {
    if (Wildcards && word == "??") {
      Bytes.push_back(-1);
      continue;
    }
    if (word.size() % 2 != 0) return false;
    for (size_t i = 0; i < word.size(); i += 2) {
      char* end = nullptr;
      std::string pair = word.substr(i, 2);
      long v = std::strtol(pair.c_str(), &end, 16);
      if (!end || *end) return false;
      Bytes.push_back(int(v));
    }
  }
  return true;
}

std::string Hex(const uint8_t* P, size_t N) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < N; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", P[i]);
    out += b;
  }
  return out;
}

std::string RowCdb(const TScriptRow& Row) {
  std::string out;
  char b[12];
  for (size_t i = 0; i < Row.Cdb.size(); ++i) {
    if (Row.Cdb[i] < 0)
      std::snprintf(b, sizeof b, "%s", "??");
    else
      std::snprintf(b, sizeof b, "%02X", unsigned(Row.Cdb[i] & 0xFF));
    out += (i ? " " : "") + std::string(b);
  }
  return out;
}

// The block length must agree as well as the bytes, and so must the direction: a row without "out"
// refuses a command that sends data, and a row with it refuses one that doesn't. The size of a
// data-in buffer plays no part.
bool Matches(const TScriptRow& Row, const TScsiRequest& R) {
  if (int(Row.Cdb.size()) != R.CdbLength) return false;
  for (size_t i = 0; i < Row.Cdb.size(); ++i)
    if (Row.Cdb[i] >= 0 && Row.Cdb[i] != R.Cdb[i]) return false;
  bool sends = R.Direction == TScsiRequest::Out;
  if (Row.HasOut != sends) return false;
  if (Row.HasOut && !Row.AnyOut &&
      (Row.Out.size() != R.Data.size() || !std::equal(Row.Out.begin(), Row.Out.end(), R.Data.begin())))
    return false;
  return true;
}

}  // namespace

// Stops at the first bad line, with Rows still holding the rows before it. Line numbers in errors
// count blank and comment lines too.
bool ParseScript(const std::string& Text, std::vector<TScriptRow>& Rows, std::string& Error) {
  Rows.clear();
  std::istringstream in(Text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    TScriptRow row;
    bool haveCdb = false;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ';')) {
      field = Trim(field);
      if (field.empty()) continue;
      size_t eq = field.find('=');
      // A field without "=" gets an empty value, so a bare "out" expects a data-out command of
      // zero bytes.
      std::string name = Trim(field.substr(0, eq)), value = eq == std::string::npos ? "" : Trim(field.substr(eq + 1));
      std::vector<int> bytes;
      auto fail = [&](const std::string& Why) {
        Error = "script line " + std::to_string(number) + ": " + Why;
        return false;
      };
      if (name == "cdb") {
        if (!ParseHex(value, row.Cdb, true) || row.Cdb.empty() || row.Cdb.size() > 16) return fail("bad cdb");
        haveCdb = true;
      } else if (name == "out") {
        row.HasOut = true;
        if (value == "any") {
          row.AnyOut = true;
        } else {
          if (!ParseHex(value, bytes, false)) return fail("bad out");
          row.Out.assign(bytes.begin(), bytes.end());
        }
      } else if (name == "in") {
        if (!ParseHex(value, bytes, false)) return fail("bad in");
        row.In.assign(bytes.begin(), bytes.end());
      } else if (name == "status") {
        if (!ParseHex(value, bytes, false) || bytes.size() != 1) return fail("bad status");
        row.Status = uint8_t(bytes[0]);
      } else if (name == "sense") {
        unsigned k = 0, a = 0, q = 0;
        if (std::sscanf(value.c_str(), "%x/%x/%x", &k, &a, &q) != 3) return fail("bad sense");
        row.Sense[0] = uint8_t(k);
        row.Sense[1] = uint8_t(a);
        row.Sense[2] = uint8_t(q);
      } else if (name == "repeat") {
        row.Repeat = std::atoi(value.c_str());
        // Text that isn't a number reads as 0 and is refused here too.
        if (row.Repeat < 1) return fail("bad repeat");
      } else {
        return fail("unknown field " + name);
      }
    }
    if (!haveCdb) {
      Error = "script line " + std::to_string(number) + ": no cdb";
      return false;
    }
    Rows.push_back(row);
  }
  return true;
}

// A script that can't be read or parsed is only logged. The drive then has no rows and answers
// INQUIRY alone.
TScriptedDrive::TScriptedDrive(const TSimSettings& Settings) : FSettings(Settings) {
  if (FSettings.Product.empty()) FSettings.Product = "SCRIPTED DRIVE";
  if (!FSettings.Script.empty()) {
    std::ifstream in(FSettings.Script, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    if (!in.good() && text.empty())
      LogMessage("CD drive " + FSettings.Name + ": cannot read script " + FSettings.Script);
    else if (!SetScriptText(text, &error))
      LogMessage("CD drive " + FSettings.Name + ": " + error);
  }
}

// FUsed needs one count per row, since Execute and Record index both lists with the same number.
void TScriptedDrive::SetScript(const std::vector<TScriptRow>& Rows) {
  std::lock_guard<std::mutex> g(FLock);
  FRows = Rows;
  FUsed.assign(Rows.size(), 0);
  FNext = 0;
  FRecord.clear();
}

// Parses into a local list first, so a faulty text leaves the running script and its record
// untouched.
bool TScriptedDrive::SetScriptText(const std::string& Text, std::string* Error) {
  std::vector<TScriptRow> rows;
  std::string error;
  if (!ParseScript(Text, rows, error)) {
    if (Error) *Error = error;
    return false;
  }
  SetScript(rows);
  return true;
}

void TScriptedDrive::Execute(TScsiRequest& R) {
  std::lock_guard<std::mutex> g(FLock);
  std::string cdb = Hex(R.Cdb, size_t(std::max(1, std::min(R.CdbLength, 16))));
  // The row that answers: the next one, or the one after a row that was used enough.
  size_t at = FNext;
  while (at < FRows.size() && !Matches(FRows[at], R) && FUsed[at] > 0) ++at;
  if (at < FRows.size() && Matches(FRows[at], R)) {
    const TScriptRow& row = FRows[at];
    ++FUsed[at];
    // The position stays on the row until its repeats are used up.
    FNext = FUsed[at] >= row.Repeat ? at + 1 : at;
    FRecord.push_back(cdb + " -> row " + std::to_string(at + 1));
    if (row.Status == 2) {
      R.Check(row.Sense[0], row.Sense[1], row.Sense[2]);
      return;
    }
    // The answer is cut to the caller's buffer: 12 scripted bytes for a 4-byte request transfer 4.
    // A data-out command reports its whole data as transferred.
    size_t n = std::min(row.In.size(), R.Data.size());
    if (R.Direction == TScsiRequest::In && n) std::memcpy(R.Data.data(), row.In.data(), n);
    R.TargetStatus = row.Status;
    R.Transferred = R.Direction == TScsiRequest::In ? uint32_t(n) : uint32_t(R.Data.size());
    return;
  }
  // Reached only when the script has no match, so a scripted INQUIRY row takes precedence. The
  // position doesn't move.
  if (R.Opcode() == 0x12) {
    uint8_t reply[36] = {};
    reply[0] = uint8_t(FSettings.PeripheralType & 0x1F);
    reply[1] = 0x80;
    reply[3] = 0x32;
    // Counts the bytes after this one: 36 - 5 = 31.
    reply[4] = 31;
    auto put = [&](int At, const std::string& T, size_t W) {
      std::memset(reply + At, ' ', W);
      std::memcpy(reply + At, T.data(), std::min(W, T.size()));
    };
    put(8, FSettings.Vendor, 8);
    put(16, FSettings.Product, 16);
    put(32, FSettings.Revision, 4);
    // Limited by the reply, the buffer and the allocation length in the command: 56 asked for
    // still gives 36.
    size_t n = std::min<size_t>({sizeof reply, R.Data.size(), R.Cdb[4]});
    std::memcpy(R.Data.data(), reply, n);
    R.Good(uint32_t(n));
    FRecord.push_back(cdb + " -> INQUIRY from the settings");
    return;
  }
  std::string expected = FNext < FRows.size() ? RowCdb(FRows[FNext]) : "nothing";
  std::string why;
  if (FNext < FRows.size() && FRows[FNext].HasOut && !FRows[FNext].AnyOut && R.Direction == TScsiRequest::Out) {
    // The same command with other data: show where they part.
    const std::vector<uint8_t>& want = FRows[FNext].Out;
    // If one side is the beginning of the other, this stops at the shorter length and that side's
    // bytes print as nothing.
    size_t at = 0;
    while (at < want.size() && at < R.Data.size() && want[at] == R.Data[at]) ++at;
    why = "; data-out differs at byte " + std::to_string(at) + " of " + std::to_string(R.Data.size()) + ": sent " +
          Hex(R.Data.data() + at, std::min<size_t>(8, R.Data.size() - at)) + ", expected " +
          Hex(want.data() + at, std::min<size_t>(8, want.size() - at));
  }
  FRecord.push_back(cdb + " UNEXPECTED, row " + std::to_string(FNext + 1) + " expects " + expected + why);
  // The position is left alone, so the same row is still expected from the next command.
  R.Check(5, 0x20, 0x00);
}

// The unused rows are added to a copy, so reading the record midway doesn't leave marks in it for
// rows that are used later.
std::vector<std::string> TScriptedDrive::Record() const {
  std::lock_guard<std::mutex> g(FLock);
  std::vector<std::string> record = FRecord;
  for (size_t i = 0; i < FRows.size(); ++i)
    if (FUsed[i] == 0) record.push_back("UNUSED row " + std::to_string(i + 1) + ": " + RowCdb(FRows[i]));
  return record;
}

}  // namespace aspi
