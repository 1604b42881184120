/*
 * Turns a print job into a PDF 1.4 document and delivers it either to a new file or to a CUPS
 * queue. GmPdfWrite is the single producer: it lays out the objects in number order and hands the
 * bytes on through a callback, so both destinations, and GmPdfDocument for a whole string, share
 * one layout. TPrinter::Print lists the printers, finds the chosen one and sends the job down one
 * of the two paths. The choice is held as a flag and a queue name, which are matched against a
 * fresh list whenever an index is needed.
 */
#include "vcl/Printers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>

#include <cups/cups.h>

#include "rtl/Text.h"
#include "win/Files.h"
#include "win/Registry.h"

namespace {

// Hundredths of a millimetre to points.
double PdfPt(int32_t V) { return V / 2540.0 * 72.0; }

// A number with two decimals, as "%.2f" writes it, without the formatter's cost (a page
// of a long list holds thousands).
void PdfNumTo(std::string& Out, double V) {
  // Works on whole hundredths and writes the digits backwards from the buffer's end. -3.456
  // becomes n = -346, gives the sign at once and then "3.46"; -0.004 rounds to 0 first, so no
  // "-0.00" appears.
  long long n = std::llround(V * 100.0);
  if (n < 0) Out += '-', n = -n;
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  *--p = char('0' + n % 10), n /= 10;
  *--p = char('0' + n % 10), n /= 10;
  *--p = '.';
  // Runs at least once, so 0.05 (n = 5) still gets its zero before the point.
  do *--p = char('0' + n % 10), n /= 10;
  while (n > 0);
  Out.append(p, size_t(end - p));
}

std::string PdfNum(double V) {
  std::string out;
  PdfNumTo(out, V);
  return out;
}

// The low byte of the colour is red, so 0x0000FF with "rg" gives "1.00 0.00 0.00 rg". Op is the
// PDF operator: "rg" sets the fill colour, which text uses too, "RG" the stroke colour.
std::string PdfRgb(TColor Color, const char* Op) {
  int32_t rgb = ColorToRGB(Color);
  return PdfNum((rgb & 0xFF) / 255.0) + " " + PdfNum(((rgb >> 8) & 0xFF) / 255.0) + " " +
         PdfNum(((rgb >> 16) & 0xFF) / 255.0) + " " + Op + "\n";
}

// The bytes are Windows-1252 because the fonts are declared with WinAnsiEncoding; the two must
// stay in step. Brackets and backslashes are escaped, as they would otherwise end or alter the PDF
// string, and control characters become blanks.
std::string PdfString(const std::string& Utf8) {
  std::string out = "(";
  for (char c : Utf8ToWin1252(Utf8)) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    out += c;
  }
  return out + ")";
}

// The standard font nearest to a face: fixed-pitch faces to Courier, serif faces to
// Times, the rest to Helvetica.
std::string PdfBaseFont(const TGmFontRecord& F) {
  std::string name = F.Name;
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  bool bold = F.Style.Contains(fsBold), italic = F.Style.Contains(fsItalic);
  // The fixed-pitch test comes first, so "DejaVu Sans Mono" goes to Courier.
  if (name.find("courier") != std::string::npos || name.find("mono") != std::string::npos)
    return bold ? (italic ? "Courier-BoldOblique" : "Courier-Bold") : (italic ? "Courier-Oblique" : "Courier");
  // A name with both "sans" and "serif", such as "MS Sans Serif", is not a serif face and falls
  // through to Helvetica.
  if (name.find("times") != std::string::npos ||
      (name.find("serif") != std::string::npos && name.find("sans") == std::string::npos))
    return bold ? (italic ? "Times-BoldItalic" : "Times-Bold") : (italic ? "Times-Italic" : "Times-Roman");
  return bold ? (italic ? "Helvetica-BoldOblique" : "Helvetica-Bold") : (italic ? "Helvetica-Oblique" : "Helvetica");
}

}  // namespace

