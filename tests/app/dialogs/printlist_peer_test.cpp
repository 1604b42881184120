// The list exports read back by other programs: Python's csv reader and HTML parser, its
// zip and XML readers for the spreadsheet and document forms, openpyxl for the
// spreadsheet, and the tab and fixed-width texts split again; each gives the table the
// window showed, hidden columns left out, for 1000 lines with texts of every hard kind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../titles/AppTestSupport.h"
#include "dialogs/PrintList.h"
#include "platform/vcl/VclTestSupport.h"
#include "titles/TitleInfo.h"

namespace {

namespace fs = std::filesystem;

std::string PeerJson(const std::string& S) {
  std::string out = "\"";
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
  const std::vector<std::string> Hard = {"semi;colon", "a \"quoted\" word", "<b>&amp; tag</b>", "tab\there",
                                         "line\nbreak",  "ctrl\x01\x1f",      "שלום עולם",        "Ünïcödé ß"};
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
  auto* Form = new TPrinterForm(nullptr);
  Form->SetList(Lines);
  Form->SetColumnChecked(5, true);   // Comment
  Form->SetColumnChecked(8, true);   // BPM
  Form->SetColumnChecked(3, false);  // Album: in no export
  Form->Grid->MoveColumn(Form->GridColumnOf(10), 1);
  Form->Grid->ClickSort(Form->GridColumnOf(2));
  std::string Json = "[";
  for (int32_t R = 0; R < Form->Grid->RowCount(); ++R) {
    Json += R ? ",[" : "[";
    for (int32_t D = 0; D < Form->Grid->VisibleColCount(); ++D)
      Json += (D ? "," : "") + PeerJson(Form->Grid->Cells(Form->Grid->RealColIndex(D), R));
    Json += "]";
  }
  Json += "]";
  std::ofstream(Folder / "expected.json") << Json;
  EXPECT_EQ(Json.find("\"ALBUM\""), std::string::npos);
  EXPECT_NE(Json.find("&AMP;"), std::string::npos);
  return Form;
}

// One reader run for all forms (starting Python is the slow part): a line per form.
std::string PeerRead(const fs::path& Folder, const std::vector<std::pair<std::string, std::string>>& Files) {
  std::string Command = "python3 " + apptest::Quote((Folder / "reader.py").string()) + " " +
                        apptest::Quote((Folder / "expected.json").string());
  for (const auto& [Reader, File] : Files) Command += " " + apptest::Quote(Reader + "=" + File);
  return apptest::Output(Command + " 2>&1");
}

TEST_F(PrintListPeers, EveryFormReadsBackAsTheShownTable) {
  TPrinterForm* Form = PeerForm(Folder);
  ASSERT_EQ(Form->Grid->Cells(1, 0), "Time");
  struct TForm {
    const char* Reader;
    int32_t Filter;
  };
  std::vector<std::pair<std::string, std::string>> Files;
  std::string Want;
  for (const TForm& F : std::vector<TForm>{{"csv", lefCSV}, {"txt", lefText}, {"ans", lefFixedWidth}, {"html", lefHTML},
                                           {"xlsx-zip", lefSpreadsheet}, {"odt", lefDocument}}) {
    Files.emplace_back(F.Reader, Form->ExportTo((Folder / "list").string(), F.Filter));
    Want += F.Reader + std::string(" ok\n");
  }
  EXPECT_EQ(PeerRead(Folder, Files), Want);
  delete Form;
}

TEST_F(PrintListPeers, TheSpreadsheetOpensInOpenpyxl) {
  if (std::system("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "python3-openpyxl is not installed";
  TPrinterForm* Form = PeerForm(Folder);
  EXPECT_EQ(PeerRead(Folder, {{"xlsx", Form->ExportTo((Folder / "list.xls").string(), lefText)}}), "xlsx ok\n");
  delete Form;
}

}  // namespace
