// The list exports read back by other programs: Python's csv reader and HTML parser, its
// zip and XML readers for the spreadsheet and document forms, openpyxl for the
// spreadsheet, and the tab and fixed-width texts split again; each gives the table the
// window showed, hidden columns left out, for 1000 lines with texts of every hard kind.
// Printing on a print queue of a print server the test starts, read back by poppler.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../titles/AppTestSupport.h"
#include "dialogs/PrintList.h"
#include "platform/vcl/VclTestSupport.h"
#include "titles/TitleInfo.h"
#include "vcl/Forms.h"
#include "vcl/Printers.h"
#include "vcl/StdWinCtrls.h"

namespace {

namespace fs = std::filesystem;

// Checks list exports and printed pages by having other programs read them. One part builds a list
// window over awkward texts, writes the table it shows as JSON, exports it in several forms and
// has a Python script compare each file with the JSON. The other runs a private CUPS server,
// prints to its queues and reads the resulting PDF. The fixture's folder carries the data between
// the processes: it holds the script from SetUp on, and PeerForm must write expected.json before
// PeerRead runs. The JSON text escapes quotes, backslashes and control bytes and passes UTF-8
// through.
std::string PeerJson(const std::string& S) {
  std::string out = "\"";
  // The bytes are taken unsigned: as signed values, the bytes of multi-byte letters would be
  // negative, fall below 0x20 and be escaped as control characters.
  for (unsigned char c : S) {
    if (c == '"' || c == '\\') {
      out += '\\', out += char(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// Every form is reduced to rows of cell texts and compared with the table. CSV and HTML must match
// exactly; the tab and fixed-width texts expect blanks for tabs and line breaks, and the XML forms
// expect control characters other than those to be dropped. For the fixed-width form the script
// works out each width itself, longest cell plus one, and ignores trailing blanks. The zip reading
// of the spreadsheet places cells by the first letter of their reference, so it serves up to 26
// columns. Each form prints one line, "csv ok" for example, and a mismatch first shows the first
// differing row.
constexpr const char* PeerReader = R"PY(
import csv, html.parser, io, json, sys, zipfile, xml.etree.ElementTree as ET
expected = json.load(open(sys.argv[1], encoding='utf-8'))
def xml_safe(s):
    return ''.join(c for c in s if c >= ' ' or c in '\t\n\r')
def blanks(s):
    return s.replace('\t', ' ').replace('\r', ' ').replace('\n', ' ')
def check(form, path):
    data = open(path, 'rb').read()
    if form == 'csv':
        got = [row for row in csv.reader(io.StringIO(data.decode('utf-8'), newline=''), delimiter=';')]
        want = expected
    elif form == 'txt':
        text = data.decode('utf-8')
        assert text.endswith('\n') and '\r' not in text
        got = [line.split('\t') for line in text[:-1].split('\n')]
        want = [[blanks(c) for c in row] for row in expected]
    elif form == 'ans':
        lines = data.decode('utf-8')[:-1].split('\n')
        want = [[blanks(c) for c in row] for row in expected]
        widths = [max(len(r[c]) for r in want) + 1 for c in range(len(want[0]))]
        got = []
        for line in lines:
            cells, at = [], 0
            for w in widths:
                cell = line[at:at + w]
                assert cell.endswith(' ')
                cells.append(cell[:-1].rstrip(' '))
                at += w
            assert at == len(line)
            got.append(cells)
        want = [[c.rstrip(' ') for c in row] for row in want]
    elif form == 'html':
        class P(html.parser.HTMLParser):
            def __init__(self):
                super().__init__(convert_charrefs=True)
                self.rows, self.cell = [], None
            def handle_starttag(self, tag, attrs):
                if tag == 'tr': self.rows.append([])
                if tag in ('td', 'th'): self.cell = ''
            def handle_endtag(self, tag):
                if tag in ('td', 'th'): self.rows[-1].append(self.cell); self.cell = None
            def handle_data(self, d):
                if self.cell is not None: self.cell += d
        p = P(); p.feed(data.decode('utf-8')); got = p.rows
        want = expected
    elif form == 'xlsx-zip':
        z = zipfile.ZipFile(path)
        assert z.testzip() is None
        ns = {'s': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
        sheet = ET.fromstring(z.read('xl/worksheets/sheet1.xml'))
        width = len(expected[0])
        got = []
        for row in sheet.find('s:sheetData', ns):
            cells = [''] * width
            for c in row:
                ref = c.get('r'); col = ord(ref[0]) - ord('A')
                cells[col] = ''.join(t.text or '' for t in c.iter('{%s}t' % ns['s']))
            got.append(cells)
        want = [[xml_safe(c) for c in row] for row in expected]
    elif form == 'xlsx':
        import openpyxl
        ws = openpyxl.load_workbook(path).active
        got = [[('' if v is None else str(v)) for v in row] for row in ws.iter_rows(values_only=True)]
        assert ws['B1'].font.b, 'header row bold'
        want = [[xml_safe(c) for c in row] for row in expected]
    elif form == 'odt':
        z = zipfile.ZipFile(path)
        assert z.namelist()[0] == 'mimetype' and z.getinfo('mimetype').compress_type == zipfile.ZIP_STORED
        assert z.read('mimetype') == b'application/vnd.oasis.opendocument.text'
        T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
        content = ET.fromstring(z.read('content.xml'))
        assert len(list(content.iter(T + 'table-header-rows'))) == 1
        got = [[''.join(c.itertext()) for c in r.iter(T + 'table-cell')] for r in content.iter(T + 'table-row')]
        want = [[xml_safe(c) for c in row] for row in expected]
    if got != want:
        for i, (g, w) in enumerate(zip(got, want)):
            if g != w:
                print('row', i, 'got', repr(g), 'want', repr(w)); break
        print('rows', len(got), len(want))
        return False
    return True
for arg in sys.argv[2:]:
    form, path = arg.split('=', 1)
    print(form, 'ok' if check(form, path) else 'differs')
)PY";

class PrintListPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    // The process id keeps runs at the same time out of each other's folder.
    Folder = fs::temp_directory_path() / ("printlist-peer-" + std::to_string(getpid()));
    fs::create_directories(Folder);
    std::ofstream(Folder / "reader.py") << PeerReader;
  }
  void TearDown() override { fs::remove_all(Folder); }
  fs::path Folder;
};

// The window over 1000 lines with texts of every hard kind, a column moved, one hidden,
// sorted by title; the table it shows written to expected.json.
TPrinterForm* PeerForm(const fs::path& Folder) {
  // Each text is hard for some form: the separator and quotes for CSV, markup for HTML and XML,
  // tab and line break for the line-based texts, control characters XML cannot hold, and
  // multi-byte letters for widths counted in characters.
  const std::vector<std::string> Hard = {"semi;colon",  "a \"quoted\" word", "<b>&amp; tag</b>", "tab\there",
                                         "line\nbreak", "ctrl\x01\x1f",      "שלום עולם",        "Ünïcödé ß"};
  std::vector<std::string> Lines;
  for (int32_t I = 0; I < 1000; ++I) {
    TAudioFileInfo Info;
    Info.FileName = "/music/" + std::to_string(I) + ".mp3";
    Info.FileType = "MP3";
    Info.Artist = Hard[size_t(I) % Hard.size()] + " " + std::to_string(I);
    Info.Title = Hard[size_t(I * 3 + 1) % Hard.size()];
    Info.Album = "Album";
    Info.Comment = std::string(I == 7 ? 1000 : 5, 'c');  // the fixed-width form pads every line to it
    Info.Length = I * 1000;
    Info.BPM = float(I % 7 == 0 ? 0 : 90 + I % 50);
    Lines.push_back(FileInfoToListLine(Info));
  }
  // The caller gets the form and must delete it.
  auto* Form = new TPrinterForm(nullptr);
  Form->SetList(Lines);
  Form->SetColumnChecked(5, true);   // Comment
  Form->SetColumnChecked(8, true);   // BPM
  Form->SetColumnChecked(3, false);  // Album: in no export
  Form->Grid->MoveColumn(Form->GridColumnOf(10), 1);
  // The position is looked up after the move, because putting column kind 10 at position 1 has
  // shifted the title to the right.
  Form->Grid->ClickSort(Form->GridColumnOf(2));
  std::string Json = "[";
  // Starts at row 0, so the header texts are compared too. The cells are taken by displayed
  // position, which leaves out hidden columns and follows the moved one.
  for (int32_t R = 0; R < Form->Grid->RowCount(); ++R) {
    Json += R ? ",[" : "[";
    for (int32_t D = 0; D < Form->Grid->VisibleColCount(); ++D)
      Json += (D ? "," : "") + PeerJson(Form->Grid->Cells(Form->Grid->RealColIndex(D), R));
    Json += "]";
  }
  Json += "]";
  std::ofstream(Folder / "expected.json") << Json;
  // The cells hold upper-case text, as the next line also relies on, so this looks for the album
  // cells and not the header. The two checks make sure the expected table really lacks the hidden
  // column and really contains markup.
  EXPECT_EQ(Json.find("\"ALBUM\""), std::string::npos);
  EXPECT_NE(Json.find("&AMP;"), std::string::npos);
  return Form;
}

// One reader run for all forms (starting Python is the slow part): a line per form.
std::string PeerRead(const fs::path& Folder, const std::vector<std::pair<std::string, std::string>>& Files) {
  std::string Command = "/usr/bin/python3 " + apptest::Quote((Folder / "reader.py").string()) + " " +
                        apptest::Quote((Folder / "expected.json").string());
  // The script splits each argument at its first equals sign, so a path may contain one.
  for (const auto& [Reader, File] : Files) Command += " " + apptest::Quote(Reader + "=" + File);
  // Error output is merged in, so a Python traceback appears in the failed comparison.
  return apptest::Output(Command + " 2>&1");
}

TEST_F(PrintListPeers, EveryFormReadsBackAsTheShownTable) {
  TPrinterForm* Form = PeerForm(Folder);
  // Confirms the moved column stands at position 1, so the exports are tested with an order other
  // than the default.
  ASSERT_EQ(Form->Grid->Cells(1, 0), "Time");
  struct TForm {
    const char* Reader;
    int32_t Filter;
  };
  std::vector<std::pair<std::string, std::string>> Files;
  std::string Want;
  for (const TForm& F : std::vector<TForm>{{"csv", lefCSV},
                                           {"txt", lefText},
                                           {"ans", lefFixedWidth},
                                           {"html", lefHTML},
                                           {"xlsx-zip", lefSpreadsheet},
                                           {"odt", lefDocument}}) {
    // The name has no extension, so the filter decides the form. ExportTo returns the name it
    // wrote, with the extension added, and that is what the reader must open; the differing
    // extensions keep the exports from overwriting each other.
    Files.emplace_back(F.Reader, Form->ExportTo((Folder / "list").string(), F.Filter));
    Want += F.Reader + std::string(" ok\n");
  }
  EXPECT_EQ(PeerRead(Folder, Files), Want);
  delete Form;
}

TEST_F(PrintListPeers, TheSpreadsheetOpensInOpenpyxl) {
  // A missing module fails the test with the reason instead of skipping it.
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null"), 0) << "python3-openpyxl is not installed";
  TPrinterForm* Form = PeerForm(Folder);
  // The extension wins over the text filter here: a name ending in .xls still gives a spreadsheet.
  EXPECT_EQ(PeerRead(Folder, {{"xlsx", Form->ExportTo((Folder / "list.xls").string(), lefText)}}), "xlsx ok\n");
  delete Form;
}

// A print server of the test's own: cupsd on a socket in the test's folder (no port, no
// system files), each queue printing into a file through the generic PDF driver of
// cups-filters, so the file holds the pages as the server printed them.
class TPeerPrintServer {
 public:
  explicit TPeerPrintServer(const fs::path& Folder) : FFolder(Folder) {
    for (const char* Sub : {"etc", "spool", "cache", "state", "log", "tmp", "out"})
      fs::create_directories(Folder / Sub);
    // A cupsd started as root runs its filters under an unprivileged account, which has to pass
    // through this folder and write into tmp and out.
    fs::permissions(Folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(Folder / "tmp", fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(Folder / "out", fs::perms::all | fs::perms::sticky_bit);
    // This must fit a Unix socket address, 108 bytes on Linux, so the folder cannot be nested much
    // deeper.
    Socket = (Folder / "cups.sock").string();
    std::ofstream(Folder / "etc/cupsd.conf") << "Listen " << Socket << "\n"
                                             << "LogLevel info\nWebInterface No\nBrowsing No\n"
                                                "DefaultAuthType None\n"
                                                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                "<Policy default>\n  <Limit All>\n    Order allow,deny\n"
                                                "    Allow all\n  </Limit>\n</Policy>\n";
    const std::string F = Folder.string();
    // FileDevice has to be on, as cupsd otherwise refuses queues that print into a file.
    std::ofstream(Folder / "etc/cups-files.conf")
        << "ServerRoot " << F << "/etc\nStateDir " << F << "/state\nCacheDir " << F << "/cache\nRequestRoot " << F
        << "/spool\nTempDir " << F << "/tmp\nAccessLog " << F << "/log/access_log\nErrorLog " << F
        << "/log/error_log\nPageLog " << F << "/log/page_log\nPrintcap " << F
        << "/printcap\nFileDevice Yes\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n";
    FPid = fork();
    if (FPid == 0) {
      // The -f option keeps cupsd in the foreground, so FPid stays the server's own process and
      // the destructor's signal reaches it.
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (F + "/etc/cupsd.conf").c_str(), "-s",
            (F + "/etc/cups-files.conf").c_str(), static_cast<char*>(nullptr));
      // Reached only if the program could not be started. _exit leaves without running the exit
      // handlers or flushing the buffers copied from the test process.
      _exit(127);
    }
    // The CUPS library in this process and the command-line tools started from it both read this
    // variable, so all of them talk to this server and not the machine's.
    setenv("CUPS_SERVER", Socket.c_str(), 1);
    // Waits through at most 200 pauses of 50 ms, about 10 s plus the checks themselves. Running
    // out of tries is not reported here; the test has to ask Running.
    for (int32_t I = 0; I < 200 && !Running(); ++I) usleep(50000);
  }
  ~TPeerPrintServer() {
    unsetenv("CUPS_SERVER");
    // The test matters after a failed fork: kill with -1 would signal every process this user may
    // signal.
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      // Waiting reaps the child and makes sure the server has ended before the fixture removes the
      // folder it works in.
      waitpid(FPid, nullptr, 0);
    }
  }
  // A copy would signal and wait for the same process a second time.
  TPeerPrintServer(const TPeerPrintServer&) = delete;
  TPeerPrintServer& operator=(const TPeerPrintServer&) = delete;
  // The socket is looked for first, so lpstat is not started while there is nothing to ask.
  bool Running() const { return fs::exists(Socket) && apptest::Output("lpstat -r 2>&1") == "scheduler is running\n"; }
  // A queue printing into out/<Name>.pdf; a closed one refuses jobs.
  bool AddQueue(const std::string& Name, bool Open = true) {
    // After -p, the -E option enables the queue and makes it accept jobs. The "ok" is echoed only
    // if lpadmin succeeded.
    const std::string Add = "lpadmin -p " + Name + " -E -v file://" + OutFile(Name).string() +
                            " -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd >/dev/null 2>&1 && echo ok";
    if (apptest::Output(Add) != "ok\n") return false;
    // The closed queue stays defined and so is still offered as a printer; only its jobs are
    // turned away.
    return Open || apptest::Output("cupsreject " + Name + " && echo ok") == "ok\n";
  }
  fs::path OutFile(const std::string& Name) const { return FFolder / "out" / (Name + ".pdf"); }
  // The printed file once the server has finished it, or "" after 60 s.
  std::string Printed(const std::string& Name) const {
    for (int32_t I = 0; I < 600; ++I) {
      // Both halves are needed: the job list is also empty before a job arrives, and the file can
      // already have content while the server is still writing it.
      if (apptest::Output("lpstat -o " + Name + " 2>/dev/null").empty() && fs::exists(OutFile(Name)) &&
          fs::file_size(OutFile(Name)) > 0)
        return OutFile(Name).string();
      usleep(100000);
    }
    return std::string();
  }
  std::string Socket;

 private:
  fs::path FFolder;
  pid_t FPid = -1;
};

// The list print window offers the system's print queues after the PDF printer and prints
// on the one chosen: the queue's file holds every page of the preview, with its texts. A
// queue that refuses jobs gives an error naming it, and no job.
TEST_F(PrintListPeers, TheSystemsPrintQueuesAreOfferedAndPrintTheChosenOne) {
  TPeerPrintServer Server(Folder / "cups");
  ASSERT_TRUE(Server.Running()) << "cupsd did not start";
  ASSERT_TRUE(Server.AddQueue("Korvana"));
  ASSERT_TRUE(Server.AddQueue("Stopped", false));
  // The order fixes the indexes used below: 0 is the PDF printer, 1 the open queue and 2 the
  // closed one.
  EXPECT_EQ(Printer()->Printers(), (std::vector<std::string>{"PDF", "Korvana", "Stopped"}));

  std::vector<std::string> Lines;
  for (int32_t I = 0; I < 120; ++I) {
    TAudioFileInfo Info;
    Info.FileName = "/music/" + std::to_string(I) + ".mp3";
    Info.FileType = "MP3";
    Info.Artist = "A";
    // Starting at 1000 gives all titles the same length, T1000 to T1119, so none is the beginning
    // of another.
    Info.Title = "T" + std::to_string(1000 + I);
    Lines.push_back(FileInfoToListLine(Info));
  }
  auto* Form = new TPrinterForm(nullptr);
  Form->SetList(Lines);
  Form->btnPreviewClick(nullptr);
  Form->Preview->Footer().Visible = true;
  Form->Preview->Footer().Caption = "Page {PAGE} of {NUMPAGES}";
  const int32_t N = Form->Preview->NumPages();
  ASSERT_GT(N, 1);
  // The print window: the queue chosen in its list, all pages.
  TPrintDialog::SetHeadlessAnswer(nullptr);
  // The print window is modal and btnPrintClick does not return until it closes, so the answer is
  // prepared as a step that runs when the application is idle.
  vcltest::TScript Script;
  Script.Steps = {[&] {
    for (int32_t I = 0; I < Screen->FormCount(); ++I) {
      TCustomForm* W = Screen->Forms(I);
      // Other forms, and print windows no longer shown, are passed over.
      if (W->Name() != "PrintDialogForm" || !W->Visible()) continue;
      auto* Combo = dynamic_cast<TComboBox*>(W->FindComponent("comboPrinter"));
      EXPECT_EQ(Combo->Items()->Count(), 3);
      EXPECT_EQ(Combo->Items()->Strings(1), "Korvana");
      Combo->SetItemIndex(1);
      W->SetModalResult(mrOk);
    }
  }};
  Application->OnIdle = TIdleEvent(&Script, &vcltest::TScript::Idle);
  Form->btnPrintClick(nullptr);
  // The handler points at the local script, so it is taken off before that goes out of scope.
  Application->OnIdle = TIdleEvent();
  EXPECT_EQ(Printer()->LastJob().Printer, "Korvana");
  EXPECT_EQ(Printer()->PrinterIndex(), 1) << "the chosen printer stays chosen";
  const std::string File = Server.Printed("Korvana");
  ASSERT_FALSE(File.empty()) << "nothing printed";
  const std::string Info = apptest::Output("pdfinfo " + apptest::Quote(File) + " 2>&1");
  // The line break after the number keeps a count such as 2 from matching 21.
  EXPECT_NE(Info.find("Pages:           " + std::to_string(N) + "\n"), std::string::npos) << Info;
  const std::string Text = apptest::Output("pdftotext -layout " + apptest::Quote(File) + " - 2>&1");
  // The first and last titles and the first and last footers show that both ends of the list and
  // of the page range were printed.
  for (const std::string& Want : {std::string("T1000"), std::string("T1119"), "Page 1 of " + std::to_string(N),
                                  "Page " + std::to_string(N) + " of " + std::to_string(N)})
    EXPECT_NE(Text.find(Want), std::string::npos) << Want;

  // The closed queue: the job is refused with the queue's name and the server's reason.
  TPrintDialog::TAnswer ToStopped{prAllPages, 0, 0, 2};
  // The last number in the answer, 2, is the closed queue's index. With an answer set, no window
  // opens and no script is needed.
  TPrintDialog::SetHeadlessAnswer(&ToStopped);
  try {
    Form->btnPrintClick(nullptr);
    ADD_FAILURE() << "a refused job reported as printed";
  } catch (const Exception& E) {
    // Only the start is compared; the rest is the server's own wording.
    EXPECT_EQ(std::string(E.what()).rfind("Cannot print on \"Stopped\": ", 0), 0u) << E.what();
  }
  // A refused job must not replace the record of the last one printed.
  EXPECT_EQ(Printer()->LastJob().Printer, "Korvana");
  EXPECT_FALSE(fs::exists(Server.OutFile("Stopped")));
  // The printer object is shared by the whole process and keeps its choice, so it goes back to the
  // PDF printer for the tests that follow.
  Printer()->SetPrinterIndex(0);
  delete Form;
}

}  // namespace