namespace {

// The numbers of a PDF's "x y w h" and "x y" operands, blank-separated.
void PdfNumsTo(std::string& Out, std::initializer_list<double> Values) {
  bool first = true;
  for (double v : Values) {
    if (!first) Out += ' ';
    first = false;
    PdfNumTo(Out, v);
  }
}

// Writes the document in pieces: Put takes the bytes made so far (and may empty the
// string); a page's content is made whole, one page at a time.
void GmPdfWrite(const TPrintJob& Job, const std::function<void(std::string&)>& Put) {
  const bool landscape = Job.Orientation == gmLandscape;
  const int32_t pageW = landscape ? 29700 : 21000, pageH = landscape ? 21000 : 29700;
  // The fonts first, for their objects come before the pages': per font record of the
  // pages its resource number and size in points.
  std::map<std::string, int32_t> fonts;  // base font -> resource number
  // Keyed by the record's address, so a record shared by many operations is measured once. The job
  // holds the records for the whole call, which keeps the addresses valid.
  std::map<const TGmFontRecord*, std::pair<int32_t, double>> known;
  for (const TGmPage& page : Job.Pages)
    for (const TGmDrawOp& op : page.Ops) {
      if ((op.Kind != TGmDrawOp::TextOut && op.Kind != TGmDrawOp::TextBox) || !op.Font) continue;
      if (known.count(op.Font.get())) continue;
      // A base font already in the map keeps its number: Arial in 10 and in 12 points both become
      // Helvetica and share one resource, each with its own size in known.
      auto it = fonts.emplace(PdfBaseFont(*op.Font), int32_t(fonts.size()) + 1).first;
      // The em height at the page's scale; the baseline four fifths of it down.
      known.emplace(op.Font.get(), std::make_pair(it->second, GmTextHeight(*op.Font, " ") / 2540.0 * 72.0 * 0.8));
    }
  // Objects: 1 catalog, 2 page tree, 3 information, the fonts, then per page the page
  // and its content.
  const int32_t firstFont = 4, firstPage = firstFont + int32_t(fonts.size());
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  size_t written = 0;  // bytes handed to Put before pdf's
  std::vector<size_t> offsets;
  // The number of an object is its place in the order of calls, so objects must be made in exactly
  // the order that the references to them assume. The offset is noted before the header is added,
  // since the cross-reference table points at the header.
  auto object = [&](const std::string& Body) {
    offsets.push_back(written + pdf.size());
    pdf += std::to_string(offsets.size());
    pdf += " 0 obj\n";
    pdf += Body;
    pdf += "\nendobj\n";
    if (pdf.size() >= (1u << 18)) {
      // Counted before Put, which may empty the string; later offsets depend on this sum.
      written += pdf.size();
      Put(pdf);
      pdf.clear();
    }
  };
  std::string kids;
  // Page references are computed before the pages exist. With two fonts (objects 4 and 5) the
  // first page is 6 and its content 7, the second page 8 and its content 9.
  for (size_t p = 0; p < Job.Pages.size(); ++p) kids += std::to_string(firstPage + 2 * int32_t(p)) + " 0 R ";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Job.Pages.size()) + " >>");
  object("<< /Title " + PdfString(Job.Title) + " /Producer (Tollimar) >>");
  // The map runs in name order, but the font objects must be written in number order for /F1 to
  // mean object 4, /F2 object 5 and so on.
  std::vector<std::string> byNumber(fonts.size());
  for (const auto& [base, n] : fonts) byNumber[size_t(n - 1)] = base;
  std::string fontRes;
  for (size_t f = 0; f < byNumber.size(); ++f) {
    object("<< /Type /Font /Subtype /Type1 /BaseFont /" + byNumber[f] + " /Encoding /WinAnsiEncoding >>");
    fontRes += "/F" + std::to_string(f + 1) + " " + std::to_string(firstFont + int32_t(f)) + " 0 R ";
  }
  const std::string pageHead = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + PdfNum(PdfPt(pageW)) + " " +
                               PdfNum(PdfPt(pageH)) + "] /Resources << /Font << " + fontRes + ">> >> /Contents ";
  std::string c, stream;
  for (size_t p = 0; p < Job.Pages.size(); ++p) {
    c.clear();
    for (const TGmDrawOp& op : Job.Pages[p].Ops) {
      // Operations measure down from the top of the page, PDF up from the bottom. A top of 2540 on
      // an upright page gives (29700 - 2540) / 2540 * 72 = 769.89 points; y1 is thus the upper
      // edge and the larger number.
      double x1 = PdfPt(op.Rect.left), y1 = PdfPt(pageH - op.Rect.top);
      double x2 = PdfPt(op.Rect.right), y2 = PdfPt(pageH - op.Rect.bottom);
      switch (op.Kind) {
        case TGmDrawOp::FillRect:
          c += PdfRgb(op.BrushColor, "rg");
          PdfNumsTo(c, {x1, y2, x2 - x1, y1 - y2});
          c += " re f\n";
          break;
        case TGmDrawOp::Line:
          c += PdfRgb(op.PenColor, "RG");
          c += "0.5 w ";
          PdfNumsTo(c, {x1, y1});
          c += " m ";
          PdfNumsTo(c, {x2, y2});
          c += " l S\n";
          break;
        case TGmDrawOp::TextOut:
        case TGmDrawOp::TextBox: {
          if (!op.Font) break;
          // The first pass entered the font of each text operation that has one, under the same
          // test, so at() finds it.
          const auto& [fontNo, size] = known.at(op.Font.get());
          double bx = PdfPt(op.X), by = PdfPt(pageH - op.Y) - size;
          if (op.Kind == TGmDrawOp::TextBox) {
            // Clips the text to its box. The q here and the Q after the text must stay paired, or
            // the clip would also cut whatever is drawn later on the page.
            c += "q ";
            PdfNumsTo(c, {x1, y2, x2 - x1, y1 - y2});
            c += " re W n\n";
          }
          c += "BT /F";
          c += std::to_string(fontNo);
          c += ' ';
          PdfNumTo(c, size);
          c += " Tf ";
          c += PdfRgb(op.Font->Color, "rg");
          PdfNumsTo(c, {bx, by});
          c += " Td ";
          c += PdfString(op.Text);
          c += " Tj ET\n";
          if (op.Kind == TGmDrawOp::TextBox) c += "Q\n";
          break;
        }
      }
    }
    // The page must come directly before its content, as its /Contents names the next number.
    object(pageHead + std::to_string(firstPage + 2 * int32_t(p) + 1) + " 0 R >>");
    // The length stands ahead of the data, which is why a page's content has to be complete before
    // it is written.
    stream = "<< /Length " + std::to_string(c.size()) + " >>\nstream\n";
    stream += c;
    stream += "endstream";
    object(stream);
  }
  const size_t xref = written + pdf.size();
  // One more than the objects, for entry 0, the head of the free list. Each entry must be exactly
  // 20 bytes long, including the blank before the line end.
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
    pdf += buf;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  Put(pdf);
}

}  // namespace

