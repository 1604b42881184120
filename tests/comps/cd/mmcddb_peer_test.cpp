// The CD database client against a fake server written in python3 (cddb_server.py) on
// 127.0.0.1, and its disc ids against libdiscid.
#include <discid/discid.h>

#include <csignal>
#include <thread>

#include "CDTestSupport.h"
#include "base/Clock.h"
#include "cd/MMCDDB.h"
#include "vcl/Forms.h"

using namespace cdtest;

namespace {

// The client talks over real sockets to a child process, while the disc id test needs only
// simulated discs. Serve writes the replies as a JSON table, starts the script and waits for its
// port; Client points a TMMCDDB at that port, and the test then calls Lookup, Query or GetSites
// and checks the parsed fields. FServer holds the latest child, and TearDown signals only that
// one, so a test that starts another server has to end the one before it.
const std::string ServerScript = std::string(MM_CD_TEST_SOURCE) + "/cddb_server.py";

// Quotes S as a JSON string. Only quotes, backslashes, CR and LF are escaped; other control
// characters pass unchanged, so the replies must not contain them.
std::string Json(const std::string& S) {
  std::string out = "\"";
  for (char c : S) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "\"";
}

// Served for both categories in the table. It holds the awkward cases: a "/" without blanks in
// DTITLE, a colon and a question mark in TTITLE0, and TTITLE1 cut inside a word, so its two lines
// must be joined with nothing between them.
const std::string Entry =
    "210 rock 0a0b0c0d CD database entry follows (until terminating `.')\r\n"
    "# xmcd\r\n#\r\n# Revision: 7\r\n"
    "DISCID=0a0b0c0d\r\nDTITLE=The Band/Great Disc\r\nDYEAR=1999\r\n"
    "TTITLE0=First: the start?\r\nTTITLE1=A long title that is continu\r\nTTITLE1=ed on a second line\r\n"
    "TTITLE2=Third\r\nEXTD=extended data\r\nEXTT0=\r\nEXTT1=about two\r\nEXTT2=\r\nPLAYORDER=\r\n.\r\n";

}  // namespace

class CDDBPeer : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    WinNT = WinNT4Up = true;
  }
  void TearDown() override {
    // The check matters: kill with -1 would signal every process the user may signal.
    if (FServer > 0) kill(FServer, SIGTERM);
    TCDTest::TearDown();
  }
  // Starts the fake server with a query reply and a mode; its port.
  int Serve(const std::string& QueryReply, const std::string& Mode = "normal", const std::string& Sites = "") {
    // The keys under "read" are category and disc id as one string; a test may only choose matches
    // that are listed here, which is why none picks the blues one.
    std::string table = "{\"mode\": " + Json(Mode) + ", \"query\": " + Json(QueryReply) +
                        ", \"read\": {\"rock 0a0b0c0d\": " + Json(Entry) + ", \"jazz 11111111\": " + Json(Entry) +
                        "}, \"sites\": " + Json(Sites) + "}";
    WriteWholeFile(Path("table.json"), table);
    std::string portFile = Path("port");
    // A port file left by an earlier server would end the wait below at once and give the old
    // port.
    std::filesystem::remove(portFile);
    FServer = fork();
    if (FServer == 0) {
      execl("/usr/bin/python3", "python3", ServerScript.c_str(), portFile.c_str(), Path("table.json").c_str(), nullptr);
      // Reached only when execl fails; _exit keeps the forked copy from running the test program's
      // own exit handlers.
      _exit(127);
    }
    // The file's appearance is the sign that the server is up; the wait gives up after 500 steps
    // of 10 ms, 5 seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(portFile); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::atoi(ReadWholeFile(portFile).c_str());
  }
  void Client(TMMCDDB& Db, int Port) {
    Db.SetServer("127.0.0.1");
    Db.SetPort(Port);
    Db.SetEmail("tester@example.invalid");
    Db.SetAppName("Tollimar");
  }
  pid_t FServer = -1;
};

