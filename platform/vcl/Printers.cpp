#include "vcl/Printers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "rtl/Text.h"
#include "win/Files.h"
#include "win/Registry.h"

namespace {

// Hundredths of a millimetre to points.
double PdfPt(int32_t V) { return V / 2540.0 * 72.0; }

std::string PdfNum(double V) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", V);
  return buf;
}

std::string PdfRgb(TColor Color, const char* Op) {
  int32_t rgb = ColorToRGB(Color);
  return PdfNum((rgb & 0xFF) / 255.0) + " " + PdfNum(((rgb >> 8) & 0xFF) / 255.0) + " " +
         PdfNum(((rgb >> 16) & 0xFF) / 255.0) + " " + Op + "\n";
}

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
  if (name.find("courier") != std::string::npos || name.find("mono") != std::string::npos)
    return bold ? (italic ? "Courier-BoldOblique" : "Courier-Bold") : (italic ? "Courier-Oblique" : "Courier");
  if (name.find("times") != std::string::npos || (name.find("serif") != std::string::npos && name.find("sans") == std::string::npos))
    return bold ? (italic ? "Times-BoldItalic" : "Times-Bold") : (italic ? "Times-Italic" : "Times-Roman");
  return bold ? (italic ? "Helvetica-BoldOblique" : "Helvetica-Bold") : (italic ? "Helvetica-Oblique" : "Helvetica");
}

}  // namespace

std::string GmPdfDocument(const TPrintJob& Job) {
  const bool landscape = Job.Orientation == gmLandscape;
  const int32_t pageW = landscape ? 29700 : 21000, pageH = landscape ? 21000 : 29700;
  std::map<std::string, int32_t> fonts;  // base font -> resource number
  // Per font record of the pages: its resource number and size in points.
  std::map<const TGmFontRecord*, std::pair<int32_t, double>> known;
  std::vector<std::string> contents;
  for (const TGmPage& page : Job.Pages) {
    std::string c;
    for (const TGmDrawOp& op : page.Ops) {
      double x1 = PdfPt(op.Rect.left), y1 = PdfPt(pageH - op.Rect.top);
      double x2 = PdfPt(op.Rect.right), y2 = PdfPt(pageH - op.Rect.bottom);
      switch (op.Kind) {
        case TGmDrawOp::FillRect:
          c += PdfRgb(op.BrushColor, "rg") + PdfNum(x1) + " " + PdfNum(y2) + " " + PdfNum(x2 - x1) + " " +
               PdfNum(y1 - y2) + " re f\n";
          break;
        case TGmDrawOp::Line:
          c += PdfRgb(op.PenColor, "RG") + "0.5 w " + PdfNum(x1) + " " + PdfNum(y1) + " m " + PdfNum(x2) + " " +
               PdfNum(y2) + " l S\n";
          break;
        case TGmDrawOp::TextOut:
        case TGmDrawOp::TextBox: {
          if (!op.Font) break;
          auto k = known.find(op.Font.get());
          if (k == known.end()) {
            auto it = fonts.emplace(PdfBaseFont(*op.Font), int32_t(fonts.size()) + 1).first;
            // The em height at the page's scale; the baseline four fifths of it down.
            k = known.emplace(op.Font.get(), std::make_pair(it->second, GmTextHeight(*op.Font, " ") / 2540.0 * 72.0 * 0.8))
                    .first;
          }
          const int32_t fontNo = k->second.first;
          const double size = k->second.second;
          double bx = PdfPt(op.X), by = PdfPt(pageH - op.Y) - size;
          if (op.Kind == TGmDrawOp::TextBox)
            c += "q " + PdfNum(x1) + " " + PdfNum(y2) + " " + PdfNum(x2 - x1) + " " + PdfNum(y1 - y2) + " re W n\n";
          c += "BT /F" + std::to_string(fontNo) + " " + PdfNum(size) + " Tf " + PdfRgb(op.Font->Color, "rg") +
               PdfNum(bx) + " " + PdfNum(by) + " Td " + PdfString(op.Text) + " Tj ET\n";
          if (op.Kind == TGmDrawOp::TextBox) c += "Q\n";
          break;
        }
      }
    }
    contents.push_back(std::move(c));
  }
  // Objects: 1 catalog, 2 page tree, 3 information, the fonts, then per page the page
  // and its content.
  std::vector<std::string> objects;
  const int32_t firstFont = 4, firstPage = firstFont + int32_t(fonts.size());
  std::string kids;
  for (size_t p = 0; p < contents.size(); ++p) kids += std::to_string(firstPage + 2 * int32_t(p)) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
  objects.push_back("<< /Title " + PdfString(Job.Title) + " /Producer (Tollimar) >>");
  std::vector<std::string> byNumber(fonts.size());
  for (const auto& [base, n] : fonts) byNumber[size_t(n - 1)] = base;
  std::string fontRes;
  for (size_t f = 0; f < byNumber.size(); ++f) {
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /" + byNumber[f] + " /Encoding /WinAnsiEncoding >>");
    fontRes += "/F" + std::to_string(f + 1) + " " + std::to_string(firstFont + int32_t(f)) + " 0 R ";
  }
  for (size_t p = 0; p < contents.size(); ++p) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + PdfNum(PdfPt(pageW)) + " " +
                      PdfNum(PdfPt(pageH)) + "] /Resources << /Font << " + fontRes + ">> >> /Contents " +
                      std::to_string(firstPage + 2 * int32_t(p) + 1) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(contents[p].size()) + " >>\nstream\n" + contents[p] +
                      "endstream");
  }
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
    pdf += buf;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::vector<std::string> TPrinter::Printers() const {
  if (std::getenv("MM_NO_PDF_PRINTER")) return {};
  return {"PDF"};
}

bool TPrinter::Print(TPrintJob Job) {
  auto printers = Printers();
  if (printers.empty()) return false;
  Job.Printer = printers[size_t(PrinterIndex())];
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
  for (char& c : stem)
    if (c == '/') c = '_';
  std::filesystem::path target = std::filesystem::path(folder) / (stem + ".pdf");
  for (int32_t n = 2; std::filesystem::exists(target); ++n)
    target = std::filesystem::path(folder) / (stem + " (" + std::to_string(n) + ").pdf");
  if (!ReplaceFileContents(target.c_str(), GmPdfDocument(Job))) return false;
  Job.OutputFile = target.string();
  FLastJob = std::move(Job);
  return true;
}

TPrinter* Printer() {
  static TPrinter printer;
  return &printer;
}