std::string GmPdfDocument(const TPrintJob& Job) {
  std::string pdf;
  GmPdfWrite(Job, [&](std::string& Bytes) { pdf += Bytes; });
  return pdf;
}

namespace {

// A connection to the print server CUPS_SERVER names (a socket path or a host), else the
// system's own; none when it does not answer.
struct TPrintServer {
  http_t* Http = nullptr;
  TPrintServer() {
    // A blocking connection, given up after 5000 milliseconds.
    Http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
  }
  ~TPrintServer() {
    if (Http) httpClose(Http);
  }
  TPrintServer(const TPrintServer&) = delete;
  TPrintServer& operator=(const TPrintServer&) = delete;
};

// The server's print queues by name, in its order.
std::vector<std::string> PrintQueues() {
  std::vector<std::string> queues;
  TPrintServer server;
  if (!server.Http) return queues;
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  // cupsDoRequest frees the request itself; only the response is left to delete, after the names
  // have been copied out.
  ipp_t* response = cupsDoRequest(server.Http, request, "/");
  if (!response) return queues;
  for (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
       a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME))
    if (const char* name = ippGetString(a, 0, nullptr); name && *name) queues.emplace_back(name);
  ippDelete(response);
  return queues;
}

// Setting the variable to any value, even an empty one, hides the printer.
bool PdfPrinterShown() { return !std::getenv("MM_NO_PDF_PRINTER"); }

}  // namespace

std::vector<std::string> TPrinter::Printers() const {
  std::vector<std::string> printers;
  if (PdfPrinterShown()) printers.push_back("PDF");
  for (std::string& q : PrintQueues()) printers.push_back(std::move(q));
  return printers;
}

int32_t TPrinter::PrinterIndex() const {
  const std::vector<std::string> printers = Printers();
  if (printers.empty()) return -1;
  const size_t first = PdfPrinterShown() ? 1 : 0;
  // The search starts after the PDF entry, so a queue that is itself called "PDF" is not mistaken
  // for it. When the chosen queue is gone the answer is 0, but its name is kept and counts again
  // once the queue is back.
  if (!FChosenPdf)
    for (size_t i = first; i < printers.size(); ++i)
      if (printers[i] == FChosenQueue) return int32_t(i);
  return 0;
}