TEST_F(CDDBPeer, DiscIdsAndQueriesEqualLibdiscid) {
  struct TRow {
    const char* Name;
    std::vector<int> Tracks;
    int Data;
  } rows[] = {{"one track", {2000}, 0},
              {"three tracks", {1000, 750, 1420}, 0},
              {"twelve tracks", {300, 375, 450, 525, 600, 675, 750, 825, 900, 975, 1050, 1125}, 0}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    MakeDisc(FFolder, "d", row.Tracks, row.Data);
    AddDrive("Sim", {{"Disc", Path("d.cue")}});
    aspi::ReenumerateCDDrives();
    TMMCDReader reader(nullptr);
    reader.SetDeviceID(0);
    TMMCDDB db(nullptr);
    db.SetCDReader(&reader);
    std::string id, query;
    db.CalcDiscID(id);
    db.BuildQuery(query);
    DiscId* d = discid_new();
    std::vector<int> offsets(row.Tracks.size() + 1);
    // Offsets count from the start of the lead-in, 150 blocks before the first track. The
    // three-track disc gives 150, 1150 and 1900 with the lead-out at 3320, and a playing time of
    // 3170 / 75 = 42 whole seconds.
    int at = 150;
    for (size_t i = 0; i < row.Tracks.size(); ++i) {
      offsets[i + 1] = at;
      at += row.Tracks[i];
    }
    // libdiscid takes the lead-out in element 0 and the track starts from element 1 on.
    offsets[0] = at;
    ASSERT_TRUE(discid_put(d, 1, int(row.Tracks.size()), offsets.data()));
    std::string freedb = discid_get_freedb_id(d);
    // libdiscid writes the id in lower-case hex, the client in upper case.
    for (char& c : freedb) c = char(std::toupper((unsigned char)c));
    EXPECT_EQ(id, freedb);
    std::string expected = "cddb query " + freedb + " " + std::to_string(row.Tracks.size());
    for (size_t i = 1; i < offsets.size(); ++i) expected += " " + std::to_string(offsets[i]);
    expected += " " + std::to_string((at - 150) / 75);
    EXPECT_EQ(query, expected);
    discid_free(d);
  }
  // A disc whose first track starts at 0:04:00: the query's total time comes from the summed
  // lengths (libdiscid's from the lead-out less the first start), here the same.
  std::string bin = NoiseBlocks(150, 1) + NoiseBlocks(3000, 2);
  // The 150 blocks before INDEX 01 and the 150 of the lead-in put the start at second 4; the 3000
  // blocks after it last 40 seconds, 28 in hex.
  WriteWholeFile(Path("late.bin"), bin);
  WriteWholeFile(Path("late.cue"), "FILE \"late.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:02:00\n");
  aspi::FindSimDrive("Sim")->InsertDisc(Path("late.cue"));
  TMMCDReader reader(nullptr);
  reader.SetDeviceID(0);
  TMMCDDB db(nullptr);
  db.SetCDReader(&reader);
  std::string id;
  db.CalcDiscID(id);
  EXPECT_EQ(id, "04" + std::string("0028") + "01");  // digit sum 4, 40 seconds, 1 track
}

TEST_F(CDDBPeer, ExactMatchReadsAndParsesTheEntry) {
  int port = Serve("200 rock 0a0b0c0d The Band / Great Disc\r\n", "trickle");
  TMMCDDB db(nullptr);
  Client(db, port);
  std::vector<std::string> received;
  struct TSink : TObject {
    std::vector<std::string>* Lines;
    void Got(TObject*, const std::string& Msg) { Lines->push_back(Msg); }
  } sink;
  sink.Lines = &received;
  db.OnReceiveData = TMMCDDBReceivedData(&sink, &TSink::Got);
  std::string result;
  db.Lookup("0A0B0C0D", "cddb query 0A0B0C0D 3 150 3150 5650 130", true, result);
  EXPECT_EQ(db.ProtocolLevel, 4);
  EXPECT_EQ(db.Category, "rock");
  EXPECT_EQ(db.EntryRevision, 7);
  EXPECT_EQ(db.DiscTitle, "The Band/Great Disc");
  EXPECT_EQ(db.Artist, "The Band");
  EXPECT_EQ(db.Title, "Great Disc");  // "/" without a blank keeps the title's first letter
  ASSERT_EQ(db.TrackTitles->Count(), 3);
  // The colon and the question mark each become a blank, hence the two blanks after "First" and
  // the one at the end.
  EXPECT_EQ(db.TrackTitles->Strings(0), "First  the start ");
  EXPECT_EQ(db.TrackTitles->Strings(1), "A long title that is continued on a second line");
  EXPECT_EQ(db.TrackExtra->Strings(1), "about two");
  // The result is the disc title, the number of tracks and the track titles, with no line end
  // after the last.
  EXPECT_EQ(
      result,
      "The Band/Great Disc\r\n3\r\nFirst  the start \r\nA long title that is continued on a second line\r\nThird");
  EXPECT_FALSE(db.Connected());
  EXPECT_FALSE(received.empty());
}

