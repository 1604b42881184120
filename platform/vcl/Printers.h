#pragma once
// The printer: the printers there are and a print job. There is always the printer
// "PDF", which writes each job as a PDF file (A4 in the job's orientation, the job's
// title as the document's title, text in the standard PDF fonts closest to the page's,
// Windows-1252 characters) into the folder of the setting HKCU\Software\Drennic\Printing
// "PdfFolder", or the home folder; the file is named after the job's title, with " (2)",
// " (3)" ... when the name is taken. The environment variable MM_NO_PDF_PRINTER hides
// the printer, so that a machine without one can be tried. A job is the pages of a
// preview with their bands and margins, in order; the last job stays readable for
// whoever asks (tests). The system's own printers are not offered yet.
//
// Threads: the main thread.
#include <cstdint>
#include <string>
#include <vector>

#include "vcl/GmPreview.h"

struct TPrintJob {
  std::string Printer;
  std::string Title;
  TGmOrientation Orientation = gmPortrait;
  std::vector<int32_t> PageNumbers;  // the preview's page numbers printed, in order
  std::vector<TGmPage> Pages;        // with bands and margins drawn in
  std::string OutputFile;            // where the PDF printer wrote it
};

// The job as a PDF document.
std::string GmPdfDocument(const TPrintJob& Job);

class TPrinter {
 public:
  // The printers' names; empty when there is none.
  std::vector<std::string> Printers() const;
  // The default printer's index, -1 when there is no printer.
  int32_t PrinterIndex() const { return Printers().empty() ? -1 : 0; }
  // Prints the job; false when there is no printer or the file cannot be written.
  bool Print(TPrintJob Job);
  const TPrintJob& LastJob() const { return FLastJob; }

 private:
  TPrintJob FLastJob;
};

// The process's printer.
TPrinter* Printer();

// The print dialog: the printer, all pages or a page range, printing to a file. The
// desktop's print dialog is not offered yet: the answer set by SetHeadlessAnswer is given
// (for tests, used once), else a message box asks to print all pages on the default
// printer.
enum TPrintRange { prAllPages, prSelection, prPageNums };
enum TPrintDialogOption { poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile };
using TPrintDialogOptions = TSet<TPrintDialogOption>;

class TPrintDialog : public TComponent {
  MM_DECLARE_CLASS(TPrintDialog, TComponent)
 public:
  explicit TPrintDialog(TComponent* AOwner) : TComponent(AOwner) {}
  bool Execute();

  TPrintDialogOptions Options;
  int32_t MinPage = 0, MaxPage = 0, FromPage = 0, ToPage = 0;
  TPrintRange PrintRange = prAllPages;
  bool PrintToFile = false;

  struct TAnswer {
    TPrintRange Range = prAllPages;
    int32_t FromPage = 0, ToPage = 0;
  };
  static void SetHeadlessAnswer(const TAnswer* Answer);
};