void TPrinter::SetPrinterIndex(int32_t Index) {
  const std::vector<std::string> printers = Printers();
  const bool pdf = PdfPrinterShown();
  // An index outside the list sets the PDF flag even when that printer is hidden; PrinterIndex
  // then answers 0, the first queue.
  FChosenPdf = Index < 0 || size_t(Index) >= printers.size() || (pdf && Index == 0);
  FChosenQueue = FChosenPdf ? std::string() : printers[size_t(Index)];
}

bool TPrinter::Print(TPrintJob Job) {
  FLastError.clear();
  const std::vector<std::string> printers = Printers();
  const int32_t index = PrinterIndex();
  if (index < 0) {
    FLastError = "There is no printer";
    return false;
  }
  Job.Printer = printers[size_t(index)];
  // Index 0 is the PDF printer only while that one is shown; otherwise it is the first queue.
  const bool ok = index == 0 && PdfPrinterShown() ? PrintToFile(Job) : PrintToQueue(Job, Job.Printer);
  if (ok) FLastJob = std::move(Job);
  return ok;
}

bool TPrinter::PrintToFile(TPrintJob& Job) {
  std::string folder;
  {
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (reg.OpenKeyReadOnly("Software\\Drennic\\Printing") && reg.ValueExists("PdfFolder")) {
      try {
        folder = reg.ReadString("PdfFolder");
      } catch (const Exception&) {
      }
    }
  }
  if (folder.empty()) folder = std::getenv("HOME") ? std::getenv("HOME") : "/tmp";
  std::string stem = Job.Title.empty() ? std::string("Document") : Job.Title;
  // A slash would be taken as a folder: "Q1/Q2" is saved as "Q1_Q2.pdf".
  for (char& c : stem)
    if (c == '/') c = '_';
  std::filesystem::path target = std::filesystem::path(folder) / (stem + ".pdf");
  for (int32_t n = 2; std::filesystem::exists(target); ++n)
    target = std::filesystem::path(folder) / (stem + " (" + std::to_string(n) + ").pdf");
  // Set ahead of the attempts so that each failing return below already has its message; success
  // clears it.
  FLastError = "Cannot create file " + target.string();
  // Written into a new file page by page, put in place when whole.
  TFileReplacement file;
  if (!file.Begin(target.string())) return false;
  bool ok = true;
  // After a failed write ok stays false and the remaining pieces are skipped, so an incomplete
  // file is not committed.
  GmPdfWrite(Job, [&](std::string& Bytes) { ok = ok && file.Write(Bytes.data(), Bytes.size()); });
  if (!ok || !file.Commit()) return false;
  FLastError.clear();
  Job.OutputFile = target.string();
  return true;
}

// The document goes to the queue as it is made, piece by piece; a job the server took
// but could not finish is cancelled.
bool TPrinter::PrintToQueue(TPrintJob& Job, const std::string& Queue) {
  TPrintServer server;
  const std::string title = Job.Title.empty() ? std::string("Document") : Job.Title;
  // Zero stands for both failures, no connection and a refused job; the message tells them apart.
  const int id = server.Http ? cupsCreateJob(server.Http, Queue.c_str(), title.c_str(), 0, nullptr) : 0;
  if (id <= 0) {
    FLastError = "Cannot print on \"" + Queue + "\": " + (server.Http ? cupsLastErrorString() : "no print server");
    return false;
  }
  bool ok =
      cupsStartDocument(server.Http, Queue.c_str(), id, title.c_str(), CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
  if (ok) {
    GmPdfWrite(Job, [&](std::string& Bytes) {
      ok = ok && cupsWriteRequestData(server.Http, Bytes.data(), Bytes.size()) == HTTP_STATUS_CONTINUE;
    });
    // The document is finished even after a failed write, so ok is joined in last. The comparison
    // also accepts the statuses that mean success with ignored or conflicting attributes.
    ok = cupsFinishDocument(server.Http, Queue.c_str()) <= IPP_STATUS_OK_CONFLICTING && ok;
  }
  if (!ok) {
    // Read before the cancel request, which would replace the library's last error.
    FLastError = "Cannot print on \"" + Queue + "\": " + cupsLastErrorString();
    cupsCancelJob2(server.Http, Queue.c_str(), id, 0);
    return false;
  }
  return true;
}

TPrinter* Printer() {
  // Made at the first call and kept until the program ends, so all callers share the choice and
  // the last job.
  static TPrinter printer;
  return &printer;
}