TEST_F(CDDBPeer, SeveralMatchesSplitOverSegments) {
  const std::string list =
      "211 close matches found\r\nrock 0a0b0c0d The Band / Great Disc\r\n"
      "jazz 11111111 Other Artist - Other Disc\r\nblues 22222222 Third One\r\n.\r\n";
  int port = Serve(list, "split");
  struct TChooser : TObject {
    int32_t Choice = 1;
    int Calls = 0;
    size_t Seen = 0;
    void Select(TObject*, TMMCDDBMatches& Matches, int32_t& Match) {
      ++Calls;
      Seen = Matches.size();
      Match = Choice;
    }
  } chooser;
  struct TRow {
    const char* Name;
    bool First;
    int32_t Choice;
    const char* Category;
  } rows[] = {
      {"first match", true, 0, "rock"}, {"handler picks 1", false, 1, "jazz"}, {"handler declines", false, -1, ""}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TMMCDDB db(nullptr);
    Client(db, port);
    db.SetUseFirstMatch(row.First);
    chooser.Choice = row.Choice;
    chooser.Calls = 0;
    db.OnSelectMatch = TMMCDDBSelectMatch(&chooser, &TChooser::Select);
    std::string result;
    db.Lookup("0A0B0C0D", "cddb query 0A0B0C0D 1 150 60", true, result);
    EXPECT_EQ(chooser.Calls, row.First ? 0 : 1);
    if (!row.First) {
      // The closing "." line is not counted as a match.
      EXPECT_EQ(chooser.Seen, 3u);
    }
    EXPECT_EQ(db.MatchCategory, row.Category);
    EXPECT_EQ(result.empty(), row.Choice < 0);
  }
}

TEST_F(CDDBPeer, RepliesTimeOutsAbortsAndRefusals) {
  struct TRow {
    const char* Reply;
    const char* Result;
  } rows[] = {{"202 No match for disc ID\r\n", "202 No exact match"},
              {"403 Database entry is corrupt\r\n", "403 Database entry Is corrupt"},
              {"409 No handshake\r\n", "409 No handshake"},
              {"417 Access limit exceeded\r\n", "417 No handshake"},
              {"5x1 what\r\n", ""}};
  // Every reply needs a server of its own, as the table is written before the start. The child is
  // reaped and FServer reset, so that TearDown does not signal a process id that is no longer
  // ours.
  for (const TRow& row : rows) {
    int port = Serve(row.Reply);
    TMMCDDB db(nullptr);
    Client(db, port);
    std::string result;
    db.Lookup("0A0B0C0D", "cddb query 0A0B0C0D 1 150 60", true, result);
    EXPECT_EQ(result, row.Result) << row.Reply;
    kill(FServer, SIGTERM);
    waitpid(FServer, nullptr, 0);
    FServer = -1;
  }
  // A server that never answers the query: "600 Timeout" after ConnectTimeOut of virtual time.
  int port = Serve("", "mute");
  {
    TMMCDDB db(nullptr);
    Client(db, port);
    db.SetConnectTimeOut(1000);
    // A time-out of 1000 ms reads back as 5000.
    EXPECT_EQ(db.ConnectTimeOut(), 5000);
    ASSERT_TRUE(db.Connect());
    ASSERT_TRUE(db.Handshake());
    // Created only after the connection and handshake, which depend on a real process answering in
    // real time; from here on just the query's wait is left.
    TVirtualClock clock;
    std::string reply;
    db.Query("cddb query 0A0B0C0D 1 150 60", reply);
    EXPECT_EQ(reply, "600 Timeout");
    EXPECT_FALSE(db.Connected());
  }
  {
    // Aborted from a timer meanwhile.
    TMMCDDB db(nullptr);
    Client(db, port);
    ASSERT_TRUE(db.Connect());
    ASSERT_TRUE(db.Handshake());
    struct TAborter : TObject {
      TMMCDDB* Db;
      // The timer only sets the flag; Query has to notice it during its wait, return the abort
      // text and close the connection.
      void Fire(TObject*) { Db->Aborted = true; }
    } aborter;
    aborter.Db = &db;
    TTimer timer(nullptr);
    timer.SetInterval(200);
    timer.SetOnTimer(TNotifyEvent(&aborter, &TAborter::Fire));
    std::string reply;
    db.Query("cddb query 0A0B0C0D 1 150 60", reply);
    EXPECT_EQ(reply, "700 Abort");
    EXPECT_FALSE(db.Connected());
  }
  // A refused connection, the error handled by the owner.
  kill(FServer, SIGTERM);
  waitpid(FServer, nullptr, 0);
  FServer = -1;
  TMMCDDB db(nullptr);
  Client(db, port);
  std::string error;
  struct THandler : TObject {
    std::string* Text;
    bool Handle = true;
    void Error(TObject*, const std::string& Msg, bool& Handled) {
      *Text = Msg;
      // Decides what Lookup does after reporting the error: true lets it return, false makes it
      // throw EMMCDDBError, as the second call shows.
      Handled = Handle;
    }
  } handler;
  handler.Text = &error;
  db.OnError = TMMCDDBErrorEvent(&handler, &THandler::Error);
  std::string result;
  db.Lookup("0A0B0C0D", "cddb query 0A0B0C0D 1 150 60", true, result);
  EXPECT_EQ(error, "000 Failure to Connect");
  handler.Handle = false;
  EXPECT_THROW(db.Lookup("0A0B0C0D", "x", true, result), EMMCDDBError);
  // The setters' checks.
  EXPECT_THROW(db.SetHostName("a b"), EMMCDDBError);
  EXPECT_THROW(db.SetEmail("nobody"), EMMCDDBError);
  EXPECT_THROW(db.SetAppName("My App"), EMMCDDBError);
}

TEST_F(CDDBPeer, SitesAtBothLevels) {
  const std::string sites =
      "210 Ok, site information follows (until terminating `.')\r\n"
      "us.example.invalid cddbp 8880 - N037.21 W121.55 US server\r\n"
      "us.example.invalid http 80 /~cddb/cddb.cgi N037.21 W121.55 US web\r\n"
      "eu.example.invalid cddbp 888 - N050.00 E010.00 EU server\r\n.\r\n";
  int port = Serve("", "normal", sites);
  TMMCDDB db(nullptr);
  Client(db, port);
  // Three lines come back but two sites are kept: the http line is left out.
  EXPECT_EQ(db.GetSites(), 2);
  ASSERT_EQ(db.Sites.size(), 2u);
  EXPECT_EQ(db.Sites[0].Server, "us.example.invalid");
  EXPECT_EQ(db.Sites[0].Port, 8880);
  EXPECT_EQ(db.Sites[1].Description, "EU server");
  // The next Serve overwrites FServer, so the first server has to be ended here.
  kill(FServer, SIGTERM);
  waitpid(FServer, nullptr, 0);
  // At level 1 every line is a site of the older form.
  port = Serve("", "proto1", "210 Ok\r\nold.example.invalid 888 N037.21 W121.55 Old server\r\n.\r\n");
  TMMCDDB old(nullptr);
  Client(old, port);
  EXPECT_EQ(old.GetSites(), 1);
  EXPECT_EQ(old.ProtocolLevel, 1);
  EXPECT_EQ(old.Sites[0].Port, 888);
  EXPECT_EQ(old.Sites[0].Description, "Old server");
}
